// The SHIMMER read stage on rendered audio: the interval of the shifted layer (octave, fifth, flipped and
// bounced), and the ducking of the layer at the echo's transients.
#include "TapeShimmerSignals.h"

#include "echo/EchoParameterTable.h"
#include "echo/EchoTime.h"
#include "echo/types/ShimmerRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace echotest;
using namespace kesh::echo;
using namespace tapetest;

namespace
{
constexpr double rate = 48000.0;

/** A SHIMMER ball at half a beat with little feedback and no wear. */
std::unique_ptr<EchoEngine> shimmerBall (bool flipped)
{
    auto e = makeEngine (rate);
    e->setParameter (paramWear, 0.0f);
    e->setParameter (paramType1, 4.0f); // SHIMMER
    EngineObject o = object (0, delayToPosition (0.5, 4), 0.05);
    o.flipped = flipped ? 1 : 0;
    e->setObjects (&o, 1);
    return e;
}
} // namespace

struct IntervalCase
{
    bool flipped;
    bool bounced;
    double expectedHz;
};

class ShimmerInterval : public ::testing::TestWithParam<IntervalCase>
{
};

TEST_P (ShimmerInterval, A440HertzToneComesBackWithItsShiftedCopy)
{
    const IntervalCase c = GetParam();
    auto e = shimmerBall (c.flipped);
    if (c.bounced)
        e->voices[0].bounceSwap = 1 << 30; // a BOUNCE collision's swap, held for the whole test

    const auto length = static_cast<size_t> (3.0 * rate), window = static_cast<size_t> (rate);
    const Stereo out = render (*e, sine (length, 440.0, rate, 0.2));
    const size_t from = length - window;

    // The shifter plays grains of up to 90 ms: its tone is a cluster of lines about 11 Hz apart around the
    // shifted frequency, so the spectrum is read in 2048-sample frames (23 Hz bins), averaged.
    constexpr size_t frame = 2048;
    const double strongest = strongestFrequency (out.left, from, window, rate, 560.0, 1000.0, 1.0, frame);
    EXPECT_NEAR (strongest, c.expectedHz, 8.0);
    const double shifted = averagedMagnitude (out.left, from, window, c.expectedHz, rate, frame);
    const double plain = averagedMagnitude (out.left, from, window, 440.0, rate, frame);
    EXPECT_GT (shifted, 0.1 * plain) << "the shifted layer is heard beside the plain echo";
    const double other = c.expectedHz > 800.0 ? 659.26 : 880.0;
    EXPECT_GT (shifted, 10.0 * averagedMagnitude (out.left, from, window, other, rate, frame))
        << "only one interval sounds";
}

INSTANTIATE_TEST_SUITE_P (FlipAndBounce, ShimmerInterval,
                          ::testing::Values (IntervalCase { false, false, 880.0 }, // an octave
                                             IntervalCase { true, false, 659.26 }, // flipped: a fifth
                                             IntervalCase { false, true, 659.26 }, // bounced: a fifth
                                             IntervalCase { true, true, 880.0 })); // both: the octave again

TEST (ShimmerRead, TheIntervalFollowsTheFlipAndTheBounceSwap)
{
    EXPECT_EQ (shimmerInterval (0, 0.0), shimmerOctave);
    EXPECT_EQ (shimmerInterval (0, 0.9), shimmerFifth);
    EXPECT_EQ (shimmerInterval (12, 0.0), shimmerFifth);
    EXPECT_EQ (shimmerInterval (12, 1.0), shimmerOctave);
    EXPECT_NEAR (shimmerFifth, std::pow (2.0, 7.0 / 12.0), 1.0e-12);
}

TEST (ShimmerRead, AHitDucksTheShiftedLayerForItsHoldAndTheGrainShortens)
{
    // A quiet steady tone, then a loud click: when the click reaches the detector (just ahead of the
    // shifter's taps), the gate closes within about 1 ms, holds for 4 ms plus one grain window, then opens
    // again over about 20 ms; the grain window drops to 30 ms and widens again over 0.5 s.
    auto e = shimmerBall (false);
    const auto settle = static_cast<size_t> (2.0 * rate);
    render (*e, sine (settle, 440.0, rate, 0.02));
    const ShimmerVoiceState& st = e->voices[0].shimmer;
    ASSERT_LT (st.transientGate, 0.01);

    std::vector<float> in = sine (static_cast<size_t> (rate), 440.0, rate, 0.02);
    for (size_t i = 0; i < 48; ++i)
        in[i] = 0.9f;

    // render sample by sample until the transient starts
    size_t start = 0;
    float l = 0.0f, r = 0.0f;
    double flagBefore = 0.0; // what is left of the onset's transient shortens the window a little
    for (size_t i = 0; i < in.size() && start == 0; ++i)
    {
        flagBefore = st.transientFlag;
        l = r = in[i];
        e->process (&l, &r, 1);
        if (st.transientHold > 0)
            start = i + 1;
    }
    ASSERT_GT (start, 0u) << "the click was detected";
    const int32_t hold = st.transientHold + 1;
    const double grain = (0.09 - 0.06 * flagBefore) * rate; // no wear
    EXPECT_NEAR (hold, 0.004 * rate + grain, 2.0);
    EXPECT_NEAR (st.transientFlag, 1.0, 1.0e-3);

    const auto step = [&] (size_t n) {
        for (size_t i = 0; i < n; ++i)
        {
            l = r = in[std::min (start + i, in.size() - 1)];
            e->process (&l, &r, 1);
        }
        start += n;
    };
    step (static_cast<size_t> (0.0025 * rate));
    EXPECT_GT (st.transientGate, 0.9) << "closed within about 1 ms";
    step (static_cast<size_t> (hold) - static_cast<size_t> (0.0025 * rate) - 4);
    EXPECT_GT (st.transientGate, 0.99) << "held";
    step (static_cast<size_t> (0.02 * rate));
    EXPECT_NEAR (st.transientGate, std::exp (-1.0), 0.05) << "opens with 20 ms";
    step (static_cast<size_t> (0.5 * rate) - hold - static_cast<size_t> (0.02 * rate));
    EXPECT_NEAR (st.transientFlag, std::exp (-1.0), 0.02) << "the grain widens again with 0.5 s";
}
