/*
 * Recomputes the shared glide and gate coefficients from the sample rate, tempo and doppler
 * setting.
 */
#include "echo/GlideCoefficients.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
double coefficient (double seconds, double rate) noexcept
{
    // One-pole coefficient for a time constant: 0.01 s at 48 kHz gives about 0.00208.
    return 1.0 - std::exp (-1.0 / (seconds * rate));
}
} // namespace

void GlideCoefficients::update (double fs, double bpm, double doppler) noexcept
{
    // At 120 bpm and 48 kHz this is 1/12000.
    shimmerSlew = 1.0 / std::max (64.0, 30.0 / bpm * fs);
    clockRateCoef = coefficient (0.003, fs);
    gateAttack = coefficient (0.001, fs);
    gateRelease = coefficient (0.01, fs);
    gateGainAttack = coefficient (0.002, fs);
    loopSpeedCoef = coefficient (0.01, fs);
    glideVelocityCoef = coefficient (0.003, fs);
    glidePull = 1.0 / ((1.0 - 0.85 * doppler) * 0.06 * fs);
}
} // namespace kesh::echo
