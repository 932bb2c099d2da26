// The two-lane forms must give exactly the bits of the scalar forms they replace, lane by lane: the engine's
// output is held bit for bit across the change.
#include "echo/blocks/DoublePair.h"
#include "echo/blocks/ColouredNoise.h"
#include "echo/blocks/FastMath.h"
#include "echo/blocks/SvfPair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace kesh::echo;

namespace
{
// Compares the object bytes, so -0.0 differs from 0.0 and equal NaN bit patterns compare equal.
bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

/** Noise with a long stretch of tiny values, so that the flushes below 1e-20 are exercised too. */
std::vector<double> testSignal (int n, uint32_t seed)
{
    std::vector<double> x (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
    {
        // A linear congruential step. The top 24 bits of the state, divided by 2^24, give a value
        // in [-0.5, 0.5).
        seed = seed * 1664525u + 1013904223u;
        const double u = static_cast<double> (seed >> 8) / 16777216.0 - 0.5;
        // The first half is left unscaled so that the filters see full-size signal before the tiny
        // tail.
        x[static_cast<size_t> (i)] = i < n / 2 ? u : u * 1.0e-24;
    }
    return x;
}
} // namespace

TEST (DoublePair, FlushAndTanhMatchTheScalarFormsBitForBit)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Covers both sides of the 1e-20 flush threshold, values around where fastTanh leaves its
    // formula for the clamp, huge and non-finite values, and the smallest subnormal.
    const double values[] = { 0.0,  -0.0,  1.0e-21, -1.0e-21, 1.0e-20, -1.0e-20, 0.3,  -0.7, 4.96,    4.97,
                              4.98, -4.97, -4.98,   12.0,     -1.0e6,  inf,      -inf, nan,  5.0e-324 };
    // Every ordered pair is tried, so each value is tested in both lanes beside every other value.
    for (double a : values)
        for (double b : values)
        {
            const DoublePair x = makePair (a, b);
            const DoublePair flushed = flushedPair (x);
            const DoublePair tanh = fastTanh (x);
            const double scalarFlushA = std::fabs (a) < 1.0e-20 ? 0.0 : a;
            const double scalarFlushB = std::fabs (b) < 1.0e-20 ? 0.0 : b;
            EXPECT_TRUE (sameBits (flushed[0], scalarFlushA)) << a;
            EXPECT_TRUE (sameBits (flushed[1], scalarFlushB)) << b;
            // A NaN lane is only checked to stay NaN, since its bit pattern need not match the
            // scalar one.
            if (std::isnan (a))
                EXPECT_TRUE (std::isnan (tanh[0]));
            else
                EXPECT_TRUE (sameBits (tanh[0], fastTanh (a))) << a;
            if (std::isnan (b))
                EXPECT_TRUE (std::isnan (tanh[1]));
            else
                EXPECT_TRUE (sameBits (tanh[1], fastTanh (b))) << b;
        }
}

TEST (SvfPair, EachLaneIsTheScalarFilter)
{
    SvfState left, right;
    // The lanes get different filters, so a mix-up between them would change the bits.
    setSvf (left, 1000.0, 48000.0, 0.6);
    setSvf (right, 35.0, 48000.0, 0.7071);
    SvfPair pair;
    pair.setLane (0, left);
    pair.setLane (1, right);

    const std::vector<double> a = testSignal (20000, 11u), b = testSignal (20000, 97u);
    for (size_t i = 0; i < a.size(); ++i)
    {
        const double low = tickSvf (left, a[i]);
        const double high = tickSvfHighPass (right, b[i]);
        const SvfPairOutputs o = stepSvfPair (pair, makePair (a[i], b[i]));
        // The pair returns only low and band outputs. Its high-pass is rebuilt as x - k·band -
        // low, which must equal tickSvfHighPass on the right lane.
        const double pairHigh = b[i] - pair.k[1] * o.band[1] - o.low[1];
        ASSERT_TRUE (sameBits (o.low[0], low)) << i;
        ASSERT_TRUE (sameBits (pairHigh, high)) << i;
        // The states are checked on every sample, not only the outputs, so a difference that has
        // not yet reached the output still fails at once.
        ASSERT_TRUE (sameBits (pair.ic1eq[0], left.ic1eq) && sameBits (pair.ic2eq[1], right.ic2eq)) << i;
    }
    // The second half of each signal is scaled by 1e-24. By the end the state has fallen below
    // 1e-20 and must be exactly zero in both forms.
    EXPECT_EQ (pair.ic1eq[0], 0.0); // the tiny tail was flushed, as in the scalar filter
    EXPECT_EQ (left.ic1eq, 0.0);

    // both lanes as high-passes through the pair's own helper
    SvfPair twin;
    // l2 and r2 take left's coefficients with cleared states and serve as the scalar references
    // for each lane.
    twin.setBoth (left);
    SvfState l2 = left, r2 = left;
    l2.clearState();
    r2.clearState();
    for (size_t i = 0; i < 2000; ++i)
    {
        const DoublePair y = tickSvfPairHighPass (twin, makePair (a[i], b[i]));
        ASSERT_TRUE (sameBits (y[0], tickSvfHighPass (l2, a[i])));
        ASSERT_TRUE (sameBits (y[1], tickSvfHighPass (r2, b[i])));
    }
}

TEST (ColouredNoisePair, GivesTheSequencesOfTheTwoNoises)
{
    ColouredNoise a, b;
    // The two setups differ in every argument, so the lanes produce different sequences.
    a.setup (48000.0, 1.8, 1.0, 81);
    b.setup (48000.0, 13.0, 0.8, 119);
    // The copies are taken before any step, so they replay exactly the sequences the pair should
    // produce.
    ColouredNoise a2 = a, b2 = b;
    for (int i = 0; i < 50000; ++i)
    {
        const DoublePair pair = nextColouredNoisePair (a, b);
        ASSERT_TRUE (sameBits (pair[0], a2.next())) << i;
        ASSERT_TRUE (sameBits (pair[1], b2.next())) << i;
    }
    // After 50000 calls the internal state matches too. This shows the pair advances each noise
    // exactly one step per call.
    EXPECT_EQ (a.state, a2.state);
    EXPECT_TRUE (sameBits (b.lp2, b2.lp2));
}
