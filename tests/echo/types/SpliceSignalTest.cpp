// Signal tests of the SPLICE voice on rendered audio: where its echo changes, how bounces and silences act
// on it, and that it stays finite and allocation-free at every clock setting and rate.
#include "../EchoRenderHelpers.h"
#include "AllocationCounter.h"

#include "echo/EchoParameterTable.h"
#include "echo/types/SplicePattern.h"
#include "machine/core/SceneEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <ostream>
#include <vector>

using namespace echotest;
using namespace kesh::echo;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int blockLatency = 16;

/** A SPLICE engine with one plain ball: no wear, no drive, no feedback (the ring holds only the input),
    centred placement and no auto-freeze, its song position starting at beat 0. */
std::unique_ptr<EchoEngine> spliceEngine (double rate, double bpm, const EngineObject& ball)
{
    auto e = makeEngine (rate);
    e->setParameter (paramWear, 0.0f);
    e->setParameter (paramDrive, 0.0f);
    e->setParameter (paramFeedback, 0.0f);
    e->setParameter (paramPan, 1.0f);
    e->setParameter (paramAutoFreeze, 0.0f);
    e->setDefaultType (typeSplice);
    e->setTransport (bpm, 0.0, true);
    e->setObjects (&ball, 1);
    return e;
}

std::vector<float> tone (size_t n, int period, double amplitude)
{
    std::vector<float> v (n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<float> (amplitude * std::sin (2.0 * pi * static_cast<double> (i % period) / period));
    return v;
}

/** The tone's complex amplitude in each whole period of the output (windows aligned to the period). */
std::vector<std::complex<double>> toneAmplitudes (const std::vector<float>& y, int period)
{
    std::vector<std::complex<double>> c (y.size() / period);
    for (size_t j = 0; j < c.size(); ++j)
        for (int n = 0; n < period; ++n)
            c[j] += static_cast<double> (y[j * period + n]) * std::polar (1.0, -2.0 * pi * n / period);
    return c;
}

/** First sample of sixteenth m when the song starts at beat 0 on sample 0. */
size_t sixteenthStart (int64_t m, double rate, double bpm)
{
    return static_cast<size_t> (std::ceil (static_cast<double> (m) * 15.0 / bpm * rate - 1e-9));
}

struct ToneCase
{
    double rate, bpm;
    int period;       // samples; a sixteenth is not a whole number of periods, so a jump shows as a phase step
    double startBeat; // song position of the first sample (a whole number of sixteenths)
};

std::ostream& operator<< (std::ostream& os, const ToneCase& c)
{
    return os << c.rate << " Hz, " << c.bpm << " BPM, tone period " << c.period << ", from beat " << c.startBeat;
}

class SpliceTone : public ::testing::TestWithParam<ToneCase>
{
};
} // namespace

TEST_P (SpliceTone, TheEchoOfASteadyToneChangesOnlyAtTheSixteenthsOfTheVoicesPattern)
{
    const ToneCase c = GetParam();
    auto e = spliceEngine (c.rate, c.bpm, object (0, 0.4857, 0.5)); // about half a beat
    e->setTransport (c.bpm, c.startBeat, true);
    const int64_t songSixteenth = static_cast<int64_t> (std::lround (c.startBeat * 4.0)); // of the first sample
    const double b16 = 15.0 / c.bpm * c.rate;
    const size_t n = static_cast<size_t> (40.0 * b16);
    const Stereo out = render (*e, tone (n, c.period, 0.05));
    const auto amp = toneAmplitudes (out.left, c.period);

    // Each change may take the cross-fade (at most 5 ms) and the placement filters' settling to pass.
    const size_t settle = static_cast<size_t> (0.005 * c.rate) + 1024;
    const int64_t first = 12; // sixteenths before this are the warm-up (the ring fills, the voice fades in)
    const int64_t last = 38;
    auto quiet = [&] (size_t j) {
        const size_t from = j * c.period, to = from + c.period;
        for (int64_t m = first; m <= last + 1; ++m)
        {
            const size_t b = sixteenthStart (m, c.rate, c.bpm) + blockLatency;
            if (to > b - 8 && from < b + settle)
                return false;
        }
        return true;
    };
    const double level = std::abs (amp[sixteenthStart (first, c.rate, c.bpm) / c.period + 4]);
    ASSERT_GT (level, 0.5 * 0.05 * c.period / 2.0) << "the echo sounds";

    for (int64_t m = first; m < last; ++m)
    {
        // steady between the sixteenths
        const size_t j0 = (sixteenthStart (m, c.rate, c.bpm) + blockLatency + settle) / c.period + 1;
        const size_t j1 = (sixteenthStart (m + 1, c.rate, c.bpm) + blockLatency) / c.period - 2;
        for (size_t j = j0 + 1; j <= j1; ++j)
        {
            ASSERT_TRUE (quiet (j) && quiet (j - 1));
            ASSERT_LT (std::abs (amp[j] - amp[j - 1]), 1e-3 * level) << "sixteenth " << m << ", period " << j;
        }

        // and across the boundary into the next sixteenth: changed exactly where the pattern acts
        const size_t after = (sixteenthStart (m + 1, c.rate, c.bpm) + blockLatency + settle) / c.period + 1;
        const double step = std::abs (amp[after] - amp[j1]) / level;
        const int64_t bar = floorMod (m + 1 + songSixteenth, 16);
        SCOPED_TRACE (::testing::Message() << "into sixteenth " << m + 1 << " (" << bar << " of the bar)");
        if (bar == 3 || bar == 11 || bar == 4 || bar == 12 || bar == 15)
        {
            EXPECT_GT (step, 0.2) << "a jump back, its return, or a reversal restarting";
        }
        else if (bar == 1 || bar == 2 || bar == 5 || bar == 8 || bar == 9 || bar == 10 || bar == 13)
        {
            EXPECT_LT (step, 1e-3) << "kept";
        }
        // (whether a reversal's start or end shows as a phase step depends on how the tone lines up)
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndTempi, SpliceTone,
                          ::testing::Values (ToneCase { 48000.0, 120.0, 64, 0.0 }, ToneCase { 44100.0, 120.0, 70, 0.0 },
                                             ToneCase { 96000.0, 97.0, 100, 0.0 },
                                             ToneCase { 48000.0, 120.0, 64, -2.25 })); // before the song starts

TEST (SpliceSignal, ABounceJumpsBackAtOnceAndTheVoiceReturnsAtTheNextSixteenth)
{
    constexpr double rate = 48000.0;
    constexpr int period = 64;
    auto e = spliceEngine (rate, 120.0, object (0, 0.4857, 0.5));
    e->setParameter (paramCollide, 1.0f); // BOUNCE

    // up to the middle of sixteenth 17 (1 of its bar: kept, as is 2)
    const size_t hit = 17 * 6000 + 3008;
    Stereo out = render (*e, tone (hit, period, 0.05));
    kesh::SceneEvent bounce;
    bounce.kind = kesh::SceneEvent::collision;
    bounce.a = 0;
    bounce.strength = 0.5f;
    e->handleSceneEvent (bounce);
    EXPECT_EQ (e->voices[0].forcedJumps, 1);

    std::vector<float> rest = tone (hit + 12000, period, 0.05);
    rest.erase (rest.begin(), rest.begin() + static_cast<long> (hit));
    const Stereo after = render (*e, rest);
    EXPECT_EQ (e->voices[0].forcedJumps, 0) << "the jump was made";
    out.left.insert (out.left.end(), after.left.begin(), after.left.end());
    const auto amp = toneAmplitudes (out.left, period);

    const double level = std::abs (amp[hit / period - 10]);
    auto at = [&] (size_t sample) { return amp[sample / period]; };
    EXPECT_LT (std::abs (at (hit - 200) - at (hit - 1000)) / level, 1e-3) << "steady before the bounce";
    EXPECT_GT (std::abs (at (hit + 1600) - at (hit - 200)) / level, 0.2) << "jumped right after the bounce";
    EXPECT_LT (std::abs (at (hit + 2800) - at (hit + 1600)) / level, 1e-3) << "then holds";
    EXPECT_LT (std::abs (at (18 * 6000 + 2000) - at (hit - 200)) / level, 1e-3)
        << "back on its delay at the next sixteenth";
}

TEST (SpliceSignal, AVoiceThatFellSilentComesBackOnItsNewDelayWithoutAJump)
{
    // Ball 1 moves by two octaves; moved while sounding it jumps back from its old delay first, but a voice
    // whose sound ran out in between has forgotten where it was.
    for (const bool silentBetween : { false, true })
    {
        SCOPED_TRACE (silentBetween ? "silent in between" : "sounding throughout");
        auto e = spliceEngine (48000.0, 120.0, object (1, 0.55, 0.5));
        render (*e, whiteNoise (48000, 0.1f));
        if (silentBetween)
        {
            e->setObjects (nullptr, 0); // ball 1 goes; the default echo on voice 0 keeps the engine busy
            render (*e, whiteNoise (24000, 0.1f));
            ASSERT_EQ (e->voices[1].presence, 0.0);
        }
        const EngineObject moved = object (1, 0.8, 0.5);
        e->setObjects (&moved, 1);
        render (*e, whiteNoise (3000, 0.1f)); // through the next decision, which falls on a kept sixteenth
        const SpliceVoiceState& st = e->voices[1].splice;
        EXPECT_EQ (st.spliceMoved, ! silentBetween);
        const double target = e->voices[1].delayTarget + e->voices[1].detune;
        if (silentBetween)
            EXPECT_EQ (st.currentSlice.delay, target);
        else
            EXPECT_LT (st.currentSlice.delay, 0.5 * target);
    }
}

TEST (SpliceSignal, AnExplodedVoiceStuttersOnTheThirtySecondsOfTheSong)
{
    // strength 0.5 at beat 2 (sample 48000): the body starts at beat 2.125 and the glitch ends at beat 4, a
    // long glitch whose stutter cuts every other thirty-second until 60 % of the body, then every one.
    auto e = spliceEngine (48000.0, 120.0, object (0, 0.55, 0.5));
    e->setParameter (paramCollide, 2.0f); // EXPLODE
    render (*e, whiteNoise (48000, 0.1f));
    kesh::SceneEvent hit;
    hit.a = 0;
    hit.strength = 0.5f;
    e->handleSceneEvent (hit);
    const EchoVoice& v = e->voices[0];
    ASSERT_TRUE (v.glitchActive);

    std::vector<int64_t> cuts;
    const std::vector<float> noise = whiteNoise (48000, 0.1f, 777);
    float l = 0.0f, r = 0.0f;
    for (size_t i = 0; i < noise.size() && v.glitchActive; ++i)
    {
        l = r = noise[i];
        const int64_t age = v.glitchAge;
        const int64_t before = v.splice.glitchSliceStart;
        const bool was = v.splice.glitchSlicing;
        e->process (&l, &r, 1);
        if (v.splice.glitchSlicing && (! was || v.splice.glitchSliceStart != before))
            cuts.push_back (age);
        if (v.glitchActive)
        {
            ASSERT_EQ (v.glitch.sliceRunning, v.splice.glitchSlicing);
            ASSERT_EQ (v.glitch.sliceGain, v.splice.glitchSliceGain);
        }
    }
    // The first cut at the onset (thirty-second 17 of the song), then on even thirty-seconds (every 6000
    // samples) while the body is below 60 % (age 3000 + 27000), then on every one; none in the last 32 samples.
    const std::vector<int64_t> expected { 3000, 6000, 12000, 18000, 24000, 30000, 33000, 36000, 39000, 42000, 45000 };
    EXPECT_EQ (cuts, expected);
}

TEST (SpliceSignal, StaysFiniteAndAllocatesNothingAtEveryClockSettingAndRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto e = makeEngine (rate);
        for (int clock = 0; clock < 4; ++clock)
        {
            SCOPED_TRACE (::testing::Message() << rate << " Hz, clock " << clock);
            e->reset();
            e->setDefaultType (typeSplice);
            e->setParameter (paramClock, static_cast<float> (clock));
            e->setParameter (paramWear, 2.0f);
            e->setParameter (paramDrive, 18.0f);
            e->setParameter (paramFeedback, 1.0f);
            e->setTransport (173.0, -3.3, true); // before the start of the song
            EngineObject balls[3] = { object (0, 0.3, 0.9), object (1, 0.02, 0.8), object (2, 1.0, 0.95) };
            balls[1].flipped = 1;
            balls[2].flipped = 1;
            e->setObjects (balls, 3);

            const std::vector<float> input = whiteNoise (static_cast<size_t> (rate * 0.5), 0.8f);
            std::vector<float> left (512), right (512);
            bool finite = true;
            float peak = 0.0f;
            kesh::test::ScopedAllocationCount allocations;
            for (size_t at = 0, blocks = 0; at + 512 <= input.size(); at += 512, ++blocks)
            {
                std::copy (input.begin() + static_cast<long> (at), input.begin() + static_cast<long> (at) + 512,
                           left.begin());
                std::copy (input.begin() + static_cast<long> (at), input.begin() + static_cast<long> (at) + 512,
                           right.begin());
                if (blocks % 7 == 3)
                {
                    balls[0].x = static_cast<float> (0.1 + 0.8 * static_cast<double> ((blocks * 37) % 100) / 100.0);
                    e->setObjects (balls, 3);
                    kesh::SceneEvent hit;
                    hit.a = static_cast<int32_t> (blocks % 3);
                    hit.b = static_cast<int32_t> ((blocks + 1) % 3);
                    hit.strength = 0.9f;
                    e->setParameter (paramCollide, blocks % 2 == 0 ? 1.0f : 2.0f);
                    e->handleSceneEvent (hit);
                }
                e->process (left.data(), right.data(), 512);
                for (int i = 0; i < 512; ++i)
                {
                    finite = finite && std::isfinite (left[i]) && std::isfinite (right[i]);
                    peak = std::max ({ peak, std::fabs (left[i]), std::fabs (right[i]) });
                }
            }
            EXPECT_EQ (allocations.count(), 0u);
            EXPECT_TRUE (finite);
            EXPECT_LE (peak, 1.0f);
            EXPECT_GT (peak, 0.01f) << "the voices sound";
        }
    }
}
