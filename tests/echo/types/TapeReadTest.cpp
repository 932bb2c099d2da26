// The TAPE read stage on rendered audio: wow and flutter as pitch modulation of a sine echo, scaled by wear.
#include "TapeShimmerSignals.h"

#include "echo/EchoParameterTable.h"
#include "echo/EchoTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace echotest;
using namespace kesh::echo;
using namespace tapetest;

namespace
{
constexpr double rate = 48000.0;
constexpr double toneHz = 500.0; // 96 samples per period
constexpr size_t hop = 48;       // one delay value per millisecond
constexpr double measureRate = rate / static_cast<double> (hop);

// Speed deviation (RMS of the read delay's change per sample) of the four wow and flutter generators and
// the voice's two noises at wear 1 and a modulation depth scale of 1.
constexpr double wowSpeed = 0.00127, flutterSpeed = 0.00318, noiseASpeed = 0.0006, noiseBSpeed = 0.0014;

struct Modulation
{
    std::vector<double> delay; // read delay in samples, one value per hop
    std::vector<double> speed; // its change per sample
    double depthScale = 1.0;
};

/** A TAPE ball at half a beat (250 ms, where the depth scale is 1) with little feedback, fed a steady sine;
    the read delay recovered from the echo's phase over 8 s after 2 s of settling. */
Modulation measure (float wear)
{
    auto e = makeEngine (rate);
    e->setParameter (paramWear, wear);
    e->setParameter (paramType1, 1.0f); // TAPE
    const EngineObject o = object (0, delayToPosition (0.5, 4), 0.05);
    e->setObjects (&o, 1);
    const size_t settle = static_cast<size_t> (2.0 * rate), length = static_cast<size_t> (8.0 * rate);
    const Stereo out = render (*e, sine (settle + length, toneHz, rate, 0.2));

    Modulation m;
    m.depthScale = e->voices[0].modDepthScale;
    m.delay = delayFromPhase (out.left, settle, settle + length, toneHz, rate, hop);
    for (size_t i = 1; i < m.delay.size(); ++i)
        m.speed.push_back ((m.delay[i] - m.delay[i - 1]) / static_cast<double> (hop));
    return m;
}

double rmsOf (const std::vector<double>& x)
{
    double s = 0.0;
    for (double v : x)
        s += v * v;
    return std::sqrt (s / static_cast<double> (x.size()));
}
} // namespace

TEST (TapeRead, WithoutWearTheEchoOfASineHoldsItsPitch)
{
    const Modulation m = measure (0.0f);
    ASSERT_GT (m.speed.size(), 7000u);
    EXPECT_LT (rmsOf (m.speed), 2.0e-5) << "no wow, flutter or voice noise may reach the read position";
}

TEST (TapeRead, AtFullWearWowAndFlutterBendThePitchAtTheirRates)
{
    const Modulation m = measure (2.0f);
    ASSERT_GT (m.speed.size(), 7000u);
    ASSERT_NEAR (m.depthScale, 1.0, 0.05);

    // Wear 2 gives the wear shape (0.25 x 2 + 0.75) x 2 = 2.5.
    const double expected = 2.5 * m.depthScale
        * std::sqrt (2.0 * wowSpeed * wowSpeed + 2.0 * flutterSpeed * flutterSpeed + noiseASpeed * noiseASpeed
                     + noiseBSpeed * noiseBSpeed);
    const double speed = rmsOf (m.speed);
    EXPECT_GT (speed, 0.6 * expected);
    EXPECT_LT (speed, 1.5 * expected);

    // Speed: the flutter (11.5 and 16.6 Hz generators, 13 Hz voice noise) carries about six times the power
    // of the wow (1.3 and 2.2 Hz generators, 1.8 Hz voice noise) ...
    const double wowBand = bandPower (m.speed, measureRate, 0.5, 4.0);
    const double flutterBand = bandPower (m.speed, measureRate, 8.0, 25.0);
    const double expectedRatio = (2.0 * flutterSpeed * flutterSpeed + noiseBSpeed * noiseBSpeed)
        / (2.0 * wowSpeed * wowSpeed + noiseASpeed * noiseASpeed);
    EXPECT_NEAR (std::log (flutterBand / wowBand), std::log (expectedRatio), 0.5);
    EXPECT_NEAR (bandCentroid (m.speed, measureRate, 8.0, 25.0), 14.0, 3.5);

    // ... while the wow (1.3 and 2.2 Hz generators, 1.8 Hz voice noise) moves the read position furthest.
    std::vector<double> delay = m.delay;
    double mean = 0.0;
    for (double d : delay)
        mean += d / static_cast<double> (delay.size());
    for (double& d : delay)
        d -= mean;
    EXPECT_GT (bandPower (delay, measureRate, 0.5, 4.0), 4.0 * bandPower (delay, measureRate, 8.0, 25.0));
    EXPECT_NEAR (bandCentroid (delay, measureRate, 0.5, 4.0), 1.7, 0.6);
}
