#pragma once

#include <cstdint>

namespace kesh::echo
{
/** The integer hash of one noise cell (unsigned 32-bit avalanche). */
uint32_t valueNoiseHash (uint32_t cell, uint32_t seed) noexcept;

/** Smoothstep-blended value noise in [0, 1) with one value per integer cell; period > 0 wraps the cells
    so that the noise repeats every period units. Positions beyond +-2^52 (or non-finite) read cell 0. */
double valueNoise (double x, uint32_t seed, int64_t period) noexcept;
} // namespace kesh::echo
