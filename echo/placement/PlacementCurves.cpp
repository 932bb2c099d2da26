#include "echo/placement/PlacementCurves.h"

#include <cmath>

namespace kesh::echo::placementCurves
{
const double shadowKnotX[shadowKnotCount] = {
    0.00, 0.02, 0.04, 0.06, 0.08, 0.10, 0.12, 0.14, 0.16, 0.18, 0.20, 0.22, 0.24, 0.26, 0.28, 0.30, 0.32,
    0.34, 0.36, 0.38, 0.40, 0.42, 0.44, 0.46, 0.48, 0.50, 0.52, 0.54, 0.56, 0.58, 0.60, 0.62, 0.64, 0.66,
    0.68, 0.70, 0.72, 0.74, 0.76, 0.78, 0.80, 0.82, 0.84, 0.86, 0.88, 0.90, 0.92, 0.94, 0.96, 0.98, 1.00,
};

const double shadowFar[shadowKnotCount] = {
    1.000000, 0.962199, 0.923474, 0.884154, 0.844571, 0.805054, 0.765934, 0.727541, 0.690205, 0.654236, 0.619696,
    0.586491, 0.554523, 0.523694, 0.493907, 0.465065, 0.437069, 0.409822, 0.383294, 0.357554, 0.332680, 0.308751,
    0.285843, 0.264037, 0.243410, 0.224039, 0.205985, 0.189229, 0.173735, 0.159467, 0.146387, 0.134458, 0.123645,
    0.113909, 0.105213, 0.097489, 0.090649, 0.084609, 0.079282, 0.074581, 0.070420, 0.066712, 0.063373, 0.060333,
    0.057554, 0.054997, 0.052627, 0.050405, 0.048295, 0.046259, 0.044260,
};

const double shadowNear[shadowKnotCount] = {
    1.000000, 1.036591, 1.071863, 1.105752, 1.138193, 1.169122, 1.198474, 1.226186, 1.252193, 1.276451, 1.299167,
    1.320707, 1.341440, 1.361735, 1.381961, 1.402488, 1.423683, 1.445914, 1.469356, 1.493894, 1.519386, 1.545692,
    1.572668, 1.600175, 1.628071, 1.656213, 1.684470, 1.712739, 1.740930, 1.768947, 1.796699, 1.824093, 1.851036,
    1.877435, 1.903198, 1.928245, 1.952499, 1.975888, 1.998336, 2.019768, 2.040111, 2.059289, 2.077229, 2.093945,
    2.109577, 2.124282, 2.138213, 2.151527, 2.164376, 2.176916, 2.189301,
};

namespace
{
/** The shape of one 44.1 kHz dispersion curve: three anchor values (at the first knot 0.02, at a middle
        knot and at the last knot), joined by y = y0 + b t + c t^3 with t = x - 0.02. The cubic term lets the
        curves bend where the anchors ask for it while every curve stays monotonic, so the coefficients move
        steadily as the pan widens. */
struct CurveShape
{
    double firstValue;
    double middleX, middleValue;
    double lastX, lastValue;
};

// Set A (curves 0-3) rises with the dispersion argument, set B (4-7) falls: the two ears drift apart.
constexpr CurveShape shapes[dispersionCurveCount] = {
    { -0.07689, 1.00, 0.21333, 2.00, 0.50157 },   { 0.96327, 1.00, 1.19770, 2.00, 1.43583 },
    { 1.91920, 1.00, 2.15568, 2.00, 2.40326 },    { 2.95624, 0.98, 3.34223, 1.98, 5.35439 },
    { -0.08938, 1.00, -0.47705, 2.00, -1.40248 }, { 0.95366, 1.00, 0.71690, 2.00, 0.47039 },
    { 1.90961, 1.00, 1.67511, 2.00, 1.43644 },    { 2.94332, 1.00, 2.65956, 2.00, 2.40246 },
};

constexpr double firstKnot = 0.02;

constexpr double shapeValue (const CurveShape& s, double x) noexcept
{
    const double t1 = s.middleX - firstKnot;
    const double t2 = s.lastX - firstKnot;
    const double d1 = s.middleValue - s.firstValue;
    const double d2 = s.lastValue - s.firstValue;
    // b t1 + c t1^3 = d1, b t2 + c t2^3 = d2
    const double det = t1 * t2 * t2 * t2 - t2 * t1 * t1 * t1;
    const double b = (d1 * t2 * t2 * t2 - d2 * t1 * t1 * t1) / det;
    const double c = (t1 * d2 - t2 * d1) / det;
    const double t = x - firstKnot;
    return s.firstValue + b * t + c * t * t * t;
}

/** Knot index i (0-based) sits at (i + 1) / 50. Curve 3 stops short of 2: at 1.98 in the classes up to
        88.2 kHz; with 98 knots in the higher classes, where the 96 kHz class keeps 1.98 as its last knot
        and leaves out 1.96, and the two highest classes end at 1.96. */
constexpr int knotGrid (int rateClass, int curve, int knot) noexcept
{
    if (curve == 3 && rateClass == 3 && knot >= 97)
        return knot + 2; // 97 -> the knot at 1.98
    return knot + 1;
}

constexpr int knotCount (int rateClass, int curve) noexcept
{
    if (curve != 3)
        return 100;
    return rateClass <= 2 ? 99 : 98;
}

struct DispersionTable
{
    DispersionClass classes[rateClassCount];
};

constexpr DispersionTable makeTable() noexcept
{
    DispersionTable table {};
    for (int c = 0; c < rateClassCount; ++c)
    {
        DispersionClass& block = table.classes[c];
        block.dispersionLimit = 2.0;
        for (int k = 0; k < dispersionCurveCount; ++k)
        {
            DispersionCurve& curve = block.curves[k];
            curve.count = knotCount (c, k);
            for (int i = 0; i < curve.count; ++i)
            {
                const double x = static_cast<double> (knotGrid (c, k, i)) / 50.0;
                curve.x[i] = x;
                curve.y[i] = shapeValue (shapes[k], x) + classOffset[c];
            }
        }
    }
    return table;
}

constexpr DispersionTable dispersionTable = makeTable();
} // namespace

const DispersionClass& dispersionClass (int rateClass) noexcept
{
    const int c = rateClass < 0 ? 0 : (rateClass >= rateClassCount ? rateClassCount - 1 : rateClass);
    return dispersionTable.classes[c];
}

int rateClassFor (double sampleRate) noexcept
{
    if (! std::isfinite (sampleRate))
        return 0;
    int best = 0;
    double bestDistance = std::fabs (sampleRate - classRates[0]);
    for (int c = 1; c < rateClassCount; ++c)
    {
        const double distance = std::fabs (sampleRate - classRates[c]);
        if (distance < bestDistance) // a tie keeps the lower class
        {
            best = c;
            bestDistance = distance;
        }
    }
    return best;
}
} // namespace kesh::echo::placementCurves
