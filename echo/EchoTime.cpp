/*
 * Converts between a field position and an echo length in beats, scaled by the chosen range's base
 * length. Positions are clamped to 0..1.
 */
#include "echo/EchoTime.h"

#include <cmath>

namespace kesh::echo
{
namespace
{
double baseBeats (int rangeIndex) noexcept
{
    const int r = rangeIndex < 0 ? 0 : (rangeIndex > 8 ? 8 : rangeIndex);
    // Multiplying by 0.125 * 0.25 divides by 32: range 4 gives 2.0 / 32 = 0.0625 beats.
    return echoDivisionBeats[r] * 0.125 * 0.25;
}
} // namespace

double positionToDelay (double position, int rangeIndex) noexcept
{
    double p = position;
    if (! (p > 0.0)) // NaN sits at the field's left edge
        p = 0.0;
    else if (p > 1.0)
        p = 1.0;
    const double base = baseBeats (rangeIndex);
    if (p < 0.1)
    {
        const double r = p / 0.1;
        return r * r * base;
    }
    // At p = 1 the exponent is 7, giving 128 base lengths; p = 0.55 gives 2^3.5 times the base.
    return base * std::exp2 ((p - 0.1) * 7.0 / 0.9);
}

double delayToPosition (double beats, int rangeIndex) noexcept
{
    const double d = beats > 0.0 ? beats : 0.0; // NaN and negative lengths give 0
    const double base = baseBeats (rangeIndex);
    // Below the base length, the inverse of the quadratic part applies.
    if (d < base)
        return 0.1 * std::sqrt (d / base);
    const double p = 0.1 + std::log2 (d / base) * 0.9 / 7.0;
    return p < 0.0 ? 0.0 : (p > 1.0 ? 1.0 : p);
}
} // namespace kesh::echo
