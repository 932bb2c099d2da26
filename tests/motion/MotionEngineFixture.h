#pragma once

#include "machine/core/MotionEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace motiontest
{
using namespace kesh;

/** An engine driven the way the block processor drives it: one processMotionBlock per block, then
    the chunk cut into tick sub-blocks. Records the state at every tick the sub-blocks enter. */
class MotionEngineFixture : public ::testing::Test
{
protected:
    static constexpr int blockSize = 512;
    static constexpr double sampleRate = 48000.0;

    std::unique_ptr<MotionEngine> engine = std::make_unique<MotionEngine>();
    MotionObjectInput inputs[motionObjectCount];
    MotionObjectInput states[motionObjectCount];
    std::vector<float> left = std::vector<float> (blockSize, 0.0f), right = std::vector<float> (blockSize, 0.0f);
    int sceneEventsHanded = 0;
    bool recordTicks = false;
    struct TickRecord
    {
        int64_t tick;
        double x[3], level[3];
    };
    std::vector<TickRecord> ticks;

    void SetUp() override
    {
        engine->prepare (sampleRate, true);
        for (int i = 0; i < 3; ++i)
        {
            inputs[i].x = 0.2f + 0.3f * i;
            inputs[i].height = 0.5f;
        }
    }

    static BlockTransport hostAt (double ppq, bool playing = true)
    {
        BlockTransport t;
        t.positionValid = true;
        t.playing = playing;
        t.ppqPosition = ppq;
        t.bpm = 120.0;
        return t;
    }

    void throwObject (int object, double x, double level, double vx, double vy)
    {
        MotionEvent e;
        e.type = MotionEvent::throwObject;
        e.object = object;
        e.x = x;
        e.level = level;
        e.vx = vx;
        e.vy = vy;
        ASSERT_TRUE (engine->pushMotionEvent (e));
    }

    void giveMove (int object, int kind, int length, int amount)
    {
        MotionEvent e;
        e.type = MotionEvent::giveMove;
        e.object = object;
        e.moveKind = kind;
        e.moveLength = length;
        e.moveAmount = amount;
        ASSERT_TRUE (engine->pushMotionEvent (e));
    }

    void chunk (int n)
    {
        if (! engine->hasSimulatedObjects (inputs))
        {
            engine->finishChunk (n, inputs, false);
            return;
        }
        for (int from = 0; from < n;)
        {
            const int64_t k = engine->requestedTick (from);
            engine->advanceTo (k, true);
            const int64_t t = engine->effectiveTick (k);
            SceneEvent events[8];
            int count = 0;
            if (engine->enterTick (t, events, count) && recordTicks)
            {
                TickRecord r { engine->state().tick, {}, {} };
                for (int i = 0; i < 3; ++i)
                {
                    r.x[i] = engine->state().objects[i].x;
                    r.level[i] = engine->state().objects[i].level;
                }
                ticks.push_back (r);
            }
            sceneEventsHanded += count;
            const int to = engine->subBlockEnd (k, from, n);
            engine->runKickDetector (left.data() + from, right.data() + from, to - from);
            engine->fillSubBlockStates (inputs, states);
            from = to;
        }
        engine->finishChunk (n, inputs, true);
    }

    void block (const BlockTransport& transport, int friction = 2)
    {
        engine->processMotionBlock (transport, inputs, friction);
        chunk (blockSize);
    }

    /** Blocks of a playing host from ppq `from` until ppq `to`. */
    double playFrom (double from, double to, int friction = 2)
    {
        const double beatsPerBlock = blockSize * 2.0 / sampleRate;
        double ppq = from;
        for (; ppq < to; ppq += beatsPerBlock)
            block (hostAt (ppq), friction);
        return ppq;
    }
};
} // namespace motiontest
