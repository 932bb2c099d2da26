// CPU cost of the output stage (leveller and look-ahead limiters) and of the Blow Up stage:
// CPU seconds per second of audio at 48 kHz.
#include "machine/core/BlowUpStage.h"
#include "machine/core/OutputStage.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;

/** Loud noise that keeps every part of the stages busy (levelling, both limiters). */
std::vector<float> loudNoise (int n, uint32_t seed)
{
    std::vector<float> v (static_cast<size_t> (n));
    for (auto& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        x = 2.4f * (static_cast<float> (seed >> 8) / 16777216.0f - 0.5f);
    }
    return v;
}

void reportPerAudioSecond (benchmark::State& state, int blockSize)
{
    // 1.0 would be real time; the figure is CPU seconds spent per second rendered.
    state.counters["cpu_s_per_audio_s"] =
        benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / benchRate,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed (state.iterations() * blockSize);
}

void BM_OutputStage (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    kesh::OutputStage stage;
    stage.prepare (benchRate);
    const std::vector<float> inL = loudNoise (block, 1), inR = loudNoise (block, 2);
    std::vector<float> left (inL), right (inR);
    for (auto _ : state)
    {
        std::copy (inL.begin(), inL.end(), left.begin());
        std::copy (inR.begin(), inR.end(), right.begin());
        stage.process (left.data(), right.data(), block);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    reportPerAudioSecond (state, block);
}

/** range(0): 0 idle, 1 a burst kept up by a collision every 200 ms, 2 the same with level match. */
void BM_BlowUp (benchmark::State& state)
{
    constexpr int block = 512;
    const int mode = static_cast<int> (state.range (0));
    kesh::BlowUpState blowUp;
    kesh::prepareBlowUp (blowUp, benchRate, mode == 2);
    const std::vector<float> inL = loudNoise (block, 3), inR = loudNoise (block, 4);
    std::vector<float> left (inL), right (inR);
    int sinceTrigger = 0;
    for (auto _ : state)
    {
        if (mode > 0 && (sinceTrigger += block) >= 9600)
        {
            sinceTrigger = 0;
            kesh::queueBlowUp (blowUp, 0.8f, 17);
        }
        std::copy (inL.begin(), inL.end(), left.begin());
        std::copy (inR.begin(), inR.end(), right.begin());
        kesh::processBlowUp (blowUp, left.data(), right.data(), block);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    reportPerAudioSecond (state, block);
}
} // namespace

BENCHMARK (BM_OutputStage)->ArgName ("block")->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BlowUp)->ArgName ("mode")->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);
