// Freeze: the loop position wrap, the loop cut on the beat grid, a frozen engine's periodic output without
// its input (and with it under freeze add), the automatic freeze's hold and release, scrubbing at any rate.
#include "EchoRenderHelpers.h"

#include "echo/FreezeLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace echotest;
using namespace kesh::echo;

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

/** An engine playing at 120 BPM from beat 0 with one resting ball and no wear, rendered up to `beats`. */
std::unique_ptr<EchoEngine> playingTo (double beats, const std::vector<float>& input)
{
    auto e = makeEngine (rate);
    e->setParameter (paramWear, 0.0f);
    e->setParameter (paramAutoFreeze, 0.0f);
    e->setTransport (120.0, 0.0, true);
    const EngineObject o = object (0, 0.3, 0.5);
    e->setObjects (&o, 1);
    const auto n = static_cast<size_t> (std::llround (beats * 0.5 * rate));
    render (*e, std::vector<float> (input.begin(), input.begin() + static_cast<std::ptrdiff_t> (n)));
    return e;
}

} // namespace

TEST (FreezeLoop, ThePositionWrapsIntoTheLoopForAnyStep)
{
    struct Case
    {
        double x, length, expected;
    };
    const Case cases[] = {
        { 3.5, 8.0, 3.5 },
        { 8.0, 8.0, 0.0 },
        { 72.25, 8.0, 0.25 },
        { -64.0, 8.0, 0.0 },
        { -0.5, 8.0, 7.5 },
        { -1e-17, 8.0, 0.0 },
        { 5.0, 0.0, 0.0 },
        { 5.0, -3.0, 0.0 },
        { std::numeric_limits<double>::quiet_NaN(), 8.0, 0.0 },
        { std::numeric_limits<double>::infinity(), 8.0, 0.0 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ (wrapLoopPosition (c.x, c.length), c.expected) << c.x << " in " << c.length;

    // 64 samples per sample (either way) on a loop of 8 samples, for many steps: never outside [0, 8).
    for (double step : { 64.0, -64.0, 63.999999, -17.3, 1e-300 })
    {
        double pos = 0.3;
        for (int i = 0; i < 100000; ++i)
        {
            pos = wrapLoopPosition (pos + step, 8.0);
            ASSERT_GE (pos, 0.0);
            ASSERT_LT (pos, 8.0);
        }
    }
}

TEST (FreezeLoop, AFreezeWhilePlayingLoopsTheEchoTimeEndingOnTheSixteenthAndLeavesTheInputOut)
{
    const std::vector<float> noise = whiteNoise (static_cast<size_t> (40.0 * rate), 0.3f, 777);
    auto e = playingTo (2.3, noise);
    e->setParameter (paramFreeze, 1.0f);

    // The cut: 0.05 beat since the last sixteenth at 120 BPM and 48 kHz.
    EXPECT_NEAR (e->capture.current.captureLength, 1200.0, 1e-6);
    const EchoVoice& v = e->voices[0];
    EXPECT_NEAR (v.freezeLoop.loopLen, v.delayTarget + v.detune, 1.0);
    EXPECT_NEAR (v.freezeLoop.loopPos, std::fmod (1200.0, v.freezeLoop.loopLen), 1e-6);

    // 30 s of new input: the output repeats with the loop's period and holds none of it.
    const size_t period = static_cast<size_t> (v.freezeLoop.loopLen);
    const size_t n = static_cast<size_t> (30.0 * rate);
    const Stereo out = render (
        *e, std::vector<float> (noise.begin() + 60000, noise.begin() + 60000 + static_cast<std::ptrdiff_t> (n)));
    EXPECT_TRUE (e->capture.current.freezeCopyDone) << "the material was copied into the freeze rings";
    const size_t settled = static_cast<size_t> (8.0 * rate);
    const double level = rms (out.left, settled, n);
    ASSERT_GT (level, 0.01) << "the frozen loop sounds";
    double worst = 0.0;
    for (size_t i = settled; i < n; ++i)
        worst = std::max (worst, static_cast<double> (std::fabs (out.left[i] - out.left[i - period])));
    EXPECT_LT (worst, 1e-3 * level) << "periodic with the loop length";
}

TEST (FreezeLoop, OnlyFreezeAddLetsTheInputIntoAFullFreeze)
{
    for (const bool add : { false, true })
    {
        const std::vector<float> noise = whiteNoise (static_cast<size_t> (6.0 * rate), 0.3f, 99);
        auto a = playingTo (2.0, noise);
        auto b = playingTo (2.0, noise);
        for (auto* e : { a.get(), b.get() })
        {
            e->setParameter (paramFreezeAdd, add ? 1.0f : 0.0f);
            e->setParameter (paramFreeze, 1.0f);
            render (*e, silence (static_cast<size_t> (0.6 * rate))); // the freeze amount reaches 1
            ASSERT_EQ (e->freezing.freezeAmount, 1.0);
        }
        // Same history; now one engine hears loud noise and the other silence.
        const Stereo withInput = render (*a, whiteNoise (static_cast<size_t> (2.0 * rate), 0.5f, 4242));
        const Stereo without = render (*b, silence (static_cast<size_t> (2.0 * rate)));
        double diff = 0.0;
        for (size_t i = 0; i < withInput.left.size(); ++i)
            diff = std::max (diff, static_cast<double> (std::fabs (withInput.left[i] - without.left[i])));
        if (add)
            EXPECT_GT (diff, 0.05) << "freeze add records the input into the loops";
        else
            EXPECT_LT (diff, 1e-6) << "a full freeze leaves the input out";
    }
}

TEST (FreezeLoop, AFlippedBallScrubbedAtEveryClockSettingStaysInsideItsLoop)
{
    // Frozen at 8X, replayed at 1X: eight times the speed, backwards, and dragged while frozen.
    auto e = makeEngine (rate);
    e->setParameter (paramClock, 3.0f);
    e->setParameter (paramAutoFreeze, 0.0f);
    EngineObject o = object (0, 0.02, 0.9);
    o.flipped = 1;
    e->setObjects (&o, 1);
    render (*e, whiteNoise (static_cast<size_t> (1.0 * rate), 0.3f));
    e->setParameter (paramFreeze, 1.0f);
    e->setParameter (paramClock, 0.0f);
    std::vector<float> noise = whiteNoise (512, 0.3f, 5);
    for (int block = 0; block < 400; ++block)
    {
        o.x = static_cast<float> (0.02 + 0.3 * std::fabs (std::sin (block * 0.05)));
        o.velocityX = static_cast<float> (block % 2 == 0 ? 4.0 : -4.0);
        o.moving = true;
        e->setObjects (&o, 1);
        const Stereo out = render (*e, noise);
        const FreezeVoiceState& f = e->voices[0].freezeLoop;
        ASSERT_GE (f.loopPos, 0.0);
        ASSERT_LT (f.loopPos, f.loopLen);
        ASSERT_GE (f.oldLoopPos, 0.0);
        ASSERT_LT (f.oldLoopPos, std::max (f.oldLoopLen, 8.0));
        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i]));
    }
}

TEST (FreezeLoop, TheAutomaticFreezeHoldsItsCaptureStillAndLetsGoWhenTheInputReturns)
{
    auto e = makeEngine (rate);
    e->setParameter (paramWear, 0.0f);
    e->setParameter (paramAutoFreeze, 1.0f);
    EngineObject o = object (0, 0.3, 0.5);
    e->setObjects (&o, 1);
    render (*e, whiteNoise (static_cast<size_t> (1.0 * rate), 0.3f));

    // The input stops; the ball is dragged on: after 0.3 s of quiet the tail is frozen.
    bool engaged = false;
    int64_t count = 0, age = 0;
    std::vector<float> captureCopy;
    for (int block = 0; block < 200; ++block)
    {
        o.x = static_cast<float> (0.3 + 0.0004 * block);
        o.velocityX = 0.2f;
        o.moving = true;
        e->setObjects (&o, 1);
        render (*e, silence (256));
        if (! engaged && e->freezing.autoFrozen)
        {
            engaged = true;
            EXPECT_LE (e->capture.current.captureLength, 4.0 * rate);
            EXPECT_GT (e->capture.current.captureLength, 0.3 * rate - 1024)
                << "the tail since the input was last active";
            count = e->capture.captureCount;
            age = e->capture.current.captureAge;
            captureCopy = e->capture.captureRings[0].samples;
        }
        else if (engaged)
        {
            ASSERT_TRUE (e->freezing.autoFrozen);
            ASSERT_EQ (e->capture.captureCount, count) << "no capture while the automatic freeze holds";
            ASSERT_EQ (e->capture.current.captureAge, age);
        }
    }
    ASSERT_TRUE (engaged);
    EXPECT_EQ (e->freezing.autoFreezeAmount, 1.0);
    EXPECT_TRUE (e->capture.captureRings[0].samples == captureCopy) << "nothing was written";
    const Stereo held = render (*e, silence (4096));
    EXPECT_GT (rms (held.left, 0, 4096), 1e-4) << "the tail loops";

    // The input returns: released within about 10 ms.
    render (*e, whiteNoise (static_cast<size_t> (0.012 * rate), 0.3f, 3));
    EXPECT_FALSE (e->freezing.autoFrozen);
    EXPECT_EQ (e->freezing.autoFreezeAmount, 0.0);
    EXPECT_GT (e->capture.captureCount, count);
}

TEST (FreezeLoop, TheAutomaticFreezeFadesSlowlyOnceTheBallRests)
{
    auto e = makeEngine (rate);
    e->setParameter (paramAutoFreeze, 1.0f);
    EngineObject o = object (0, 0.3, 0.5);
    e->setObjects (&o, 1);
    render (*e, whiteNoise (static_cast<size_t> (1.0 * rate), 0.3f));
    for (int block = 0; block < 100 && ! e->freezing.autoFrozen; ++block)
    {
        o.x = static_cast<float> (0.3 + 0.0004 * block);
        o.velocityX = 0.2f;
        o.moving = true;
        e->setObjects (&o, 1);
        render (*e, silence (256));
    }
    ASSERT_TRUE (e->freezing.autoFrozen);
    render (*e, silence (static_cast<size_t> (0.05 * rate))); // fully up
    o.velocityX = 0.0f;
    o.moving = false;
    e->setObjects (&o, 1);
    render (*e, silence (static_cast<size_t> (0.2 * rate + 2048))); // 0.1 s of rest, then the slow fall begins
    EXPECT_FALSE (e->freezing.autoFrozen);
    const double early = e->freezing.autoFreezeAmount;
    EXPECT_GT (early, 0.8);
    render (*e, silence (static_cast<size_t> (0.75 * rate)));
    EXPECT_NEAR (e->freezing.autoFreezeAmount, early - 0.5, 0.01) << "1.5 s for the whole fall";
    render (*e, silence (static_cast<size_t> (1.0 * rate)));
    EXPECT_EQ (e->freezing.autoFreezeAmount, 0.0);
}

TEST (FreezeLoop, SwitchingFreezeOnWhileStoppedEndsTheLoopsAtTheFreeze)
{
    auto e = makeEngine (rate);
    e->setParameter (paramAutoFreeze, 0.0f);
    const EngineObject o = object (0, 0.3, 0.5);
    e->setObjects (&o, 1);
    render (*e, whiteNoise (10007, 0.3f));
    e->setParameter (paramFreeze, 1.0f);
    EXPECT_EQ (e->capture.current.captureLength, 0.0);
    EXPECT_EQ (e->voices[0].freezeLoop.loopPos, 0.0);
    EXPECT_TRUE (e->capture.freezeCopyActive);
    // The copy covers the material the loops read, plus 20 ms and 32 samples after the freeze.
    EXPECT_EQ (e->capture.current.freezeCopyStart,
               std::max<int64_t> (0, e->capture.captureCount + 960 - e->capture.freezeCopyLength + 32));
}

TEST (FreezeLoop, TheSeamCrossFadesWithEqualPowerOverEightMilliseconds)
{
    // At its end the loop fades into the pass before it: over the last 0.008 fs samples the pair is
    // partner sin(w pi/2) + main cos(w pi/2), w rising from 0 to 1. On material that is the same at both ends
    // (a steady level A in the capture) the seam thus swells to A (sin + cos), sqrt 2 A (+3 dB) halfway, and
    // is A everywhere else. The engine's polynomial sine keeps within 1e-5 of sin.
    constexpr double level = 0.25;
    auto e = makeEngine (rate);
    e->setParameter (paramWear, 0.0f);
    e->setParameter (paramAutoFreeze, 0.0f);
    const EngineObject o = object (0, 0.3, 0.5);
    e->setObjects (&o, 1);
    render (*e, std::vector<float> (static_cast<size_t> (1.5 * rate), static_cast<float> (level)));
    e->setParameter (paramFreeze, 1.0f); // stopped: the loop ends at the freeze

    EchoVoice& v = e->voices[0];
    const VoiceEnvironment env = e->voiceEnvironment();
    const double length = v.freezeLoop.loopLen, g = 0.008 * rate;
    ASSERT_GT (length, 4.0 * g);
    ASSERT_LT (2.0 * length + g, 1.5 * rate) << "both passes lie in the steady capture";
    double highest = 0.0;
    int seamSamples = 0;
    for (int n = 0; n < static_cast<int> (length) + 64; ++n)
    {
        const StereoSample y = readFreezeLoop (v, env, VoiceSampleContext {}, VoiceReadInputs {});
        const double pos = v.freezeLoop.loopPos;
        double expected = level;
        if (pos > length - g)
        {
            const double w = (pos - (length - g)) / g;
            expected = level * (std::sin (w * pi / 2.0) + std::cos (w * pi / 2.0));
            ++seamSamples;
        }
        ASSERT_NEAR (y.left, expected, 1e-5 * level) << "position " << pos;
        ASSERT_NEAR (y.right, expected, 1e-5 * level) << "position " << pos;
        highest = std::max (highest, y.left);
    }
    EXPECT_NEAR (seamSamples, g, 1.0);
    EXPECT_NEAR (highest, std::sqrt (2.0) * level, 1e-4 * level);
}
