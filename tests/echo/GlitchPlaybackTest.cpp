// EXPLODE: the glitch set-up (timing, grain, colour table, sub-events), its beat-timed end and the silence
// after it, the level fall against its plain form, re-arming, and the published state read across threads.
#include "AllocationCounter.h"
#include "EchoRenderHelpers.h"

#include "echo/CollisionGlitch.h"
#include "echo/GlitchRearm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace echotest;
using namespace kesh::echo;
using kesh::SceneEvent;

namespace
{
constexpr double rate = 48000.0;
constexpr double spb = 24000.0; // samples per beat at 120 BPM
constexpr double pi = 3.14159265358979323846;

/** An engine with one ball sounding on noise, playing at 120 BPM and placed at `beat`. */
std::unique_ptr<EchoEngine> soundingAt (double beat, int type = 0)
{
    auto e = makeEngine (rate);
    e->setParameter (paramAutoFreeze, 0.0f);
    e->setDefaultType (type);
    const EngineObject o = object (0, 0.3, 0.6);
    e->setObjects (&o, 1);
    e->setTransport (120.0, beat - 0.5, true);
    render (*e, whiteNoise (static_cast<size_t> (0.5 * spb), 0.3f));
    e->setTransport (120.0, beat, true);
    return e;
}

double maxAbsOf (const std::vector<float>& v, size_t from)
{
    double m = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        m = std::max (m, static_cast<double> (std::fabs (v[i])));
    return m;
}

SceneEvent hit (int a, float strength)
{
    SceneEvent ev;
    ev.kind = SceneEvent::collision;
    ev.a = a;
    ev.b = -1;
    ev.strength = strength;
    return ev;
}
} // namespace

TEST (GlitchPlayback, AnExplosionAtBeat10Point3EndsOnItsBeatAndLeavesTheVoiceSilent)
{
    struct Case
    {
        double beat;
        float strength;
        double endBeat;
    };
    // (and one before the song starts: negative positions keep the same grids)
    for (const Case c : { Case { 10.3, 0.0f, 11.25 }, Case { 10.3, 0.5f, 12.0 }, Case { 10.3, 1.0f, 14.0 },
                          Case { -1.7, 0.0f, -0.75 } })
    {
        auto e = soundingAt (c.beat);
        e->handleSceneEvent (hit (0, c.strength));
        const EchoVoice& v = e->voices[0];
        ASSERT_TRUE (v.glitchActive);
        EXPECT_EQ (v.glitchEnd, std::llround ((c.endBeat - c.beat) * spb));
        EXPECT_EQ (e->explosionLatch[0].load(), 1);
        EXPECT_EQ (e->explosionLatch[1].load(), 1);

        // Render sample by sample until the glitch ends; the ball's input keeps playing.
        const std::vector<float> noise = whiteNoise (static_cast<size_t> (5.0 * spb), 0.3f, 31);
        std::vector<float> l (noise), r (noise);
        size_t n = 0;
        double burst = 0.0;
        while (v.glitchActive && n < l.size())
        {
            e->process (l.data() + n, r.data() + n, 1);
            burst = std::max (burst, static_cast<double> (std::fabs (l[n])));
            ++n;
        }
        EXPECT_NEAR (c.beat + static_cast<double> (n) / spb, c.endBeat, 1.0 / spb) << "strength " << c.strength;
        EXPECT_GT (burst, 0.01) << "the burst sounds";
        EXPECT_TRUE (v.exploded);

        const Stereo after = render (*e, whiteNoise (static_cast<size_t> (0.5 * rate), 0.3f, 8));
        EXPECT_LT (maxAbsOf (after.left, static_cast<size_t> (0.05 * rate)), 1e-5) << "silent after the glitch";
        EXPECT_EQ (v.presence, 0.0);
        EXPECT_EQ (e->getTailSeconds(), 0.1);
    }
}

TEST (GlitchPlayback, TheSetUpFollowsTheColourTableOfTheType)
{
    struct Case
    {
        int type;
        double driveMax, shape;
        int subEvents;
        int64_t first;
    };
    // Strength 1 at beat 10.3: onset 10.5 (4800 samples), end 14 (88800); sub-events on quarter beats.
    const Case cases[] = {
        { 0, 3.0, 1.0, 0, 0 }, { 1, 2.5, 1.0, 0, 0 }, { 2, 2.5, 1.5, 3, 22800 }, { 3, 2.0, 1.0, 2, 28800 }
    };
    for (const Case& c : cases)
    {
        auto e = soundingAt (10.3, c.type);
        ASSERT_EQ (e->voices[0].type, c.type);
        e->handleSceneEvent (hit (0, 1.0f));
        const GlitchVoiceState& g = e->voices[0].glitch;
        EXPECT_EQ (g.glitchMode, c.type);
        EXPECT_EQ (g.glitchStart, 4800);
        EXPECT_EQ (e->voices[0].glitchEnd, 88800);
        EXPECT_DOUBLE_EQ (g.driveMax, c.driveMax);
        EXPECT_DOUBLE_EQ (g.envelopeShape, c.shape);
        EXPECT_EQ (g.grainLength, 1500);
        EXPECT_EQ (g.stepGrid, 0.25);
        EXPECT_EQ (g.startEighth, 84);
        EXPECT_EQ (g.nextSixteenth, 165);
        EXPECT_EQ (g.stutterNext, 300); // the sixteenth at 10.3125 beat
        EXPECT_DOUBLE_EQ (g.glitchLevelStart, 0.8);
        ASSERT_EQ (g.subEventCount, c.subEvents);
        if (c.subEvents > 0)
        {
            EXPECT_EQ (g.subEvents[0], c.first);
        }
        if (c.type == 2)
        {
            EXPECT_EQ (g.subEvents[1], 46800);
            EXPECT_EQ (g.subEvents[2], 64800);
        }
        EXPECT_EQ (g.explosionCount, 1);
    }
}

TEST (GlitchPlayback, TheGrainStartsAQuarterGrainBeforeTheLoudestRecentSample)
{
    auto e = soundingAt (4.0);
    EchoVoice& v = e->voices[0];
    const int32_t mask = e->constants.historyMask;
    // A known history: quiet, with two equal peaks 3000 and 2000 samples old; the newer one wins.
    for (auto& ch : v.channels)
    {
        for (int i = 0; i <= mask; ++i)
            ch.historyRing.push (0.01);
        ch.historyRing.samples[static_cast<size_t> ((ch.historyRing.writeIndex - 1 - 3000) & mask)] = 0.5f;
        ch.historyRing.samples[static_cast<size_t> ((ch.historyRing.writeIndex - 1 - 2000) & mask)] = -0.5f;
    }
    v.outputPeak = 0.5;
    v.outputMeanSquare = 0.01;
    collisionGlitch (v, e->controls[0], 0.0, e->voiceEnvironment());
    const GlitchVoiceState& g = v.glitch;
    ASSERT_TRUE (v.glitchActive);
    const int32_t wi = v.channels[0].historyRing.writeIndex;
    EXPECT_EQ (g.grainEnd, (wi - (2000 - (3 * 1500) / 4 + 1)) & mask)
        << "1500 samples from a quarter grain before the peak";
    EXPECT_DOUBLE_EQ (g.glitchScale, 0.5);
    EXPECT_GT (g.grainGain, 0.0);
    EXPECT_LE (g.grainGain, 1.0);
}

TEST (GlitchPlayback, TheLevelFallsAsItsPlainExponentialForm)
{
    auto e = soundingAt (2.0);
    e->handleSceneEvent (hit (0, 0.5f));
    const EchoVoice& v = e->voices[0];
    const GlitchVoiceState& g = v.glitch;
    ASSERT_TRUE (v.glitchActive);
    std::vector<float> l (1), r (1);
    int checked = 0;
    while (v.glitchActive)
    {
        const int64_t a = v.glitchAge;
        e->process (l.data(), r.data(), 1);
        if (! v.glitchActive || a < g.glitchStart)
            continue;
        const double p =
            std::min (1.0, static_cast<double> (a - g.glitchStart) / static_cast<double> (v.glitchEnd - g.glitchStart));
        const double t =
            p < 0.8 ? 1.0 : (p >= 0.97 ? 0.0 : 0.5 + 0.5 * std::cos ((p - 0.8) * 3.141592653589793 / 0.17));
        const double plain =
            g.glitchLevelStart * std::exp (-static_cast<double> (a - g.glitchStart) * g.glitchDecay) * t;
        // The running form multiplies one decay factor per sample and tapers with the polynomial sine
        // (accurate to a few parts in a million); the plain form calls exp and cos per sample.
        ASSERT_NEAR (g.glitchLevel, plain, 5e-6) << "age " << a;
        ++checked;
    }
    EXPECT_GT (checked, 30000);
}

TEST (GlitchPlayback, NoExplosionForAnAbsentOrJustAppearedBallAndAReturningBallIsRearmed)
{
    auto e = makeEngine (rate);
    const EngineObject o = object (0, 0.3, 0.6);
    e->setObjects (&o, 1);
    render (*e, silence (64)); // presence still below 0.5
    e->handleSceneEvent (hit (0, 1.0f));
    EXPECT_FALSE (e->voices[0].glitchActive);
    e->handleSceneEvent (hit (3, 1.0f)); // no ball on voice 3
    EXPECT_FALSE (e->voices[3].glitchActive);
    EXPECT_EQ (e->explosionLatch[1].load(), 0);

    // OFF and BOUNCE never explode.
    render (*e, silence (4800));
    e->setParameter (paramCollide, 1.0f);
    e->handleSceneEvent (hit (0, 1.0f));
    EXPECT_FALSE (e->voices[0].glitchActive);
    e->setParameter (paramCollide, 2.0f);
    e->handleSceneEvent (hit (0, 1.0f));
    ASSERT_TRUE (e->voices[0].glitchActive);

    // The ball leaves and comes back while the glitch runs: it is re-armed when the glitch ends.
    e->setObjects (nullptr, 0);
    e->setObjects (&o, 1);
    EXPECT_TRUE (e->voices[0].rearmPending);
    render (*e, silence (static_cast<size_t> (5.0 * spb)));
    EXPECT_FALSE (e->voices[0].glitchActive);
    EXPECT_FALSE (e->voices[0].exploded);
    EXPECT_EQ (e->voices[0].glitch.explosionCount, 1);

    // Without a return it stays exploded; the next rise re-arms it at once.
    render (*e, silence (4800));
    e->handleSceneEvent (hit (0, 0.0f));
    render (*e, silence (static_cast<size_t> (2.0 * spb)));
    EXPECT_TRUE (e->voices[0].exploded);
    EXPECT_EQ (e->voices[0].glitch.explosionCount, 2);
    e->setObjects (nullptr, 0);
    e->setObjects (&o, 1);
    EXPECT_FALSE (e->voices[0].exploded);
    EXPECT_EQ (e->voices[0].glitch.explosionCount, 2);
    const Stereo back = render (*e, whiteNoise (static_cast<size_t> (rate), 0.3f));
    EXPECT_GT (rms (back.left, 0, back.left.size()), 1e-3) << "the re-armed voice echoes again";
}

TEST (GlitchPlayback, ThePublishedStateIsReadWholeFromAnotherThread)
{
    auto e = soundingAt (1.0);
    VoiceGlitchSnapshot s;
    ASSERT_TRUE (e->readVoiceGlitchState (0, s));
    EXPECT_FALSE (s.glitchActive);
    EXPECT_FALSE (e->readVoiceGlitchState (8, s));

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 }, torn { 0 };
    std::thread reader ([&] {
        VoiceGlitchSnapshot r;
        while (! stop.load())
        {
            if (! e->readVoiceGlitchState (0, r))
                continue;
            ++reads;
            // Fields written together are seen together.
            if ((r.exploded && (r.glitchActive || r.progress != 1.0f)) || (! r.glitchActive && r.stutterAmp != 0.0f)
                || (r.glitchActive && r.explosionCount != 1))
                ++torn;
        }
    });
    e->handleSceneEvent (hit (0, 0.0f));
    render (*e, silence (static_cast<size_t> (1.5 * spb)), nullptr, 16);
    stop = true;
    reader.join();
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (torn.load(), 0);

    ASSERT_TRUE (e->readVoiceGlitchState (0, s));
    EXPECT_TRUE (s.exploded);
    EXPECT_FALSE (s.glitchActive);
    EXPECT_EQ (s.progress, 1.0f);
    EXPECT_EQ (s.explosionCount, 1);
    EXPECT_EQ (s.glitchEnd, e->voices[0].glitchEnd);
    EXPECT_EQ (s.stutterAmp, 0.0f);
    EXPECT_EQ (e->glitchStates[0].stateSerial.load() % 2, 0);

    // A writer that never finishes (serial left odd): the reader gives up after its attempts, `out` untouched.
    e->glitchStates[0].stateSerial.store (e->glitchStates[0].stateSerial.load() + 1);
    VoiceGlitchSnapshot untouched;
    untouched.explosionCount = -5;
    EXPECT_FALSE (e->readVoiceGlitchState (0, untouched));
    EXPECT_EQ (untouched.explosionCount, -5);
}

TEST (GlitchPlayback, FrozenAndExplodingVoicesStayFiniteAndAllocateNothing)
{
    // Every type at every clock setting, at the lowest and highest usual rates, before the song starts.
    for (const double fs : { 44100.0, 192000.0 })
    {
        auto e = makeEngine (fs);
        for (int type = 0; type < 4; ++type)
            for (int clock = 0; clock < 4; ++clock)
            {
                e->setParameter (paramFreeze, 0.0f);
                e->reset();
                e->setDefaultType (type);
                e->setParameter (paramClock, static_cast<float> (clock));
                EngineObject objs[3] = { object (0, 0.2, 0.9), object (1, 0.5, 0.7), object (2, 0.8, 1.0) };
                objs[1].flipped = 1;
                e->setObjects (objs, 3);
                e->setTransport (137.0, -2.37, true);
                std::vector<float> l = whiteNoise (static_cast<size_t> (0.2 * fs), 0.5f, 17), r = l;
                l[100] = std::numeric_limits<float>::quiet_NaN();
                r[200] = std::numeric_limits<float>::infinity();

                kesh::test::ScopedAllocationCount count;
                e->process (l.data(), r.data(), static_cast<int> (l.size() / 2));
                e->setParameter (paramFreeze, 1.0f);
                e->handleSceneEvent (hit (0, 1.0f));
                e->handleSceneEvent (hit (2, 0.3f));
                e->setParameter (paramFreezeAdd, 1.0f);
                e->process (l.data() + l.size() / 2, r.data() + r.size() / 2, static_cast<int> (l.size() / 2));
                e->setParameter (paramFreezeAdd, 0.0f); // the freeze is taken again
                for (int block = 0; block < 12; ++block)
                    e->process (l.data(), r.data(), static_cast<int> (l.size() / 2));
                EXPECT_EQ (count.count(), 0u);
                for (size_t i = 0; i < l.size(); ++i)
                    ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i]) && std::fabs (l[i]) <= 1.0f)
                        << fs << " " << type << " " << clock;
            }
    }
}

TEST (GlitchPlayback, ATapeStopFallsAnOctaveAsItsSpeedLawSays)
{
    // From the onset of a TAPE glitch the tape runs at 2^-(1 - (1 - P)^2) (1 + 0.025 (1 - P) sin(2 pi b)), with
    // P the progress through the body and b the beats since the onset (twice that for a glitch under 1.5
    // beats): it slows to half speed, an octave down, wobbling once or twice a beat. The burst reads the tape
    // as far behind as the speed lost so far: the sum of 1 - speed over the samples of the body. Worked out in
    // the test from the beat of every sample; the engine's polynomial sine differs from sin by far less than
    // 1e-5, which over a body of n samples moves the sum by at most 0.025 x 1e-5 x n.
    auto e = soundingAt (10.3, 0);
    e->handleSceneEvent (hit (0, 1.0f));
    const EchoVoice& v = e->voices[0];
    ASSERT_TRUE (v.glitchActive);
    const GlitchVoiceState& g = v.glitch;
    const int64_t start = g.glitchStart, end = v.glitchEnd;
    ASSERT_LT (start, end);

    const std::vector<float> noise = whiteNoise (static_cast<size_t> (end + 16), 0.3f, 5);
    std::vector<float> l (noise), r (noise);
    double drift = 0.0, speed = 1.0;
    double lowestSpeed = 1.0;
    for (size_t n = 0; v.glitchActive && n < l.size(); ++n)
    {
        const int64_t a = v.glitchAge;
        const double beat = e->transport.beatAt (rate);
        if (a >= start)
        {
            const double p = std::min (1.0, static_cast<double> (a - start) / static_cast<double> (end - start));
            const double b = (beat - g.glitchStartBeat) * (g.glitchBeats >= 1.5 ? 1.0 : 2.0);
            speed = std::exp2 (-(1.0 - (1.0 - p) * (1.0 - p))) * (1.0 + 0.025 * (1.0 - p) * std::sin (2.0 * pi * b));
            drift += 1.0 - speed;
            lowestSpeed = std::min (lowestSpeed, speed);
        }
        e->process (l.data() + n, r.data() + n, 1);
        if (v.glitchActive)
        {
            ASSERT_NEAR (g.glitchSpeed, speed, 1e-6) << "age " << a;
            ASSERT_NEAR (g.tapeStopDrift, drift,
                         1e-6 + 2.5e-7 * static_cast<double> (std::max<int64_t> (0, a - start + 1)))
                << "age " << a;
        }
    }
    EXPECT_NEAR (lowestSpeed, 0.5, 0.01) << "an octave down by the end";
    EXPECT_GT (drift, 0.25 * static_cast<double> (end - start)) << "the burst ends far behind the tape";
}
