// Signal tests of the echo voices: what a listener hears from one ball, measured on rendered audio.
#include "EchoRenderHelpers.h"

#include "echo/EchoParameterTable.h"
#include "echo/blocks/OutputLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace echotest;
using namespace kesh::echo;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int blockLatency = 16; // the engine reports 16 samples: its output runs one placement block late

/** Index of the largest magnitude in [from, to). */
size_t peakIndex (const std::vector<float>& v, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < to && i < v.size(); ++i)
        if (std::fabs (v[i]) > std::fabs (v[best]))
            best = i;
    return best;
}

/** A Hann-windowed tone burst of the given length added into v at `at`. */
void addBurst (std::vector<float>& v, size_t at, size_t length, double hz, double rate, double amplitude)
{
    for (size_t i = 0; i < length && at + i < v.size(); ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * static_cast<double> (i) / static_cast<double> (length));
        v[at + i] += static_cast<float> (amplitude * w * std::sin (2.0 * pi * hz * static_cast<double> (i) / rate));
    }
}

/** An engine at rate with one ball, no wear (no wow or flutter on the read) and the warm-up rendered. */
std::unique_ptr<EchoEngine> oneBall (double rate, const EngineObject& o, size_t warmUp)
{
    auto e = makeEngine (rate);
    e->setParameter (paramWear, 0.0f);
    e->setObjects (&o, 1);
    render (*e, silence (warmUp));
    return e;
}
} // namespace

//==============================================================================
struct ArrivalCase
{
    double rate, bpm, position;
};

/** Energy from 8 samples before `from` to `length` samples after it (64 by default). */
double energyAround (const std::vector<float>& x, size_t from, size_t length = 64)
{
    double e = 0.0;
    for (size_t i = from >= 8 ? from - 8 : 0; i < std::min (x.size(), from + length); ++i)
        e += static_cast<double> (x[i]) * x[i];
    return e;
}

class EchoArrival : public ::testing::TestWithParam<ArrivalCase>
{
};

TEST_P (EchoArrival, AnImpulseReturnsAtTheDelayOfThePositionAndTempo)
{
    const ArrivalCase c = GetParam();
    auto e = makeEngine (c.rate);
    e->setParameter (paramWear, 0.0f);
    e->setTransport (c.bpm, 0.0, false);
    const EngineObject o = object (0, c.position, 0.3);
    e->setObjects (&o, 1);
    render (*e, silence (4096));

    const double d = expectedDelaySamples (c.position, 4, c.bpm, c.rate);
    ASSERT_GT (d, 64.0);
    std::vector<float> in = silence (static_cast<size_t> (d) + 2048);
    in[0] = 0.5f;
    const Stereo out = render (*e, in);

    const size_t arrival = static_cast<size_t> (d) + blockLatency;
    const size_t peak = peakIndex (out.left, 0, out.left.size() - 1024);
    // The voice's colour filters smear the impulse over a few samples; it starts at the arrival.
    EXPECT_GE (peak + 1, arrival);
    EXPECT_LE (peak, arrival + 6);
    size_t onset = 0;
    while (onset < out.left.size() && std::fabs (out.left[onset]) < 0.25 * std::fabs (out.left[peak]))
        ++onset;
    EXPECT_NEAR (static_cast<double> (onset), static_cast<double> (arrival), 1.0);
    EXPECT_GT (energyAround (out.left, arrival), 0.9 * energyAround (out.left, 8, arrival + 512)); // all of it there
    EXPECT_GT (energyAround (out.left, arrival), 1.0e-3);
    EXPECT_NEAR (out.left[peak], out.right[peak], 1e-6) << "a centred ball sounds equally on both sides";
    // nothing before the echo: the engine's output holds only the echoes
    for (size_t i = 0; i + 4 < arrival; ++i)
        ASSERT_LT (std::fabs (out.left[i]), 1e-4) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (PositionsRatesAndTempi, EchoArrival,
                          ::testing::Values (ArrivalCase { 48000.0, 120.0, 5.0 / 14.0 },
                                             ArrivalCase { 48000.0, 120.0, 0.6 }, ArrivalCase { 44100.0, 90.0, 0.2 },
                                             ArrivalCase { 96000.0, 140.0, 0.5 }, ArrivalCase { 22050.0, 60.0, 0.45 }));

//==============================================================================
TEST (EchoFeedback, EachRepeatFallsByTheHeightOverTheLoopReference)
{
    // With "feedback" at its default 0.5 the per-repeat gain is height / 0.88: at 0.44 an echo falls by
    // 6.02 dB per repeat. Two heights compared directly leave only the law itself.
    constexpr double rate = 48000.0;
    constexpr size_t burst = 960;
    const double heights[] = { 0.22, 0.44, 0.66 };
    double measuredDb[3] = {};
    for (int h = 0; h < 3; ++h)
    {
        const EngineObject o = object (0, 0.5, heights[h]);
        auto e = oneBall (rate, o, 4800);
        const size_t d = static_cast<size_t> (expectedDelaySamples (0.5, 4, 120.0, rate));
        std::vector<float> in = silence (5 * d);
        addBurst (in, 0, burst, 1000.0, rate, 0.1);
        const Stereo out = render (*e, in);

        double level[4];
        for (int r = 1; r <= 3; ++r)
        {
            const size_t at = static_cast<size_t> (r) * d + blockLatency;
            level[r] = rms (out.left, at, at + burst);
        }
        const double first = db (level[2] / level[1]);
        const double second = db (level[3] / level[2]);
        const double expected = db (heights[h] / 0.88);
        EXPECT_NEAR (first, expected, 0.75) << "height " << heights[h];
        EXPECT_NEAR (second, expected, 0.75) << "height " << heights[h];
        measuredDb[h] = 0.5 * (first + second);
    }
    EXPECT_NEAR (measuredDb[2] - measuredDb[1], db (0.66 / 0.44), 0.2);
    EXPECT_NEAR (measuredDb[1] - measuredDb[0], db (2.0), 0.2);
}

TEST (EchoFeedback, TheFeedbackSettingScalesTheHeightAsItsLawSays)
{
    // feedback f < 0.5: 2 h f; f > 0.5: h + (2f - 1)(1 - h). Height 0.44 at f 0.25 gives 0.22 (-12.04 dB per
    // repeat); at f 0.6 it gives 0.552 (-4.05 dB).
    constexpr double rate = 48000.0;
    constexpr size_t burst = 960;
    const struct
    {
        float feedback;
        double amount;
    } cases[] = { { 0.25f, 0.22 }, { 0.6f, 0.552 } };
    for (const auto& c : cases)
    {
        const EngineObject o = object (0, 0.5, 0.44);
        auto e = makeEngine (rate);
        e->setParameter (paramWear, 0.0f);
        e->setParameter (paramFeedback, c.feedback);
        e->setObjects (&o, 1);
        render (*e, silence (4800));
        const size_t d = static_cast<size_t> (expectedDelaySamples (0.5, 4, 120.0, rate));
        std::vector<float> in = silence (4 * d);
        addBurst (in, 0, burst, 1000.0, rate, 0.1);
        const Stereo out = render (*e, in);
        const double r1 = rms (out.left, d + blockLatency, d + blockLatency + burst);
        const double r2 = rms (out.left, 2 * d + blockLatency, 2 * d + blockLatency + burst);
        EXPECT_NEAR (db (r2 / r1), db (c.amount / 0.88), 0.75) << "feedback " << c.feedback;
    }
}

//==============================================================================
TEST (EchoGhost, AFreshEngineSoundsOneEchoUntilAFieldDrivesIt)
{
    // Voice 0 at position 5/14: a quarter beat, 6000 samples at 120 BPM and 48 kHz.
    auto e = makeEngine (48000.0);
    e->setParameter (paramWear, 0.0f);
    render (*e, silence (4096));
    std::vector<float> in = silence (8192);
    in[0] = 0.5f;
    Stereo out = render (*e, in);
    const size_t peak = peakIndex (out.left, 0, out.left.size());
    EXPECT_GE (peak + 1, 6000 + blockLatency);
    EXPECT_LE (peak, 6000 + blockLatency + 6);
    EXPECT_GT (energyAround (out.left, 6000 + blockLatency), 1.0e-3);

    // An empty field keeps the ghost echo ...
    e->setObjects (nullptr, 0);
    out = render (*e, in);
    EXPECT_GT (energyAround (out.left, 6000 + blockLatency), 1.0e-3);
}

TEST (EchoGhost, AfterAnExplosionAnEmptyFieldIsSilent)
{
    auto e = makeEngine (48000.0);
    e->explosionLatch[0] = 1;
    e->setObjects (nullptr, 0);
    render (*e, silence (48000)); // the voice fades out and writes silence
    std::vector<float> in = silence (16384);
    in[0] = 0.5f;
    const Stereo out = render (*e, in);
    EXPECT_EQ (rms (out.left, 0, out.left.size()), 0.0);
    EXPECT_EQ (rms (out.right, 0, out.right.size()), 0.0);
    EXPECT_FALSE (e->controls[0].active);
}

//==============================================================================
namespace
{
/** Energy of the first and second half of the strongest contiguous stretch of the echo. */
std::pair<double, double> halvesOfStrongestStretch (const std::vector<float>& v, size_t from, size_t to)
{
    constexpr size_t frame = 32;
    std::vector<double> e;
    for (size_t i = from; i + frame <= to; i += frame)
    {
        double s = 0.0;
        for (size_t j = 0; j < frame; ++j)
            s += static_cast<double> (v[i + j]) * v[i + j];
        e.push_back (s);
    }
    size_t best = 0;
    for (size_t i = 0; i < e.size(); ++i)
        if (e[i] > e[best])
            best = i;
    size_t lo = best, hi = best;
    while (lo > 0 && e[lo - 1] > 0.01 * e[best])
        --lo;
    while (hi + 1 < e.size() && e[hi + 1] > 0.01 * e[best])
        ++hi;
    double first = 0.0, second = 0.0;
    const size_t mid = (lo + hi + 1) / 2;
    for (size_t i = lo; i <= hi; ++i)
        (i < mid ? first : second) += e[i];
    return { first, second };
}
} // namespace

TEST (EchoReverse, AFlippedBallPlaysItsEchoBackwards)
{
    // A burst that swells (a ramp up, then cut) comes back swelling from a normal ball and fading from a
    // flipped one.
    constexpr double rate = 48000.0;
    constexpr size_t burst = 480;
    for (const bool flipped : { false, true })
    {
        EngineObject o = object (0, 0.55, 0.05);
        o.flipped = flipped ? 1 : 0;
        auto e = oneBall (rate, o, 9600);
        EXPECT_NEAR (e->voices[0].reverseAmount, flipped ? 1.0 : 0.0, 1e-3);

        const size_t d = static_cast<size_t> (expectedDelaySamples (0.55, 4, 120.0, rate));
        std::vector<float> in = silence (2 * d + 4096);
        for (size_t i = 0; i < burst; ++i)
            in[i] = static_cast<float> (0.4 * static_cast<double> (i) / burst
                                        * std::sin (2.0 * pi * 1500.0 * static_cast<double> (i) / rate));
        const Stereo out = render (*e, in);
        const auto halves = halvesOfStrongestStretch (out.left, burst, 2 * d);
        SCOPED_TRACE (flipped ? "flipped" : "upright");
        ASSERT_GT (halves.first + halves.second, 1e-4);
        if (flipped)
            EXPECT_GT (halves.first, 2.0 * halves.second);
        else
            EXPECT_GT (halves.second, 2.0 * halves.first);
    }
}

//==============================================================================
TEST (EchoPlacement, AFlyByBallPullsItsEchoTowardsItsDirection)
{
    // In FLY-BY mode a ball's horizontal velocity pans its echo: right for positive, left for negative.
    constexpr double rate = 48000.0;
    const struct
    {
        float velocity;
        double minRightOverLeftDb, maxRightOverLeftDb;
    } cases[] = { { 0.6f, 10.0, 1000.0 }, { -0.6f, -1000.0, -10.0 }, { 0.0f, -1.0, 1.0 } };
    for (const auto& c : cases)
    {
        EngineObject o = object (0, 0.45, 0.3);
        o.velocityX = c.velocity;
        auto e = oneBall (rate, o, 24000);
        const Stereo out = render (*e, whiteNoise (48000, 0.3f));
        const double balance = db (rms (out.right, 12000, 48000) / rms (out.left, 12000, 48000));
        EXPECT_GT (balance, c.minRightOverLeftDb) << "velocity " << c.velocity;
        EXPECT_LT (balance, c.maxRightOverLeftDb) << "velocity " << c.velocity;
    }
}

TEST (EchoPlacement, AWallHitKicksThePanOnlyInFlyByMode)
{
    // A hit on the left wall throws the echo left; the kick decays and the pan returns to the centre.
    auto e = makeEngine (48000.0);
    const EngineObject o = object (0, 0.45, 0.3);
    e->setObjects (&o, 1);
    render (*e, silence (512));
    e->voices[0].panKick = -1.0; // as a left-wall bounce sets it
    e->voices[0].pan = -1.0;
    render (*e, silence (16));
    EXPECT_LT (e->voices[0].pan, -0.9);
    render (*e, silence (48000));
    EXPECT_LT (e->voices[0].pan, -0.2) << "the kick decays over about half a second";
    render (*e, silence (192000));
    EXPECT_NEAR (e->voices[0].pan, 0.0, 0.01);

    e->setParameter (paramPan, 1.0f); // static placement
    e->voices[0].panKick = -1.0;
    render (*e, silence (16));
    EXPECT_EQ (e->voices[0].panKick, 0.0);
}

//==============================================================================
TEST (EchoTypeSwitch, ASoundingVoiceFadesOutAndBackInOver8Milliseconds)
{
    constexpr double rate = 48000.0;
    const EngineObject o = object (0, 0.4, 0.3);
    auto e = oneBall (rate, o, 4800);
    ASSERT_EQ (e->voices[0].type, 0);

    // a steady low tone: its sample-to-sample step is small, a click is not
    const size_t steadyLength = 24000, switchLength = 4800;
    std::vector<float> in (steadyLength + switchLength);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float> (0.3 * std::sin (2.0 * pi * 200.0 * static_cast<double> (i) / rate));
    std::vector<float> first (in.begin(), in.begin() + steadyLength), second (in.begin() + steadyLength, in.end());
    const Stereo before = render (*e, first);

    double steadyStep = 0.0;
    for (size_t i = steadyLength / 2 + 1; i < steadyLength; ++i)
        steadyStep = std::max (steadyStep, static_cast<double> (std::fabs (before.left[i] - before.left[i - 1])));
    const double steadyRms = rms (before.left, steadyLength / 2, steadyLength);
    ASSERT_GT (steadyRms, 0.05);

    // ball 0 becomes SPLICE, which reads the same ring (a CLOCK voice would first have to fill its own)
    e->setParameter (paramType1, 2.0f);
    const Stereo after = render (*e, second, nullptr, 1);
    double step = std::fabs (after.left[0] - before.left.back());
    for (size_t i = 1; i < after.left.size(); ++i)
        step = std::max (step, static_cast<double> (std::fabs (after.left[i] - after.left[i - 1])));
    EXPECT_LT (step, 1.5 * steadyStep) << "no click at the switch";

    // 8 ms down to silence, then 8 ms back up (the output runs one 16-sample block late)
    const size_t fade = static_cast<size_t> (0.008 * rate);
    EXPECT_LT (rms (after.left, fade + blockLatency - 24, fade + blockLatency + 24), 0.1 * steadyRms);
    EXPECT_GT (rms (after.left, 3 * fade, 4 * fade), 0.5 * steadyRms);
    EXPECT_EQ (e->voices[0].type, 1);
    EXPECT_EQ (e->voices[0].typeFade, 1.0);
}

TEST (EchoTypeSwitch, ASilentVoiceWithItsOwnTypeSwitchesAtOnce)
{
    auto e = makeEngine (48000.0);
    render (*e, silence (48000));       // voices 1..7 have never sounded
    e->setParameter (paramType3, 2.0f); // ball 2: SPLICE
    render (*e, silence (1));
    EXPECT_EQ (e->voices[2].type, 1);
    EXPECT_EQ (e->voices[2].typeFade, 1.0);
}

//==============================================================================
TEST (EchoOutputStage, WithoutActiveBallsTheOutputFallsToExactSilenceAndTheVoicesSleep)
{
    auto e = makeEngine (22050.0);
    e->explosionLatch[0] = 1;
    const EngineObject o = object (0, 0.3, 0.4);
    e->setObjects (&o, 1);
    std::vector<float> in = silence (22050);
    in[100] = 0.8f;
    render (*e, in);
    e->setObjects (nullptr, 0); // the ball leaves; nothing sounds any more
    render (*e, silence (22050));
    const Stereo tail = render (*e, silence (4096));
    for (size_t i = 0; i < tail.left.size(); ++i)
        ASSERT_EQ (tail.left[i], 0.0f) << i;
    for (const auto& v : e->voices)
    {
        EXPECT_EQ (v.presence, 0.0);
        EXPECT_TRUE (v.block.asleep);
    }
}

TEST (EchoOutputStage, TheEchoTailEndsInZerosWithoutDenormals)
{
    // A ball that stays: its repeats decay until every state is flushed to exact zero.
    auto e = makeEngine (22050.0);
    const EngineObject o = object (0, 0.3, 0.4);
    e->setObjects (&o, 1);
    std::vector<float> in = silence (22050);
    in[100] = 0.8f;
    render (*e, in);
    render (*e, silence (22050 * 12));
    const Stereo tail = render (*e, silence (2048));
    for (float x : tail.left)
        ASSERT_EQ (x, 0.0f);
    for (const auto& v : e->voices)
        for (int lane = 0; lane < 2; ++lane)
        {
            for (const SvfPair* f : { &v.lowCut, &v.highCut, &v.dcBlock })
            {
                EXPECT_NE (std::fpclassify (f->ic1eq[lane]), FP_SUBNORMAL);
                EXPECT_NE (std::fpclassify (f->ic2eq[lane]), FP_SUBNORMAL);
            }
            for (float x : v.channels[lane].ring.samples)
                ASSERT_NE (std::fpclassify (x), FP_SUBNORMAL);
        }
    EXPECT_TRUE (e->voices[0].presence > 0.99); // still sounding, only silent
}

TEST (EchoOutputStage, NonFiniteInputNeverReachesTheOutputOrTheLoop)
{
    auto e = makeEngine (48000.0);
    const EngineObject o = object (0, 0.2, 0.8);
    e->setObjects (&o, 1);
    std::vector<float> in = whiteNoise (24000, 0.5f);
    const float bad[] = { std::nanf (""), INFINITY, -INFINITY, 3.0e38f, -3.0e38f };
    for (size_t i = 0; i < in.size(); i += 7)
        in[i] = bad[(i / 7) % 5];
    const Stereo out = render (*e, in);
    for (size_t i = 0; i < out.left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
        ASSERT_LE (std::fabs (out.left[i]), 1.0f);
    }
    // and the loop still echoes clean input afterwards
    render (*e, silence (48000));
    std::vector<float> impulse = silence (12000);
    impulse[0] = 0.5f;
    const Stereo later = render (*e, impulse);
    EXPECT_GT (rms (later.left, 0, later.left.size()), 1e-4);
}

TEST (EchoOutputStage, TheLimiterPassesQuietSumsAndBendsLoudOnes)
{
    EXPECT_EQ (limitOutput (0.7071), 0.7071);
    EXPECT_NEAR (limitOutput (1.0), 0.9302, 5e-4);
    EXPECT_NEAR (limitOutput (-1.0), -0.9302, 5e-4);
    EXPECT_EQ (limitOutput (2.2), 1.0);
    EXPECT_EQ (limitOutput (-50.0), -1.0);
}
