// The tail the engine reports against what it renders: a loop that cannot decay reports the longest tail, and
// a decaying one reports the time its repeats take to fall by 60 dB, measured on the rendered repeats.
#include "EchoRenderHelpers.h"

#include "echo/EchoParameterTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace echotest;
using namespace kesh::echo;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;
constexpr int blockLatency = 16; // the engine's output runs one placement block late
constexpr size_t burstLength = 960;

/** A Hann-windowed 1 kHz burst of 20 ms at the start of n samples of silence. */
std::vector<float> burstThenSilence (size_t n)
{
    std::vector<float> v = silence (n);
    for (size_t i = 0; i < burstLength; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * static_cast<double> (i) / burstLength);
        v[i] = static_cast<float> (0.1 * w * std::sin (2.0 * pi * 1000.0 * static_cast<double> (i) / rate));
    }
    return v;
}

/** The repeats the tail rule counts for a per-repeat gain g: those until the level is 60 dB below the first. */
double repeatsToFall60Db (double g)
{
    return 1.0 - 60.0 / (20.0 * std::log10 (g));
}

/** One TAPE ball at the middle of the field with the given height, the other settings as given; auto freeze
    off, so that only the loop's own gain decides how long the repeats last. */
std::unique_ptr<EchoEngine> oneBall (double height, float feedback, float dubThrow, float wear)
{
    auto e = makeEngine (rate);
    e->setParameter (paramAutoFreeze, 0.0f);
    e->setParameter (paramFeedback, feedback);
    e->setParameter (paramDubThrow, dubThrow);
    e->setParameter (paramWear, wear);
    const EngineObject o = object (0, 0.5, height);
    e->setObjects (&o, 1);
    render (*e, silence (9600)); // the feedback amount settles (20 ms smoothing)
    return e;
}
} // namespace

TEST (EchoTailSignal, AFullFeedbackLoopReportsTheLongestTailAndStillSoundsLongAfterTheRepeatRule)
{
    // "Feedback" at 1 takes every height to a feedback amount of 1: the loop gain is 1 / 0.88, the repeats
    // cannot decay. The old rule (height / 0.88 alone) would have called this ball's tail over after
    // repeatsToFall60Db (0.5 / 0.88) echoes.
    constexpr double height = 0.5;
    auto e = oneBall (height, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ (e->getTailSeconds(), EchoEngine::maxTailSeconds);

    const double d = e->voices[0].delayTarget / rate;
    const double heightRuleTail = repeatsToFall60Db (height / 0.88) * d + 0.1;
    ASSERT_LT (heightRuleTail, 5.0);

    const Stereo out = render (*e, burstThenSilence (static_cast<size_t> (20.0 * rate)));
    const size_t first = static_cast<size_t> (e->voices[0].delayTarget) + blockLatency;
    const double firstEcho = rms (out.left, first, first + burstLength);
    ASSERT_GT (firstEcho, 1e-3);
    // Long after both the old figure and 17 s the burst is still there, within 20 dB of its first echo.
    const double afterOldTail = rms (out.left, static_cast<size_t> (heightRuleTail * rate),
                                     static_cast<size_t> ((heightRuleTail + 1.0) * rate));
    const double late = rms (out.left, static_cast<size_t> (17.0 * rate), static_cast<size_t> (20.0 * rate));
    EXPECT_GT (db (afterOldTail / firstEcho), -20.0);
    EXPECT_GT (db (late / firstEcho), -20.0);
    EXPECT_EQ (e->getTailSeconds(), EchoEngine::maxTailSeconds);
}

TEST (EchoTailSignal, ADecayingLoopReportsTheTimeItsRepeatsTakeToFallBy60Db)
{
    // The per-repeat gain g is the feedback amount over 0.88: the height through the feedback law (f < 0.5:
    // 2 h f; above: h + (2f - 1)(1 - h)), raised by the dub throw t to a + (1 - a) t. The reported tail is
    // n d + 0.1 s with n = 1 - 60 / (20 log10 g). Measured on the rendered repeats: the first repeat 60 dB below
    // the first echo is repeat r. The tail must cover every louder one: (r - 1) d plus the burst lies inside it.
    // Without wear (no wow, no dropouts) it must not run on past the rule either: with each repeat lower than g
    // by at most 0.75 dB (the tolerance of the feedback law's own tests), r >= 1 + 60 / (-20 log10 g + 0.75).
    // With wear, TAPE's dropouts lift a repeat by up to exp(0.115 x 2.1 W), at most 1.122, and the tail counts
    // that lift, so there it only has to cover the repeats.
    const double wearLift = std::min (1.122, std::exp (0.115 * 2.1 * 0.5)); // wear 1: W 0.5
    const struct
    {
        const char* what;
        double height;
        float feedback, dubThrow, wear;
        double amount; // the feedback amount the law gives
    } cases[] = {
        { "height 0.44 at the neutral feedback", 0.44, 0.5f, 0.0f, 0.0f, 0.44 },
        { "height 0.88 with feedback 0.25", 0.88, 0.25f, 0.0f, 0.0f, 0.44 },
        { "height 0.3 with feedback 0.75", 0.3, 0.75f, 0.0f, 0.0f, 0.3 + 0.5 * 0.7 },
        { "height 0.3 with a dub throw of 0.4", 0.3, 0.5f, 0.4f, 0.0f, 0.3 + 0.7 * 0.4 },
        { "height 0.7 at wear 1", 0.7, 0.5f, 0.0f, 1.0f, 0.7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto e = oneBall (c.height, c.feedback, c.dubThrow, c.wear);
        const double delay = e->voices[0].delayTarget;
        const double g = c.amount / 0.88;
        const double n = repeatsToFall60Db (c.wear > 0.0f ? g * wearLift : g);
        EXPECT_NEAR (e->getTailSeconds(), n * delay / rate + 0.1, 1e-4); // heights reach the engine as floats

        const size_t repeats = static_cast<size_t> (std::ceil (n)) + 4;
        const Stereo out = render (*e, burstThenSilence (static_cast<size_t> (delay) * (repeats + 1)));
        auto level = [&] (size_t r) { // wow and flutter move a worn repeat by a few samples: a wider window
            const size_t at = r * static_cast<size_t> (delay) + blockLatency;
            return rms (out.left, at, at + 2 * burstLength);
        };
        const double firstEcho = level (1);
        ASSERT_GT (firstEcho, 1e-3);
        size_t r = 1;
        while (r <= repeats && level (r) > 1e-3 * firstEcho)
            ++r;
        ASSERT_LE (r, repeats) << "the repeats never fell by 60 dB";

        const double lastLoud = ((r - 1) * delay + blockLatency + burstLength) / rate;
        EXPECT_LE (lastLoud, e->getTailSeconds());
        if (c.wear == 0.0f)
        {
            EXPECT_GE (static_cast<double> (r), 1.0 + 60.0 / (-20.0 * std::log10 (g) + 0.75));
        }
    }
}
