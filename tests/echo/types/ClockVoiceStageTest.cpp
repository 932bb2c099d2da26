// The CLOCK voice's parts one at a time on a prepared engine: the clock and its jitter, the semitone-stepped
// tracking of a moved ball, the glitch's divided clock and quantisation, the square-root quantiser, and the
// gate's cheap curve against its std::pow reference.
#include "../EchoRenderHelpers.h"

#include "echo/EchoParameterTable.h"
#include "echo/EchoTypes.h"
#include "echo/blocks/ValueNoise.h"
#include "echo/types/ClockGate.h"
#include "echo/types/ClockRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace echotest;
using namespace kesh::echo;

namespace
{
// Builds the engine shared by these tests: CLOCK as the default type, the given wear, zero drive
// and one object. It then renders 0.1 s of silence, so each test reaches into voice 0 after it has
// already been processed rather than freshly built.
std::unique_ptr<EchoEngine> clockEngine (double rate, double wear)
{
    auto e = makeEngine (rate);
    e->setDefaultType (typeClock);
    e->setParameter (paramWear, static_cast<float> (wear));
    e->setParameter (paramDrive, 0.0f);
    const EngineObject o = object (0, 0.357, 0.5);
    e->setObjects (&o, 1);
    render (*e, silence (static_cast<size_t> (0.1 * rate)));
    return e;
}
} // namespace

//==============================================================================
struct TickCase
{
    // Written into voiceClockRatio; the expected tick count is divided by it.
    int ratio;
    double wearHalf;
    // Goes into the sample context together with unfrozen = 1 - freeze.
    double freeze;
    // When set, bounceHalfSpeed is held at 100 on every sample and the expected count halves.
    bool bounce;
    double maxDeviation; // relative, of the tick count over each half second
    double minDeviation; // some half second must deviate at least this much (the jitter is there)
};

class ClockTickRate : public ::testing::TestWithParam<TickCase>
{
};

// Calls clockTick directly, one sample at a time, over twelve half-second windows, and counts the
// samples on which it ticks; nothing is rendered, so time moves only through the transport's
// sample counter.
TEST_P (ClockTickRate, TheClockTicksAtTheCharacterRateOverTheRatioWithItsJitterAndHalfSpeed)
{
    const TickCase c = GetParam();
    const double rate = 48000.0;
    auto e = clockEngine (rate, 0.0);
    EchoVoice& v = e->voices[0];
    v.clockStage.voiceClockRatio = c.ratio;
    // Starts every case from phase zero, so the first window is not shortened by a phase left over
    // from the warm-up render.
    v.clockStage.clockPhase = 0.0;
    VoiceSampleContext s;
    s.wearHalf = c.wearHalf;
    s.freeze = c.freeze;
    s.unfrozen = 1.0 - c.freeze;

    // Ticks expected in half a second: characterRate / ratio per second, times 0.5, halved again
    // when bounced; with ratio 16 the count is one sixteenth of the ratio-1 count.
    const double expected = e->constants.characterRate / c.ratio * 0.5 * (c.bounce ? 0.5 : 1.0);
    const int window = static_cast<int> (0.5 * rate);
    double largest = 0.0;
    for (int w = 0; w < 12; ++w)
    {
        int ticks = 0;
        for (int i = 0; i < window; ++i)
        {
            // Reassigned on every sample, so the half-speed state stays fixed for the whole window
            // whatever clockTick does to it between calls.
            v.bounceHalfSpeed = c.bounce ? 100 : 0;
            ticks += clockTick (v, e->voiceEnvironment(), s) ? 1 : 0;
            ++e->transport.sampleCounter;
        }
        const double deviation = std::fabs (ticks - expected) / expected;
        // The slack 1 / expected allows one tick more or less at a window's edges; with 100 ticks
        // expected, that is 0.01.
        EXPECT_LE (deviation, c.maxDeviation + 1.0 / expected) << "window " << w;
        largest = std::max (largest, deviation);
    }
    // Only passes for the wear cases if at least one window drifts by minDeviation, so jitter that
    // does nothing fails; the cases with 0.0 pass trivially.
    EXPECT_GE (largest, c.minDeviation);
}

INSTANTIATE_TEST_SUITE_P (RatiosWearFreezeBounce, ClockTickRate,
                          ::testing::Values (TickCase { 1, 0.0, 0.0, false, 0.0, 0.0 },
                                             TickCase { 16, 0.0, 0.0, false, 0.0, 0.0 },
                                             TickCase { 2, 0.0, 0.0, true, 0.0, 0.0 },
                                             // wear 2: up to +-1.2 % of drift; frozen, none
                                             TickCase { 1, 1.0, 0.0, false, 0.012, 0.0005 },
                                             TickCase { 1, 1.0, 1.0, false, 0.0, 0.0 },
                                             TickCase { 4, 0.5, 0.0, false, 0.003, 0.0001 }));

//==============================================================================
TEST (ClockTracking, AMovedBallStepsThroughSemitonesAndStaysWithinTwoPercentOfItsTarget)
{
    const double rate = 48000.0;
    auto e = clockEngine (rate, 0.0);
    // Half a second of noise fills the ring and gives the clock a settled position before the ball
    // moves.
    render (*e, whiteNoise (static_cast<size_t> (0.5 * rate), 0.2f));
    const ClockVoiceState& st = e->voices[0].clockStage;
    const double before = st.clockPosition;

    // an octave and a bit longer: the read position has to fall behind, the echo pitches down in steps
    const EngineObject o = object (0, 0.357 + 0.15, 0.5);
    e->setObjects (&o, 1);

    std::vector<float> l (1), r (1);
    // clockNextStep changes only when a new step is decided, so comparing against the last value
    // detects each decision.
    int64_t lastDecision = st.clockNextStep;
    int semitoneSteps = 0;
    bool withinBand = true;
    const int64_t interval = 1200; // 25 ms is shorter than a sixty-fourth note at 120 bpm (31 ms)
    for (int i = 0; i < static_cast<int> (3.0 * rate); ++i)
    {
        l[0] = r[0] = 0.1f;
        e->process (l.data(), r.data(), 1);
        // Checked on every sample: the position may never stray more than 2 % from the latest
        // target; the 1e-12 absorbs rounding.
        withinBand = withinBand && std::fabs (st.clockPosition / st.clockLastTarget - 1.0) <= 0.02 + 1.0e-12;
        if (st.clockNextStep != lastDecision)
        {
            EXPECT_EQ (st.clockNextStep - lastDecision, interval);
            lastDecision = st.clockNextStep;
            // large offsets are whole semitones: never more than two octaves up or three down
            if (std::fabs (st.clockStepOffset) > 0.03)
            {
                // A step offset o scales the rate by 1 - o, so n = 12 log2(1 - o) must be a whole
                // semitone count; for example, o = -1 gives 1 - o = 2 and n = 12, an octave up.
                const double n = 12.0 * std::log2 (1.0 - st.clockStepOffset);
                EXPECT_NEAR (n, std::round (n), 1.0e-9);
                EXPECT_GE (n, -36.5);
                EXPECT_LE (n, 24.5);
                ++semitoneSteps;
            }
        }
    }
    EXPECT_TRUE (withinBand);
    EXPECT_GT (semitoneSteps, 0);
    // After three seconds the position must have more than followed the longer ball, ending within
    // half a sample of its target.
    EXPECT_GT (st.clockPosition, 1.8 * before);
    EXPECT_NEAR (st.clockPosition, st.clockLastTarget, 0.5);
}

//==============================================================================
struct GlitchCase
{
    int step;
    double scale;
    int bits;
};

class ClockGlitchSteps : public ::testing::TestWithParam<GlitchCase>
{
};

TEST_P (ClockGlitchSteps, AGlitchDividesTheClockAndQuantisesTheHeldSamples)
{
    const GlitchCase c = GetParam();
    const double rate = 48000.0;
    auto e = clockEngine (rate, 0.0);
    render (*e, whiteNoise (static_cast<size_t> (0.5 * rate), 0.5f));
    EchoVoice& v = e->voices[0];

    ClockGlitchStep g;
    g.active = true;
    // A step of k divides the clock by 2^k; the expected count below uses that factor.
    g.step = c.step;
    g.scale = c.scale;
    VoiceSampleContext s;
    VoiceReadInputs in;
    in.delay = v.delayTarget + v.detune;

    // bits is not handed to the stage; it is the resolution the test requires for the step. Held
    // samples must be multiples of scale / 2^(bits-1); for bits 7 and scale 0.5, q = 64 / 0.5 =
    // 128, a grid of 1/128.
    const double q = std::pow (2.0, c.bits - 1) / c.scale;
    const int n = 24000;
    int ticks = 0;
    bool onGrid = true, finite = true;
    for (int i = 0; i < n; ++i)
    {
        const double before = v.glitch.glitchClockPhase;
        const StereoSample out = readClockStage (v, e->voiceEnvironment(), s, in, g);
        finite = finite && std::isfinite (out.left) && std::isfinite (out.right);
        // A drop in the glitch clock phase marks a wrap; it is counted as a tick, and the held
        // samples are checked only then.
        if (v.glitch.glitchClockPhase < before)
        {
            ++ticks;
            for (const double h : v.clockStage.heldSample)
                onGrid = onGrid && std::fabs (h * q - std::round (h * q)) < 1.0e-9;
        }
    }
    // Undivided ticks over n samples are n / rate seconds times characterRate / ratio; a step of 3
    // leaves an eighth of them.
    const double expected =
        n * e->constants.characterRate / v.clockStage.voiceClockRatio / rate / std::pow (2.0, c.step);
    EXPECT_NEAR (ticks, expected, 1.0);
    EXPECT_TRUE (onGrid);
    EXPECT_TRUE (finite);
}

INSTANTIATE_TEST_SUITE_P (Steps, ClockGlitchSteps,
                          ::testing::Values (GlitchCase { 1, 0.5, 7 }, GlitchCase { 2, 1.0, 5 },
                                             GlitchCase { 3, 0.25, 4 }, GlitchCase { 5, 2.0, 4 }));

TEST (ClockGlitchSteps, AGlitchScaleOfZeroLeavesTheHeldSamplesUnquantisedInsteadOfNaN)
{
    auto e = clockEngine (48000.0, 0.0);
    render (*e, whiteNoise (24000, 0.5f));
    EchoVoice& v = e->voices[0];
    // The voice is not reset between scales, so each scale starts from the state the one before
    // left behind.
    for (const double scale : { 0.0, -1.0, std::nan ("") })
    {
        // Aggregate order is active, step, scale.
        ClockGlitchStep g { true, 1, scale };
        VoiceReadInputs in;
        in.delay = v.delayTarget;
        for (int i = 0; i < 2000; ++i)
        {
            const StereoSample out = readClockStage (v, e->voiceEnvironment(), VoiceSampleContext {}, in, g);
            ASSERT_TRUE (std::isfinite (out.left) && std::isfinite (out.right)) << scale;
        }
        EXPECT_TRUE (std::isfinite (v.clockStage.heldSample[0]));
    }
}

//==============================================================================
TEST (ClockQuantiserSteps, AQuietSignalKeepsAnErrorFarBelowItsLevel)
{
    // -60 dB noise: 2048 steps of the square root (no wear) and 256 (wear 2) leave the error more than 38 and 20 dB down
    struct Case
    {
        double steps;
        double maxErrorDb;
    };
    const std::vector<float> noise = whiteNoise (20000, 0.001f * std::sqrt (3.0f));
    for (const Case c : { Case { 2048.0, -38.0 }, Case { 256.0, -20.0 } })
    {
        double signal = 0.0, error = 0.0;
        for (const float x : noise)
        {
            const double q = quantiseSquareRoot (x, c.steps);
            signal += static_cast<double> (x) * x;
            error += (q - x) * (q - x);
            // The sign must survive: q is negative exactly when x is negative and q did not round
            // to zero, so small negative inputs may come back as 0 but never flip sign.
            EXPECT_EQ (q < 0.0, x < 0.0f && q != 0.0);
        }
        // Error power over signal power, in dB.
        EXPECT_LT (10.0 * std::log10 (error / signal), c.maxErrorDb) << c.steps;
    }
    // These three inputs must come back exactly, with their sign kept.
    EXPECT_EQ (quantiseSquareRoot (1.0, 2048.0), 1.0);
    EXPECT_EQ (quantiseSquareRoot (-0.25, 256.0), -0.25);
    EXPECT_EQ (quantiseSquareRoot (0.0, 256.0), 0.0);
}

//==============================================================================
// The gate curve (1 + x^3)^(-c) runs every sample; its cheap form must match the std::pow reference.
TEST (ClockGateGolden, TheCheapCurveMatchesPowOverTheWholeRange)
{
    double worst = 0.0;
    for (const double c : { 1.0e-4, 0.02, 1.0 / 6.0, 0.25, 1.0 / 3.0 })
        for (double x = 1.0e-4; x < 1.0e9; x *= 1.07)
        {
            const double exact = clockGateCurveExact (x, c);
            const double fast = clockGateCurve (x, c);
            // Relative error; exact stays positive over this range, so the division is defined.
            worst = std::max (worst, std::fabs (fast - exact) / exact);
        }
    EXPECT_LT (worst, 2.0e-7);
    // The ends of the curve: 1 at x = 0 and exactly 0 at infinity.
    EXPECT_NEAR (clockGateCurve (0.0, 1.0 / 3.0), 1.0, 1.0e-7);
    EXPECT_EQ (clockGateCurve (std::numeric_limits<double>::infinity(), 1.0 / 3.0), 0.0);
}

TEST (ClockGateGolden, TheGateOnARenderedEchoFollowsThePowFormWithin1e7)
{
    // The levels a CLOCK voice's gate sees: its echo of noise bursts that fall away into silence.
    const double rate = 48000.0;
    auto e = clockEngine (rate, 1.0);
    std::vector<float> in = whiteNoise (static_cast<size_t> (1.5 * rate), 0.5f);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] *= static_cast<float> (std::exp (-3.0 * static_cast<double> (i % 24000) / 24000.0 * 4.0));
    const Stereo out = render (*e, in);

    for (const double driveDb : { 0.5, 6.0, 18.0 })
    {
        ClockGateCoefficients c;
        c.attack = e->glide.gateAttack;
        c.release = e->glide.gateRelease;
        c.gainAttack = e->glide.gateGainAttack;
        // Threshold in amplitude: 6 dB of drive gives 10^(-40/20) = 0.01.
        c.threshold = std::pow (10.0, (driveDb - 46.0) / 20.0);
        // The exponent grows with drive up to 1/3, reached at 6 dB; 0.5 dB gives 1/36.
        c.exponent = std::min (driveDb / 6.0, 1.0) / 3.0;
        // The cheap gate and the std::pow gate run in lockstep, each with its own envelope and
        // gain, both starting at 0 and 1.
        double envFast = 0.0, gainFast = 1.0, envExact = 0.0, gainExact = 1.0, worst = 0.0;
        for (const float x : out.left)
        {
            const double level = std::fabs (x);
            const double a = stepClockGate (envFast, gainFast, level, c);
            const double b = stepClockGate<clockGateCurveExact> (envExact, gainExact, level, c);
            worst = std::max (worst, std::fabs (a - b));
        }
        EXPECT_LT (worst, 1.0e-7) << driveDb;
    }
}

// The clock jitter keeps its two noise cells between samples instead of hashing them every sample.
TEST (ClockJitterGolden, TheCachedNoiseEqualsValueNoiseExactly)
{
    // One state serves both seeds, so the cache must also notice the change of seed and the jump
    // of t back to zero.
    ClockVoiceState st;
    const double rate = 48000.0;
    int mismatches = 0;
    for (const uint32_t seed : { 49420u, 49427u })
        for (int64_t n = 0; n < 400000; n += 7)
        {
            // Every seventh sample over 400000 samples, with time scaled by 0.8, covers t from 0
            // to about 6.7.
            const double t = static_cast<double> (n) / rate * 0.8;
            mismatches += clockJitterNoise (st, t, seed) == valueNoise (t, seed, 0) ? 0 : 1;
        }
    // going back in time (a reset of the sample counter) as well
    mismatches += clockJitterNoise (st, 0.25, 49420u) == valueNoise (0.25, 49420u, 0) ? 0 : 1;
    EXPECT_EQ (mismatches, 0);
}
