// What the engine publishes for the field: each voice's collision pass (its glitch state under a
// sequence counter) and, after every block, the global type and each voice's effective type.
#include "AllocationCounter.h"
#include "EchoRenderHelpers.h"

#include <gtest/gtest.h>

using namespace echotest;
using namespace kesh::echo;
using kesh::SceneEvent;

namespace
{
constexpr double rate = 48000.0;
constexpr double spb = 24000.0; // samples per beat at 120 BPM

/** Echo 0 sounding on noise at 120 BPM, `type` its global type. */
std::unique_ptr<EchoEngine> soundingEngine (int type)
{
    auto e = makeEngine (rate);
    e->setParameter (paramAutoFreeze, 0.0f);
    e->setDefaultType (type);
    const EngineObject o = object (0, 0.3, 0.6);
    e->setObjects (&o, 1);
    e->setTransport (120.0, 0.5, true);
    render (*e, whiteNoise (static_cast<size_t> (0.5 * spb), 0.3f));
    return e;
}

SceneEvent wallHit (int ball, float strength)
{
    SceneEvent ev;
    ev.kind = SceneEvent::collision;
    ev.a = ball;
    ev.b = -1;
    ev.strength = strength;
    return ev;
}

/** Voice `voice`'s record; a failed read shows as an impossible explosion count. */
VoiceGlitchSnapshot display (const EchoEngine& e, int voice)
{
    VoiceGlitchSnapshot d;
    d.explosionCount = -1;
    EXPECT_TRUE (e.readVoiceGlitchState (voice, d)) << voice;
    return d;
}

void renderBlock (EchoEngine& e, int samples = 512)
{
    std::vector<float> l (static_cast<size_t> (samples), 0.0f), r (l);
    e.process (l.data(), r.data(), samples);
}
} // namespace

TEST (EchoPublishedState, AnExplosionIsAPassThatRunsToItsEndAndTheNextOneHasANewSerial)
{
    auto e = soundingEngine (2);
    const VoiceGlitchSnapshot idle = display (*e, 0);
    EXPECT_FALSE (idle.glitchActive);
    EXPECT_FALSE (idle.exploded);
    EXPECT_EQ (idle.stutterAmp, 0.0f);
    const int32_t firstSerial = idle.explosionCount;

    e->handleSceneEvent (wallHit (0, 0.5f));
    renderBlock (*e);
    const VoiceGlitchSnapshot start = display (*e, 0);
    EXPECT_NE (start.explosionCount, firstSerial);
    EXPECT_TRUE (start.glitchActive);
    EXPECT_TRUE (start.bursting) << "the burst is still rising";
    EXPECT_FALSE (start.exploded);
    EXPECT_EQ (start.glitchMode, 2) << "the CLOCK voice's pass";
    EXPECT_FLOAT_EQ (start.glitchStrength, 0.5f);
    EXPECT_GT (start.progress, 0.0f);
    EXPECT_LT (start.progress, 0.1f);

    // Block by block: the progress and the repeats only grow, the burst stops rising before the end.
    float progress = start.progress;
    int32_t repeats = start.stutterCount;
    bool quietedWhileActive = false;
    int blocks = 0;
    VoiceGlitchSnapshot d = start;
    while (d.glitchActive && blocks < 1000)
    {
        renderBlock (*e);
        ++blocks;
        d = display (*e, 0);
        EXPECT_GE (d.progress, progress);
        EXPECT_GE (d.stutterCount, repeats);
        EXPECT_EQ (d.explosionCount, start.explosionCount) << "one pass, one serial";
        quietedWhileActive = quietedWhileActive || (d.glitchActive && ! d.bursting);
        progress = d.progress;
        repeats = d.stutterCount;
    }
    EXPECT_TRUE (quietedWhileActive);
    EXPECT_GT (repeats, 0);
    EXPECT_FALSE (d.glitchActive);
    EXPECT_FALSE (d.bursting);
    EXPECT_TRUE (d.exploded);
    EXPECT_EQ (d.progress, 1.0f);
    EXPECT_EQ (d.stutterAmp, 0.0f);

    // The ball comes back (re-armed) and explodes again: a new serial.
    const EngineObject o = object (0, 0.3, 0.6);
    e->setObjects (nullptr, 0);
    e->setObjects (&o, 1);
    render (*e, whiteNoise (static_cast<size_t> (0.5 * spb), 0.3f));
    EXPECT_FALSE (display (*e, 0).exploded);
    e->handleSceneEvent (wallHit (0, 0.0f));
    renderBlock (*e);
    const VoiceGlitchSnapshot again = display (*e, 0);
    EXPECT_TRUE (again.glitchActive);
    EXPECT_NE (again.explosionCount, start.explosionCount);

    // Other voices show nothing; voices outside 0..7 give no record.
    for (int voice : { 1, 7 })
    {
        const VoiceGlitchSnapshot none = display (*e, voice);
        EXPECT_FALSE (none.glitchActive) << voice;
        EXPECT_FALSE (none.exploded) << voice;
    }
    VoiceGlitchSnapshot untouched;
    untouched.explosionCount = 77;
    EXPECT_FALSE (e->readVoiceGlitchState (-1, untouched));
    EXPECT_FALSE (e->readVoiceGlitchState (8, untouched));
    EXPECT_EQ (untouched.explosionCount, 77);
}

TEST (EchoPublishedState, TypesAndTheExplosionLatchAreReadFromThePublishedCopies)
{
    auto e = makeEngine (rate);
    EXPECT_FALSE (e->hasExplosionLatched());
    e->setDefaultType (3);
    e->setParameter (ballTypeParameterIndex (5), 2.0f); // ball 5's own type: choice 2 = SPLICE
    EXPECT_EQ (e->getDefaultType(), 0) << "published with the next block";
    renderBlock (*e, 16);
    EXPECT_EQ (e->getDefaultType(), 3);
    for (int voice = 0; voice < EchoEngine::numVoices; ++voice)
        EXPECT_EQ (e->getVoiceType (voice), voice == 5 ? 1 : 3) << voice;
    EXPECT_EQ (e->getVoiceType (-1), 3) << "outside 0..7: the global type";
    EXPECT_EQ (e->getVoiceType (8), 3);

    // A type set while nothing renders is published by a reset too; an unprepared engine publishes
    // with each (silent) block.
    e->setDefaultType (1);
    e->reset();
    EXPECT_EQ (e->getDefaultType(), 1);
    EchoEngine fresh;
    fresh.setDefaultType (2);
    renderBlock (fresh, 16);
    EXPECT_EQ (fresh.getVoiceType (0), 2);

    auto exploding = soundingEngine (0);
    exploding->handleSceneEvent (wallHit (0, 0.0f));
    EXPECT_TRUE (exploding->hasExplosionLatched());
    exploding->prepare (rate, 512);
    EXPECT_FALSE (exploding->hasExplosionLatched()) << "cleared by prepare";
}

TEST (EchoPublishedState, PublishingWhileABallExplodesAllocatesNothing)
{
    auto e = soundingEngine (0);
    e->handleSceneEvent (wallHit (0, 1.0f));
    std::vector<float> l (512, 0.1f), r (l);
    kesh::test::ScopedAllocationCount allocations;
    for (int i = 0; i < 8; ++i)
        e->process (l.data(), r.data(), 512);
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_TRUE (display (*e, 0).glitchActive);
}
