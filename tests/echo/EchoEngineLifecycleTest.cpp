/*
 * Tests an echo engine's preparation, processing limits and reset. It checks ring sizes at five
 * sample rates against a table of formulas, and that block sizes from 1 to 8192 give finite output
 * without writing past the block. It checks silence and no side effects before prepare or with
 * zero samples, the rejection or limiting of bad rates, and the voices' noises, followers and
 * filters after prepare. It also checks that a second prepare brings fresh silent rings and what
 * state reset leaves behind. The clock ratio, the delay-target bounds and the derived constants
 * are tested as free functions.
 */
#include "echo/ControlStep.h"
#include "echo/EchoConstants.h"
#include "echo/EchoEngine.h"
#include "echo/EchoParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

using namespace kesh::echo;

namespace
{
// One row per sample rate, using the formulas below. At 48 kHz the main ring needs ceil(10.02 ×
// 48000) + 72 = 481032 samples, so it gets 2^19. The clock ring needs 6 × min(36000, 32000) + 64 =
// 192064, so it gets 2^18. The freeze copy length is ceil(10.415 × 48000) + 64 = 499984.
struct RingSizes
{
    double rate;
    int mainLog2, captureLog2, freezeLog2, historyLog2, clockLog2;
    long long freezeCopyLength;
};

// main: ceil(10.02 fs) + 72; capture: ceil(16.395 fs) + 72; freeze: ceil(10.415 fs) + 64 + 24;
// history: ceil(0.5 fs) + 64; clock: ceil(6 min(0.75 fs, 32000)) + 64; each to the next power of two.
const RingSizes ringSizes[] = {
    { 22050.0, 18, 19, 18, 14, 17, 229715 },   { 44100.0, 19, 20, 19, 15, 18, 459366 },
    { 48000.0, 19, 20, 19, 15, 18, 499984 },   { 96000.0, 20, 21, 20, 16, 18, 999904 },
    { 192000.0, 21, 22, 21, 17, 18, 1999744 },
};

// gtest calls this to print a parameter, so a failure shows "48000 Hz" instead of the struct's raw
// bytes.
void PrintTo (const RingSizes& s, std::ostream* os)
{
    *os << s.rate << " Hz";
}

// Checks every ring of every voice's channels and of the capture and freeze sets against the row.
// It also checks that the clock and history masks equal the ring size minus one, as a power-of-two
// ring needs for index masking.
void expectSizes (const EchoEngine& e, const RingSizes& s)
{
    for (const auto& v : e.voices)
        for (const auto& ch : v.channels)
        {
            EXPECT_EQ (ch.ring.size(), 1 << s.mainLog2);
            EXPECT_EQ (ch.historyRing.size(), 1 << s.historyLog2);
            EXPECT_EQ (ch.clockRing.size(), 1 << s.clockLog2);
        }
    for (const auto& v : e.voices)
        EXPECT_EQ (v.clockMask, (1 << s.clockLog2) - 1);
    EXPECT_EQ (e.constants.historyMask, (1 << s.historyLog2) - 1);
    for (const auto& ring : e.capture.captureRings)
        EXPECT_EQ (ring.size(), 1 << s.captureLog2);
    for (const auto& pair : e.capture.freezeRings)
        for (const auto& ring : pair)
            EXPECT_EQ (ring.size(), 1 << s.freezeLog2);
    EXPECT_EQ (e.capture.freezeCopyLength, s.freezeCopyLength);
    EXPECT_EQ (e.capture.freezeCopyRate, 6); // ceil(about 10.4 fs / 2 fs)
}

// The comparison is exact, so any nonzero sample fails, however small.
template <class Samples>
bool allZero (const Samples& v)
{
    for (float x : v)
        if (x != 0.0f)
            return false;
    return true;
}
} // namespace

class EchoEnginePrepare : public ::testing::TestWithParam<RingSizes>
{
};

TEST_P (EchoEnginePrepare, RingSizesAndRatesAndEveryBlockSizeRuns)
{
    const RingSizes& s = GetParam();
    auto e = std::make_unique<EchoEngine>();
    // 8192 is also the largest block processed below.
    e->prepare (s.rate, 8192);
    ASSERT_TRUE (e->isPrepared());
    EXPECT_EQ (e->constants.sampleRate, s.rate);
    // 0.75 × 48000 = 36000 exceeds 32000, so 48 kHz gets 32000, while 22050 Hz gets 16537.5.
    EXPECT_EQ (e->constants.characterRate, std::min (0.75 * s.rate, 32000.0));
    EXPECT_EQ (e->constants.maxDelaySamples, 5.0 * s.rate);
    expectSizes (*e, s);

    std::vector<float> left (8193), right (8193); // one guard sample past the largest block
    long long total = 0;
    for (int block : { 1, 2, 15, 16, 17, 64, 441, 512, 1024, 4096, 8192 })
    {
        std::fill (left.begin(), left.end(), 0.25f);
        std::fill (right.begin(), right.end(), -0.25f);
        e->process (left.data(), right.data(), block);
        total += block;
        for (int i = 0; i < block; ++i)
        {
            ASSERT_TRUE (std::isfinite (left[static_cast<size_t> (i)]));
            ASSERT_TRUE (std::isfinite (right[static_cast<size_t> (i)]));
        }
        EXPECT_EQ (left[static_cast<size_t> (block)], 0.25f) << "wrote past the block";
    }
    // The counter must equal the sum of all the block sizes, 14380.
    EXPECT_EQ (e->transport.sampleCounter, total);
}

// Names each instance by its integer rate, so an instance reads
// Rates/EchoEnginePrepare.RingSizesAndRatesAndEveryBlockSizeRuns/48000.
INSTANTIATE_TEST_SUITE_P (Rates, EchoEnginePrepare, ::testing::ValuesIn (ringSizes),
                          [] (const auto& p) { return std::to_string (static_cast<int> (p.param.rate)); });

TEST (EchoEngineLifecycle, BlockSizeDoesNotChangeWhatPrepareSizes)
{
    for (int block : { 1, 64, 8192 })
    {
        auto e = std::make_unique<EchoEngine>();
        e->prepare (48000.0, block);
        // Every block size must give the 48 kHz row.
        expectSizes (*e, ringSizes[2]);
    }
}

TEST (EchoEngineLifecycle, ProcessBeforePrepareIsHarmlessSilence)
{
    EchoEngine probe; // as the processor's probe engine: never prepared
    std::vector<float> left (512, 0.5f), right (512, 0.5f);
    // Unprepared, process writes zeros to both buffers.
    probe.process (left.data(), right.data(), 512);
    EXPECT_TRUE (allZero (left));
    EXPECT_TRUE (allZero (right));
    // Null buffers, a single null buffer, and zero or negative counts must all return without
    // touching memory or counters.
    probe.process (nullptr, nullptr, 512);
    probe.process (left.data(), nullptr, 512);
    std::vector<float> untouched (4, 0.5f);
    probe.process (untouched.data(), untouched.data(), 0);
    probe.process (untouched.data(), untouched.data(), -3);
    EXPECT_EQ (untouched[0], 0.5f);
    probe.reset(); // reset without buffers allocates nothing and touches no ring
    probe.setTransport (120.0, 4.0, true);
    // Freeze toggles are accepted unprepared; the next process still outputs silence and counts no
    // samples.
    probe.setParameter (paramFreeze, 1.0f);
    probe.setParameter (paramFreezeAdd, 1.0f);
    probe.setParameter (paramFreezeAdd, 0.0f);
    probe.process (left.data(), right.data(), 512);
    EXPECT_TRUE (allZero (left));
    EXPECT_EQ (probe.transport.sampleCounter, 0);
    // The tail length is positive even without a prepare.
    EXPECT_GT (probe.getTailSeconds(), 0.0);
}

TEST (EchoEngineLifecycle, ZeroSamplesTouchNothing)
{
    auto e = std::make_unique<EchoEngine>();
    e->prepare (48000.0, 512);
    float l[2] = { 0.5f, 0.5f }, r[2] = { 0.5f, 0.5f };
    e->process (l, r, 0);
    EXPECT_EQ (l[0], 0.5f);
    EXPECT_EQ (r[1], 0.5f);
    EXPECT_EQ (e->transport.sampleCounter, 0);
    EXPECT_EQ (e->loop.controlCounter, 0);
    EXPECT_FALSE (e->loop.needsFullInit); // the first-call initialisation runs even then
}

TEST (EchoEngineLifecycle, InvalidRatesLeaveTheEngineAsItWas)
{
    auto e = std::make_unique<EchoEngine>();
    // Zero, negative, NaN and infinite rates each leave the engine unprepared, with sampleRate
    // still at its initial 48000.
    for (double bad :
         { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        e->prepare (bad, 512);
        EXPECT_FALSE (e->isPrepared()) << bad;
        EXPECT_EQ (e->constants.sampleRate, 48000.0);
    }
    e->prepare (44100.0, 512);
    // A bad rate after a good prepare keeps the earlier rate and ring sizes.
    e->prepare (std::numeric_limits<double>::quiet_NaN(), 512);
    EXPECT_TRUE (e->isPrepared());
    EXPECT_EQ (e->constants.sampleRate, 44100.0);
    expectSizes (*e, ringSizes[1]);

    e->prepare (500.0, 512); // below the lowest supported rate: limited to it
    EXPECT_TRUE (e->isPrepared());
    EXPECT_EQ (e->constants.sampleRate, EchoEngine::lowestSampleRate);
}

TEST (EchoEngineLifecycle, PrepareSetsTheVoicesUp)
{
    auto e = std::make_unique<EchoEngine>();
    // The latches are set first so that prepare clearing them is visible.
    e->explosionLatch[0] = 1;
    e->explosionLatch[1] = 1;
    e->prepare (48000.0, 512);
    EXPECT_EQ (e->explosionLatch[0].load(), 0);
    EXPECT_EQ (e->explosionLatch[1].load(), 0);

    constexpr double pi = 3.14159265358979323846;
    // One-pole coefficient from the prewarped g = tan(π f / fs), as g / (1 + g).
    auto onePole = [&] (double f) {
        const double g = std::tan (pi * f / 48000.0);
        return g / (1.0 + g);
    };
    ColouredNoise a, b;
    // Reference noises built with the parameters the voices are expected to use. The depths below
    // divide by the slope that setup returns.
    const double slopeA = a.setup (48000.0, 1.8, 1.0, 1);
    const double slopeB = b.setup (48000.0, 13.0, 0.8, 1);
    for (int k = 0; k < 8; ++k)
    {
        SCOPED_TRACE (k);
        const EchoVoice& v = e->voices[k];
        // Voice 2 expects seeds 2 × 977 + 81 = 2035 and 2 × 613 + 119 = 1345.
        EXPECT_EQ (v.noiseA.seed, k * 977 + 81);
        EXPECT_EQ (v.noiseA.state, static_cast<uint32_t> (k * 977 + 81));
        EXPECT_EQ (v.noiseB.seed, k * 613 + 119);
        EXPECT_EQ (v.noiseA.gain, a.gain); // seed 1's calibration serves every seed
        EXPECT_EQ (v.noiseB.gain, b.gain);
        EXPECT_DOUBLE_EQ (v.noiseADepth, 0.0006 / slopeA);
        EXPECT_DOUBLE_EQ (v.noiseBDepth, 0.0014 / slopeB);
        EXPECT_EQ (v.tapeFollower.riseTimeMs, 487.0);
        EXPECT_EQ (v.tapeFollower.fallTime2Ms, 154.0);
        // 487 ms at 48 kHz is 23376 samples, so the coefficient is 1 - e^(-1/23376).
        EXPECT_DOUBLE_EQ (v.tapeFollower.riseCoef, 1.0 - std::exp (-1.0 / (0.487 * 48000.0)));
        EXPECT_EQ (v.shimmerFollower.fallTimeMs, 232.0);
        EXPECT_EQ (v.clockFollower.fallTime2Ms, 108.0);
        EXPECT_DOUBLE_EQ (v.dcBlock.k[0], 1.4142271248762552);
        EXPECT_DOUBLE_EQ (v.dcBlock.k[1], 1.4142271248762552);
        for (int lane = 0; lane < 2; ++lane)
        {
            // The corner is read as a2 / a1, expected to equal tan(π f / fs) for 7000 Hz and for
            // 150 Hz.
            EXPECT_DOUBLE_EQ (v.shimmer.lowPass.a2[lane] / v.shimmer.lowPass.a1[lane],
                              std::tan (pi * 7000.0 / 48000.0));
            EXPECT_DOUBLE_EQ (v.shimmer.highPass.a2[lane] / v.shimmer.highPass.a1[lane],
                              std::tan (pi * 150.0 / 48000.0));
            EXPECT_DOUBLE_EQ (v.tape.colour.lowCutLow.coef[lane], onePole (85.0));
            EXPECT_DOUBLE_EQ (v.tape.colour.shelfLow.coef[lane], onePole (350.0));
            EXPECT_DOUBLE_EQ (v.tape.colour.emphasisLow.coef[lane], onePole (3000.0));
            EXPECT_DOUBLE_EQ (v.tape.colour.deemphasisLow.coef[lane], onePole (1340.0507764528895));
            EXPECT_EQ (v.channels[lane].ringCount, int64_t { 1 } << 40);
        }
        // position 5/14 at range 4 is a quarter beat: 6000 samples at 120 BPM
        EXPECT_EQ (v.delayTarget, 6000.0);
    }
    // The third wow-and-flutter depth is expected to be 0.00318 divided by the slope of a noise
    // set up with these values.
    const double wowSlope = ColouredNoise().setup (48000.0, 11.5, 2.5, 62434);
    EXPECT_DOUBLE_EQ (e->wowFlutter.depth[2], 0.00318 / wowSlope);
    EXPECT_EQ (e->wowFlutter.sources[0].seed, 60480);
    EXPECT_EQ (e->wowFlutter.sources[3].seed, 63411);
    // 384 samples at 48 kHz is 8 ms, and the step is its reciprocal.
    EXPECT_DOUBLE_EQ (e->constants.typeFadeStep, 1.0 / 384.0);
}

// prepare() hands over fresh rings that it does not write: whatever the engine held before, at the same rate or
// another, every ring starts silent at position 0.
TEST (EchoEngineLifecycle, PreparingAgainStartsEveryRingSilent)
{
    for (const double secondRate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (secondRate);
        auto e = std::make_unique<EchoEngine>();
        e->prepare (48000.0, 512);
        std::vector<float> l (512, 0.3f), r (512, -0.3f);
        e->process (l.data(), r.data(), 512);
        // Each ring gets one hand-written 0.5, so every ring holds a nonzero sample and a moved
        // write index before the second prepare.
        for (auto& v : e->voices)
            for (auto& ch : v.channels)
                for (auto* ring : { &ch.ring, &ch.clockRing, &ch.historyRing })
                    ring->push (0.5);
        for (auto& ring : e->capture.captureRings)
            ring.push (0.5);
        for (auto& pair : e->capture.freezeRings)
            for (auto& ring : pair)
                ring.push (0.5);

        e->prepare (secondRate, 512);
        int dirty = 0;
        const auto check = [&] (const kesh::echo::DelayRing& ring) {
            // A ring counts as dirty if any sample is nonzero or its write index is not 0.
            dirty += (allZero (ring.samples) && ring.writeIndex == 0) ? 0 : 1;
        };
        for (const auto& v : e->voices)
            for (const auto& ch : v.channels)
            {
                check (ch.ring);
                check (ch.clockRing);
                check (ch.historyRing);
            }
        for (const auto& ring : e->capture.captureRings)
            check (ring);
        for (const auto& pair : e->capture.freezeRings)
            for (const auto& ring : pair)
                check (ring);
        EXPECT_EQ (dirty, 0);
    }
}

TEST (EchoEngineLifecycle, FrequenciesAboveTheLimitAreLimitedAtLowRates)
{
    auto e = std::make_unique<EchoEngine>();
    e->prepare (8000.0, 512); // 7000 Hz and 3000 Hz sit above or near 0.49 fs = 3920 Hz
    constexpr double pi = 3.14159265358979323846;
    // 0.49 × 8000 = 3920 Hz is where the 7000 Hz low-pass lands. The 3000 Hz emphasis is below
    // that limit and keeps its own value.
    const double g = std::tan (pi * 3920.0 / 8000.0);
    const EchoVoice& v = e->voices[0];
    EXPECT_DOUBLE_EQ (v.shimmer.lowPass.a2[1] / v.shimmer.lowPass.a1[1], g);
    EXPECT_DOUBLE_EQ (v.tape.colour.emphasisLow.coef[1],
                      std::tan (pi * 3000.0 / 8000.0) / (1.0 + std::tan (pi * 3000.0 / 8000.0)));
}

TEST (EchoEngineLifecycle, ResetClearsTheRunningState)
{
    auto e = std::make_unique<EchoEngine>();
    e->prepare (44100.0, 512);
    e->setParameter (paramClock, 1.0f);
    e->setParameter (paramType2, 3.0f); // ball 1: CLOCK
    e->setParameter (paramDrive, 6.0f);
    std::vector<float> l (512), r (512);
    e->process (l.data(), r.data(), 512);
    // State is changed after processing so that reset has something to clear: a ring sample, a
    // voice's kick offset and pan, the input peak, and freeze switched on.
    e->voices[1].channels[0].ring.push (0.5);
    e->voices[3].kickOffset = 2.0;
    e->voices[3].pan = 0.5;
    e->freezing.inputPeak = 0.4;
    e->setParameter (paramFreeze, 1.0f);

    e->reset();
    EXPECT_EQ (e->transport.sampleCounter, 0);
    EXPECT_EQ (e->transport.anchorBeat, 0.0);
    EXPECT_EQ (e->loop.lastSixteenth, std::numeric_limits<int64_t>::min());
    EXPECT_TRUE (e->loop.needsFullInit);
    EXPECT_EQ (e->freezing.freezeAmount, 1.0); // no fade-in after a reset
    EXPECT_EQ (e->freezing.inputPeak, 0.0);
    // paramType2 = 3 reads back as type 2 on voice 1, while voice 0 keeps type 0.
    EXPECT_EQ (e->voices[1].type, 2);
    EXPECT_EQ (e->voices[0].type, 0);
    EXPECT_EQ (e->voices[3].kickOffset, 0.0);
    EXPECT_EQ (e->voices[3].pan, 0.0);
    EXPECT_EQ (e->voices[1].channels[0].ring.writeIndex, 0);
    EXPECT_TRUE (allZero (e->voices[1].channels[0].ring.samples));
    // The smoothed drive jumps straight to its 6 dB target, so the gain is 10^0.3 ≈ 1.995. The
    // trims are 10^0.12 ≈ 1.318 and 10^0.09 ≈ 1.230.
    EXPECT_DOUBLE_EQ (e->control.drive.driveSmoothedDb, 6.0);
    EXPECT_NEAR (e->control.drive.driveGain, std::pow (10.0, 6.0 / 20.0), 1e-12);
    EXPECT_NEAR (e->control.drive.tapeTrim, std::pow (10.0, 2.4 / 20.0), 1e-12);
    EXPECT_NEAR (e->control.drive.otherTrim, std::pow (10.0, 1.8 / 20.0), 1e-12);
    EXPECT_EQ (e->control.clockRatio, 2); // range 4 (2 beats): 1, doubled by the clock shift
    EXPECT_EQ (e->voices[5].clockStage.voiceClockRatio, 2);
    // At clock ratio 2 this is ln(32000 × 0.42 / 2) = ln 6720 ≈ 8.813.
    EXPECT_DOUBLE_EQ (e->voices[5].clockStage.clockFilterLogFreq, std::log (32000.0 * 0.42 / 2.0));
    EXPECT_EQ (e->voices[0].delayTarget, 11025.0); // a quarter beat at 120 BPM, doubled
}

TEST (EchoEngineLifecycle, ClockRatioFollowsRangeAndShift)
{
    const struct
    {
        // With shift 0 the ratio is 1 up to range 4, 2 at ranges 5 and 6, then doubles per range.
        // A shift doubles it further up to 16, so range 2 with shift 3 gives 8, and range 8 with
        // shift 1 or 3 gives 16.
        int range, shift, ratio;
    } cases[] = { { 0, 0, 1 }, { 4, 0, 1 },  { 5, 0, 2 },  { 6, 0, 2 }, { 7, 0, 4 },
                  { 8, 0, 8 }, { 8, 1, 16 }, { 8, 3, 16 }, { 2, 3, 8 } };
    for (const auto& c : cases)
        EXPECT_EQ (clockRatioOf (c.range, c.shift), c.ratio) << c.range << " " << c.shift;
}

TEST (EchoEngineLifecycle, DelayTargetsStayWithinThreeSamplesAndTheLongestEcho)
{
    EchoEngine e;
    e.controls[0].position = 0.0;
    e.controls[1].position = 1.0;
    e.settings.rangeIndex = 8; // 32 beats at the right edge: far beyond 5 s
    // The unprepared engine is at 48 kHz, so the upper bound is 5 s = 240000 samples.
    EXPECT_EQ (voiceDelayTarget (e.controls[0], 0, e.constants, e.transport, e.settings), 3.0);
    EXPECT_EQ (voiceDelayTarget (e.controls[1], 0, e.constants, e.transport, e.settings), e.constants.maxDelaySamples);
}

TEST (EchoConstants, RoundingAndValues)
{
    // At 48 kHz quietLong, quietShort and holdLimit come to 0.1 s, 0.3 s and 4 s. At 25 Hz these
    // give 2.5, 7.5 and 100, so the halves test the rounding.
    const EchoConstants c = makeEchoConstants (25.0);
    EXPECT_EQ (c.quietLong, 2);  // 2.5 rounds to even
    EXPECT_EQ (c.quietShort, 8); // 7.5 rounds to even
    EXPECT_EQ (c.holdLimit, 100);

    const EchoConstants d = makeEchoConstants (48000.0);
    EXPECT_EQ (d.quietShort, 14400);
    EXPECT_EQ (d.quietLong, 4800);
    EXPECT_EQ (d.holdLimit, 192000);
    // 384 samples is 8 ms, the 960 samples in freezeSmooth and autoFreezeRise are 20 ms, and the
    // 144000 samples in peakDecay are 3 s.
    EXPECT_DOUBLE_EQ (d.loopFadeSamples, 384.0);
    EXPECT_DOUBLE_EQ (d.freezeSmooth, 1.0 - std::exp (-1.0 / 960.0));
    EXPECT_DOUBLE_EQ (d.filterSmooth, 1.0 - std::exp (-1.0 / 75.0)); // 25 ms at 3000 control steps per second
    // 15.707963267948966 is 5π, so the damping is 5π / fs, and the stiffness is its square.
    EXPECT_DOUBLE_EQ (d.springDamping, 15.707963267948966 / 48000.0);
    EXPECT_DOUBLE_EQ (d.springStiffness, d.springDamping * d.springDamping);
    EXPECT_DOUBLE_EQ (d.autoFreezeRise, 1.0 / 960.0);
    EXPECT_DOUBLE_EQ (d.peakDecay, std::exp (-1.0 / 144000.0));
    // At 50 Hz, 8 ms is 0.4 samples, which would make the step 2.5; it is held at 1.0.
    EXPECT_DOUBLE_EQ (makeEchoConstants (50.0).typeFadeStep, 1.0); // at least one sample
}
