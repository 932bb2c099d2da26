// CPU cost of the stereo placement: one voice's two processors (pan law, far-ear delay and shadow; then
// dispersion), 16-sample blocks at 48 kHz. items/s is samples per second; divide 48000 by it for the
// CPU seconds per second of audio.
#include "echo/placement/PlacementProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int B = kesh::echo::PlacementProcessor::blockSize;

kesh::echo::PlacementSettings firstStage (double pan)
{
    kesh::echo::PlacementSettings s;
    s.pan = pan;
    s.delayDepth = 0.72;
    s.shadowDepth = 0.73;
    return s;
}

kesh::echo::PlacementSettings secondStage (double pan)
{
    kesh::echo::PlacementSettings s;
    s.pan = pan;
    s.amount = 0.0;
    s.lawMode = 0;
    s.makeUp = false;
    s.dispersion = 0.82;
    return s;
}

/** range(0): 0 a voice at rest at pan 0.6, 1 a voice sweeping across the field (settings glide every block). */
void BM_PlacementVoice (benchmark::State& state)
{
    auto first = std::make_unique<kesh::echo::PlacementProcessor>();
    auto second = std::make_unique<kesh::echo::PlacementProcessor>();
    first->target = firstStage (0.6);
    second->target = secondStage (0.6);
    first->prepare (benchRate, 20.0);
    second->prepare (benchRate, 20.0);
    const bool moving = state.range (0) != 0;

    float left[B], right[B];
    uint32_t seed = 12345;
    long block = 0;
    for (auto _ : state)
    {
        if (moving)
        {
            const double pan = std::sin (static_cast<double> (block) * 0.003);
            first->target.pan = pan;
            second->target.pan = pan;
        }
        for (int n = 0; n < B; ++n)
        {
            seed = seed * 1664525u + 1013904223u;
            left[n] = right[n] = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
        }
        first->process (left, right);
        second->process (left, right);
        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (right);
        ++block;
    }
    state.SetItemsProcessed (state.iterations() * B);
}
BENCHMARK (BM_PlacementVoice)->Arg (0)->Arg (1);

/** The whole bank: eight voices' processors for one second of audio at 48 kHz. range(0): 0 the voices rest
    at their places across the field, 1 each voice drifts (its pan moves every block, so both processors
    glide and recompute their settings every block, as with balls moving on the screen). */
void BM_PlacementEightVoicesOneSecond (benchmark::State& state)
{
    constexpr int voices = 8;
    auto first = std::make_unique<kesh::echo::PlacementProcessor[]> (voices);
    auto second = std::make_unique<kesh::echo::PlacementProcessor[]> (voices);
    const auto restingPan = [] (int v) { return -1.0 + 2.0 * v / (voices - 1); };
    for (int v = 0; v < voices; ++v)
    {
        first[v].target = firstStage (restingPan (v));
        second[v].target = secondStage (restingPan (v));
        first[v].prepare (benchRate, 20.0);
        second[v].prepare (benchRate, 20.0);
    }
    const bool drifting = state.range (0) != 0;
    float left[B], right[B];
    const int blocks = static_cast<int> (benchRate) / B;
    long block = 0;
    for (auto _ : state)
    {
        for (int b = 0; b < blocks; ++b, ++block)
            for (int v = 0; v < voices; ++v)
            {
                if (drifting)
                {
                    const double pan = 0.9 * std::sin (static_cast<double> (block) * 0.002 + v);
                    first[v].target.pan = pan;
                    second[v].target.pan = pan;
                }
                for (int n = 0; n < B; ++n)
                    left[n] = right[n] = static_cast<float> ((b * B + n) % 97) * 0.01f - 0.48f;
                first[v].process (left, right);
                second[v].process (left, right);
                benchmark::DoNotOptimize (left);
            }
    }
    state.SetLabel ("real time per iteration = CPU seconds per second of audio");
}
BENCHMARK (BM_PlacementEightVoicesOneSecond)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
