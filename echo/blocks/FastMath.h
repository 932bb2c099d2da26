#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kesh::echo
{
/** x, or +0 when its magnitude is below 1e-20 (NaN stays NaN): the flush of every feedback state and envelope.
    It compares the magnitude's bits, which order as the values do, so that the compiler branches on the rare
    case instead of putting a select into the value's own path (a filter's feedback would wait for it). */
inline double flushTiny (double x) noexcept
{
    uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    constexpr uint64_t magnitudeMask = 0x7fffffffffffffffull;
    constexpr uint64_t tinyBits = 0x3bc79ca10c924223ull; // the bits of 1e-20
    if (__builtin_expect ((bits & magnitudeMask) < tinyBits, 0))
        return 0.0;
    return x;
}

/** Rational approximation of tanh, exact +-1 beyond +-4.97. No library transcendental. */
inline double fastTanh (double x) noexcept
{
    if (x > 4.97)
        return 1.0;
    if (x < -4.97)
        return -1.0;
    const double a = x * x;
    return x * (135135.0 + a * (17325.0 + a * (378.0 + a))) / (135135.0 + a * (62370.0 + a * (3150.0 + 28.0 * a)));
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
    return t
        * (1.0
           + c
               * (-0.16666666666666666
                  + c * (0.008333333333333333 + c * (-0.0001984126984126984 + c * 2.7557319223985893e-6))));
}
} // namespace kesh::echo
