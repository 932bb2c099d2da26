// CPU cost of the echo engine: CPU seconds per second of audio at 48 kHz in 512-sample blocks.
#include "echo/EchoEngine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;

void BM_EchoEngineProcess (benchmark::State& state)
{
    auto engine = std::make_unique<kesh::echo::EchoEngine>();
    engine->prepare (benchRate, benchBlock);
    for (int i = 0; i < engine->getNumParameters(); ++i)
        engine->setParameter (i, engine->getParameterInfo (i).defaultValue);
    engine->setDefaultType (static_cast<int> (state.range (0)));

    std::vector<float> input (benchBlock), left (benchBlock), right (benchBlock);
    uint32_t seed = 12345;
    for (auto& x : input)
    {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
    }

    double ppq = 0.0;
    for (auto _ : state)
    {
        std::copy (input.begin(), input.end(), left.begin());
        std::copy (input.begin(), input.end(), right.begin());
        engine->setTransport (120.0, ppq, true);
        engine->process (left.data(), right.data(), benchBlock);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        ppq += benchBlock * 2.0 / benchRate;
    }
    // Reported per second of audio: CPU seconds spent for each second rendered (1.0 = real time).
    state.counters["cpu_s_per_audio_s"] = benchmark::Counter (static_cast<double> (state.iterations()) * benchBlock / benchRate,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed (state.iterations() * benchBlock);
}
} // namespace

BENCHMARK (BM_EchoEngineProcess)->ArgName ("type")->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
