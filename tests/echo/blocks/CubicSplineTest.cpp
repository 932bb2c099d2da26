/*
 * Checks a spline that build fills from up to 102 ascending knots, with second derivatives m that
 * are zero at both ends. evaluate extends the curve linearly outside the knots. locate finds a
 * knot interval once (−1 outside the ends or for NaN). valueAt and valuesAt reuse that interval,
 * including on another spline for which sharesKnotsWith holds. Every result is compared bit for
 * bit with a plain binary search.
 */
#include "echo/blocks/CubicSpline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace kesh::echo;

TEST (CubicSpline, EmptyAndSingleKnot)
{
    CubicSpline s;
    // An unbuilt spline evaluates to 0.
    EXPECT_EQ (s.evaluate (0.3), 0.0);
    s.build (nullptr, nullptr, 0);
    EXPECT_EQ (s.count, 0);
    EXPECT_EQ (s.evaluate (0.3), 0.0);

    const double x[] = { 2.0 }, y[] = { 7.5 };
    // A single knot gives a constant at every position.
    s.build (x, y, 1);
    for (double at : { -100.0, 2.0, 3.0, 1e9 })
        EXPECT_EQ (s.evaluate (at), 7.5);
}

TEST (CubicSpline, TwoKnotsAreAStraightLineAlsoOutside)
{
    CubicSpline s;
    const double x[] = { 1.0, 3.0 }, y[] = { 2.0, 6.0 };
    s.build (x, y, 2);
    // Two knots give the line y = 2x, both between and beyond them.
    for (double at : { -4.0, 0.0, 1.0, 1.5, 2.0, 3.0, 10.0 })
        EXPECT_NEAR (s.evaluate (at), 2.0 * at, 1e-12) << at;
}

TEST (CubicSpline, NaturalSplineThroughThreeKnots)
{
    // (0,0) (1,1) (2,0): m1 = 6 (-1 - 1) / (2 (1 + 1)) = -3
    CubicSpline s;
    const double x[] = { 0.0, 1.0, 2.0 }, y[] = { 0.0, 1.0, 0.0 };
    s.build (x, y, 3);
    // Both end second derivatives are zero, the natural condition.
    EXPECT_EQ (s.m[0], 0.0);
    EXPECT_DOUBLE_EQ (s.m[1], -3.0);
    EXPECT_EQ (s.m[2], 0.0);
    const struct
    {
        double at, expected;
    } cases[] = {
        { 0.0, 0.0 },   { 1.0, 1.0 },  { 2.0, 0.0 }, { 0.5, 0.6875 }, { 1.5, 0.6875 }, // 0.5 + 3 * 0.375 / 6
        { -1.0, -1.5 }, { 3.0, -1.5 },                                                 // end slopes 1.5 and -1.5
    };
    for (const auto& c : cases)
        EXPECT_NEAR (s.evaluate (c.at), c.expected, 1e-12) << c.at;
}

TEST (CubicSpline, PassesThroughEveryKnotAndKeepsTheFirst102)
{
    double x[150], y[150];
    for (int i = 0; i < 150; ++i)
    {
        x[i] = 0.02 * i;
        y[i] = std::sin (3.0 * x[i]) + 0.1 * i;
    }
    CubicSpline s;
    s.build (x, y, 150);
    // Only the first 102 of the 150 knots are kept.
    EXPECT_EQ (s.count, 102);
    for (int i = 0; i < 102; ++i)
        EXPECT_NEAR (s.evaluate (x[i]), y[i], 1e-12) << i;
    // The last kept knot becomes the natural end, with m = 0.
    EXPECT_EQ (s.m[101], 0.0);
    // beyond knot 101 the curve is the linear extension, not knot 102's value
    EXPECT_GT (std::fabs (s.evaluate (x[120]) - y[120]), 1e-3);
    // between knots it tracks the smooth function it was sampled from
    for (int i = 5; i < 95; ++i)
    {
        const double at = x[i] + 0.01;
        // With x = 0.02 i, the term 0.1 i equals 5x, so this is the function the knots sample.
        EXPECT_NEAR (s.evaluate (at), std::sin (3.0 * at) + 5.0 * at, 1e-5) << at;
    }
}

TEST (CubicSpline, CollinearKnotsGiveALine)
{
    double x[10], y[10];
    for (int i = 0; i < 10; ++i)
    {
        // The knots fall at 0, 0.1, 0.4, 0.9 and onward, with widening gaps.
        x[i] = i * i * 0.1; // uneven spacing
        y[i] = 3.0 - 2.0 * x[i];
    }
    CubicSpline s;
    s.build (x, y, 10);
    for (double at = -1.0; at < 12.0; at += 0.37)
        EXPECT_NEAR (s.evaluate (at), 3.0 - 2.0 * at, 1e-9) << at;
}

namespace
{
/** The interval that a plain binary search finds for x[0] < at < x[count - 1]. */
int plainInterval (const CubicSpline& s, double at)
{
    // Finds the largest lo with x[lo] ≤ at.
    int lo = 0, hi = s.count - 1;
    while (hi - lo > 1)
    {
        const int mid = (lo + hi) / 2;
        (at >= s.x[mid] ? lo : hi) = mid;
    }
    return lo;
}

/** evaluate() as a plain binary search over the knots and the interval's formula. */
double plainEvaluate (const CubicSpline& s, double at)
{
    if (s.count <= 0)
        return 0.0;
    if (s.count == 1)
        return s.y[0];
    const int n = s.count;
    if (at <= s.x[0])
    {
        const double h = s.x[1] - s.x[0];
        // The same end slope as the worked 1.5 in the three-knot test.
        return s.y[0] + (at - s.x[0]) * ((s.y[1] - s.y[0]) / h - (2.0 * s.m[0] + s.m[1]) * h / 6.0);
    }
    if (at >= s.x[n - 1])
    {
        const double h = s.x[n - 1] - s.x[n - 2];
        return s.y[n - 1]
            + (at - s.x[n - 1]) * ((s.y[n - 1] - s.y[n - 2]) / h + (2.0 * s.m[n - 1] + s.m[n - 2]) * h / 6.0);
    }
    const int lo = plainInterval (s, at), hi = lo + 1;
    const double h = s.x[hi] - s.x[lo];
    const double t = (at - s.x[lo]) / h;
    const double u = 1.0 - t;
    // The cubic over the interval, where t runs 0 to 1 from x[lo] to x[hi] and u = 1 − t.
    return ((u * u * u - u) * s.m[lo] + (t * t * t - t) * s.m[hi]) * h * h / 6.0 + u * s.y[lo] + t * s.y[hi];
}

/** Points that try the interval search hardest: every knot, its neighbouring doubles, mid-intervals, the
    ends and beyond. */
std::vector<double> probePoints (const CubicSpline& s)
{
    std::vector<double> at;
    for (int i = 0; i < s.count; ++i)
    {
        at.push_back (s.x[i]);
        // The neighbouring doubles on each side of a knot test which interval a boundary value
        // falls into.
        at.push_back (std::nextafter (s.x[i], -HUGE_VAL));
        at.push_back (std::nextafter (s.x[i], HUGE_VAL));
        if (i + 1 < s.count)
        {
            at.push_back (0.5 * (s.x[i] + s.x[i + 1]));
            at.push_back (s.x[i] + 0.999 * (s.x[i + 1] - s.x[i]));
        }
    }
    at.push_back (s.x[0] - 1.0);
    at.push_back (s.x[s.count - 1] + 1.0);
    return at;
}

bool sameBits (double a, double b)
{
    // Compares bits rather than values, so +0 and −0 differ, and a NaN matches a NaN with the same
    // bits.
    return std::memcmp (&a, &b, sizeof a) == 0;
}
} // namespace

TEST (CubicSpline, KnotGuessAndSharedPositionsGiveTheValuesOfAPlainSearch)
{
    struct Grid
    {
        const char* name;
        std::vector<double> x;
        bool evenlySpaced;
    };
    std::vector<Grid> grids;
    std::vector<double> even, gap, uneven, thirds;
    for (int i = 0; i < 100; ++i)
        even.push_back ((i + 1) / 50.0); // the dispersion curves' grid
    for (int i = 0; i < 98; ++i)
        gap.push_back (i < 97 ? (i + 1) / 50.0 : 1.98); // one knot left out near the end
    for (int i = 0; i < 40; ++i)
        uneven.push_back (0.01 * i * i);
    for (int i = 0; i < 31; ++i)
        thirds.push_back (i / 3.0); // steps that are not exact in binary
    grids.push_back ({ "even", even, true });
    grids.push_back ({ "gap", gap, true });
    grids.push_back ({ "uneven", uneven, false });
    grids.push_back ({ "thirds", thirds, true });

    for (const auto& g : grids)
    {
        SCOPED_TRACE (g.name);
        std::vector<double> y (g.x.size());
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = std::sin (2.3 * g.x[i]) + 0.2 * g.x[i];
        CubicSpline s;
        s.build (g.x.data(), y.data(), static_cast<int> (g.x.size()));
        EXPECT_EQ (s.evenlySpaced, g.evenlySpaced);

        // a second curve over the first knots of the same grid takes the positions located on the first
        std::vector<double> y2 (y.size() - 5);
        for (size_t i = 0; i < y2.size(); ++i)
            y2[i] = std::cos (1.7 * g.x[i]);
        CubicSpline shorter;
        shorter.build (g.x.data(), y2.data(), static_cast<int> (y2.size()));
        ASSERT_TRUE (shorter.sharesKnotsWith (s));

        for (double at : probePoints (s))
        {
            EXPECT_TRUE (sameBits (s.evaluate (at), plainEvaluate (s, at))) << at;
            const CubicSpline::Position p = s.locate (at);
            // The interval is −1 at or beyond either end knot.
            EXPECT_EQ (p.interval, at > s.x[0] && at < s.x[s.count - 1] ? plainInterval (s, at) : -1) << at;
            EXPECT_TRUE (sameBits (s.valueAt (p, at), plainEvaluate (s, at))) << at;
            EXPECT_TRUE (sameBits (shorter.valueAt (p, at), plainEvaluate (shorter, at))) << at;
            // valuesAt is only tried where the interval exists in both splines.
            if (p.interval >= 0 && p.interval + 1 < shorter.count)
            {
                const DoublePair both = CubicSpline::valuesAt (s, shorter, p);
                EXPECT_TRUE (sameBits (both[0], plainEvaluate (s, at))) << at;
                EXPECT_TRUE (sameBits (both[1], plainEvaluate (shorter, at))) << at;
            }
        }
        EXPECT_TRUE (std::isnan (s.evaluate (std::nan (""))));
        EXPECT_EQ (s.locate (std::nan ("")).interval, -1);
    }
}

TEST (CubicSpline, SharesKnotsOnlyWithTheSameAscendingKnots)
{
    const double x[] = { 0.0, 0.5, 1.0, 1.5 }, y[] = { 1.0, 2.0, 0.0, 3.0 };
    const double shifted[] = { 0.0, 0.5, 1.0001, 1.5 };
    const double unsorted[] = { 0.0, 1.0, 0.5, 1.5 };
    CubicSpline full, prefix, single, moved, backwards;
    full.build (x, y, 4);
    prefix.build (x, y, 3);
    single.build (x, y, 1);
    moved.build (shifted, y, 4);
    backwards.build (unsorted, y, 4);
    EXPECT_TRUE (full.sharesKnotsWith (full));
    // A prefix shares knots with the full set, but not the other way round.
    EXPECT_TRUE (prefix.sharesKnotsWith (full));
    EXPECT_FALSE (full.sharesKnotsWith (prefix)); // more knots than the other has
    EXPECT_FALSE (single.sharesKnotsWith (full));
    EXPECT_FALSE (moved.sharesKnotsWith (full));
    // Unsorted knots share with nothing, not even with themselves, and are not evenly spaced.
    EXPECT_FALSE (backwards.sharesKnotsWith (backwards));
    EXPECT_FALSE (backwards.evenlySpaced);
}
