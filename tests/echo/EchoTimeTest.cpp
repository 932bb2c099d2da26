/*
 * Checks the echo-time helpers: the nine-entry beat table `echoDivisionBeats`, and the mapping
 * between a field position and a delay in beats for a given range. The checks cover both
 * directions of the mapping, the inverse recovering the position, and the delay rising with the
 * position. At position 1.0 the cases give 2, 8 and 32 beats for ranges 0, 4 and 8.
 */
#include "echo/EchoTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kesh::echo;

TEST (EchoTime, DivisionTable)
{
    const double expected[9] = { 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0 };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (echoDivisionBeats[i], expected[i]);
}

TEST (EchoTime, PositionToDelayWorkedValues)
{
    // A tolerance of exactly 0 marks cases that must come out exactly, such as the clamped ends
    // and NaN mapping to 0.
    const struct
    {
        double position;
        int range;
        double beats, tolerance;
    } cases[] = {
        { 0.1, 4, 0.0625, 1e-15 },    { 1.0, 4, 8.0, 1e-12 },
        { 0.5, 4, 0.54002987, 5e-9 }, { 0.0, 4, 0.0, 0.0 },
        { 0.05, 4, 0.015625, 1e-15 }, // quarter of the base: (0.5)^2
        { 1.0, 0, 2.0, 1e-12 },       { 1.0, 8, 32.0, 1e-12 },
        { 1.0, -3, 2.0, 1e-12 },  // range clamped to 0
        { 1.0, 12, 32.0, 1e-12 }, // and to 8
        { 2.0, 4, 8.0, 1e-12 },   // position clamped
        { -1.0, 4, 0.0, 0.0 },        { std::numeric_limits<double>::quiet_NaN(), 4, 0.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (positionToDelay (c.position, c.range), c.beats, c.tolerance) << c.position << " range " << c.range;
}

TEST (EchoTime, DelayToPositionWorkedValues)
{
    const struct
    {
        double beats;
        int range;
        double position, tolerance;
    } cases[] = {
        { 0.5, 4, 0.48571429, 5e-9 },
        { 1.5, 4, 0.68949518, 5e-9 },
        { 0.0625, 4, 0.1, 1e-15 },
        { -1.0, 4, 0.0, 0.0 },
        { 9.0, 4, 1.0, 0.0 },
        { 1.0e9, 4, 1.0, 0.0 },
        { std::numeric_limits<double>::infinity(), 4, 1.0, 0.0 },
        { std::numeric_limits<double>::quiet_NaN(), 4, 0.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (delayToPosition (c.beats, c.range), c.position, c.tolerance) << c.beats;
}

TEST (EchoTime, MappingRoundTripsOverTheWholeField)
{
    // Covers every range from 0 to 8 in steps of 0.001 in position, so the inverse must hold
    // across the whole field.
    for (int range = 0; range <= 8; ++range)
        for (int i = 0; i <= 1000; ++i)
        {
            const double p = i / 1000.0;
            EXPECT_NEAR (delayToPosition (positionToDelay (p, range), range), p, 1e-12) << p << " range " << range;
        }
}

TEST (EchoTime, LongerPositionsAreLongerEchoes)
{
    // Starting below 0 lets position 0, which gives 0 beats, pass the strict check.
    double previous = -1.0;
    for (int i = 0; i <= 1000; ++i)
    {
        const double d = positionToDelay (i / 1000.0, 4);
        EXPECT_GT (d, previous);
        previous = d;
    }
}
