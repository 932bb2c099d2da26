// The stutter of a SPLICE voice during a collision glitch: cuts on thirty-second notes, each a step further
// back, with a shaped gain per stutter slice.
#include "echo/types/SpliceStutter.h"
#include "echo/types/SpliceVoiceState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace kesh::echo;

namespace
{
constexpr double rate = 48000.0;
constexpr double spb = 24000.0; // samples per beat at 120 BPM
constexpr int32_t ringMask = (1 << 20) - 1;

struct Cut
{
    int64_t age;
    double delay;
    int64_t length;
    int32_t fade;
    double level;
};

/** A glitch whose body starts `start` samples after a collision at beat 10.375 and ends at `end`; the
    voice plays a plain slice at 12000 samples before it. Records every cut and the slice gain per age. */
struct StutterRun
{
    std::vector<Cut> cuts;
    std::vector<double> gain; // by age, from the onset

    StutterRun (int64_t start, int64_t end, double stepGrid)
    {
        SpliceVoiceState st;
        st.prepare (rate);
        st.placeAt (12000.0);
        const double collisionBeat = 10.375;
        int64_t startEighth = static_cast<int64_t> (std::floor ((collisionBeat + start / spb) * 8.0 + 1.0e-9));

        SpliceStutterInputs in;
        in.start = start;
        in.end = end;
        in.stepGrid = stepGrid;
        in.bpm = 120.0;
        in.sampleRate = rate;
        in.ringMask = ringMask;
        for (int64_t age = start; age < end; ++age)
        {
            in.age = age;
            in.beat = collisionBeat + static_cast<double> (age) / spb;
            in.progress = std::min (1.0, static_cast<double> (age - start) / static_cast<double> (end - start));
            const int64_t before = st.glitchSliceStart;
            const bool was = st.glitchSlicing;
            stutterSplice (st, in, startEighth);
            if (! was || st.glitchSliceStart != before)
                cuts.push_back (
                    { age, st.currentSlice.delay, st.glitchSliceLength, st.sliceFadeLength, st.glitchSliceLevel });
            gain.push_back (st.glitchSliceGain);
            // what the read stage does every sample
            if (st.sliceFadeCount < st.sliceFadeLength)
            {
                ++st.sliceFadeCount;
                st.previousSlice.advance();
            }
            st.currentSlice.advance();
        }
    }
};
} // namespace

TEST (SpliceStutter, AShortGlitchCutsOnEveryThirtySecondEachAThirtySecondFurtherBack)
{
    // a glitch of under 1.5 beats has a step grid of 1/8 beat: dense from the start
    const StutterRun r (3000, 3000 + 36000, 0.125);
    ASSERT_GE (r.cuts.size(), 12u);
    for (size_t i = 0; i < r.cuts.size(); ++i)
    {
        const Cut& c = r.cuts[i];
        SCOPED_TRACE (::testing::Message() << "cut " << i << " at age " << c.age);
        EXPECT_EQ (c.age, 3000 + 3000 * static_cast<int64_t> (i)) << "on the thirty-second grid of the song";
        EXPECT_EQ (c.delay, 12000.0 + 3000.0 * static_cast<double> (i + 1));
        EXPECT_EQ (c.length, 3000);
        EXPECT_EQ (c.fade, i == 0 ? 144 : 32); // the first: min (len / 4, 3 ms)
        EXPECT_NEAR (c.level, 1.0 - static_cast<double> (c.age - 3000) / 36000.0, 1e-12);
    }
    EXPECT_EQ (r.cuts.back().age, 36000) << "no cut with 32 samples or fewer left";
}

TEST (SpliceStutter, ALongGlitchCutsOnEveryOtherThirtySecondUntilSixtyPercent)
{
    // 4 beats of body: step grid 1/4 beat, sparse while P < 0.6 (up to age 3000 + 57600)
    const StutterRun r (3000, 3000 + 96000, 0.25);
    ASSERT_GE (r.cuts.size(), 3u);
    EXPECT_EQ (r.cuts[0].age, 3000);
    EXPECT_EQ (r.cuts[0].delay, 18000.0) << "the first cut jumps back by the step grid";
    EXPECT_EQ (r.cuts[0].length, 6000);
    EXPECT_EQ (r.cuts[0].fade, 144);
    EXPECT_EQ (r.cuts[1].age, 9000) << "the odd thirty-second is skipped";
    EXPECT_EQ (r.cuts[1].delay, 24000.0);
    for (const Cut& c : r.cuts)
    {
        SCOPED_TRACE (::testing::Message() << "age " << c.age);
        const bool dense = c.age >= 3000 + 57600;
        EXPECT_EQ (c.length, dense ? 3000 : 6000);
        EXPECT_EQ ((c.age / 3000) % 2 == 1 || dense, true);
    }
    EXPECT_EQ (r.cuts.back().age, 3000 + 96000 - 3000);
}

TEST (SpliceStutter, EachStutterSliceFadesInOverAMillisecondDecaysAndFadesOutAtItsEnd)
{
    const StutterRun r (3000, 3000 + 36000, 0.125);
    const Cut& c = r.cuts[2]; // age 9000, level 1 - 6000/36000
    const size_t at = static_cast<size_t> (c.age - 3000);
    const double level = c.level;
    const double decay = std::exp (-1.0 / ((0.55 - 0.4 * (1.0 - level)) * 3000.0));
    EXPECT_EQ (r.gain[at], 0.0);
    EXPECT_NEAR (r.gain[at + 24], level * std::pow (decay, 24) * 0.5, 1e-5) << "half way up the 48-sample rise";
    EXPECT_NEAR (r.gain[at + 48], level * std::pow (decay, 48), 1e-9);
    EXPECT_NEAR (r.gain[at + 1000], level * std::pow (decay, 1000), 1e-9);
    // the last quarter of the slice (750 samples; capped at 3 ms = 144) fades out
    EXPECT_NEAR (r.gain[at + 3000 - 72], level * std::pow (decay, 3000 - 72) * 0.5, 1e-5);
    for (size_t i = at; i < at + 3000; ++i)
    {
        ASSERT_GE (r.gain[i], 0.0);
        ASSERT_LE (r.gain[i], level + 1e-12);
    }
}
