// What the engine publishes for the field after every block: each voice's collision pass (its display
// record under a sequence counter), the global type and each voice's effective type.
#include "AllocationCounter.h"
#include "EchoRenderHelpers.h"

#include "echo/EchoVoiceDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

/** Voice `voice`'s record; a failed read shows as an impossible serial. */
EchoVoiceDisplay display (const EchoEngine& e, int voice)
{
    EchoVoiceDisplay d;
    d.serial = -1;
    EXPECT_TRUE (e.readVoiceDisplay (voice, d)) << voice;
    return d;
}

void renderBlock (EchoEngine& e, int samples = 512)
{
    std::vector<float> l (static_cast<size_t> (samples), 0.0f), r (l);
    e.process (l.data(), r.data(), samples);
}
} // namespace

TEST (EchoVoiceDisplay, AnExplosionIsAPassThatRunsToItsEndAndTheNextOneHasANewSerial)
{
    auto e = soundingEngine (2);
    const EchoVoiceDisplay idle = display (*e, 0);
    EXPECT_FALSE (idle.active);
    EXPECT_FALSE (idle.finished);
    EXPECT_EQ (idle.repeatLevel, 0.0f);
    const int32_t firstSerial = idle.serial;

    e->handleSceneEvent (wallHit (0, 0.5f));
    EXPECT_EQ (display (*e, 0).serial, firstSerial) << "published after the block, not before";

    renderBlock (*e);
    const EchoVoiceDisplay start = display (*e, 0);
    EXPECT_NE (start.serial, firstSerial);
    EXPECT_TRUE (start.active);
    EXPECT_TRUE (start.sounding) << "the burst is still rising";
    EXPECT_FALSE (start.finished);
    EXPECT_EQ (start.type, 2) << "the CLOCK voice's pass";
    EXPECT_FLOAT_EQ (start.level, 0.5f);
    EXPECT_GT (start.progress, 0.0f);
    EXPECT_LT (start.progress, 0.1f);

    // Block by block: the progress and the repeats only grow, the burst stops rising before the end.
    float progress = start.progress;
    int32_t repeats = start.repeats;
    bool quietedWhileActive = false;
    int blocks = 0;
    EchoVoiceDisplay d = start;
    while (d.active && blocks < 1000)
    {
        renderBlock (*e);
        ++blocks;
        d = display (*e, 0);
        EXPECT_GE (d.progress, progress);
        EXPECT_GE (d.repeats, repeats);
        EXPECT_EQ (d.serial, start.serial) << "one pass, one serial";
        quietedWhileActive = quietedWhileActive || (d.active && ! d.sounding);
        progress = d.progress;
        repeats = d.repeats;
    }
    EXPECT_TRUE (quietedWhileActive);
    EXPECT_GT (repeats, 0);
    EXPECT_FALSE (d.active);
    EXPECT_FALSE (d.sounding);
    EXPECT_TRUE (d.finished);
    EXPECT_EQ (d.progress, 1.0f);
    EXPECT_EQ (d.repeatLevel, 0.0f);

    // The ball comes back (re-armed) and explodes again: a new serial.
    const EngineObject o = object (0, 0.3, 0.6);
    e->setObjects (nullptr, 0);
    e->setObjects (&o, 1);
    render (*e, whiteNoise (static_cast<size_t> (0.5 * spb), 0.3f));
    EXPECT_FALSE (display (*e, 0).finished);
    e->handleSceneEvent (wallHit (0, 0.0f));
    renderBlock (*e);
    const EchoVoiceDisplay again = display (*e, 0);
    EXPECT_TRUE (again.active);
    EXPECT_NE (again.serial, start.serial);

    // Other voices show nothing; voices outside 0..7 give no record.
    for (int voice : { 1, 7 })
    {
        const EchoVoiceDisplay none = display (*e, voice);
        EXPECT_FALSE (none.active) << voice;
        EXPECT_FALSE (none.finished) << voice;
    }
    EchoVoiceDisplay untouched;
    untouched.serial = 77;
    EXPECT_FALSE (e->readVoiceDisplay (-1, untouched));
    EXPECT_FALSE (e->readVoiceDisplay (8, untouched));
    EXPECT_EQ (untouched.serial, 77);
}

TEST (EchoVoiceDisplay, TypesAndTheExplosionLatchAreReadFromThePublishedCopies)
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

TEST (EchoVoiceDisplay, PublishingAfterABlockAllocatesNothing)
{
    auto e = soundingEngine (0);
    e->handleSceneEvent (wallHit (0, 1.0f));
    std::vector<float> l (512, 0.1f), r (l);
    kesh::test::ScopedAllocationCount allocations;
    for (int i = 0; i < 8; ++i)
        e->process (l.data(), r.data(), 512);
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_TRUE (display (*e, 0).active);
}

TEST (EchoVoiceDisplay, AReaderRacingTheWriterNeverSeesATornRecord)
{
    // The writer publishes records whose fields all derive from one number, at about the pace of
    // audio blocks (a short pause between writes); the reader checks that the fields belong together.
    EchoVoiceDisplaySlot slot;
    std::atomic<bool> done { false };
    std::thread writer ([&] {
        std::atomic<int> spin { 0 };
        for (int32_t k = 1; k <= 50000; ++k)
        {
            EchoVoiceDisplay d;
            d.serial = k;
            d.active = (k & 1) != 0;
            d.finished = ! d.active;
            d.sounding = (k & 2) != 0;
            d.type = k & 3;
            d.repeats = k * 3;
            d.progress = static_cast<float> (k % 1000) / 1000.0f;
            d.level = static_cast<float> (k % 777);
            d.repeatLevel = static_cast<float> (k % 555);
            slot.publish (d);
            for (int i = 0; i < 200; ++i)
                spin.fetch_add (1, std::memory_order_relaxed);
        }
        done = true;
    });

    int reads = 0, changes = 0, torn = 0;
    int32_t lastSerial = 0;
    while (! done.load())
    {
        EchoVoiceDisplay d;
        if (! slot.read (d))
            continue;
        ++reads;
        if (d.serial == 0)
            continue; // nothing written yet
        const int32_t k = d.serial;
        changes += k != lastSerial ? 1 : 0;
        lastSerial = k;
        if (d.active != ((k & 1) != 0) || d.finished == d.active || d.sounding != ((k & 2) != 0) || d.type != (k & 3)
            || d.repeats != k * 3 || d.progress != static_cast<float> (k % 1000) / 1000.0f
            || d.level != static_cast<float> (k % 777) || d.repeatLevel != static_cast<float> (k % 555))
            ++torn;
    }
    writer.join();
    EXPECT_EQ (torn, 0) << "of " << reads << " reads";
    EXPECT_GT (changes, 10) << "the reader saw the writer at work";
    EXPECT_EQ (slot.sequence.load() % 2u, 0u);

    // A write that never finishes (counter left odd): after its attempts the reader gives up and keeps
    // what it had.
    slot.sequence.fetch_add (1);
    EchoVoiceDisplay kept;
    kept.serial = -3;
    EXPECT_FALSE (slot.read (kept));
    EXPECT_EQ (kept.serial, -3);
}
