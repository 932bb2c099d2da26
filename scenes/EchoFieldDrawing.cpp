// The hue wheel of the field's colour planes and the hashes that pick the glitch shifts.

#include "scenes/EchoFieldDrawing.h"

namespace kesh
{
FieldColour hueColour (double degrees)
{
    double hue = std::fmod (degrees, 360.0);
    if (hue < 0.0)
        hue += 360.0;
    if (! (hue >= 0.0 && hue < 360.0)) // not a number, or -0 wrapped onto 360
        hue = 0.0;
    const double h = hue / 60.0;
    const auto C = (float) (1.0 - std::abs (std::fmod (h, 2.0) - 1.0));
    switch ((int) h % 6)
    {
        case 0: return { 1.0f, C, 0.0f };
        case 1: return { C, 1.0f, 0.0f };
        case 2: return { 0.0f, 1.0f, C };
        case 3: return { 0.0f, C, 1.0f };
        case 4: return { C, 0.0f, 1.0f };
        default: return { 1.0f, 0.0f, C };
    }
}

namespace
{
double finishGlitchHash (uint32_t h)
{
    uint32_t m = h ^ (h >> 15);
    m *= 0x85EBCA77u;
    return (double) ((m ^ (m >> 13)) & 0xFFFFu) / 65535.0;
}
} // namespace

double flashGlitchHash (uint32_t seed, int band, int pulse)
{
    return finishGlitchHash (seed * 0x28B7BC6Fu + (uint32_t) band * 0x17156075u - (uint32_t) pulse * 0x7E50EB3Fu);
}

double repeatGlitchHash (uint32_t seed, int band, int repeatCount)
{
    return finishGlitchHash (seed * 0x28B7BC6Fu + (uint32_t) band * 0x17156075u - (uint32_t) repeatCount * 0x13B736F3u);
}
} // namespace kesh
