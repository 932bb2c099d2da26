// The SPLICE drive per sample: the cheaper gain against the plain library power it replaces, on one second
// of a stereo signal at 48 kHz whose slice drive target changes every sixteenth (120 BPM).
#include "echo/blocks/FastMath.h"
#include "echo/types/SpliceDrive.h"
#include "echo/types/SpliceVoiceState.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 1;
constexpr int n = static_cast<int> (rate) * seconds;

std::vector<double> input()
{
    std::vector<double> v (n);
    for (int i = 0; i < n; ++i)
        v[i] = 0.8 * std::sin (0.0287 * i);
    return v;
}

// Integer division holds the target for 6000 samples, a sixteenth at 120 BPM at 48 kHz; step k
// gives fmod(4.7k, 12) - 6 dB, so step 3 gives 14.1 mod 12 - 6 = -3.9 dB, and every target lies in
// -6..6.
double targetAt (int i)
{
    return std::fmod ((i / 6000) * 4.7, 12.0) - 6.0;
}

void BM_SpliceDriveCheap (benchmark::State& state)
{
    const std::vector<double> x = input();
    kesh::echo::SpliceVoiceState st;
    st.prepare (rate);
    for (auto _ : state)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            st.spliceDriveTarget = targetAt (i);
            const kesh::echo::StereoSample y = kesh::echo::applySpliceDrive (st, { x[i], -x[i] }, 9.0);
            sum += y.left + y.right;
        }
        benchmark::DoNotOptimize (sum);
    }
    state.counters["cpu_s_per_audio_s"] = benchmark::Counter (
        static_cast<double> (state.iterations()) * seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SpliceDrivePlainPow (benchmark::State& state)
{
    const std::vector<double> x = input();
    // One-pole smoothing at 50 Hz: each sample, drive moves about 0.0065 of its gap to the target,
    // and it carries over between iterations.
    const double coef = 2.0 * 3.14159265358979323846 * 50.0 / rate;
    double drive = 0.0;
    for (auto _ : state)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            drive += (targetAt (i) - drive) * coef;
            // The gain has a floor of 0 dB, so a drive below -9 dB gives 1; a drive of -6 dB gives
            // 3 dB, about 1.41.
            const double a = std::pow (10.0, std::max (drive + 9.0, 0.0) / 20.0);
            // x + (tanh(x·a)/a - x) reduces to tanh(x·a)/a; the right channel runs the negated
            // input the same way.
            const double l = x[i] + (kesh::echo::fastTanh (x[i] * a) / a - x[i]);
            const double r = -x[i] + (kesh::echo::fastTanh (-x[i] * a) / a + x[i]);
            sum += l + r;
        }
        benchmark::DoNotOptimize (sum);
    }
    state.counters["cpu_s_per_audio_s"] = benchmark::Counter (
        static_cast<double> (state.iterations()) * seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_SpliceDriveCheap)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SpliceDrivePlainPow)->Unit (benchmark::kMicrosecond);

namespace
{
void BM_SpliceGainCheap (benchmark::State& state)
{
    for (auto _ : state)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += kesh::echo::spliceDecibelsToGain (9.0 + 6.0 * (i & 1023) / 1024.0);
        benchmark::DoNotOptimize (sum);
    }
}

void BM_SpliceGainPow (benchmark::State& state)
{
    for (auto _ : state)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += std::pow (10.0, (9.0 + 6.0 * (i & 1023) / 1024.0) / 20.0);
        benchmark::DoNotOptimize (sum);
    }
}
} // namespace

BENCHMARK (BM_SpliceGainCheap)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SpliceGainPow)->Unit (benchmark::kMicrosecond);
