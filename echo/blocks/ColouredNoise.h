#pragma once

#include "echo/blocks/DoublePair.h"
#include "echo/blocks/FastMath.h"

#include <cmath>
#include <cstdint>

namespace kesh::echo
{
/** Seeded xorshift noise through a unit-peak band-pass and two one-pole low-passes, calibrated at setup:
    `gain` makes the output unit RMS, `slopeRms` is the RMS of its sample-to-sample difference after gain. */
struct ColouredNoise
{
    uint32_t state = 1;
    int32_t seed = 1;
    // band-pass filter, held in place
    double k = 1.0;
    double a1 = 1.0;
    double a2 = 0.0;
    double a3 = 0.0;
    double ic1eq = 0.0;
    double ic2eq = 0.0;
    double gain = 1.0;
    double slopeRms = 1.0;
    double onePoleCoef = 0.5;
    double lp1 = 0.0;
    double lp2 = 0.0;

    /** Sets the filters, measures 4 s of output for the calibration, then restarts from the seed.
        Returns slopeRms. Runs while the engine is prepared (it is too long for the audio thread). */
    double setup (double sampleRate, double centreHz, double q, int seed);

    /** Restarts the sequence: state = seed, filter states 0. */
    void restart() noexcept
    {
        state = static_cast<uint32_t> (seed);
        ic1eq = ic2eq = lp1 = lp2 = 0.0;
    }

    /** Next raw sample (callers scale by gain). */
    double next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const double white = static_cast<double> (state) * (1.0 / 2147483648.0) - 1.0;

        const double e = white - ic2eq;
        const double band = a1 * ic1eq + a2 * e;
        const double low = ic2eq + a2 * ic1eq + a3 * e;
        ic1eq = 2.0 * band - ic1eq;
        ic2eq = 2.0 * low - ic2eq;
        ic1eq = flushTiny (ic1eq);
        ic2eq = flushTiny (ic2eq);
        const double b = k * band;

        double v = (b - lp1) * onePoleCoef;
        const double y1 = lp1 + v;
        lp1 = y1 + v;
        lp1 = flushTiny (lp1);

        v = (y1 - lp2) * onePoleCoef;
        const double y2 = lp2 + v;
        lp2 = y2 + v;
        lp2 = flushTiny (lp2);
        return y2;
    }
};
/** The next raw samples of two noises at once (lane 0 from a, lane 1 from b): the same values, in the same
    order of operations, as a.next() and b.next(), with the filter arithmetic of both in one pass. */
inline DoublePair nextColouredNoisePair (ColouredNoise& a, ColouredNoise& b) noexcept
{
    uint32_t sa = a.state, sb = b.state;
    sa ^= sa << 13;
    sb ^= sb << 13;
    sa ^= sa >> 17;
    sb ^= sb >> 17;
    sa ^= sa << 5;
    sb ^= sb << 5;
    a.state = sa;
    b.state = sb;
    const DoublePair white = makePair (static_cast<double> (sa), static_cast<double> (sb)) * (1.0 / 2147483648.0) - 1.0;

    DoublePair ic1eq = makePair (a.ic1eq, b.ic1eq);
    DoublePair ic2eq = makePair (a.ic2eq, b.ic2eq);
    const DoublePair a2 = makePair (a.a2, b.a2);
    const DoublePair e = white - ic2eq;
    const DoublePair band = makePair (a.a1, b.a1) * ic1eq + a2 * e;
    const DoublePair low = ic2eq + a2 * ic1eq + makePair (a.a3, b.a3) * e;
    ic1eq = flushedPair (2.0 * band - ic1eq);
    ic2eq = flushedPair (2.0 * low - ic2eq);
    const DoublePair bp = makePair (a.k, b.k) * band;

    const DoublePair coef = makePair (a.onePoleCoef, b.onePoleCoef);
    DoublePair lp1 = makePair (a.lp1, b.lp1);
    DoublePair lp2 = makePair (a.lp2, b.lp2);
    DoublePair v = (bp - lp1) * coef;
    const DoublePair y1 = lp1 + v;
    lp1 = flushedPair (y1 + v);
    v = (y1 - lp2) * coef;
    const DoublePair y2 = lp2 + v;
    lp2 = flushedPair (y2 + v);

    a.ic1eq = ic1eq[0];
    b.ic1eq = ic1eq[1];
    a.ic2eq = ic2eq[0];
    b.ic2eq = ic2eq[1];
    a.lp1 = lp1[0];
    b.lp1 = lp1[1];
    a.lp2 = lp2[0];
    b.lp2 = lp2[1];
    return y2;
}
} // namespace kesh::echo
