// Signal tests of the CLOCK echo: its anti-image filters, the spectrum and timing of its echo at each clock
// setting, the quantised ring content, and a sweep over rates and settings for NaN and allocation.
#include "../EchoRenderHelpers.h"
#include "AllocationCounter.h"
#include "ClockSpectrum.h"

#include "echo/EchoParameterTable.h"
#include "echo/EchoTypes.h"
#include "echo/types/ClockRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace echotest;
using namespace kesh::echo;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int blockLatency = 16;
constexpr double position = 0.357; // about four base lengths: 125 ms at 120 bpm in the default range

/** An engine whose every ball follows the CLOCK type, with one ball placed and the type switch rendered. */
std::unique_ptr<EchoEngine> clockEngine (double rate, int clockx, double wear, double driveDb, double feedback,
                                         double x = position)
{
    auto e = makeEngine (rate);
    e->setDefaultType (typeClock);
    e->setParameter (paramWear, static_cast<float> (wear));
    e->setParameter (paramDrive, static_cast<float> (driveDb));
    e->setParameter (paramClock, static_cast<float> (clockx));
    e->setParameter (paramFeedback, static_cast<float> (feedback));
    const EngineObject o = object (0, x, 0.5);
    e->setObjects (&o, 1);
    render (*e, silence (static_cast<size_t> (0.3 * rate)));
    return e;
}

/** Gain in dB of a sine at hz through fresh copies of two filter sections in series. */
double pairGainDb (SvfState a, SvfState b, double hz, double rate)
{
    a.clearState();
    b.clearState();
    const int settle = static_cast<int> (0.2 * rate);
    const int measure = static_cast<int> (0.5 * rate);
    double sumIn = 0.0, sumOut = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const double x = std::sin (2.0 * pi * hz * i / rate);
        const double y = tickSvf (b, tickSvf (a, x));
        if (i >= settle)
        {
            sumIn += x * x;
            sumOut += y * y;
        }
    }
    return 10.0 * std::log10 (sumOut / sumIn);
}
} // namespace

//==============================================================================
struct FilterCase
{
    double rate;
    float drive; // the engine's range: 0.5 keeps range 4, 0 gives range 0 (0.5 beat), 1 range 8 (8 beats)
    int clockx;
    double clockHz;
};

class ClockFilters : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P (ClockFilters, EachButterworthPairIsThreeDecibelsDownAtPoint42OfTheClockRate)
{
    const FilterCase c = GetParam();
    auto e = makeEngine (c.rate);
    e->setDefaultType (typeClock);
    e->setParameter (paramWear, 0.0f);
    e->setParameter (paramClock, static_cast<float> (c.clockx));
    e->setDrive (c.drive);
    const EngineObject o = object (0, position, 0.5);
    e->setObjects (&o, 1);
    render (*e, silence (static_cast<size_t> (0.2 * c.rate)));

    const EchoVoice& v = e->voices[0];
    ASSERT_EQ (v.type, typeClock);
    EXPECT_DOUBLE_EQ (e->constants.characterRate / v.clockStage.voiceClockRatio, c.clockHz);
    const double fc = 0.42 * c.clockHz;
    EXPECT_NEAR (std::exp (v.clockStage.clockFilterLogFreq), fc, 1.0e-6 * fc);

    const ClockVoiceState& st = v.clockStage;
    for (int ch = 0; ch < 2; ++ch)
    {
        const SvfState pairs[2][2] = {
            { ClockVoiceState::lane (st.clockWriteLow1, ch), ClockVoiceState::lane (st.clockWriteLow2, ch) },
            { ClockVoiceState::lane (st.clockReadLow1, ch), ClockVoiceState::lane (st.clockReadLow2, ch) }
        };
        for (const auto& pair : pairs)
        {
            EXPECT_NEAR (pairGainDb (pair[0], pair[1], fc, c.rate), -3.0103, 0.03) << "at " << fc << " Hz";
            EXPECT_NEAR (pairGainDb (pair[0], pair[1], 0.25 * fc, c.rate), 0.0, 0.01);
            // fourth order: more than 23 dB down an octave above
            EXPECT_LT (pairGainDb (pair[0], pair[1], 2.0 * fc, c.rate), -23.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    ClockSettingsAndRates, ClockFilters,
    ::testing::Values (FilterCase { 48000.0, 0.5f, 0, 32000.0 }, FilterCase { 48000.0, 0.5f, 1, 16000.0 },
                       FilterCase { 48000.0, 0.5f, 2, 8000.0 }, FilterCase { 48000.0, 0.5f, 3, 4000.0 },
                       FilterCase { 44100.0, 0.5f, 0, 32000.0 },
                       // 96 kHz: range 0.5 beat at 1X runs at 32 kHz; range 8 beats at 8X
                       // asks for ratio 64, limited to 16: a 2 kHz clock, filters at 840 Hz
                       FilterCase { 96000.0, 0.0f, 0, 32000.0 }, FilterCase { 96000.0, 1.0f, 3, 2000.0 }));

TEST (ClockFilters, WearLowersTheFiltersByUpTo1Point2OctavesAndTheyGlideThere)
{
    auto e = clockEngine (48000.0, 0, 0.0, 0.0, 0.0);
    const double clean = std::exp (e->voices[0].clockStage.clockFilterLogFreq);
    EXPECT_NEAR (clean, 13440.0, 1.0e-6);

    e->setParameter (paramWear, 2.0f);
    render (*e, silence (64)); // four control steps: on its way, not there
    const double moving = std::exp (e->voices[0].clockStage.clockFilterLogFreq);
    const double dark = 13440.0 * std::pow (2.0, -1.2);
    EXPECT_LT (moving, clean);
    EXPECT_GT (moving, dark * 1.05);
    render (*e, silence (4800)); // 100 ms, over thirty times the 3 ms glide
    EXPECT_NEAR (std::exp (e->voices[0].clockStage.clockFilterLogFreq), dark, 1.0e-3 * dark);
}

//==============================================================================
struct SpectrumCase
{
    int clockx;
    double sixDbDownHz;
    double blend; // the held share: 0 at 1X (interpolated), 1 above
};

class ClockSpectrum : public ::testing::TestWithParam<SpectrumCase>
{
};

TEST_P (ClockSpectrum, TheEchoOfNoiseIsSixDecibelsDownWhereTheFiltersAndTheHoldPutIt)
{
    const SpectrumCase c = GetParam();
    const double rate = 48000.0;
    auto e = clockEngine (rate, c.clockx, 0.0, 0.0, 0.0);
    const size_t d = static_cast<size_t> (expectedDelaySamples (position, 4, 120.0, rate)) << c.clockx;
    const size_t n = d + static_cast<size_t> (2.5 * rate);
    const std::vector<float> in = whiteNoise (n, 0.1f);
    const Stereo out = render (*e, in);

    EXPECT_NEAR (e->voices[0].clockStage.clockBlend, c.blend, 1.0e-3);

    constexpr size_t fftSize = 4096;
    const size_t lag = d + blockLatency;
    const auto outSpectrum = clocktest::powerSpectrum (out.left, lag + fftSize, n, fftSize);
    const auto inSpectrum = clocktest::powerSpectrum (in, 0, n - lag - fftSize, fftSize);
    const double drop = clocktest::dropFrequency (outSpectrum, inSpectrum, rate, fftSize, 150.0, 400.0, 400.0, 6.0);
    // Two Butterworth pairs give 6 dB at 0.42 of the clock rate; the hold (or, at 1X, the interpolation) lowers
    // that point by its sinc. 5 % leaves room for the measurement and the write stage's band, and is still
    // tight enough to tell a hold (sinc) from an interpolation (sinc squared), which moves the point by 7 %.
    EXPECT_NEAR (drop, c.sixDbDownHz, 0.05 * c.sixDbDownHz);
}

INSTANTIATE_TEST_SUITE_P (OneToEightX, ClockSpectrum,
                          ::testing::Values (SpectrumCase { 0, 11900.0, 0.0 }, SpectrumCase { 1, 6300.0, 1.0 },
                                             SpectrumCase { 2, 3100.0, 1.0 }, SpectrumCase { 3, 1560.0, 1.0 }));

TEST (ClockTiming, TheEchoTimeDoublesWithEachClockStep)
{
    const double rate = 48000.0;
    const double base = expectedDelaySamples (position, 4, 120.0, rate);
    double arrival[4] = {};
    for (int clockx = 0; clockx < 4; ++clockx)
    {
        auto e = clockEngine (rate, clockx, 0.0, 0.0, 0.0);
        const double d = base * (1 << clockx);
        std::vector<float> in = silence (static_cast<size_t> (d + 0.1 * rate));
        in[0] = 0.5f;
        const Stereo out = render (*e, in);
        size_t peak = 0;
        for (size_t i = 0; i < out.left.size(); ++i)
            if (std::fabs (out.left[i]) > std::fabs (out.left[peak]))
                peak = i;
        arrival[clockx] = static_cast<double> (peak - blockLatency);
        EXPECT_GT (std::fabs (out.left[peak]), 0.02);
        // the tick delay is rounded to whole ticks; the filters add well under 2 ms
        const double tick = rate / e->constants.characterRate * (1 << clockx);
        EXPECT_GE (arrival[clockx], d - 3.0 * tick) << clockx;
        EXPECT_LE (arrival[clockx], d + 3.0 * tick + 0.002 * rate) << clockx;
    }
    for (int clockx = 1; clockx < 4; ++clockx)
        EXPECT_NEAR (arrival[clockx] / arrival[clockx - 1], 2.0, 0.02) << clockx;
}

TEST (ClockReverse, AFlippedBallPlaysItsClockedEchoBackwards)
{
    // A burst that swells and is then cut comes back swelling from an upright ball and fading from a flipped one.
    const double rate = 48000.0;
    constexpr size_t burst = 480;
    for (const bool flipped : { false, true })
    {
        auto e = clockEngine (rate, 0, 0.0, 0.0, 0.0);
        EngineObject o = object (0, position, 0.5);
        o.flipped = flipped ? 1 : 0;
        e->setObjects (&o, 1);
        render (*e, silence (9600));

        const size_t d = static_cast<size_t> (expectedDelaySamples (position, 4, 120.0, rate));
        std::vector<float> in = silence (3 * d);
        for (size_t i = 0; i < burst; ++i)
            in[i] = static_cast<float> (0.4 * static_cast<double> (i) / burst
                                        * std::sin (2.0 * pi * 1500.0 * static_cast<double> (i) / rate));
        const Stereo out = render (*e, in);

        // the loudest burst-long stretch of the echo, and the energy of its two halves
        std::vector<double> energy (out.left.size() + 1, 0.0);
        for (size_t i = 0; i < out.left.size(); ++i)
            energy[i + 1] = energy[i] + static_cast<double> (out.left[i]) * out.left[i];
        size_t best = burst;
        for (size_t i = burst; i + burst < out.left.size(); ++i)
            if (energy[i + burst] - energy[i] > energy[best + burst] - energy[best])
                best = i;
        const double first = energy[best + burst / 2] - energy[best];
        const double second = energy[best + burst] - energy[best + burst / 2];
        SCOPED_TRACE (flipped ? "flipped" : "upright");
        ASSERT_GT (first + second, 1.0e-4);
        if (flipped)
            EXPECT_GT (first, 2.0 * second);
        else
            EXPECT_GT (second, 2.0 * first);
    }
}

//==============================================================================
struct QuantiserCase
{
    float wear;
    double steps;       // 2048 x 2^(-3 W^2)
    bool printsThrough; // only above wear 1 (W > 0.5)
};

class ClockQuantiser : public ::testing::TestWithParam<QuantiserCase>
{
};

TEST_P (ClockQuantiser, TheRingHoldsSquareRootStepsAndOnlyHeavyWearPrintsOldMaterialThrough)
{
    const QuantiserCase c = GetParam();
    const double rate = 48000.0;
    auto e = clockEngine (rate, 0, c.wear, 0.0, 0.3);
    const DelayRing& ring = e->voices[0].channels[0].clockRing;
    // more than the ring's length in ticks, so that every 256-tick block of it has been written
    const size_t n = static_cast<size_t> (static_cast<double> (ring.size()) * rate / e->constants.characterRate * 1.05);
    render (*e, whiteNoise (n, 0.3f));

    const int blocks = ring.size() / 256;
    int ghostBlocks = 0;
    size_t written = 0;
    for (int b = 0; b < blocks; ++b)
    {
        bool offGrid = false;
        for (int i = b * 256; i < (b + 1) * 256; ++i)
        {
            const double s = ring.samples[static_cast<size_t> (i)];
            if (s == 0.0)
                continue;
            ++written;
            const double r = std::sqrt (std::fabs (s)) * c.steps;
            offGrid = offGrid || std::fabs (r - std::round (r)) > 2.0e-3;
        }
        ghostBlocks += offGrid ? 1 : 0;
    }
    EXPECT_GT (written, static_cast<size_t> (ring.size()) * 9 / 10);
    if (c.printsThrough)
    {
        // 1.5 % (2W - 1)^2 of the blocks
        EXPECT_GE (ghostBlocks, blocks / 200);
        EXPECT_LE (ghostBlocks, blocks / 30);
    }
    else
    {
        EXPECT_EQ (ghostBlocks, 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Wear, ClockQuantiser,
                          ::testing::Values (QuantiserCase { 0.0f, 2048.0, false },
                                             QuantiserCase { 1.0f, 2048.0 * 0.5946035575013605, false },
                                             QuantiserCase { 2.0f, 256.0, true }));

//==============================================================================
TEST (ClockGateSignal, DriveTurnsQuietEchoesIntoADownwardExpander)
{
    // Output change for a 10 dB change of a quiet input, far below the gate's threshold: 10 dB without drive,
    // 15 dB (1:1.5) at 3 dB of drive and 20 dB (1:2) from 6 dB of drive on.
    struct Case
    {
        float driveDb;
        double expectedDb;
    };
    for (const Case c : { Case { 0.0f, 10.0 }, Case { 3.0f, 15.0 }, Case { 18.0f, 20.0 } })
    {
        double level[2] = {};
        const double inputDb[2] = { -60.0, -70.0 };
        for (int i = 0; i < 2; ++i)
        {
            const double rate = 48000.0;
            auto e = clockEngine (rate, 0, 0.0, c.driveDb, 0.0);
            render (*e, silence (static_cast<size_t> (rate))); // the smoothed drive settles
            const size_t d = static_cast<size_t> (expectedDelaySamples (position, 4, 120.0, rate));
            std::vector<float> in (d + static_cast<size_t> (0.5 * rate));
            const double a = std::pow (10.0, inputDb[i] / 20.0);
            for (size_t j = 0; j < in.size(); ++j)
                in[j] = static_cast<float> (a * std::sin (2.0 * pi * 500.0 * static_cast<double> (j) / rate));
            const Stereo out = render (*e, in);
            level[i] = db (rms (out.left, d + static_cast<size_t> (0.2 * rate), in.size()));
        }
        EXPECT_NEAR (level[0] - level[1], c.expectedDb, 0.6) << "drive " << c.driveDb;
    }
}

//==============================================================================
TEST (ClockRobustness, EveryClockSettingAndRateStaysFiniteAndAllocatesNothing)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto e = makeEngine (rate);
        e->setDefaultType (typeClock);
        e->setParameter (paramWear, 2.0f);
        e->setParameter (paramDrive, 18.0f);
        e->setParameter (paramFeedback, 1.0f);
        const std::vector<float> noise = whiteNoise (512, 0.9f, 777);
        for (int clockx = 0; clockx < 4; ++clockx)
        {
            e->setParameter (paramClock, static_cast<float> (clockx));
            e->setDrive (clockx % 2 == 0 ? 0.0f : 1.0f);
            std::vector<float> left (512), right (512);
            double t = 0.0;
            bool finite = true;
            float peak = 0.0f;
            const int blocks = static_cast<int> (0.4 * rate / 512.0);
            kesh::test::ScopedAllocationCount allocations;
            for (int b = 0; b < blocks; ++b)
            {
                // two balls: one flying across (the tracking steps), one flipped (reversed reads)
                EngineObject objects[2] = { object (0, 0.5 + 0.45 * std::sin (7.0 * t), 0.9), object (1, 0.2, 0.95) };
                objects[0].velocityX = static_cast<float> (3.0 * std::cos (7.0 * t));
                objects[0].moving = true;
                objects[1].flipped = 1;
                e->setObjects (objects, 2);
                // before the start of the song, then running on into it
                e->setTransport (120.0, -4.0 + t * 2.0, true);
                for (int i = 0; i < 512; ++i)
                {
                    const bool loud = (b / 8) % 3 != 2; // bursts and silences
                    left[static_cast<size_t> (i)] = loud ? noise[static_cast<size_t> (i)] : 0.0f;
                    right[static_cast<size_t> (i)] = loud ? -noise[static_cast<size_t> (i)] : 0.0f;
                }
                e->process (left.data(), right.data(), 512);
                for (int i = 0; i < 512; ++i)
                {
                    finite = finite && std::isfinite (left[static_cast<size_t> (i)])
                        && std::isfinite (right[static_cast<size_t> (i)]);
                    peak = std::max (peak,
                                     std::max (std::fabs (left[static_cast<size_t> (i)]),
                                               std::fabs (right[static_cast<size_t> (i)])));
                }
                t += 512.0 / rate;
            }
            EXPECT_EQ (allocations.count(), 0u) << rate << " Hz, clockx " << clockx;
            EXPECT_TRUE (finite) << rate << " Hz, clockx " << clockx;
            EXPECT_LE (peak, 1.0f);
            EXPECT_GT (peak, 0.01f) << rate << " Hz, clockx " << clockx;
            for (const auto& v : e->voices)
                for (int ch = 0; ch < 2; ++ch)
                {
                    EXPECT_TRUE (std::isfinite (v.clockStage.heldSample[ch]));
                    EXPECT_TRUE (std::isfinite (v.clockStage.gateGain));
                }
        }
    }
}

//==============================================================================
TEST (ClockSilence, AVoiceThatFallsSilentWritesZeroIntoItsClockRing)
{
    // Once the voice's presence has fallen to 0 it writes a zero sample into its rings, one per tick into the
    // clock ring, as its count goes on. Neither the decay of its write filters nor, at heavy wear, the ghost of
    // old material reaches the ring: a silent voice holds nothing it could play when it sounds again.
    for (const float wear : { 0.0f, 2.0f })
    {
        SCOPED_TRACE (testing::Message() << "wear " << wear);
        const double rate = 48000.0;
        auto e = clockEngine (rate, 0, wear, 0.0, 0.9);
        render (*e, whiteNoise (static_cast<size_t> (0.5 * rate), 0.3f)); // a loud loop runs
        EchoVoice& v = e->voices[0];
        e->controls[0].active = false;

        float sample[2] = {};
        int guard = 0;
        while (v.presence > 0.0 && ++guard < static_cast<int> (rate))
            e->process (sample, sample + 1, 1);
        ASSERT_EQ (v.presence, 0.0);
        const int32_t start = v.channels[0].clockRing.writeIndex;
        const int32_t count = v.clockStage.clockCount[0];
        ASSERT_GT (v.clockStage.clockPeak[0], 1e-3) << "the loop was loud when the voice fell silent";

        const size_t silentSamples = static_cast<size_t> (0.25 * rate);
        render (*e, silence (silentSamples));
        const int32_t ticks = (v.channels[0].clockRing.writeIndex - start) & v.clockMask;
        // the clock goes on, its rate drifting by up to 1.2 % W^2 with wear
        const double expectedTicks = silentSamples * e->constants.characterRate / rate;
        const double w = 0.5 * wear;
        EXPECT_NEAR (ticks, expectedTicks, 2.0 + 0.012 * w * w * expectedTicks);
        EXPECT_EQ (v.clockStage.clockCount[0] - count, ticks);
        int nonZero = 0;
        for (const auto& ch : v.channels)
            for (int32_t i = 0; i < ticks; ++i)
                nonZero += ch.clockRing.samples[static_cast<size_t> ((start + i) & v.clockMask)] != 0.0f ? 1 : 0;
        EXPECT_EQ (nonZero, 0);
    }
}
