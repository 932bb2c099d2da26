/*
 * Tests setSvf and the low-pass and high-pass ticks. setSvf limits the cutoff, returns g = tan
 * (π·cutoff / rate) and sets k = 1/Q and the coefficients a1..a3. The ticks advance the two states
 * ic1eq and ic2eq. setSvf touches only the coefficients, so it can retune a running filter without
 * a jump in its states.
 */
#include "echo/blocks/SvfState.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kesh::echo;

namespace
{
constexpr double pi = 3.14159265358979323846;
}

TEST (SetSvf, CutoffIsLimitedToFiveHertzAndNearNyquist)
{
    const struct
    {
        double requested, effective, rate;
    } cases[] = {
        { 1.0, 5.0, 48000.0 },       { -100.0, 5.0, 48000.0 },      { 30000.0, 23520.0, 48000.0 },
        { 1000.0, 1000.0, 48000.0 }, { 22000.0, 21609.0, 44100.0 },
    };
    for (const auto& c : cases)
    {
        SvfState s;
        const double g = setSvf (s, c.requested, c.rate, 0.7071);
        EXPECT_NEAR (g, std::tan (pi * c.effective / c.rate), 1e-12) << c.requested;
        EXPECT_DOUBLE_EQ (s.k, 1.0 / 0.7071);
        EXPECT_DOUBLE_EQ (s.a1, 1.0 / (1.0 + g * (g + s.k)));
        EXPECT_DOUBLE_EQ (s.a2, g * s.a1);
        EXPECT_DOUBLE_EQ (s.a3, g * s.a2);
    }
}

TEST (SetSvf, LeavesTheStatesAlone)
{
    SvfState s;
    setSvf (s, 1000.0, 48000.0, 1.0);
    for (int i = 0; i < 10; ++i)
        tickSvf (s, 1.0);
    const double i1 = s.ic1eq, i2 = s.ic2eq;
    setSvf (s, 2000.0, 48000.0, 2.0);
    EXPECT_EQ (s.ic1eq, i1);
    EXPECT_EQ (s.ic2eq, i2);
}

TEST (TickSvf, LowPassPassesDcAndStopsNyquist)
{
    SvfState s;
    setSvf (s, 1000.0, 48000.0, 0.7071);
    double y = 0.0;
    for (int i = 0; i < 4800; ++i)
        y = tickSvf (s, 1.0);
    EXPECT_NEAR (y, 1.0, 1e-9);

    SvfState n;
    setSvf (n, 1000.0, 48000.0, 0.7071);
    double peak = 0.0;
    for (int i = 0; i < 4800; ++i)
    {
        // Alternating ±1 is the Nyquist tone. Only samples after the first 2400 count, so the
        // start-up transient is left out.
        const double out = tickSvf (n, (i & 1) ? 1.0 : -1.0);
        if (i > 2400)
            peak = std::max (peak, std::fabs (out));
    }
    EXPECT_LT (peak, 0.01);
}

TEST (TickSvf, HighPassRemovesDc)
{
    SvfState s;
    setSvf (s, 35.0, 48000.0, 0.7071);
    double y = 1.0;
    // One second of constant 0.5 through a 35 Hz high-pass must decay to zero.
    for (int i = 0; i < 48000; ++i)
        y = tickSvfHighPass (s, 0.5);
    EXPECT_NEAR (y, 0.0, 1e-9);
}

TEST (TickSvf, StatesBelowTheDenormalThresholdAreFlushed)
{
    SvfState s;
    setSvf (s, 1000.0, 48000.0, 0.7071);
    // An input of 1e-22 leaves both states below 1e-20, so the first tick stores them as exact
    // zero.
    tickSvf (s, 1.0e-22);
    EXPECT_EQ (s.ic1eq, 0.0);
    EXPECT_EQ (s.ic2eq, 0.0);
    // a decaying filter reaches exact zero instead of lingering in denormals
    tickSvf (s, 1.0);
    for (int i = 0; i < 200000; ++i)
        tickSvf (s, 0.0);
    EXPECT_EQ (s.ic1eq, 0.0);
    EXPECT_EQ (s.ic2eq, 0.0);
}
