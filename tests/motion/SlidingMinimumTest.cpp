#include "machine/core/SlidingMinimum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using kesh::SlidingMinimum;

namespace
{
/** The minimum of the last `window` values, counted the slow way. */
double bruteMinimum (const std::vector<double>& pushed, size_t end, int window)
{
    const size_t first = end > static_cast<size_t> (window) ? end - static_cast<size_t> (window) : 0;
    return *std::min_element (pushed.begin() + static_cast<std::ptrdiff_t> (first),
                              pushed.begin() + static_cast<std::ptrdiff_t> (end));
}
} // namespace

TEST (SlidingMinimum, MatchesBruteForceOnRandomData)
{
    // Windows from the smallest to the look-ahead lengths at 22.05..192 kHz.
    for (const int window : { 1, 2, 3, 33, 66, 72, 240, 960 })
    {
        SCOPED_TRACE (window);
        SlidingMinimum minimum;
        minimum.setWindow (window);
        EXPECT_EQ (minimum.getWindow(), window);

        std::mt19937 random (static_cast<uint32_t> (window));
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        std::vector<double> pushed;
        for (int i = 0; i < 20 * window + 500; ++i)
        {
            // Mixed material: noise, long rising and falling runs (the worst case for the queue)
            // and repeated equal values.
            double v = unit (random);
            const int phase = (i / (window + 7)) % 4;
            if (phase == 1)
                v = 0.001 * (i % (window + 7));
            else if (phase == 2)
                v = 1.0 - 0.001 * (i % (window + 7));
            else if (phase == 3)
                v = 0.5;
            pushed.push_back (v);
            const double got = minimum.push (v);
            ASSERT_EQ (got, bruteMinimum (pushed, pushed.size(), window)) << "at push " << i;
        }
    }
}

TEST (SlidingMinimum, SetWindowEmptiesTheQueue)
{
    SlidingMinimum minimum;
    minimum.setWindow (4);
    minimum.push (0.1);
    minimum.setWindow (4);
    EXPECT_EQ (minimum.push (0.9), 0.9);
    minimum.clear();
    EXPECT_EQ (minimum.push (0.95), 0.95);
    minimum.setWindow (0); // held at 1: the minimum is the newest value
    EXPECT_EQ (minimum.getWindow(), 1);
    minimum.push (0.2);
    EXPECT_EQ (minimum.push (0.7), 0.7);
}
