// Runs the JUCE-free audio path inside real-time contexts under RealtimeSanitizer: any allocation,
// lock, blocking system call or file access made by the engine, the motion simulation or the
// output stages while rendering aborts the test.
#include "echo/EchoEngine.h"
#include "echo/EchoParameterTable.h"
#include "machine/core/BlowUpStage.h"
#include "machine/core/MotionEngine.h"
#include "machine/core/OutputStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace kesh;

namespace
{
// Owns the JUCE-free parts of the audio path and renders each block in the processor's order: the
// motion block, then tick-aligned sub-blocks that pass scene events and objects to the engine,
// then the blow-up and output stages over the whole block.
struct AudioPath
{
    std::unique_ptr<echo::EchoEngine> engine = std::make_unique<echo::EchoEngine>();
    std::unique_ptr<MotionEngine> motion = std::make_unique<MotionEngine>();
    std::unique_ptr<OutputStage> output = std::make_unique<OutputStage>();
    BlowUpState blowUp;
    // inputs holds each object's settings. states receives the simulated values that
    // fillSubBlockStates writes for each sub-block.
    MotionObjectInput inputs[motionObjectCount];
    MotionObjectInput states[motionObjectCount];
    EngineObject objects[8];
    std::vector<float> left, right;
    double rate;
    int block;

    // Preparation and the eight throws run here, outside the nonblocking render. left and right
    // are sized once and never resized.
    AudioPath (double sampleRate, int blockSize)
        : left ((size_t) blockSize), right ((size_t) blockSize), rate (sampleRate), block (blockSize)
    {
        engine->prepare (rate, block);
        motion->prepare (rate, true);
        output->prepare (rate);
        prepareBlowUp (blowUp, rate, true);
        for (int i = 0; i < 8; ++i)
        {
            inputs[i].x = 0.1f + 0.1f * (float) i;
            // Heights alternate in sign; a negative height is handed on as a flipped object.
            inputs[i].height = (i % 2 == 0 ? 0.4f : -0.3f);
            inputs[i].width = 0.5f;
            MotionEvent e;
            e.type = MotionEvent::throwObject;
            e.object = i;
            e.x = inputs[i].x;
            e.level = 0.4;
            e.vx = 0.9 - 0.25 * i;
            e.vy = 0.6 - 0.15 * i;
            motion->pushMotionEvent (e);
        }
    }

    /** One block of the processor's audio path, as its block processing runs it. */
    void render (int blockIndex) [[clang::nonblocking]]
    {
        for (int i = 0; i < block; ++i)
        {
            const float v = 0.3f * std::sin (0.01f * (float) (blockIndex * block + i));
            left[(size_t) i] = v;
            // Every 97th right-channel sample is NaN, so the path is driven with invalid input.
            right[(size_t) i] = (i % 97 == 0) ? NAN : -v;
        }
        BlockTransport transport;
        transport.playing = true;
        transport.positionValid = true;
        // At 120 BPM, ppq is seconds × 2: block 10 of 512 at 48 kHz is 5120 / 48000 × 2 ≈ 0.213
        // beats.
        transport.ppqPosition = blockIndex * block / rate * 2.0;
        motion->setTickBudget (576);
        motion->processMotionBlock (transport, inputs, 1);
        engine->setTransport (120.0, transport.ppqPosition, true);
        // Each parameter is reset to its default in every block, so setting parameters is also
        // checked inside the real-time context.
        for (int p = 0; p < engine->getNumParameters(); ++p)
            engine->setParameter (p, engine->getParameterInfo (p).defaultValue);
        // Freeze is on for blocks whose index mod 50 is 41 to 49, so it switches on and off during
        // the run.
        engine->setParameter (echo::paramFreeze, blockIndex % 50 > 40 ? 1.0f : 0.0f);

        for (int from = 0; from < block;)
        {
            // The tick for this position: the simulation is advanced to it, and entering it may
            // raise scene events. These reach the engine and queue a blow-up at this sample
            // offset.
            const int64_t k = motion->requestedTick (from);
            motion->advanceTo (k, true);
            SceneEvent events[8];
            int count = 0;
            if (motion->enterTick (motion->effectiveTick (k), events, count))
                for (int e = 0; e < count; ++e)
                {
                    engine->handleSceneEvent (events[e]);
                    queueBlowUp (blowUp, events[e].strength, from);
                }
            // to is clamped to the block and kept at least from + 1. Each pass therefore moves
            // forward, and the loop ends even if subBlockEnd returns a position at or before from.
            const int to = std::max (from + 1, std::min (block, motion->subBlockEnd (k, from, block)));
            motion->runKickDetector (left.data() + from, right.data() + from, to - from);
            motion->fillSubBlockStates (inputs, states);
            int n = 0;
            // Objects with zero height are left out; the others are packed at the front of objects
            // with their index kept, and n counts them.
            for (int i = 0; i < 8; ++i)
                if (states[i].height != 0.0f)
                {
                    objects[n].x = states[i].x;
                    objects[n].height = std::abs (states[i].height);
                    objects[n].width = states[i].width;
                    objects[n].flipped = states[i].height < 0.0f;
                    objects[n].index = i;
                    objects[n].type = i % 5;
                    objects[n].moving = states[i].moving;
                    ++n;
                }
            engine->setObjects (objects, n);
            engine->process (left.data() + from, right.data() + from, to - from);
            from = to;
        }
        // finishChunk, the blow-up and the output stage run once over the whole block, after every
        // sub-block.
        motion->finishChunk (block, inputs, true);
        processBlowUp (blowUp, left.data(), right.data(), block);
        output->process (left.data(), right.data(), block);
    }
};
} // namespace

TEST (RealtimeAudioPath, RendersWithoutBlockingCalls)
{
    const struct
    {
        double rate;
        int block;
    } cases[] = { { 44100.0, 1 }, { 48000.0, 512 }, { 96000.0, 7 }, { 192000.0, 2048 } };
    for (const auto& c : cases)
    {
        AudioPath path (c.rate, c.block);
        // About two seconds of blocks plus one: 88201 blocks of 1 sample at 44100 Hz, 188 blocks
        // of 2048 at 192000 Hz.
        const int blocks = (int) (2.0 * c.rate / c.block) + 1;
        for (int b = 0; b < blocks; ++b)
            path.render (b);
        // Only the last rendered block is checked for finite samples.
        for (int i = 0; i < c.block; ++i)
            ASSERT_TRUE (std::isfinite (path.left[(size_t) i]) && std::isfinite (path.right[(size_t) i]));
    }
}
