/*
 * Measures the motion engine's cost per block with eight thrown objects, reported as a fraction of
 * real time. runBlock steps one block in a fixed order: processMotionBlock first, then either
 * finishChunk alone or a loop over tick sub-blocks, and finishChunk last. In each sub-block it
 * calls requestedTick, advanceTo, enterTick, subBlockEnd, runKickDetector and fillSubBlockStates
 * in turn. The benchmark configures and prepares the engine once, queues one throw per object,
 * then advances the transport position before every block.
 */
#include "machine/core/MotionEngine.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace kesh;

namespace
{
/** One block as the block processor runs it: the per-block step, then the tick sub-blocks. */
void runBlock (MotionEngine& engine, const BlockTransport& transport, const MotionObjectInput* inputs,
               MotionObjectInput* states, const float* left, const float* right, int n)
{
    engine.processMotionBlock (transport, inputs, 2);
    // With no simulated object the tick loop is skipped and the block is closed at once, passing
    // false.
    if (! engine.hasSimulatedObjects (inputs))
    {
        engine.finishChunk (n, inputs, false);
        return;
    }
    // Each pass covers the samples from `from` up to the `to` that subBlockEnd gives for the tick
    // requested at `from`; the loop ends once `to` reaches n.
    for (int from = 0; from < n;)
    {
        const int64_t k = engine.requestedTick (from);
        engine.advanceTo (k, true);
        SceneEvent events[8];
        int count = 0;
        // The event buffer and its count are fresh for every tick, and DoNotOptimize keeps what
        // enterTick writes into it.
        engine.enterTick (engine.effectiveTick (k), events, count);
        benchmark::DoNotOptimize (events);
        const int to = engine.subBlockEnd (k, from, n);
        // Both channel pointers are offset by `from`, so the detector sees only this sub-block's
        // samples.
        engine.runKickDetector (left + from, right + from, to - from);
        engine.fillSubBlockStates (inputs, states);
        from = to;
    }
    engine.finishChunk (n, inputs, true);
}

/** Eight thrown objects bouncing with Forever friction and collisions on, at 48 kHz and 120 BPM. */
void BM_MotionBlockEightThrown (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    // range(1) sets customPhysics and moveVariant together and is also passed to configure.
    const bool customPhysics = state.range (1) != 0;
    auto engine = std::make_unique<MotionEngine>();
    MotionConfig config;
    config.customPhysics = customPhysics;
    config.moveVariant = customPhysics;
    config.collisionRadius = 8.56;
    engine->configure (config, customPhysics, nullptr);
    engine->prepare (48000.0, true);
    engine->setSongLock (true);
    engine->setTickBudget (576);

    MotionObjectInput inputs[motionObjectCount], states[motionObjectCount];
    for (int i = 0; i < motionObjectCount; ++i)
    {
        // Objects sit 0.1 apart, starting at x = 0.1.
        inputs[i].x = 0.1f + 0.1f * i;
        inputs[i].height = 0.5f;
        MotionEvent e;
        e.type = MotionEvent::throwObject;
        e.object = i;
        e.x = inputs[i].x;
        e.level = 0.2 + 0.08 * i;
        // Even objects get a positive vx and odd ones a negative vx scaled by 0.8; for example, i
        // = 1 gives -0.8 * 0.6 = -0.48. Objects whose index is a multiple of 3 get vy 0.9, the
        // others -0.6.
        e.vx = (i % 2 == 0 ? 1.0 : -0.8) * (0.5 + 0.1 * i);
        e.vy = (i % 3 == 0 ? 0.9 : -0.6);
        engine->pushMotionEvent (e);
    }
    std::vector<float> left (static_cast<size_t> (blockSize), 0.0f), right (static_cast<size_t> (blockSize), 0.0f);

    BlockTransport transport;
    transport.positionValid = true;
    transport.playing = true;
    // At 120 BPM the song moves 2 beats per second, so a 512-sample block covers 512 * 2 / 48000 ≈
    // 0.0213 beats.
    const double beatsPerBlock = blockSize * 2.0 / 48000.0;
    int64_t blocks = 0;
    for (auto _ : state)
    {
        // Taking the block count modulo 100000 wraps the song position, about 2133 beats at 512
        // samples, so it stays bounded.
        transport.ppqPosition = static_cast<double> (blocks % 100000) * beatsPerBlock;
        runBlock (*engine, transport, inputs, states, left.data(), right.data(), blockSize);
        ++blocks;
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    // Fraction of real time used: seconds of CPU per second of audio.
    state.counters["realtime_fraction"] =
        benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / 48000.0,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

// Each Args pair is {block size in samples, custom physics off or on}.
BENCHMARK (BM_MotionBlockEightThrown)->Args ({ 512, 0 })->Args ({ 512, 1 })->Args ({ 64, 0 })->Args ({ 4096, 1 });
