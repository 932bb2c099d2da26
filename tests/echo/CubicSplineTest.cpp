/*
 * Tests a cubic spline's build and evaluate. The cases are zero and one knot, the straight line
 * through two knots, the second derivatives of a natural spline, the cap of 102 knots with linear
 * extension past the last one, and exact reproduction of collinear data spaced unevenly.
 */
#include "echo/CubicSpline.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kesh::echo;

TEST (CubicSpline, EmptyAndSingleKnot)
{
    CubicSpline s;
    EXPECT_EQ (s.evaluate (0.3), 0.0);
    s.build (nullptr, nullptr, 0);
    EXPECT_EQ (s.count, 0);
    EXPECT_EQ (s.evaluate (0.3), 0.0);

    const double x[] = { 2.0 }, y[] = { 7.5 };
    s.build (x, y, 1);
    for (double at : { -100.0, 2.0, 3.0, 1e9 })
        EXPECT_EQ (s.evaluate (at), 7.5);
}

TEST (CubicSpline, TwoKnotsAreAStraightLineAlsoOutside)
{
    CubicSpline s;
    const double x[] = { 1.0, 3.0 }, y[] = { 2.0, 6.0 };
    s.build (x, y, 2);
    for (double at : { -4.0, 0.0, 1.0, 1.5, 2.0, 3.0, 10.0 })
        EXPECT_NEAR (s.evaluate (at), 2.0 * at, 1e-12) << at;
}

TEST (CubicSpline, NaturalSplineThroughThreeKnots)
{
    // (0,0) (1,1) (2,0): m1 = 6 (-1 - 1) / (2 (1 + 1)) = -3
    CubicSpline s;
    const double x[] = { 0.0, 1.0, 2.0 }, y[] = { 0.0, 1.0, 0.0 };
    s.build (x, y, 3);
    // Natural end conditions: the second derivatives at both end knots are zero.
    EXPECT_EQ (s.m[0], 0.0);
    EXPECT_DOUBLE_EQ (s.m[1], -3.0);
    EXPECT_EQ (s.m[2], 0.0);
    const struct
    {
        double at, expected;
    } cases[] = {
        { 0.0, 0.0 }, { 1.0, 1.0 }, { 2.0, 0.0 },
        { 0.5, 0.6875 }, { 1.5, 0.6875 },    // 0.5 + 3 * 0.375 / 6
        { -1.0, -1.5 }, { 3.0, -1.5 },       // end slopes 1.5 and -1.5
    };
    for (const auto& c : cases)
        EXPECT_NEAR (s.evaluate (c.at), c.expected, 1e-12) << c.at;
}

TEST (CubicSpline, PassesThroughEveryKnotAndKeepsTheFirst102)
{
    // 150 knots at spacing 0.02, more than the spline keeps, so the last 48 are dropped.
    double x[150], y[150];
    for (int i = 0; i < 150; ++i)
    {
        x[i] = 0.02 * i;
        y[i] = std::sin (3.0 * x[i]) + 0.1 * i;
    }
    CubicSpline s;
    s.build (x, y, 150);
    EXPECT_EQ (s.count, 102);
    for (int i = 0; i < 102; ++i)
        EXPECT_NEAR (s.evaluate (x[i]), y[i], 1e-12) << i;
    EXPECT_EQ (s.m[101], 0.0);
    // beyond knot 101 the curve is the linear extension, not knot 102's value
    EXPECT_GT (std::fabs (s.evaluate (x[120]) - y[120]), 1e-3);
    // between knots it tracks the smooth function it was sampled from
    for (int i = 5; i < 95; ++i)
    {
        const double at = x[i] + 0.01;
        // Since x = 0.02 i, the term 0.1 i equals 5x, so the sampled function is sin 3x + 5x.
        EXPECT_NEAR (s.evaluate (at), std::sin (3.0 * at) + 5.0 * at, 1e-5) << at;
    }
}

TEST (CubicSpline, CollinearKnotsGiveALine)
{
    double x[10], y[10];
    for (int i = 0; i < 10; ++i)
    {
        // Intervals grow from 0.1 up to 1.7 between the last two knots (x from 0 to 8.1). The loop
        // below runs from -1 to about 11.9, so both linear extensions are checked as well.
        x[i] = i * i * 0.1; // uneven spacing
        y[i] = 3.0 - 2.0 * x[i];
    }
    CubicSpline s;
    s.build (x, y, 10);
    for (double at = -1.0; at < 12.0; at += 0.37)
        EXPECT_NEAR (s.evaluate (at), 3.0 - 2.0 * at, 1e-9) << at;
}
