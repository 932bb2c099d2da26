#pragma once

#include <cmath>
#include <cstdint>

namespace kesh::echo
{
/** Rational approximation of tanh, exact +-1 beyond +-4.97. No library transcendental. */
inline double fastTanh (double x) noexcept
{
    if (x > 4.97)
        return 1.0;
    if (x < -4.97)
        return -1.0;
    const double a = x * x;
    return x * (135135.0 + a * (17325.0 + a * (378.0 + a)))
         / (135135.0 + a * (62370.0 + a * (3150.0 + 28.0 * a)));
}

/** floor(x) as an integer, for a finite x known to lie well inside the int32 range (ring positions):
    truncation corrected by one below zero, without the library floor. */
inline int32_t floorInRange (double x) noexcept
{
    const auto i = static_cast<int32_t> (x);
    return static_cast<double> (i) > x ? i - 1 : i;
}

/** Sine of 2 pi phase, phase in cycles (any real number); odd polynomial after folding. */
inline double fastSin (double phase) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    double f = phase - std::floor (phase);
    if (f >= 0.5)
        f -= 1.0;
    double t = 2.0 * pi * f;
    if (t > 0.5 * pi)
        t = pi - t;
    else if (t < -0.5 * pi)
        t = -pi - t;
    const double c = t * t;
    return t * (1.0 + c * (-0.16666666666666666 + c * (0.008333333333333333 + c * (-0.0001984126984126984 + c * 2.7557319223985893e-6))));
}
} // namespace kesh::echo
