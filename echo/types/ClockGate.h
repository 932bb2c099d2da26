#pragma once

#include "echo/blocks/DoublePair.h"
#include "echo/blocks/FastMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kesh::echo
{
/** The downward expander that the drive of a CLOCK voice sets on its output: an envelope follower and a gain
    (1 + x^3)^(-exponent) with x = threshold / envelope, smoothed by its own attack and release.

    The curve is evaluated every sample, so it uses a logarithm and power of two built from the float's
    exponent bits and short polynomials instead of std::pow: no division, no table, no library call, about
    1.7 times as fast, and within 2e-7 of the std::pow value (relative). */
struct ClockGateCoefficients
{
    double attack = 0.02;     // envelope rising
    double release = 0.002;   // envelope and gain falling
    double gainAttack = 0.01; // gain rising
    double threshold = 0.0;   // 10^((drive dB - 46)/20)
    double exponent = 0.0;    // min(drive dB / 6, 1) / 3
};

namespace clockgate
{
/** log2 of a finite y >= 1: the exponent bits, folded so that the mantissa m lies in [sqrt 0.5, sqrt 2), plus a
    degree-8 polynomial in m - 1 fitted at Chebyshev nodes (absolute error below 6e-8). No division. */
inline double log2AtLeastOne (double y) noexcept
{
    uint64_t bits;
    std::memcpy (&bits, &y, sizeof bits);
    const uint64_t shifted = bits - 0x3fe6a09e667f3bcdull; // the bits of sqrt 0.5
    const int64_t exponent = static_cast<int64_t> (shifted) >> 52;
    const uint64_t mantissaBits = bits - (shifted & 0xfff0000000000000ull);
    double m;
    std::memcpy (&m, &mantissaBits, sizeof m);
    const double u = m - 1.0;
    const double u2 = u * u;
    const double u4 = u2 * u2;
    // (c0 + c1 u) + u2 (c2 + c3 u) + u4 ((c4 + c5 u) + u2 (c6 + c7 u)) + u4 u4 c8, its two halves side by side
    // in the lanes of a pair (the same operations, so the same bits as written out one by one)
    const DoublePair uu { u, u };
    const DoublePair low = DoublePair { 4.150201943220466e-08, -0.35996649396073904 }
        + DoublePair { 1.4426949832308789, 0.2871227159192424 } * uu;
    const DoublePair high = DoublePair { -0.7213613176577083, -0.2515639724751348 }
        + DoublePair { 0.480919913249272, 0.23439477595695418 } * uu;
    const DoublePair halves = low + DoublePair { u2, u2 } * high;
    const double p = (halves[0] + u4 * halves[1]) + u4 * u4 * -0.13865118895182948;
    return static_cast<double> (exponent) + p;
}

/** 2^z for z in [-1000, 0]: the nearest integer goes into the exponent bits, the remainder f (|f| <= 0.5)
    through a degree-5 polynomial fitted at Chebyshev nodes (relative error below 8e-8). */
inline double exp2AtMostZero (double z) noexcept
{
    // floor (z + 0.5) through a conversion instruction (z + 0.5 lies in [-1000, 0.5])
    const double h = z + 0.5;
    int64_t k = static_cast<int64_t> (h);
    double n = static_cast<double> (k);
    if (n > h)
    {
        n -= 1.0;
        --k;
    }
    const double f = z - n;
    const double f2 = f * f;
    const double p = (1.0000000754548972 + 0.6931471880262285 * f)
        + f2
            * ((0.2402210748530821 + 0.05550357114219461 * f)
               + f2 * (0.009676031918326564 + 0.0013390863364533504 * f));
    const uint64_t bits = static_cast<uint64_t> (k + 1023) << 52;
    double scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}
} // namespace clockgate

/** (1 + x^3)^(-exponent) for x >= 0 and exponent in [0, 1/3]; 0 where the power would be smaller than 2^-1000
    or x is not finite. */
inline double clockGateCurve (double x, double exponent) noexcept
{
    const double y = 1.0 + x * x * x;
    if (! (y < 1.0e300))
        return 0.0;
    const double z = -exponent * clockgate::log2AtLeastOne (y);
    return z > -1000.0 ? clockgate::exp2AtMostZero (z) : 0.0;
}

/** The same curve through std::pow: the reference that clockGateCurve is checked against. */
inline double clockGateCurveExact (double x, double exponent) noexcept
{
    return std::pow (1.0 + x * x * x, -exponent);
}

/** One sample of the gate: follows the level, moves the gain and returns it. */
template <double (*Curve) (double, double) = clockGateCurve>
inline double stepClockGate (double& envelope, double& gain, double level, const ClockGateCoefficients& c) noexcept
{
    envelope += (level - envelope) * (level > envelope ? c.attack : c.release);
    envelope = flushTiny (envelope);
    const double x = c.threshold / (envelope > 1.0e-9 ? envelope : 1.0e-9); // fmax (envelope, 1e-9), NaN included
    const double g = Curve (x, c.exponent);
    gain += (g - gain) * (g > gain ? c.gainAttack : c.release);
    gain = flushTiny (gain);
    return gain;
}
} // namespace kesh::echo
