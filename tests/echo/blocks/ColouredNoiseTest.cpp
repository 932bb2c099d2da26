/*
 * Checks a seeded, band-coloured noise source. setup takes rate, centre, q and seed. It fixes
 * filter coefficients, measures the first four seconds of the sequence to find the gain that gives
 * unit RMS and the RMS of the sample-to-sample slope, then restarts the sequence from its seed.
 * next draws samples, and restart replays the same sequence from the start.
 */
#include "echo/blocks/ColouredNoise.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kesh::echo;

TEST (ColouredNoise, DefaultsBeforeSetup)
{
    // Values present before setup is ever called.
    const ColouredNoise n;
    EXPECT_EQ (n.state, 1u);
    EXPECT_EQ (n.seed, 1);
    EXPECT_EQ (n.k, 1.0);
    EXPECT_EQ (n.a1, 1.0);
    EXPECT_EQ (n.a2, 0.0);
    EXPECT_EQ (n.a3, 0.0);
    EXPECT_EQ (n.gain, 1.0);
    EXPECT_EQ (n.slopeRms, 1.0);
    EXPECT_EQ (n.onePoleCoef, 0.5);
    EXPECT_EQ (n.lp1, 0.0);
    EXPECT_EQ (n.lp2, 0.0);
}

// The calibration measures exactly the first 4 s of the sequence, and setup restarts it:
// so those 4 s, times gain, have unit RMS and a slope RMS equal to slopeRms.
TEST (ColouredNoise, CalibrationDescribesTheSequenceThatFollows)
{
    const struct
    {
        double rate, centre, q;
        int seed;
    } cases[] = { { 48000.0, 1.3, 2.5, 60480 },
                  { 44100.0, 13.0, 0.8, 1 },
                  { 22050.0, 11.5, 2.5, 62434 },
                  { 8000.0, 5000.0, 1.0, 77 } };
    for (const auto& c : cases)
    {
        ColouredNoise n;
        // setup's return value is the same slope RMS it stores.
        const double slope = n.setup (c.rate, c.centre, c.q, c.seed);
        EXPECT_EQ (slope, n.slopeRms);
        // The state is back at the seed, so the calibrated four seconds are exactly the ones that
        // follow.
        EXPECT_EQ (n.state, static_cast<uint32_t> (c.seed));
        const int count = static_cast<int> (4.0 * c.rate);
        double sum = 0.0, diff = 0.0, previous = 0.0;
        for (int i = 0; i < count; ++i)
        {
            // Output is unit-scaled only once the caller multiplies by gain.
            const double x = n.next() * n.gain;
            sum += x * x;
            diff += (x - previous) * (x - previous);
            previous = x;
        }
        EXPECT_NEAR (std::sqrt (sum / count), 1.0, 1e-9) << c.centre;
        EXPECT_NEAR (std::sqrt (diff / count), slope, 1e-9 * slope) << c.centre;
    }
}

TEST (ColouredNoise, SlowNoiseHasASmallSlope)
{
    // a 1.3 Hz band at 48 kHz moves far less per sample than a 1 kHz band
    ColouredNoise slow, fast;
    // Same seed and q, so only the centre differs between the two.
    const double slowSlope = slow.setup (48000.0, 1.3, 2.5, 5);
    const double fastSlope = fast.setup (48000.0, 1000.0, 2.5, 5);
    EXPECT_LT (slowSlope, 1e-3);
    EXPECT_GT (fastSlope, 100.0 * slowSlope);
}

TEST (ColouredNoise, SeedZeroIsSeedOne)
{
    ColouredNoise zero, one;
    // Seed 0 is stored as 1 and yields the same samples as seed 1.
    zero.setup (48000.0, 13.0, 0.8, 0);
    one.setup (48000.0, 13.0, 0.8, 1);
    EXPECT_EQ (zero.seed, 1);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (zero.next(), one.next());
}

TEST (ColouredNoise, CentreAboveTheLimitUsesTheLimit)
{
    ColouredNoise above, limit;
    above.setup (48000.0, 30000.0, 1.0, 3);
    limit.setup (48000.0, 21600.0, 1.0, 3); // 0.45 fs; its one-pole frequency 54 kHz is limited as well
    EXPECT_EQ (above.a1, limit.a1);
    EXPECT_EQ (above.onePoleCoef, limit.onePoleCoef);
    EXPECT_EQ (above.gain, limit.gain);
}

TEST (ColouredNoise, RestartRepeatsTheSequence)
{
    ColouredNoise n;
    n.setup (48000.0, 13.0, 0.8, 1234);
    double first[64];
    for (double& x : first)
        x = n.next();
    // restart returns the state to the seed, so the first 64 samples repeat exactly.
    n.restart();
    for (double x : first)
        ASSERT_EQ (n.next(), x);
}
