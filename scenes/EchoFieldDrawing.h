#pragma once

// Small pieces of the echo field's drawing that need no scene: the glitch bands of a frame, the hue
// wheel of the rainbow trails and sparks, and the hashes that pick the glitch shifts.

#include <cmath>
#include <cstdint>

namespace kesh
{
/** One band of the picture displaced sideways for a frame, like a tape glitch: rows rowStart ..
    rowEnd - 1, columns xMin .. xMax (both included), moved `shift` cells to the right. */
struct RowShift
{
    int rowStart = 0;
    int rowEnd = 0;
    int xMin = 0;
    int xMax = 0;
    int shift = 0;
};

/** A colour of the field's colour planes, each component 0..1. */
struct FieldColour
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

/** The fully saturated colour of a hue in degrees (any value; wrapped into 0..360). */
FieldColour hueColour (double degrees);

/** The shift picker of a voice's launch flash: 0..1 for glitch seed `seed`, band `band` of the flash
    and flash pulse `pulse`. */
double flashGlitchHash (uint32_t seed, int band, int pulse);

/** The shift picker of a repeat flick: 0..1 for glitch seed `seed`, band `band` and the voice's repeat
    count. */
double repeatGlitchHash (uint32_t seed, int band, int repeatCount);

/** Rounds a finite cell coordinate to the nearest integer, halves away from zero. */
inline long roundCell (double v)
{
    return (long) std::round (v);
}
} // namespace kesh
