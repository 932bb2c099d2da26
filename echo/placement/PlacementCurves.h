#pragma once

#include <cstdint>

namespace kesh::echo
{
/** The constant curves behind the stereo placement: the head-shadow gains of the far and the near ear
    over the shadow argument 0..1, and per sample-rate class the eight all-pass dispersion curves over
    the dispersion argument. */
namespace placementCurves
{
/** Head-shadow curves: 51 knots at x = 0, 0.02, ..., 1. */
constexpr int shadowKnotCount = 51;
extern const double shadowKnotX[shadowKnotCount];
extern const double shadowFar[shadowKnotCount];  // high-frequency gain of the far ear
extern const double shadowNear[shadowKnotCount]; // high-frequency gain of the near ear

/** The rates that name the six classes, in class order. */
constexpr int rateClassCount = 6;
constexpr double classRates[rateClassCount] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

/** Amount by which a class's dispersion values lie above those of the 44.1 kHz class: ln (rate / 44100) / 2.
        An all-pass stage at coefficient -tanh (y) has its turnover where tan (w / 2) = exp (-2 y) (in its
        normalised frequency), so raising y by ln (rate / 44100) / 2 keeps the turnover at the same frequency in Hz. */
constexpr double classOffset[rateClassCount] = {
    0.0, 0.04237061422754536, 0.34657359027997264, 0.388944204507518, 0.6931471805599453, 0.7355177947874907
};

/** One dispersion curve: knots at 0.02 steps, each value y standing for the all-pass coefficient -tanh (y). */
constexpr int maxDispersionKnots = 100;
struct DispersionCurve
{
    int32_t count = 0;
    double x[maxDispersionKnots] = {};
    double y[maxDispersionKnots] = {};
};

/** One class block: its largest dispersion argument and eight curves; 0-3 form set A, 4-7 set B. */
constexpr int dispersionCurveCount = 8;
struct DispersionClass
{
    double dispersionLimit = 2.0;
    DispersionCurve curves[dispersionCurveCount];
};

/** The class block of a rate class (clamped to 0..5). */
const DispersionClass& dispersionClass (int rateClass) noexcept;

/** Index of the class rate nearest to sampleRate (ties keep the lower class; non-finite gives class 0). */
int rateClassFor (double sampleRate) noexcept;
} // namespace placementCurves
} // namespace kesh::echo
