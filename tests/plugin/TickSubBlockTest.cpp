/*
 * Checks that MachineProcessor splits each host block at the motion tick boundaries and hands the
 * engine its objects once per tick. A RecordingEngine replaces the definition's engine and logs,
 * at each setObjects call, the running sample count and the first object. Machine wraps a
 * processor prepared at 48 kHz that renders fixed-size host blocks, optionally fed an input signal
 * indexed by that count. The tests compare hand-over positions, the motion across block sizes, the
 * height's answer to kick moves, and the allocations made while rendering.
 */
#include "AllocationCounter.h"
#include "TestEngine.h"

#include "machine/MachineProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kesh;

namespace
{
/** Records every object hand-over with the sample position at which it happened. */
class RecordingEngine : public test::TestEngine
{
public:
    struct HandOver
    {
        int64_t sample;
        int count;
        EngineObject first;
    };

    RecordingEngine() : TestEngine (Settings {})
    {
        // Reserving here, before any counted rendering, keeps push_back from allocating later.
        handOvers.reserve (100000);
        events.reserve (100000);
    }

    void setObjects (const EngineObject* objects, int count) override
    {
        // Once the reserved 100000 entries are used, further hand-overs are dropped rather than
        // growing the vector, so recording never allocates during the allocation test.
        if (handOvers.size() < handOvers.capacity())
            handOvers.push_back ({ processed, count, count > 0 ? objects[0] : EngineObject {} });
    }
    void process (float* left, float* right, int numSamples) override
    {
        TestEngine::process (left, right, numSamples);
        // The count advances after rendering, so a hand-over records the position of the first
        // sample of the sub-block that follows it.
        processed += numSamples;
    }

    int64_t processed = 0;
    std::vector<HandOver> handOvers;
};

MachineDefinition recordingDefinition()
{
    auto d = test::minimalDefinition();
    d.makeEngine = [] { return std::make_unique<RecordingEngine>(); };
    d.showLimitSetting = false;
    d.showAutoLevelSetting = false;
    return d;
}

struct Machine
{
    std::unique_ptr<MachineProcessor> p = std::make_unique<MachineProcessor> (recordingDefinition());
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer; // sized here, so rendering allocates only what the processor does

    explicit Machine (int blockSize) : buffer (2, blockSize)
    {
        // z1_db is set to 0.5 before preparation; the kick test expects the object to rest at
        // height 0.5.
        auto* db = p->getValueTreeState().getParameter ("z1_db");
        db->setValueNotifyingHost (db->convertTo0to1 (0.5f));
        p->prepareToPlay (48000.0, blockSize);
    }

    RecordingEngine& engine() { return dynamic_cast<RecordingEngine&> (p->getEngine()); }

    void post (MotionEvent e) { p->postMotionEvent (e, true); }

    // Renders total samples in host blocks of blockSize, with the last one shorter: 48000 at 512
    // gives 93 full blocks and one of 384. Each block is a view onto the preallocated buffer.
    void render (int total, int blockSize, const std::function<float (int64_t)>& input = {})
    {
        // With avoidReallocating set, the existing storage is kept when the new size is not
        // larger.
        buffer.setSize (2, blockSize, false, false, true);
        for (int done = 0; done < total; done += blockSize)
        {
            const int n = std::min (blockSize, total - done);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
            for (int i = 0; i < n; ++i)
            {
                // The input function gets the absolute sample index from the engine's running
                // count, so the signal is the same whatever the block size.
                const float v = input ? input (engine().processed + i) : 0.0f;
                view.setSample (0, i, v);
                view.setSample (1, i, v);
            }
            p->processBlock (view, midi);
        }
    }
};

MotionEvent throwAt (double x, double level, double vx, double vy)
{
    MotionEvent e;
    e.type = MotionEvent::throwObject;
    e.object = 0;
    e.x = x;
    e.level = level;
    e.vx = vx;
    e.vy = vy;
    return e;
}
} // namespace

TEST (TickSubBlocks, AFlyingObjectReachesTheEngineOncePerTick)
{
    Machine m (512);
    m.post (throwAt (0.2, 0.5, 0.05, 0.0));
    m.render (48000, 512);

    const auto& h = m.engine().handOvers;
    ASSERT_GT (h.size(), 200u);
    // At 120 BPM and 48 kHz a tick lasts 187.5 samples: sub-blocks end on the tick boundaries.
    for (size_t i = 10; i + 1 < h.size(); ++i)
    {
        const auto gap = h[i + 1].sample - h[i].sample;
        EXPECT_TRUE (gap == 187 || gap == 188) << "hand-over " << i << " gap " << gap;
        // Boundaries are multiples of 187.5 rounded up: tick 11 is at 2062.5, so the hand-over
        // must be at 2063, and tick 12 at 2250, a gap of 187.
        const double tick = std::round ((double) h[i].sample / 187.5);
        EXPECT_EQ (h[i].sample, (int64_t) std::ceil (tick * 187.5))
            << "hand-over " << i << " is not at a tick boundary";
    }
    EXPECT_GT (h.back().first.x, h[10].first.x); // it flies to the right
}

TEST (TickSubBlocks, TheBlockSizeDoesNotChangeTheMotion)
{
    // Both render the same 98304 samples (1536 blocks of 64, 24 of 4096). ASSERT_EQ compares the
    // floats exactly, so the positions and states must match bit for bit.
    Machine small (64), large (4096);
    for (auto* m : { &small, &large })
    {
        m->post (throwAt (0.3, 0.6, 0.9, -0.7)); // bounces off the walls
        m->render (4096 * 24, m == &small ? 64 : 4096);
    }
    const auto& a = small.engine().handOvers;
    const auto& b = large.engine().handOvers;
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ (a[i].sample, b[i].sample) << i;
        ASSERT_EQ (a[i].first.x, b[i].first.x) << i;
        ASSERT_EQ (a[i].first.height, b[i].first.height) << i;
    }
}

TEST (TickSubBlocks, KickMovesAnswerTransients)
{
    Machine m (256);
    MotionEvent kick;
    kick.type = MotionEvent::giveMove;
    kick.object = 0;
    kick.moveKind = 4;   // KICK
    kick.moveLength = 2; // one beat: the envelope falls to e^-3 in 24,000 samples
    kick.moveAmount = 1; // 0.3
    m.post (kick);

    // Low thumps at 0.5 s and 0.53 s (inside the 70 ms hold), and 1.5 s.
    auto thump = [] (int64_t n) {
        // Each thump is 960 samples of 60 Hz, 20 ms at 48 kHz.
        for (int64_t start : { 24000, 25440, 72000 })
            if (n >= start && n < start + 960)
                return 0.8f * std::sin (2.0f * juce::MathConstants<float>::pi * 60.0f * (float) (n - start) / 48000.0f);
        return 0.0f;
    };
    m.render (96000, 256, thump);

    // Hand-overs are stored in time order, so the last one at or before the sample gives the
    // height in force there.
    auto heightAt = [&] (int64_t sample) {
        float h = 0.0f;
        for (const auto& r : m.engine().handOvers)
            if (r.sample <= sample)
                h = r.first.height;
        return h;
    };
    auto peakBetween = [&] (int64_t from, int64_t to) {
        float h = 0.0f;
        for (const auto& r : m.engine().handOvers)
            if (r.sample >= from && r.sample < to)
                h = std::max (h, r.first.height);
        return h;
    };
    EXPECT_NEAR (heightAt (23000), 0.5f, 1.0e-6);                 // at rest before the first thump
    EXPECT_NEAR (peakBetween (24000, 25400), 0.5f + 0.3f, 0.01f); // lifted by the kick amount
    // The second thump, 30 ms later, falls inside the 70 ms hold: the level only keeps falling.
    EXPECT_LT (peakBetween (25440, 27000), heightAt (25439));
    // 0.3 × e^-3 ≈ 0.015, so the height is about 0.515 one move length after the first thump.
    EXPECT_NEAR (heightAt (48000), 0.5f + 0.3f * std::exp (-3.0f), 0.01f); // 5 % after one move length
    EXPECT_NEAR (heightAt (71000), 0.5f, 0.01f);
    EXPECT_NEAR (peakBetween (72000, 73400), 0.8f, 0.01f);
}

TEST (TickSubBlocks, FlyingAndCollidingAllocatesNothing)
{
    Machine m (512);
    auto& tree = m.p->getValueTreeState();
    auto* db2 = tree.getParameter ("z2_db");
    db2->setValueNotifyingHost (db2->convertTo0to1 (0.5f));
    m.post (throwAt (0.2, 0.5, 1.5, 0.3));
    MotionEvent second = throwAt (0.8, 0.5, -1.5, -0.2);
    second.object = 1;
    m.post (second);
    m.render (4800, 512);
    // Counting starts only after a 4800-sample warm-up. The next four seconds, with the two
    // objects thrown toward each other, must make no allocation at all.
    test::ScopedAllocationCount allocations;
    m.render (48000 * 4, 512);
    EXPECT_EQ (allocations.count(), 0u);
}
