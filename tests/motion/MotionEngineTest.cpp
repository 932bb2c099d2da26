#include "AllocationCounter.h"
#include "MotionEngineFixture.h"

#include "machine/core/MotionText.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <new>

using namespace motiontest;

// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------

TEST_F (MotionEngineFixture, SongLockReplaysTheSameFlightAfterASeek)
{
    engine->setSongLock (true);
    throwObject (0, 0.2, 0.5, 1.1, 0.7);
    throwObject (1, 0.7, 0.3, -0.9, 0.4);
    throwObject (2, 0.5, 0.9, 0.3, -1.0);
    recordTicks = true;
    playFrom (0.0, 40.0);
    ASSERT_EQ (engine->currentModel().anchorBeat, 0.0);
    ASSERT_FALSE (engine->currentModel().anchorPending);
    ASSERT_GT (ticks.size(), 40u * 128 - 8);
    ASSERT_GT (sceneEventsHanded, 10); // walls and collisions were heard
    std::map<int64_t, TickRecord> firstPass;
    for (const auto& r : ticks)
        firstPass[r.tick] = r;
    ticks.clear();
    EXPECT_EQ (engine->checkpointCount(), 11); // ticks 0, 512, ..., 5120

    // Seek back to beat 30: the checkpoint at tick 3584 is restored and 256 ticks replayed.
    const int64_t before = engine->ticksRun();
    engine->processMotionBlock (hostAt (30.0), inputs, 2);
    EXPECT_EQ (engine->ticksRun() - before, 256);
    EXPECT_EQ (engine->state().tick, 3840);
    chunk (blockSize);

    playFrom (30.0 + blockSize * 2.0 / sampleRate, 36.0);
    ASSERT_GT (ticks.size(), 6u * 128 - 8);
    for (const auto& r : ticks)
    {
        const auto it = firstPass.find (r.tick);
        ASSERT_NE (it, firstPass.end()) << r.tick;
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_EQ (r.x[i], it->second.x[i]) << "tick " << r.tick << " object " << i;
            ASSERT_EQ (r.level[i], it->second.level[i]) << "tick " << r.tick << " object " << i;
        }
    }

    // Any seek replays fewer than 512 ticks.
    for (double target : { 12.3, 0.5, 39.99, 20.0 })
    {
        const int64_t start = engine->ticksRun();
        engine->processMotionBlock (hostAt (target), inputs, 2);
        EXPECT_LT (engine->ticksRun() - start, 512) << target;
        const int64_t tick = static_cast<int64_t> (std::floor (target * 128 + 1e-9));
        ASSERT_EQ (engine->state().tick, tick);
        EXPECT_EQ (engine->state().objects[0].x, firstPass[tick].x[0]) << target;
    }
}

TEST_F (MotionEngineFixture, WithoutSongLockTheMotionKeepsItsOwnClock)
{
    auto run = [this] (bool hostJumps) {
        engine = std::make_unique<MotionEngine>();
        engine->prepare (sampleRate, true);
        engine->setSongLock (false);
        ticks.clear();
        recordTicks = true;
        throwObject (0, 0.2, 0.5, 1.1, 0.7);
        for (int b = 0; b < 400; ++b)
            block (hostAt (hostJumps ? std::fmod (b * 7.31, 50.0) : 0.0, hostJumps), 2);
        return ticks;
    };
    const auto steady = run (false);
    const auto jumping = run (true);
    ASSERT_EQ (steady.size(), jumping.size());
    for (size_t k = 0; k < steady.size(); ++k)
    {
        ASSERT_EQ (steady[k].tick, jumping[k].tick);
        ASSERT_EQ (steady[k].x[0], jumping[k].x[0]);
    }
    EXPECT_NEAR (engine->published().songPosition.load(), 400 * blockSize * 2.0 / sampleRate, 1e-9);
    EXPECT_FALSE (engine->published().followingHost.load());
    EXPECT_EQ (steady.back().tick, static_cast<int64_t> (std::floor ((400 * blockSize - 1) * 2.0 / sampleRate * 128)));
}

TEST_F (MotionEngineFixture, FullRingDropsWithoutCountingAndHandOverSkipsOldEvents)
{
    for (int k = 0; k < 63; ++k)
    {
        MotionEvent e;
        e.type = MotionEvent::throwObject;
        e.object = k % 8;
        e.x = k / 100.0;
        e.level = 0.5;
        ASSERT_TRUE (engine->pushMotionEvent (e)) << k;
    }
    MotionEvent extra;
    extra.type = MotionEvent::throwObject;
    extra.object = 7;
    extra.x = 0.99;
    EXPECT_FALSE (engine->pushMotionEvent (extra)); // the 64th does not fit
    EXPECT_EQ (engine->pushedCount(), 63);

    engine->processMotionBlock (hostAt (0.0, false), inputs, 1);
    EXPECT_EQ (engine->consumedCount(), 63);
    for (int i = 0; i < 8; ++i)
    {
        const int last = 56 + i <= 62 ? 56 + i : 48 + i; // the last event of each object wins
        EXPECT_TRUE (engine->currentModel().objects[i].driven);
        EXPECT_DOUBLE_EQ (engine->currentModel().objects[i].x, last / 100.0) << i;
    }

    // Events pushed before a hand-over belong to it; the first one pushed after it is applied.
    throwObject (3, 0.33, 0.5, 0.0, 0.0);
    MotionModel restored;
    restored.objects[5].driven = true;
    restored.objects[5].x = 0.55;
    restored.objects[5].level = 0.4;
    engine->handInModel (restored);
    throwObject (6, 0.66, 0.5, 0.0, 0.0);
    engine->processMotionBlock (hostAt (0.0, false), inputs, 1);
    const auto& m = engine->currentModel();
    EXPECT_FALSE (m.objects[3].driven); // skipped: part of the restored model's past
    EXPECT_TRUE (m.objects[5].driven);
    EXPECT_TRUE (m.objects[6].driven);
    EXPECT_DOUBLE_EQ (m.objects[6].x, 0.66);

    MotionModel written;
    engine->readModel (written);
    EXPECT_TRUE (written.objects[6].driven); // published for the state writer
}

TEST_F (MotionEngineFixture, ThrowSpeedLimitAndEventsOutsideTheField)
{
    MotionConfig config;
    config.customPhysics = true;
    config.maxSpeedX = 2.4;
    config.maxSpeedY = 2.4;
    engine->configure (config, false, nullptr);
    throwObject (0, 0.5, 0.5, 10.0, 0.0);
    MotionEvent bad;
    bad.type = MotionEvent::throwObject;
    bad.object = 9;
    ASSERT_TRUE (engine->pushMotionEvent (bad));
    bad.object = 1;
    bad.x = std::nan ("");
    bad.vx = std::numeric_limits<double>::infinity();
    ASSERT_TRUE (engine->pushMotionEvent (bad));
    engine->processMotionBlock (hostAt (0.0, false), inputs, 1);
    const auto& m = engine->currentModel();
    EXPECT_NEAR (std::hypot (m.objects[0].vx, m.objects[0].vy), 2.4 / 2.0, 1e-12); // 2.4 widths/s at 2 beats/s
    EXPECT_EQ (m.objects[1].x, 0.0);
    EXPECT_EQ (m.objects[1].vx, 0.0);
    for (int i = 2; i < 8; ++i)
        EXPECT_FALSE (m.objects[i].driven);
}

TEST_F (MotionEngineFixture, NothingDrivenNeverTicksAndAPausedModelResumes)
{
    engine->advanceTo (5000, false);
    EXPECT_EQ (engine->state().tick, 0);
    EXPECT_EQ (engine->ticksRun(), 0);

    MotionModel paused;
    paused.paused = true;
    paused.anchorBeat = 10.0;
    paused.phaseOrigin = 2.0;
    paused.anchorPending = false;
    paused.objects[0].driven = true;
    paused.objects[0].x = 0.3;
    paused.objects[0].level = 0.5;
    paused.objects[0].moveKind = 1;
    engine->setModel (paused);
    engine->setSongLock (true);
    engine->processMotionBlock (hostAt (25.0), inputs, 1);
    const auto& m = engine->currentModel();
    EXPECT_FALSE (m.paused);
    EXPECT_EQ (m.anchorBeat, 25.0);
    EXPECT_EQ (m.phaseOrigin, 17.0);
}

TEST_F (MotionEngineFixture, ChangingAMoveDoesNotJump)
{
    for (bool variant : { false, true })
    {
        SCOPED_TRACE (variant);
        engine = std::make_unique<MotionEngine>();
        MotionConfig config;
        config.moveVariant = variant;
        engine->configure (config, false, nullptr);
        engine->prepare (sampleRate, true);
        giveMove (0, 1, 4, 1); // sweep over one bar
        double lastX = 0.0, switchStep = 0.0;
        for (int b = 0; b < 100; ++b)
        {
            if (b == 47) // about beat 1: the one-bar sweep is at its peak, a one-beat sweep at its centre
                giveMove (0, 1, 2, 1);
            block (hostAt (0.0, false), 1);
            const double x = engine->simulation().evaluated[0].xValue;
            if (b == 47)
            {
                switchStep = std::fabs (x - lastX);
                if (variant) // the centred sweep hides the change in a glide of at least 0.2 s
                    EXPECT_GE (engine->currentModel().objects[0].glideBeats, 0.4);
                else // the plain sweep moves the object's own place instead
                    EXPECT_NE (engine->currentModel().objects[0].x, engine->simulation().inputs[0].x);
            }
            lastX = x;
        }
        // One block of the faster sweep moves at most 2 pi 0.12 / 47 = 0.016; a jump would be 0.12.
        EXPECT_LT (switchStep, 0.017);
        EXPECT_EQ (engine->currentModel().objects[0].moveLength, 2);
    }
}

TEST_F (MotionEngineFixture, KickWithoutDepthStaysFinite)
{
    giveMove (0, 4, 2, 2);
    block (hostAt (0.0, false), 1);
    ASSERT_TRUE (engine->simulation().someKick);
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    for (int n = 100; n < blockSize; ++n)
        left[static_cast<size_t> (n)] = right[static_cast<size_t> (n)] = (n % 40 < 20) ? 0.9f : -0.9f;
    block (hostAt (0.0, false), 1);
    const double lifted = engine->simulation().kickEnvelope[0];
    EXPECT_GT (lifted, 0.5);
    EXPECT_GT (engine->simulation().evaluated[0].levelValue, engine->simulation().evaluated[0].baseLevel);

    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    engine->setMoveParameters (0, 0.0, 0.4, 4.0, true); // depth 0: a kick without lift
    block (hostAt (0.0, false), 1);
    EXPECT_EQ (engine->currentModel().objects[0].moveDepth, 0.0);
    EXPECT_EQ (engine->simulation().kickEnvelope[0], 0.0);
    const auto& e = engine->simulation().evaluated[0];
    EXPECT_TRUE (std::isfinite (e.levelValue));
    EXPECT_TRUE (std::isfinite (e.level));
    EXPECT_EQ (e.levelValue, e.baseLevel);
}

TEST_F (MotionEngineFixture, ExplodedBeforeTheAnchorIsSilentAndPublished)
{
    MotionEngine& m = *engine;
    MotionConfig config;
    m.configure (config, false, nullptr);
    MotionModel model;
    model.explodedMask = 1u << 1;
    model.objects[1].driven = true;
    model.objects[1].x = 0.5;
    model.objects[1].level = 0.5;
    m.setModel (model);
    block (hostAt (0.0, false), 1);
    EXPECT_EQ (m.explodedMask(), 1u << 1);
    EXPECT_EQ (m.simulation().evaluated[1].level, 0.0f);
    EXPECT_EQ (m.simulation().evaluated[1].shownLevel, 0.0f);
    EXPECT_EQ (m.published().explodedMask.load(), 1 << 1);
    EXPECT_EQ (m.published().objects[0].flags.load(), 0);
    EXPECT_EQ (m.published().objects[0].shownX.load(), inputs[0].x);
}

TEST_F (MotionEngineFixture, SnapshotRestoresTheFlight)
{
    engine->setSongLock (true);
    throwObject (0, 0.2, 0.5, 1.1, 0.7);
    playFrom (0.0, 6.0);
    MotionSnapshot snapshot;
    engine->takeSnapshot (snapshot);
    const double x = engine->state().objects[0].x;
    const int64_t tick = engine->state().tick;
    playFrom (6.0, 9.0);
    ASSERT_NE (engine->state().tick, tick);
    engine->restoreSnapshot (snapshot);
    EXPECT_EQ (engine->state().tick, tick);
    EXPECT_EQ (engine->state().objects[0].x, x);
    EXPECT_EQ (engine->checkpointCount(), snapshot.image.checkpointCount);
    EXPECT_EQ (engine->published().objects[0].x.load(), x);
}

TEST_F (MotionEngineFixture, BlockProcessingDoesNotAllocate)
{
    engine->setSongLock (true);
    engine->setTickBudget (576);
    throwObject (0, 0.2, 0.5, 1.1, 0.7);
    throwObject (1, 0.7, 0.3, -0.9, 0.4);
    giveMove (2, 3, 7, 2);
    playFrom (0.0, 1.0); // set-up: first blocks, first publication

    MotionModel restored;
    ASSERT_TRUE (parseMotionText (writeMotionText (engine->currentModel()), restored));
    kesh::test::ScopedAllocationCount allocations;
    playFrom (1.0, 20.0);
    engine->handInModel (restored); // message-thread side: copies only
    giveMove (1, 1, 3, 1);
    block (hostAt (5.0)); // hand-over, events and a seek back
    engine->setMoveParameters (2, 0.7, 1.5, 2.0, false);
    playFrom (5.0, 9.0);
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (MotionSceneEvents, HandedOldestFirstAfterTheRingWrapped)
{
    MotionState s;
    for (int k = 0; k < 10; ++k)
    {
        const int slot = k & 7;
        s.events[slot].a = k;
        s.eventTick[slot] = 100 + k; // one event per tick
    }
    s.eventCount = 10;
    SceneEvent out[8];
    const int n = collectSceneEvents (s, 106, 109, out);
    ASSERT_EQ (n, 3);
    EXPECT_EQ (out[0].a, 7);
    EXPECT_EQ (out[1].a, 8);
    EXPECT_EQ (out[2].a, 9);
    EXPECT_EQ (collectSceneEvents (s, 109, 120, out), 0);
    EXPECT_EQ (collectSceneEvents (s, 0, 120, out), 8);
    EXPECT_EQ (out[0].a, 2);
}
