/*
 * Tests setStageTimes and slewFollow. setStageTimes stores four times in milliseconds and turns
 * each into a one-pole coefficient 1 - exp (-1 / (seconds·sampleRate)). slewFollow steps the
 * two-stage follower toward its input. sampleRate must be set before setStageTimes, because the
 * coefficients are computed from it.
 */
#include "echo/blocks/StageFollower.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kesh::echo;

TEST (SetStageTimes, CoefficientsFromTheFollowersRate)
{
    StageFollower f;
    f.sampleRate = 48000.0;
    setStageTimes (f, 487.0, 165.0, 172.0, 154.0);
    EXPECT_EQ (f.riseTimeMs, 487.0);
    EXPECT_EQ (f.riseTime2Ms, 165.0);
    EXPECT_EQ (f.fallTimeMs, 172.0);
    EXPECT_EQ (f.fallTime2Ms, 154.0);
    // For 487 ms at 48 kHz, the time constant is 0.487 × 48000 = 23376 samples.
    EXPECT_DOUBLE_EQ (f.riseCoef, 1.0 - std::exp (-1.0 / (0.487 * 48000.0)));
    EXPECT_DOUBLE_EQ (f.rise2Coef, 1.0 - std::exp (-1.0 / (0.165 * 48000.0)));
    EXPECT_DOUBLE_EQ (f.fallCoef, 1.0 - std::exp (-1.0 / (0.172 * 48000.0)));
    EXPECT_DOUBLE_EQ (f.fall2Coef, 1.0 - std::exp (-1.0 / (0.154 * 48000.0)));
}

TEST (SetStageTimes, SecondStageOffAndShortestTime)
{
    StageFollower f;
    f.sampleRate = 44100.0;
    // First-stage times of 0 and -3 ms are raised to 0.01 ms. A second-stage time of zero or below
    // gives the coefficient -1, which marks that stage as off.
    setStageTimes (f, 0.0, 0.0, -3.0, -1.0);
    const double shortest = 1.0 - std::exp (-1.0 / (0.01 * 0.001 * 44100.0));
    EXPECT_DOUBLE_EQ (f.riseCoef, shortest); // times below 0.01 ms use 0.01 ms
    EXPECT_DOUBLE_EQ (f.fallCoef, shortest);
    EXPECT_EQ (f.rise2Coef, -1.0);
    EXPECT_EQ (f.fall2Coef, -1.0);
}

TEST (SlewFollow, SwitchedOffSecondStagePassesTheWholeDifferenceButAtMostFour)
{
    StageFollower f;
    f.sampleRate = 48000.0;
    // With the second stage off and a coefficient of 1, the output takes the first stage's whole
    // change, but at most 4 per step. From 2.5, an input of 100 gives 6.5 and then 10.5. Falling
    // toward -100 from 10.5 gives 6.5.
    setStageTimes (f, 0.0, 0.0, 0.0, 0.0); // first stage almost instantaneous
    f.riseCoef = 1.0;                      // exactly instantaneous: stage1 jumps to x
    f.fallCoef = 1.0;
    EXPECT_DOUBLE_EQ (slewFollow (f, 2.5), 2.5);
    EXPECT_DOUBLE_EQ (slewFollow (f, 100.0), 6.5); // limited to +4 per step
    EXPECT_DOUBLE_EQ (slewFollow (f, 100.0), 10.5);
    EXPECT_DOUBLE_EQ (slewFollow (f, -100.0), 6.5); // and -4 falling
}

TEST (SlewFollow, TwoStagesRiseSmoothlyAndUseTheFallTimesFalling)
{
    StageFollower f;
    f.sampleRate = 1000.0;
    // At 1 kHz, each rise time of 10 ms is 10 samples and each fall time is 1000 samples. 200
    // steps at 1 must rise steadily past 0.99 without overshoot.
    setStageTimes (f, 10.0, 10.0, 1000.0, 1000.0);
    double previous = 0.0;
    for (int i = 0; i < 200; ++i)
    {
        const double y = slewFollow (f, 1.0);
        EXPECT_GE (y, previous);
        EXPECT_LE (y, 1.0);
        previous = y;
    }
    EXPECT_GT (previous, 0.99);
    // falling uses the slow times: after 10 steps it has barely moved
    for (int i = 0; i < 10; ++i)
        slewFollow (f, 0.0);
    EXPECT_GT (f.output, 0.98);
}
