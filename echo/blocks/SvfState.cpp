/*
 * Derives SvfState's trapezoidal coefficients from cutoff and q; integrator states are not
 * touched.
 */
#include "echo/blocks/SvfState.h"

namespace kesh::echo
{
double setSvf (SvfState& filter, double cutoffHz, double sampleRate, double q) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    double fc = cutoffHz;
    if (! (fc >= 5.0)) // NaN is treated as the lowest cutoff
        fc = 5.0;
    else
        fc = std::fmin (fc, 0.49 * sampleRate);
    // The clamp keeps pi fc / fs within (0, pi/2), so g stays finite and positive.
    const double g = std::tan (pi * fc / sampleRate);
    filter.k = 1.0 / q;
    filter.a1 = 1.0 / (1.0 + g * (g + filter.k));
    filter.a2 = g * filter.a1;
    filter.a3 = g * filter.a2;
    return g;
}
} // namespace kesh::echo
