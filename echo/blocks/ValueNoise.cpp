/*
 * Builds 1-D value noise: each integer cell hashes to a value in [0,1), and points between cells
 * smoothstep-blend their two neighbours.
 */
#include "echo/blocks/ValueNoise.h"

#include <cmath>

namespace kesh::echo
{
uint32_t valueNoiseHash (uint32_t cell, uint32_t seed) noexcept
{
    uint32_t h = (cell * 0x9E3779B1u) ^ seed;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

namespace
{
double cellValue (int64_t cell, uint32_t seed, int64_t period) noexcept
{
    // Cell -1 with period 4 gives ((-1 % 4) + 4) % 4 = 3, so negative cells wrap into [0, period).
    if (period > 0)
        cell = ((cell % period) + period) % period;
    const uint32_t h = valueNoiseHash (static_cast<uint32_t> (static_cast<uint64_t> (cell)), seed);
    // The top 24 bits scaled by 2^-24 reach at most 1 - 2^-24, never 1.
    return static_cast<double> (h >> 8) * (1.0 / 16777216.0);
}
} // namespace

double valueNoise (double x, uint32_t seed, int64_t period) noexcept
{
    // Beyond 2^52 a double has no fractional part left, and the cell would not fit an int64 for long.
    if (! (std::fabs (x) < 4503599627370496.0))
        x = 0.0;
    const double c = std::floor (x);
    const double t = x - c;
    const int64_t i0 = static_cast<int64_t> (c);
    const double left = cellValue (i0, seed, period);
    const double right = cellValue (i0 + 1, seed, period);
    // Smoothstep has zero slope at both cell ends.
    return left + (right - left) * t * t * (3.0 - 2.0 * t);
}
} // namespace kesh::echo
