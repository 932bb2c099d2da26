/*
 * Tests valueNoise (x, seed, period). It blends hashed cell values with a smoothstep, so results
 * stay in [0, 1) and change smoothly across cell borders. A period of 4 makes it repeat every 4
 * units, for negative x as well. Huge and non-finite positions must still give values in range.
 */
#include "echo/blocks/ValueNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kesh::echo;

TEST (ValueNoise, WorkedValues)
{
    // reference values computed independently from the cell hash and the smoothstep blend
    const struct
    {
        double x;
        uint32_t seed;
        int64_t period;
        double expected;
    } cases[] = {
        { 0.0, 0u, 0, 0.0 }, // cell 0, seed 0 hashes to 0
        { 0.5, 12345u, 0, 0.3392426669597626 },
        { 1.75, 7u, 4, 0.5290522407740355 },
        { 3.0, 99u, 0, 0.9259535074234009 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (valueNoise (c.x, c.seed, c.period), c.expected) << c.x;
}

TEST (ValueNoise, PeriodRepeatsAlsoForNegativePositions)
{
    // Steps of 1/16 are exact in binary, so x + 4 and x - 8 keep the same fractional part as x.
    for (double x = -20.0; x < 20.0; x += 0.0625) // exact steps: x + 4 keeps the same fraction
    {
        EXPECT_DOUBLE_EQ (valueNoise (x, 42u, 4), valueNoise (x + 4.0, 42u, 4)) << x;
        EXPECT_DOUBLE_EQ (valueNoise (x, 42u, 4), valueNoise (x - 8.0, 42u, 4)) << x;
    }
    // -2.25 + 4 = 1.75, which matches a worked value above.
    EXPECT_DOUBLE_EQ (valueNoise (-2.25, 7u, 4), valueNoise (1.75, 7u, 4));
}

TEST (ValueNoise, RangeAndContinuity)
{
    double previous = valueNoise (-50.0, 9u, 0);
    // Steps of 0.001 over 100 units. No step may change the value by 0.01 or more, which would
    // show a jump at a cell border.
    for (double x = -50.0; x < 50.0; x += 0.001)
    {
        const double v = valueNoise (x, 9u, 0);
        ASSERT_GE (v, 0.0);
        ASSERT_LT (v, 1.0);
        ASSERT_LT (std::fabs (v - previous), 0.01) << x; // smooth: no jumps at the cell borders
        previous = v;
    }
}

TEST (ValueNoise, HugeOrNonFinitePositionsStayInRange)
{
    // Positions at ±1e300, infinity and NaN must all give values in [0, 1).
    for (double x :
         { 1.0e300, -1.0e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        const double v = valueNoise (x, 3u, 64);
        EXPECT_GE (v, 0.0);
        EXPECT_LT (v, 1.0);
    }
}
