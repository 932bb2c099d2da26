#pragma once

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
        if (std::fabs (ic1eq) < 1.0e-20)
            ic1eq = 0.0;
        if (std::fabs (ic2eq) < 1.0e-20)
            ic2eq = 0.0;
        const double b = k * band;

        double v = (b - lp1) * onePoleCoef;
        const double y1 = lp1 + v;
        lp1 = y1 + v;
        if (std::fabs (lp1) < 1.0e-20)
            lp1 = 0.0;

        v = (y1 - lp2) * onePoleCoef;
        const double y2 = lp2 + v;
        lp2 = y2 + v;
        if (std::fabs (lp2) < 1.0e-20)
            lp2 = 0.0;
        return y2;
    }
};
} // namespace kesh::echo
