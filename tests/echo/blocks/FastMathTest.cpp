/*
 * Checks the fast approximations against worked values and the library functions. fastTanh must be
 * odd and within 2e-5 of std::tanh on [-3, 3]. fastSin takes its phase in cycles, one period per
 * unit, and must track sin (2π·phase) within 4e-6. flushTiny must give exactly what the plain
 * magnitude test gives, including the sign of zero and NaN.
 */
#include "echo/blocks/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kesh::echo;

TEST (FastTanh, WorkedValues)
{
    struct Case
    {
        double x, expected, tolerance;
    };
    // A tolerance of 0 marks results that must be exact: the clamp beyond ±5 and zero.
    const Case cases[] = {
        { 5.0, 1.0, 0.0 }, // clamped, exactly
        { -5.0, -1.0, 0.0 },
        { 4.97, 0.99999938, 5e-9 }, // the formula, not the clamp
        { -4.97, -0.99999938, 5e-9 },
        { 1.0, 0.76159416, 5e-9 },
        { 0.0, 0.0, 0.0 },
        { 1.0e6, 1.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (fastTanh (c.x), c.expected, c.tolerance) << "x = " << c.x;
}

TEST (FastTanh, OddAndCloseToTanhWhereItMatters)
{
    for (double x = -3.0; x <= 3.0; x += 0.01)
    {
        EXPECT_DOUBLE_EQ (fastTanh (-x), -fastTanh (x));
        EXPECT_NEAR (fastTanh (x), std::tanh (x), 2e-5) << x;
    }
}

TEST (FastSin, WorkedValues)
{
    struct Case
    {
        double phase, expected, tolerance;
    };
    // A phase of 0.25 is a quarter cycle. The peak is 1.0000035 rather than 1, so the polynomial
    // slightly overshoots unity there.
    const Case cases[] = {
        { 0.0, 0.0, 0.0 },          { 0.5, 0.0, 1e-15 },        { 0.25, 1.0000035, 5e-8 },
        { 0.75, -1.0000035, 5e-8 }, { -0.75, 1.0000035, 5e-8 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (fastSin (c.phase), c.expected, c.tolerance) << "phase = " << c.phase;

    // These check the period of 1 and odd symmetry. Phase 1000.25 must reduce to the same value as
    // 0.25.
    EXPECT_DOUBLE_EQ (fastSin (1.25), fastSin (0.25));
    EXPECT_DOUBLE_EQ (fastSin (-0.25), -fastSin (0.25));
    EXPECT_DOUBLE_EQ (fastSin (1000.25), fastSin (0.25));
}

TEST (FastSin, TracksSineOverEveryPhaseWithinThePolynomialsError)
{
    constexpr double twoPi = 6.283185307179586;
    // Steps of 0.001 across six full periods, negative phases included.
    for (double phase = -3.0; phase <= 3.0; phase += 0.001)
        EXPECT_NEAR (fastSin (phase), std::sin (twoPi * phase), 4e-6) << phase;
}

TEST (FlushTiny, IsTheMagnitudeTestBitForBit)
{
    // Around the threshold, at the ends of the range, signed zeros, subnormals and non-finite values: the bit
    // comparison must give exactly what fabs (x) < 1e-20 ? 0 : x gives.
    const double tiny = 1.0e-20;
    const double values[] = { 0.0,
                              -0.0,
                              tiny,
                              -tiny,
                              std::nextafter (tiny, 0.0),
                              -std::nextafter (tiny, 0.0),
                              std::nextafter (tiny, 1.0),
                              4.9e-324,
                              -4.9e-324,
                              1.0e-300,
                              0.5,
                              -3.0,
                              1.0e300,
                              HUGE_VAL,
                              -HUGE_VAL };
    for (double x : values)
    {
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is checked separately.
        const double expected = std::fabs (x) < tiny ? 0.0 : x;
        const double got = flushTiny (x);
        EXPECT_EQ (std::signbit (got), std::signbit (expected)) << x;
        EXPECT_EQ (got, expected) << x;
    }
    // fabs (NaN) < tiny is false, so the magnitude test keeps a NaN, and flushTiny must do the
    // same.
    EXPECT_TRUE (std::isnan (flushTiny (std::nan (""))));
    EXPECT_TRUE (std::isnan (flushTiny (-std::nan (""))));
}
