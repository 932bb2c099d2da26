// The CLOCK voice's per-sample parts: the gate's cheap curve against std::pow over the levels a gate sees, and
// the write of both channels into the clock rings, one channel at a time against both at once.
#include "echo/EchoEngine.h"
#include "echo/types/ClockGate.h"
#include "echo/types/ClockRead.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
std::vector<double> gateInputs()
{
    std::vector<double> x (4096);
    double v = 1.0e-3;
    for (auto& e : x)
    {
        e = v;
        v = v * 1.0137 > 1.0e7 ? 1.0e-3 : v * 1.0137;
    }
    return x;
}

template <double (*Curve) (double, double)>
void BM_ClockGateCurve (benchmark::State& state)
{
    const std::vector<double> x = gateInputs();
    for (auto _ : state)
    {
        double sum = 0.0;
        for (const double e : x)
            sum += Curve (e, 1.0 / 3.0);
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (x.size()));
}
} // namespace

BENCHMARK_TEMPLATE (BM_ClockGateCurve, kesh::echo::clockGateCurve)->Name ("BM_ClockGateCurveCheap");
BENCHMARK_TEMPLATE (BM_ClockGateCurve, kesh::echo::clockGateCurveExact)->Name ("BM_ClockGateCurvePow");

namespace
{
/** A prepared engine whose voice 0 writes its clock rings with the default wear and drive. */
std::unique_ptr<kesh::echo::EchoEngine> clockWriteEngine()
{
    auto e = std::make_unique<kesh::echo::EchoEngine>();
    e->prepare (48000.0, 512);
    for (int i = 0; i < e->getNumParameters(); ++i)
        e->setParameter (i, e->getParameterInfo (i).defaultValue);
    e->control.drive.driveSmoothedDb = 9.0;
    kesh::echo::setClockFilters (e->voices[0].clockStage, e->constants, e->control.clockRatio, e->settings.wear, false);
    return e;
}

/** Two channels of noise, and ticks on two samples of three (a 32 kHz clock at 48 kHz). */
struct ClockWriteInput
{
    std::vector<double> left, right;
    std::vector<char> ticks;

    ClockWriteInput() : left (4096), right (4096), ticks (4096)
    {
        uint32_t seed = 777u;
        for (size_t i = 0; i < left.size(); ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            left[i] = static_cast<double> (seed >> 8) / 16777216.0 - 0.5;
            seed = seed * 1664525u + 1013904223u;
            right[i] = static_cast<double> (seed >> 8) / 16777216.0 - 0.5;
            ticks[i] = i % 3 != 2 ? 1 : 0;
        }
    }
};

void BM_ClockWriteOneChannelAtATime (benchmark::State& state)
{
    auto e = clockWriteEngine();
    kesh::echo::EchoVoice& v = e->voices[0];
    const ClockWriteInput in;
    for (auto _ : state)
        for (size_t i = 0; i < in.left.size(); ++i)
        {
            kesh::echo::writeClock (v, e->control.drive, e->settings.wear, 0, in.left[i], in.ticks[i] != 0);
            kesh::echo::writeClock (v, e->control.drive, e->settings.wear, 1, in.right[i], in.ticks[i] != 0);
        }
    benchmark::DoNotOptimize (v.clockStage.clockPeak[0]);
    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (in.left.size()));
}

void BM_ClockWriteBothChannels (benchmark::State& state)
{
    auto e = clockWriteEngine();
    kesh::echo::EchoVoice& v = e->voices[0];
    const ClockWriteInput in;
    for (auto _ : state)
        for (size_t i = 0; i < in.left.size(); ++i)
            kesh::echo::writeClockPair (v, e->control.drive, e->settings.wear,
                                        kesh::echo::makePair (in.left[i], in.right[i]), in.ticks[i] != 0);
    benchmark::DoNotOptimize (v.clockStage.clockPeak[0]);
    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (in.left.size()));
}
} // namespace

BENCHMARK (BM_ClockWriteOneChannelAtATime);
BENCHMARK (BM_ClockWriteBothChannels);
