// The CLOCK gate's per-sample curve: the cheap form against std::pow, over the levels a gate sees.
#include "echo/ClockGate.h"

#include <benchmark/benchmark.h>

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
        // The sum is kept so the curve calls cannot be dropped.
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (x.size()));
}
} // namespace

BENCHMARK_TEMPLATE (BM_ClockGateCurve, kesh::echo::clockGateCurve)->Name ("BM_ClockGateCurveCheap");
BENCHMARK_TEMPLATE (BM_ClockGateCurve, kesh::echo::clockGateCurveExact)->Name ("BM_ClockGateCurvePow");
