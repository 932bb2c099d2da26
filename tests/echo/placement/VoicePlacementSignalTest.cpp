// How a voice places its echo, measured on the engine's rendered output against the placement figures worked
// out in the test: the 3 dB sine-cosine law, the far ear's delay of the spherical head at depth 0.72 (four times
// as long in placement mode 1), the head shadow at depth 0.73, and mode 2 as the pan law alone.
#include "../EchoRenderHelpers.h"

#include "echo/EchoParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace echotest;
using namespace kesh::echo;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;
constexpr double position = 0.5;
// The pan puts the shadow's argument, pan x 0.73, on a knot of the ear curves (0.36), whose values are
// tabulated: far 0.383294, near 1.469356.
constexpr double pan = 0.36 / 0.73;

/** The left and right echo of an impulse from one ball at the pan above, in the given placement mode. */
Stereo echoOfImpulse (int placementMode, size_t& arrival)
{
    auto e = makeEngine (rate);
    e->setParameter (paramWear, 0.0f); // no wow or flutter: both channels of the voice stay equal
    e->setParameter (paramPan, 1.0f);  // CENTER: no fly-by pan, the ball's offset alone places it
    e->setParameter (paramAutoFreeze, 0.0f);
    EngineObject o = object (0, position, 0.2);
    o.type = placementMode;
    e->setObjects (&o, 1);
    e->controls[0].panOffset = pan;
    render (*e, silence (9600)); // the placement glides to the pan (20 ms) and settles
    arrival = static_cast<size_t> (e->voices[0].delayTarget);
    std::vector<float> in = silence (arrival + 8192);
    in[0] = 0.25f;
    return render (*e, in);
}

/** The 3 dB sine-cosine law with make-up: left over right gain at pan p. */
double lawRatio (double p)
{
    const double e = 3.0 / (20.0 * std::log10 (std::sqrt (2.0)));
    const double th = (p + 1.0) * pi / 4.0;
    return std::pow (std::cos (th) / std::sin (th), e);
}

/** The far ear's delay in samples at pan p for a delay scale, rounded as a settled pan is. */
double earDelay (double p, int scale)
{
    const double th = p * 0.72 * pi / 2.0;
    return std::floor ((th + std::sin (th)) * scale * 0.254355 * 0.001 * rate + 0.5);
}

/** Magnitude at w (radians per sample) of the head-shadow shelf that reaches G at high frequencies. */
double shelfMagnitude (double G, double w)
{
    const double t = std::tan (900.0 * pi / rate);
    const double h = (1.0 - t) / (1.0 + t);
    const double c = (1.0 - h) / 2.0;
    const double b0 = c * (1.0 - G) + G, b1 = c * (1.0 - G) - h * G, a1 = -h;
    const std::complex<double> z1 = std::polar (1.0, -w);
    return std::abs (b0 + b1 * z1) / std::abs (1.0 + a1 * z1);
}

std::complex<double> dft (const std::vector<float>& x, size_t from, size_t length, double w)
{
    std::complex<double> sum;
    for (size_t n = 0; n < length; ++n)
        sum += static_cast<double> (x[from + n]) * std::polar (1.0, -w * static_cast<double> (n));
    return sum;
}
} // namespace

TEST (VoicePlacementSignal, ModeTwoIsThePanLawAlone)
{
    size_t arrival = 0;
    const Stereo out = echoOfImpulse (2, arrival);
    const double ratio = lawRatio (pan);
    double peak = 0.0;
    for (size_t n = arrival; n < arrival + 4096; ++n)
        peak = std::max (peak, static_cast<double> (std::fabs (out.right[n])));
    ASSERT_GT (peak, 1e-3);
    // No delay, no shadow and no dispersion: the left channel is the right one scaled by the law, sample for
    // sample (to float rounding).
    for (size_t n = arrival - 64; n < arrival + 4096; ++n)
        ASSERT_NEAR (out.left[n], ratio * out.right[n], 2e-6 * peak) << n - arrival;
}

TEST (VoicePlacementSignal, ModeOneLengthensTheFarEarsDelayFourTimes)
{
    // Modes 0 and 1 differ only by the delay scale: the near (right) ear is the same, and the far (left) ear
    // of mode 1 is that of mode 0 later by round(4 x) - round(x) samples, x the spherical head's delay at
    // depth 0.72.
    size_t arrival = 0;
    const Stereo normal = echoOfImpulse (0, arrival);
    const Stereo wide = echoOfImpulse (1, arrival);
    const auto shift = static_cast<size_t> (earDelay (pan, 4) - earDelay (pan, 1));
    ASSERT_EQ (earDelay (pan, 1), 13.0);
    ASSERT_EQ (shift, 40u);
    double peak = 0.0;
    for (size_t n = arrival; n < arrival + 4096; ++n)
        peak = std::max (peak, static_cast<double> (std::fabs (normal.left[n])));
    ASSERT_GT (peak, 1e-3);
    for (size_t n = arrival - 64; n < arrival + 4096; ++n)
    {
        ASSERT_NEAR (wide.right[n], normal.right[n], 2e-6 * peak) << n - arrival;
        ASSERT_NEAR (wide.left[n + shift], normal.left[n], 2e-6 * peak) << n - arrival;
    }
}

TEST (VoicePlacementSignal, TheHeadShadowDarkensTheFarEarAsTheEarCurvesSay)
{
    // Left over right in magnitude, per frequency: the law's ratio times the far shelf over the near one (the
    // delay and the dispersion's all-passes change only phases).
    size_t arrival = 0;
    const Stereo out = echoOfImpulse (0, arrival);
    const size_t from = arrival - 32, length = 8192; // the whole echo, before the next repeat
    for (const double hz : { 200.0, 1000.0, 3000.0, 8000.0 })
    {
        const double w = 2.0 * pi * hz / rate;
        const double measured =
            std::abs (dft (out.left, from, length, w)) / std::abs (dft (out.right, from, length, w));
        const double expected = lawRatio (pan) * shelfMagnitude (0.383294, w) / shelfMagnitude (1.469356, w);
        EXPECT_NEAR (measured / expected, 1.0, 0.01) << hz << " Hz";
    }
}
