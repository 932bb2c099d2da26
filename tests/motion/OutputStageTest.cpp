#include "machine/core/OutputStage.h"

#include <gtest/gtest.h>

// The suite's global operator new counter, shared by every test file of this binary once it lives
// in AllocationCounter.h/.cpp (only one file may replace operator new).
#if __has_include("AllocationCounter.h")
#include "AllocationCounter.h"
#define HALLWICK_MOTION_ALLOCATION_COUNTER 1
#endif

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using kesh::OutputStage;

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const { return left.size(); }
};

/** Runs the stage over the whole signal in blocks of the given size (the host's view). */
void runInBlocks (OutputStage& stage, Stereo& s, int blockSize)
{
    for (size_t pos = 0; pos < s.size(); pos += static_cast<size_t> (blockSize))
    {
        const int n = static_cast<int> (std::min (s.size() - pos, static_cast<size_t> (blockSize)));
        stage.process (s.left.data() + pos, s.right.data() + pos, n);
    }
}

Stereo sine (double rate, double hz, double amplitude, double seconds)
{
    Stereo s (static_cast<size_t> (seconds * rate));
    for (size_t i = 0; i < s.size(); ++i)
        s.left[i] = s.right[i] =
            static_cast<float> (amplitude * std::sin (2.0 * pi * hz * static_cast<double> (i) / rate));
    return s;
}

float peakOf (const std::vector<float>& v, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < to && i < v.size(); ++i)
        p = std::max (p, std::fabs (v[i]));
    return p;
}

/** The soft knee's wanted peak for an input peak q. */
double kneeCurve (double q)
{
    const double knee = std::pow (10.0, -0.115), ceiling = std::pow (10.0, -0.015);
    return q > knee ? knee + (ceiling - knee) * std::tanh ((q - knee) / (ceiling - knee)) : q;
}

struct RateCase
{
    double rate;
    int window1, window2, mask, latency;
};

// window1 = max(2, round(5 ms)), window2 = max(2, round(1.5 ms)), ring = next power of two of
// window1 + window2 + 4 (at least 8), latency = window1 + window2 - 2.
const RateCase rateCases[] = {
    { 22050.0, 110, 33, 255, 141 },   { 44100.0, 221, 66, 511, 285 },   { 48000.0, 240, 72, 511, 310 },
    { 88200.0, 441, 132, 1023, 571 }, { 96000.0, 480, 144, 1023, 622 }, { 192000.0, 960, 288, 2047, 1246 },
};
} // namespace

TEST (OutputStage, WindowsRingAndLatencyPerRate)
{
    for (const auto& c : rateCases)
    {
        SCOPED_TRACE (c.rate);
        OutputStage stage;
        stage.prepare (c.rate);
        EXPECT_EQ (stage.getWindow1(), c.window1);
        EXPECT_EQ (stage.getWindow2(), c.window2);
        EXPECT_EQ (stage.getMask(), c.mask);
        EXPECT_EQ (stage.getLatencySamples(), c.latency);
        EXPECT_EQ (OutputStage::window1ForRate (c.rate), c.window1);
        EXPECT_EQ (OutputStage::window2ForRate (c.rate), c.window2);
    }

    OutputStage fresh; // usable before any prepare: the 48 kHz set-up
    EXPECT_EQ (fresh.getLatencySamples(), 310);
    EXPECT_NEAR (fresh.getCeiling(), 0.96605, 5e-6);
    EXPECT_NEAR (fresh.getKnee(), 0.76736, 5e-6);
    EXPECT_NEAR (fresh.getLowCeiling(), 0.86099, 5e-6);
    EXPECT_NEAR (fresh.getGateThreshold(), 0.54325, 5e-6);

    // Rates that are no audio rate keep the stage sane: tiny windows are held at 2, nonsense is ignored.
    fresh.prepare (100.0);
    EXPECT_EQ (fresh.getWindow1(), 5); // held at the 1 kHz floor
    EXPECT_EQ (fresh.getWindow2(), 2);
    fresh.prepare (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (fresh.getSampleRate(), 1000.0);
    fresh.prepare (1e300);
    EXPECT_GT (fresh.getWindow1(), 0);
}

TEST (OutputStage, AnImpulseComesOutExactlyTheLatencyLater)
{
    for (const auto& c : rateCases)
    {
        for (const int blockSize : { 1, 7, 512, 8192 })
        {
            SCOPED_TRACE (testing::Message() << c.rate << " Hz, block " << blockSize);
            OutputStage stage;
            stage.prepare (c.rate);

            // Loud noise first: the next prepare must forget it completely.
            std::mt19937 random (1);
            std::uniform_real_distribution<float> noise (-3.0f, 3.0f);
            Stereo loud (4096);
            for (size_t i = 0; i < loud.size(); ++i)
                loud.left[i] = loud.right[i] = noise (random);
            runInBlocks (stage, loud, 512);
            stage.prepare (c.rate);

            const size_t at = 100;
            Stereo s (at + static_cast<size_t> (c.latency) + 2000);
            s.left[at] = 0.5f;
            s.right[at] = -0.25f;
            stage.process (s.left.data(), s.right.data(), 0); // an empty block changes nothing
            runInBlocks (stage, s, blockSize);

            const size_t out = at + static_cast<size_t> (c.latency);
            EXPECT_EQ (s.left[out], 0.5f);
            EXPECT_EQ (s.right[out], -0.25f);
            for (size_t i = 0; i < s.size(); ++i)
            {
                if (i != out)
                {
                    ASSERT_TRUE (s.left[i] == 0.0f && s.right[i] == 0.0f) << "stray output at " << i;
                }
            }
        }
    }
}

TEST (OutputStage, CeilingHoldsForHostileInput)
{
    const double rate = 48000.0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Hostile
    {
        const char* name;
        std::function<void (size_t, float&, float&)> make;
    };
    const Hostile cases[] = {
        { "full-scale square", [] (size_t i, float& l, float& r) { l = r = (i / 240) % 2 ? 1.0f : -1.0f; } },
        { "hot square, opposite channels",
          [] (size_t i, float& l, float& r) {
              l = (i / 97) % 2 ? 8.0f : -8.0f;
              r = -l;
          } },
        { "single huge spike", [] (size_t i, float& l, float& r) { l = r = i == 3000 ? FLT_MAX : 0.0f; } },
        { "huge spike in a sine",
          [] (size_t i, float& l, float& r) {
              l = r = i == 9000 ? -1e30f : 0.5f * std::sin (0.05f * static_cast<float> (i));
          } },
        { "full-scale alternation",
          [] (size_t i, float& l, float& r) {
              l = (i % 2) ? FLT_MAX : -FLT_MAX;
              r = 0.0f;
          } },
        { "NaN bursts in a loud sine",
          [nan] (size_t i, float& l, float& r) {
              l = r = 1.5f * std::sin (0.01f * static_cast<float> (i));
              if ((i / 64) % 9 == 4)
                  l = nan;
          } },
        { "infinities",
          [inf] (size_t i, float& l, float& r) {
              l = (i % 3) ? inf : -inf;
              r = (i % 5) ? 0.9f : -inf;
          } },
        { "low 30 Hz at +12 dB",
          [] (size_t i, float& l, float& r) {
              l = r = 4.0f * std::sin (2.0f * 3.14159265f * 30.0f * static_cast<float> (i) / 48000.0f);
          } },
    };

    for (const auto& h : cases)
    {
        SCOPED_TRACE (h.name);
        OutputStage stage;
        stage.prepare (rate);
        const float ceiling = static_cast<float> (stage.getCeiling());
        Stereo s (static_cast<size_t> (1.5 * rate));
        for (size_t i = 0; i < s.size(); ++i)
            h.make (i, s.left[i], s.right[i]);
        runInBlocks (stage, s, 333);
        for (size_t i = 0; i < s.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (s.left[i]) && std::isfinite (s.right[i])) << "at " << i;
            ASSERT_LE (std::fabs (s.left[i]), ceiling) << "at " << i;
            ASSERT_LE (std::fabs (s.right[i]), ceiling) << "at " << i;
        }
        for (const double v : { stage.getFastPower(), stage.getSlowPower(), stage.getLevelReductionDb(),
                                stage.getLowGain(), stage.getPeakGain() })
            EXPECT_TRUE (std::isfinite (v));

        // Afterwards silence comes out as silence.
        Stereo quiet (static_cast<size_t> (0.5 * rate));
        runInBlocks (stage, quiet, 512);
        EXPECT_EQ (peakOf (quiet.left, 1000, quiet.size()), 0.0f);
        EXPECT_EQ (peakOf (quiet.right, 1000, quiet.size()), 0.0f);
    }
}

TEST (OutputStage, NonFiniteSamplesComeOutAsSilenceAndLeaveTheRestUntouched)
{
    // A moderate sine never touches any of the dynamics, so the output is the input, delayed.
    OutputStage stage;
    stage.prepare (48000.0);
    Stereo in = sine (48000.0, 440.0, 0.3, 0.5);
    in.left[5000] = std::numeric_limits<float>::quiet_NaN();
    in.right[5001] = std::numeric_limits<float>::infinity();
    in.left[5002] = -std::numeric_limits<float>::infinity();
    Stereo s = in;
    runInBlocks (stage, s, 128);

    const size_t latency = static_cast<size_t> (stage.getLatencySamples());
    for (size_t i = 0; i + latency < s.size(); ++i)
    {
        const float wantL = std::isfinite (in.left[i]) ? in.left[i] : 0.0f;
        const float wantR = std::isfinite (in.right[i]) ? in.right[i] : 0.0f;
        ASSERT_EQ (s.left[i + latency], wantL) << "at " << i;
        ASSERT_EQ (s.right[i + latency], wantR) << "at " << i;
    }
    EXPECT_EQ (stage.getLevelReductionDb(), 0.0);
}

TEST (OutputStage, FullScaleSineIsLevelledTenDecibelsDown)
{
    const double rate = 48000.0;
    OutputStage stage;
    stage.prepare (rate);
    Stereo s = sine (rate, 1000.0, 1.0, 3.0);

    // Sample by sample at first, to see when the gate opens: after more than 20 ms in a row with
    // the fast level above -5.3 dB.
    int lastQuiet = -1, gateFrom = -1;
    for (int i = 0; i < 2400; ++i)
    {
        stage.process (&s.left[static_cast<size_t> (i)], &s.right[static_cast<size_t> (i)], 1);
        if (gateFrom < 0 && ! (10.0 * std::log10 (2.0 * stage.getFastPower() + 1e-20) > -5.3))
            lastQuiet = i;
        if (gateFrom < 0 && stage.getGateCount() > 0)
            gateFrom = i;
    }
    ASSERT_GE (lastQuiet, 0);
    EXPECT_EQ (gateFrom - lastQuiet, 960 + 1);
    EXPECT_EQ (stage.getGateCount(), static_cast<int> (std::lround (0.3 * rate)));

    Stereo rest (s.size() - 2400);
    std::copy (s.left.begin() + 2400, s.left.end(), rest.left.begin());
    std::copy (s.right.begin() + 2400, s.right.end(), rest.right.begin());
    runInBlocks (stage, rest, 512);

    // The slow level reads 0 dB (twice the mean square of the louder channel), the reduction is
    // at its 10 dB maximum and the amplitude 10^(-0.5).
    EXPECT_NEAR (10.0 * std::log10 (2.0 * stage.getSlowPower()), 0.0, 0.05);
    EXPECT_NEAR (stage.getLevelReductionDb(), 10.0, 1e-3);
    EXPECT_NEAR (peakOf (rest.left, rest.size() - 4800, rest.size()), 0.31623, 2e-3);
    EXPECT_NEAR (peakOf (rest.right, rest.size() - 4800, rest.size()), 0.31623, 2e-3);
}

TEST (OutputStage, QuietSlowLevelGetsNoReductionEvenWithTheGateOpen)
{
    // 35 ms of a 0.45 square (-4 dB fast level) opens the gate, but the slow level only reaches
    // about -16.3 dB, below -15.3 dB; the quiet 0.15 sine after it is never turned down, so
    // everything passes bit for bit.
    const double rate = 48000.0;
    OutputStage stage;
    stage.prepare (rate);
    const size_t burst = 1700;
    Stereo in = sine (rate, 1000.0, 0.15, 0.4);
    for (size_t i = 0; i < burst; ++i)
        in.left[i] = in.right[i] = (i / 24) % 2 ? 0.45f : -0.45f;
    Stereo s = in;
    for (size_t i = 0; i < s.size(); ++i)
    {
        stage.process (&s.left[i], &s.right[i], 1);
        ASSERT_EQ (stage.getLevelReductionDb(), 0.0) << "at " << i;
        if (i == burst)
        {
            EXPECT_GT (stage.getGateCount(), 0);
            EXPECT_LT (10.0 * std::log10 (2.0 * stage.getSlowPower()), -15.3);
        }
    }
    const size_t latency = static_cast<size_t> (stage.getLatencySamples());
    for (size_t i = 0; i + latency < s.size(); ++i)
        ASSERT_EQ (s.left[i + latency], in.left[i]) << "at " << i;
}

TEST (OutputStage, GateHoldsTheReductionUntilItsCountRunsDown)
{
    const double rate = 48000.0;
    OutputStage stage;
    stage.prepare (rate);
    Stereo loud = sine (rate, 1000.0, 1.0, 3.0);
    runInBlocks (stage, loud, 512);
    ASSERT_NEAR (stage.getLevelReductionDb(), 10.0, 1e-3);

    // Silence: the gate runs down only once the slow level is below -5.3 dB, for 300 ms.
    const double gateSquare = stage.getGateThreshold() * stage.getGateThreshold();
    const int gateOpen = static_cast<int> (std::lround (0.3 * rate));
    int quietFrom = -1, closedAt = -1;
    double reductionAtClose = 0.0, previous = stage.getLevelReductionDb();
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < static_cast<int> (3.0 * rate); ++i)
    {
        l = r = 0.0f;
        stage.process (&l, &r, 1);
        ASSERT_LE (stage.getLevelReductionDb(), previous) << "the reduction never grows in silence";
        previous = stage.getLevelReductionDb();
        if (quietFrom < 0 && 2.0 * stage.getSlowPower() < gateSquare)
            quietFrom = i;
        if (closedAt < 0 && stage.getGateCount() == 0)
        {
            closedAt = i;
            reductionAtClose = stage.getLevelReductionDb();
        }
    }
    ASSERT_GE (quietFrom, 0);
    EXPECT_NEAR (quietFrom / rate, 0.6 * std::log (0.5 / (gateSquare / 2.0)), 0.01); // the 600 ms decay
    EXPECT_EQ (closedAt - quietFrom, gateOpen - 1);
    // Up to then the reduction follows two thirds of the slow level's excess (about 5.4 dB)...
    EXPECT_GT (reductionAtClose, 4.5);
    // ...after it, it releases to nothing with the 25 ms release.
    EXPECT_EQ (stage.getLevelReductionDb(), 0.0);
}

TEST (OutputStage, LowBurstIsHeldToTheLowCeilingFromItsFirstSample)
{
    // 50 Hz at 0.95 after silence: the 5 ms look-ahead has the low-band gain down before the
    // burst's first sample comes out, long before the leveller could react.
    const double rate = 48000.0;
    OutputStage stage;
    stage.prepare (rate);
    const size_t start = 4800, window = 960; // the burst's first 20 ms
    Stereo s (start + 9600);
    for (size_t i = start; i < s.size(); ++i)
        s.left[i] = s.right[i] =
            static_cast<float> (0.95 * std::sin (2.0 * pi * 50.0 * static_cast<double> (i - start) / rate));
    const Stereo in = s;
    stage.process (s.left.data(), s.right.data(), static_cast<int> (start + window));
    EXPECT_EQ (stage.getLevelReductionDb(), 0.0); // the leveller has not started yet
    stage.process (s.left.data() + start + window, s.right.data() + start + window,
                   static_cast<int> (s.size() - start - window));

    // The low band as the stage defines it: the signal minus its 4th-order 120 Hz high-pass.
    const auto lowBand = [rate] (const std::vector<float>& x) {
        const double w = 2.0 * pi * 120.0 / rate, alpha = std::sin (w) / std::sqrt (2.0), n = 1.0 + alpha;
        const double b0 = (1.0 + std::cos (w)) / 2.0 / n, b1 = -(1.0 + std::cos (w)) / n, a1 = -2.0 * std::cos (w) / n,
                     a2 = (1.0 - alpha) / n;
        std::vector<float> low (x.size());
        double s1[2] = {}, s2[2] = {};
        for (size_t i = 0; i < x.size(); ++i)
        {
            double y = x[i];
            for (int k = 0; k < 2; ++k)
            {
                const double v = y;
                y = b0 * v + s1[k];
                s1[k] = b1 * v - a1 * y + s2[k];
                s2[k] = b0 * v - a2 * y;
            }
            low[i] = static_cast<float> (x[i] - y);
        }
        return low;
    };
    const size_t out = start + static_cast<size_t> (stage.getLatencySamples());
    const std::vector<float> inLow = lowBand (in.left);
    const std::vector<float> outLow = lowBand (s.left);
    EXPECT_GT (peakOf (inLow, start, start + window), 0.95f); // unlimited, the low band is over the ceiling
    // Held from the first quarter period on, and not pulled far below the ceiling either.
    EXPECT_LE (peakOf (outLow, out, out + 240), stage.getLowCeiling() + 2e-3);
    EXPECT_LE (peakOf (outLow, out, out + window), stage.getLowCeiling() + 2e-3);
    EXPECT_GT (peakOf (outLow, out, out + window), stage.getLowCeiling() - 0.03);
}

TEST (OutputStage, PeaksAboveTheKneeBendTowardsTheCeiling)
{
    // 12 kHz at 48 kHz samples exactly 0, A, 0, -A: the sampled peak is the amplitude. The
    // wanted peak is knee + (ceiling - knee) tanh((A - knee) / (ceiling - knee)).
    const double rate = 48000.0;
    for (const double amplitude : { 0.7, 0.8, 0.9, 1.2, 2.0, 10.0 })
    {
        SCOPED_TRACE (amplitude);
        OutputStage stage;
        stage.prepare (rate);
        Stereo s = sine (rate, 12000.0, amplitude, 0.03);
        runInBlocks (stage, s, 64);
        const size_t from = static_cast<size_t> (stage.getLatencySamples() + 2 * stage.getWindow2());
        EXPECT_NEAR (peakOf (s.left, from, from + 600), kneeCurve (amplitude), 2e-4);
        EXPECT_NEAR (peakOf (s.right, from, from + 600), kneeCurve (amplitude), 2e-4);
    }
}

TEST (OutputStage, ProcessingAllocatesNothing)
{
#ifdef HALLWICK_MOTION_ALLOCATION_COUNTER
    OutputStage stage;
    stage.prepare (96000.0);
    Stereo s = sine (96000.0, 50.0, 3.0, 0.5); // every limiter and the leveller at work
    s.left[1000] = std::numeric_limits<float>::quiet_NaN();
    std::size_t allocations = 0;
    {
        kesh::test::ScopedAllocationCount counter;
        for (const int block : { 1, 64, 8192 })
            runInBlocks (stage, s, block);
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0u);
#else
    GTEST_SKIP() << "needs the suite's shared operator new counter (tests/motion/AllocationCounter.h)";
#endif
}
