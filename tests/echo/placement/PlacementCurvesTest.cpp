// The placement curves: head-shadow tables, the dispersion table of every rate class, and the rate classes.
#include "echo/placement/PlacementCurves.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kesh::echo;
namespace pc = kesh::echo::placementCurves;

namespace
{
// Searches the curve's knots for one within 1e-9 of x. If there is none, it records a failure and
// returns 0, so a misaligned knot grid fails the test instead of reading the wrong knot.
double valueAt (const pc::DispersionCurve& curve, double x)
{
    for (int i = 0; i < curve.count; ++i)
        if (std::fabs (curve.x[i] - x) < 1.0e-9)
            return curve.y[i];
    ADD_FAILURE() << "no knot at x = " << x;
    return 0.0;
}
} // namespace

TEST (PlacementCurves, ShadowTablesHoldTheGainsOfBothEars)
{
    struct Row
    {
        int knot;
        double x, far, near;
    };
    // Knot i sits at x = 0.02·i: knot 25 is at 0.50 and knot 50 at 1.00. Knot 0 gives unity gain
    // to both ears.
    const Row rows[] = {
        { 0, 0.00, 1.000000, 1.000000 },  { 1, 0.02, 0.962199, 1.036591 },  { 25, 0.50, 0.224039, 1.656213 },
        { 37, 0.74, 0.084609, 1.975888 }, { 50, 1.00, 0.044260, 2.189301 },
    };
    for (const auto& r : rows)
    {
        EXPECT_NEAR (pc::shadowKnotX[r.knot], r.x, 1e-12) << r.knot;
        EXPECT_DOUBLE_EQ (pc::shadowFar[r.knot], r.far) << r.knot;
        EXPECT_DOUBLE_EQ (pc::shadowNear[r.knot], r.near) << r.knot;
    }
    // the far ear loses high frequencies steadily as the source turns away, the near ear gains them
    for (int i = 1; i < pc::shadowKnotCount; ++i)
    {
        EXPECT_NEAR (pc::shadowKnotX[i] - pc::shadowKnotX[i - 1], 0.02, 1e-12);
        EXPECT_LT (pc::shadowFar[i], pc::shadowFar[i - 1]);
        EXPECT_GT (pc::shadowNear[i], pc::shadowNear[i - 1]);
    }
}

TEST (PlacementCurves, The441ClassPassesThroughItsTellingRows)
{
    struct Row
    {
        double first, middleX, middle, lastX, last;
    };
    // One row per curve of class 0: the y of the first knot at x = 0.02, a middle value at x 1.00
    // (0.98 for curve 3), and the x and y of the last knot. Curve 3 ends at 1.98.
    const Row rows[pc::dispersionCurveCount] = {
        { -0.07689, 1.00, 0.21333, 2.00, 0.50157 },   { 0.96327, 1.00, 1.19770, 2.00, 1.43583 },
        { 1.91920, 1.00, 2.15568, 2.00, 2.40326 },    { 2.95624, 0.98, 3.34223, 1.98, 5.35439 },
        { -0.08938, 1.00, -0.47705, 2.00, -1.40248 }, { 0.95366, 1.00, 0.71690, 2.00, 0.47039 },
        { 1.90961, 1.00, 1.67511, 2.00, 1.43644 },    { 2.94332, 1.00, 2.65956, 2.00, 2.40246 },
    };
    // Class 0 serves as the base here. The raise test below measures every other class against it
    // with log (rate / 44100).
    const auto& block = pc::dispersionClass (0);
    EXPECT_EQ (block.dispersionLimit, 2.0);
    for (int k = 0; k < pc::dispersionCurveCount; ++k)
    {
        const auto& curve = block.curves[k];
        const Row& r = rows[k];
        EXPECT_NEAR (curve.x[0], 0.02, 1e-12) << k;
        EXPECT_NEAR (curve.y[0], r.first, 1e-9) << k;
        EXPECT_NEAR (valueAt (curve, r.middleX), r.middle, 1e-9) << k;
        EXPECT_NEAR (curve.x[curve.count - 1], r.lastX, 1e-12) << k;
        EXPECT_NEAR (curve.y[curve.count - 1], r.last, 1e-9) << k;
    }
}

TEST (PlacementCurves, KnotCountsAndLastKnotsOfEveryClass)
{
    // curve 3 stops short of 2.00: 99 knots up to 88.2 kHz, 98 above (ending at 1.98, 1.96, 1.96)
    const int curve3Count[pc::rateClassCount] = { 99, 99, 99, 98, 98, 98 };
    const double curve3Last[pc::rateClassCount] = { 1.98, 1.98, 1.98, 1.98, 1.96, 1.96 };
    for (int c = 0; c < pc::rateClassCount; ++c)
    {
        const auto& block = pc::dispersionClass (c);
        EXPECT_EQ (block.dispersionLimit, 2.0);
        for (int k = 0; k < pc::dispersionCurveCount; ++k)
        {
            const auto& curve = block.curves[k];
            SCOPED_TRACE (testing::Message() << "class " << c << " curve " << k);
            EXPECT_EQ (curve.count, k == 3 ? curve3Count[c] : 100);
            EXPECT_NEAR (curve.x[curve.count - 1], k == 3 ? curve3Last[c] : 2.00, 1e-12);
            // Each gap between neighbouring knots must be a whole number, at least one, of 0.02
            // steps. So x strictly increases and stays on the grid.
            for (int i = 1; i < curve.count; ++i)
            {
                const double step = curve.x[i] - curve.x[i - 1];
                const double steps = step / 0.02;
                EXPECT_NEAR (steps, std::round (steps), 1e-9) << "knots sit on the 0.02 grid";
                EXPECT_GE (std::round (steps), 1.0);
            }
        }
    }
}

TEST (PlacementCurves, HigherClassesAreTheBaseClassRaisedByHalfTheLogOfTheRateRatio)
{
    const auto& base = pc::dispersionClass (0);
    for (int c = 1; c < pc::rateClassCount; ++c)
    {
        // The raise is ln (rate / 44100) / 2. For a class rate of 88200 that is ln 2 / 2 ≈ 0.347.
        const double raise = std::log (pc::classRates[c] / 44100.0) / 2.0;
        const auto& block = pc::dispersionClass (c);
        for (int k = 0; k < pc::dispersionCurveCount; ++k)
        {
            int irregular = 0;
            const auto& curve = block.curves[k];
            for (int i = 0; i < curve.count; ++i)
            {
                // The base curve is looked up at this knot's x. A knot the base curve lacks
                // therefore fails inside valueAt.
                const double expected = valueAt (base.curves[k], curve.x[i]) + raise;
                const double difference = std::fabs (curve.y[i] - expected);
                // Knots within 5e-5 of the raised base value count as regular. Any others are
                // counted and checked against the bounds below.
                if (difference <= 5e-5)
                    continue;
                // the only freedom: a few high knots of set A in the classes of 96 kHz and above
                ++irregular;
                // Irregular knots may appear only in classes 3 and above, in curves 0 to 3, at x
                // of 1.74 or more. Each may be at most 0.47 off, with at most 9 per curve.
                EXPECT_TRUE (c >= 3 && k <= 3 && curve.x[i] >= 1.74 - 1e-9)
                    << "class " << c << " curve " << k << " x " << curve.x[i];
                EXPECT_LE (difference, 0.47);
            }
            EXPECT_LE (irregular, 9);
        }
    }
}

TEST (PlacementCurves, RateClassIsTheNearestClassRate)
{
    struct Row
    {
        double rate;
        int rateClass;
    };
    // The class boundaries lie at the midpoints of neighbouring class rates, and a tie goes to the
    // lower class. 46050 lies between 44100 and 48000 and gives class 0, while 46100 gives class
    // 1. Likewise 92100 gives 2 and 92101 gives 3. Zero, negative, NaN and infinite rates give
    // class 0, and rates above the top class rate give class 5.
    const Row rows[] = {
        { 22050.0, 0 }, { 44100.0, 0 },  { 46000.0, 0 },       { 46050.0, 0 },  { 46100.0, 1 },
        { 48000.0, 1 }, { 64000.0, 1 },  { 88200.0, 2 },       { 92100.0, 2 },  { 92101.0, 3 },
        { 96000.0, 3 }, { 176400.0, 4 }, { 184200.0, 4 },      { 192000.0, 5 }, { 384000.0, 5 },
        { 0.0, 0 },     { -48000.0, 0 }, { std::nan (""), 0 }, { HUGE_VAL, 0 },
    };
    for (const auto& r : rows)
        EXPECT_EQ (pc::rateClassFor (r.rate), r.rateClass) << r.rate;
}
