// Decisions of a SPLICE voice at sixteenth notes: pattern actions, moves, bounces, freezing, wear and the
// limits that keep a slice inside the written part of its ring.
#include "echo/types/SpliceDecision.h"
#include "echo/types/SplicePattern.h"
#include "echo/types/SpliceVoiceState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace kesh::echo;

namespace
{
// The numbers below assume this rate: 120 BPM gives 24000 samples a beat, 6000 a sixteenth, and 5
// ms is 240 samples.
constexpr double rate = 48000.0;
constexpr double b16 = 6000.0; // a sixteenth at 120 BPM and 48 kHz
constexpr double fade = 240.0; // min (5 ms, b16 / 4)
// A ring of 2^20 samples; the largest delay used is ringMask itself.
constexpr int32_t ringMask = (1 << 20) - 1;

/** One voice deciding at successive sixteenths; the cross-fade of each decision is taken as done and the
    slices as played for one sixteenth before the next decision, as the read stage would. */
class SpliceDecisions : public ::testing::Test
{
protected:
    // Each test starts with a prepared voice placed at a 12000-sample delay, two sixteenths, at
    // 120 BPM.
    void SetUp() override
    {
        st.prepare (rate);
        in.sampleRate = rate;
        in.bpm = 120.0;
        in.ringMask = ringMask;
        in.delay = 12000.0;
        st.placeAt (in.delay);
    }

    /** Decides at sixteenth s; true when a new slice started. */
    bool decide (int64_t s)
    {
        // Marking the previous cross-fade as finished means a cut shows up as a fade count reset
        // below its length, which is what the return value reports.
        st.sliceFadeCount = st.sliceFadeLength;
        in.sixteenth = s;
        // decideSlice takes forcedJumps and may use some of them up; the bounce test reads the
        // count back.
        decideSlice (st, in, forcedJumps);
        return st.sliceFadeCount < st.sliceFadeLength;
    }

    const Slice& slice() const { return st.currentSlice; }

    SpliceVoiceState st;
    SpliceDecisionInputs in;
    int32_t forcedJumps = 0;
};

struct Expected
{
    bool cut;
    double delay, speed;
    bool reverse;
};

// f is not used; the checks look only at the returned cut flag and the slice.
void expectSlice (const SpliceDecisions& f, bool cut, const Slice& s, const Expected& e, int64_t sixteenth)
{
    SCOPED_TRACE (::testing::Message() << "sixteenth " << sixteenth);
    EXPECT_EQ (cut, e.cut);
    EXPECT_NEAR (s.delay, e.delay, 1.0e-9);
    EXPECT_NEAR (s.speed, e.speed, 1.0e-12);
    EXPECT_EQ (s.reverse, e.reverse);
    (void) f;
}
} // namespace

TEST_F (SpliceDecisions, WithoutWearVoiceZeroFollowsItsRowAndLeavesTheColourAlone)
{
    // floorMod maps negative sixteenths into 0..15 (-1 gives 15), so the row repeats across the
    // song's start.
    for (int64_t s = -32; s < 32; ++s) // also before the song starts
    {
        const int64_t b = floorMod (s, 16);
        Expected e { false, 12000.0, 1.0, false };
        // Voice 0's row: a jump one sixteenth back at 3 and 11, reversals at 6, 14 and 15, and
        // cuts back to a plain slice after each. At s = -32 there is no earlier action to come
        // back from.
        if (b == 3 || b == 11)
            e = { true, 12000.0 + b16, 1.0, false };
        else if (b == 6 || b == 14 || b == 15)
            e = { true, 12000.0, 1.0, true };
        else if ((b == 4 || b == 7 || b == 12 || b == 0) && s > -32)
            e = { true, 12000.0, 1.0, false }; // back from the jump or the reversal
        const bool cut = decide (s);
        expectSlice (*this, cut, slice(), e, s);
        if (cut)
        {
            // Every cut uses the 240-sample fade.
            EXPECT_EQ (st.sliceFadeLength, static_cast<int32_t> (fade));
        }
        // Without wear, the colour targets keep their neutral values: cutoff 18000, gain 1, and
        // drive below 6 in magnitude.
        EXPECT_EQ (st.spliceCutoffTarget, 18000.0);
        EXPECT_EQ (st.spliceGainTarget, 1.0);
        EXPECT_GE (st.spliceDriveTarget, -6.0);
        EXPECT_LT (st.spliceDriveTarget, 6.0);
    }
}

TEST_F (SpliceDecisions, AFlippedBallPlaysDoubleHalfAndFifthSpeedsReversedAndJumped)
{
    in.flipped = true;
    const Expected row[16] = { { true, 12000.0, 1.0, false },       { true, 12000.0, 2.0, false },
                               { true, 12000.0, 1.0, false },       { true, 12000.0, 1.0, true },
                               { true, 12000.0 + b16, 1.0, false }, { true, 12000.0, 1.0, false },
                               { true, 12000.0, 0.5, false },       { true, 12000.0, 1.0, true },
                               { true, 12000.0, 1.0, false },       { true, 12000.0, spliceFifthSpeed, false },
                               { true, 12000.0 + b16, 1.0, false }, { true, 12000.0, 1.0, true },
                               { true, 12000.0, 2.0, false },       { true, 12000.0, 1.0, false },
                               { true, 12000.0 + b16, 1.0, false }, { true, 12000.0, 0.5, false } };
    for (int64_t s = 0; s < 32; ++s)
    {
        Expected e = row[s % 16];
        // Every step of the flipped row cuts, including plain ones; only the very first decision
        // does not.
        if (s == 0)
            e.cut = false; // the voice starts on a plain slice at its delay
        const bool cut = decide (s);
        expectSlice (*this, cut, slice(), e, s);
    }
}

TEST_F (SpliceDecisions, FasterSlicesStartFarEnoughBackNotToOvertakeTheWriteHead)
{
    // flipped row: sixteenth 1 doubles, 9 goes a fifth up; a short echo of 100 samples is pushed back
    in.flipped = true;
    in.delay = 100.0;
    st.placeAt (in.delay);
    struct Case
    {
        int64_t sixteenth;
        double speed;
    };
    for (const Case c : { Case { 1, 2.0 }, Case { 9, spliceFifthSpeed } })
    {
        decide (c.sixteenth);
        // The read head moves at speed while the write head moves at 1, closing the gap by speed -
        // 1 per sample over b16 + fade samples. For speed 2, the start delay is 6240 + 16 = 6256.
        EXPECT_NEAR (slice().delay, (fade + b16) * (c.speed - 1.0) + 16.0, 1.0e-9);
        Slice end = slice();
        // The end of the slice: one sixteenth played plus its fade.
        end.phase = static_cast<int32_t> (b16 + fade);
        EXPECT_NEAR (end.readPosition(), 16.0, 1.0e-6) << "the slice ends 16 samples behind the write position";
    }
}

TEST_F (SpliceDecisions, SlicesNearTheRingEndStartEarlyEnoughForAReversalToStayInside)
{
    in.delay = static_cast<double> (ringMask);
    st.placeAt (in.delay);
    // Reading backwards, the delay grows by 2 per sample: 2 × 6240 = 12480 over a slice. With the
    // 4 and 8 sample margins, the limit is 1048575 - 12492 = 1036083, applied alike to keep, jump
    // and reverse.
    const double limit = ringMask - 4.0 - 2.0 * (fade + b16) - 8.0;
    for (int64_t s : { 0, 3, 6 }) // keep, jump back, reverse
    {
        decide (s);
        EXPECT_EQ (slice().delay, limit) << s;
        Slice end = slice();
        end.phase = static_cast<int32_t> (b16 + fade);
        EXPECT_LE (end.readPosition(), ringMask - 4.0);
    }
}

TEST_F (SpliceDecisions, AMovedBallJumpsBackFromItsOldDelayBeforeLanding)
{
    // keep sixteenths of voice 0: 0, 1, 2 and 4, 5
    struct Case
    {
        double from, to;
        int jumps; // decisions spent a sixteenth behind the old delay
    };
    for (const Case c : { Case { 24000.0, 72000.0, 2 },   // 1 beat to 3 beats: more than half an octave
                          Case { 24000.0, 33000.0, 1 },   // less than half an octave
                          Case { 24000.0, 24100.0, 0 } }) // within 1 % + 2 samples: no move at all
    {
        SCOPED_TRACE (::testing::Message() << c.from << " -> " << c.to);
        in.delay = c.from;
        st.placeAt (c.from);
        // Starts on a plain slice at the old delay before the target moves.
        decide (0);
        in.delay = c.to;
        const int64_t keeps[4] = { 1, 2, 4, 5 };
        for (int i = 0; i < 3; ++i)
        {
            decide (keeps[i]);
            // The first `jumps` decisions land a sixteenth behind the old delay; after that, the
            // slice sits at the new delay.
            const double expected = i < c.jumps ? c.from + b16 : c.to;
            EXPECT_EQ (slice().delay, expected) << "decision " << i;
        }
        EXPECT_EQ (st.pendingJumps, 0);
        // Once landed, a keep step is not a cut.
        EXPECT_FALSE (decide (keeps[3])) << "landed: the ball rests";
        EXPECT_EQ (slice().delay, c.to);
        EXPECT_FALSE (st.spliceMoved);
    }
}

TEST_F (SpliceDecisions, BounceJumpsReplaceThePatternAndWaitWhileFrozen)
{
    // Two forced jumps: sixteenths 0 and 1 each use one and play from a sixteenth back; at 2 the
    // voice returns to its delay.
    forcedJumps = 2;
    EXPECT_TRUE (decide (0));
    EXPECT_EQ (slice().delay, 12000.0 + b16);
    EXPECT_EQ (forcedJumps, 1);
    decide (1);
    EXPECT_EQ (slice().delay, 12000.0 + b16);
    EXPECT_EQ (forcedJumps, 0);
    EXPECT_TRUE (decide (2));
    EXPECT_EQ (slice().delay, 12000.0);

    in.frozen = true;
    forcedJumps = 1;
    // Frozen: no cut, and the forced jump stays pending.
    EXPECT_FALSE (decide (4));
    EXPECT_EQ (forcedJumps, 1) << "a frozen voice keeps its bounce for later";
}

TEST_F (SpliceDecisions, WhileFrozenNoActionJumpOrWearErrorHappensButAMovedTargetIsFollowed)
{
    in.frozen = true;
    in.wearHalf = 1.0;
    for (int64_t s = 0; s < 64; ++s)
    {
        if (s == 40)
            in.delay = 30000.0;
        const bool cut = decide (s);
        // Only the change of target at sixteenth 40 may cut; every slice sits at the current delay
        // at speed 1, forwards.
        EXPECT_EQ (cut, s == 40) << s;
        EXPECT_EQ (slice().delay, in.delay) << s;
        EXPECT_EQ (slice().speed, 1.0);
        EXPECT_FALSE (slice().reverse);
    }
}

TEST_F (SpliceDecisions, WearDecisionsRepeatExactlyAndStayInTheirRanges)
{
    in.wearHalf = 1.0;
    struct Record
    {
        double delay, speed, cutoff, gain, drive;
        bool reverse;
        int32_t fadeLength;
    };
    auto run = [this] (std::vector<Record>& out) {
        // SetUp re-prepares the voice and places it at 12000 again, so both runs of 4000 decisions
        // start alike and must match exactly.
        SetUp();
        in.wearHalf = 1.0;
        for (int64_t s = -2000; s < 2000; ++s)
        {
            decide (s);
            const Slice& c = slice();
            out.push_back ({ c.delay, c.speed, st.spliceCutoffTarget, st.spliceGainTarget, st.spliceDriveTarget,
                             c.reverse, st.sliceFadeLength });
        }
    };
    std::vector<Record> first, second;
    run (first);
    run (second);
    ASSERT_EQ (first.size(), second.size());

    int keeps = 0, faster = 0, jumps = 0, reversals = 0;
    for (size_t i = 0; i < first.size(); ++i)
    {
        const Record& a = first[i];
        const Record& b = second[i];
        ASSERT_TRUE (a.delay == b.delay && a.speed == b.speed && a.cutoff == b.cutoff && a.gain == b.gain
                     && a.drive == b.drive && a.reverse == b.reverse && a.fadeLength == b.fadeLength)
            << "decision " << i;
        // Wear ranges: cutoff down to 3.6 octaves below 18000 (about 1485), gain between about
        // 0.65 and 1.155, and fade lengths from 59 up to 479 samples.
        EXPECT_GE (a.cutoff, 18000.0 * std::exp2 (-3.6) - 1e-9);
        EXPECT_LE (a.cutoff, 18000.0);
        EXPECT_GE (a.gain, std::exp (-0.575 * 0.75) - 1e-12);
        EXPECT_LE (a.gain, std::exp (0.575 * 0.25) + 1e-12);
        EXPECT_GE (a.fadeLength, 59);
        EXPECT_LT (a.fadeLength, 480);

        const int64_t s = static_cast<int64_t> (i) - 2000;
        // Speed and delay errors are only checked on voice 0's keep sixteenths, where the pattern
        // itself asks for no change.
        if (splicePatternAction (s, 0, false) != spliceKeep)
            continue;
        ++keeps;
        // Speed errors stay within ±0.03 octave, about ±2.1 %.
        EXPECT_GE (a.speed, std::exp2 (-0.03) - 1e-12);
        EXPECT_LE (a.speed, std::exp2 (0.03) + 1e-12);
        faster += a.speed != 1.0 ? 1 : 0;
        const double offset = a.delay - 12000.0;
        // An offset past half a sixteenth counts as a jump of 1 to 3 sixteenths, off by at most
        // 192 samples (4 ms).
        if (offset > 0.5 * b16)
        {
            ++jumps;
            const double sixteenths = std::round (offset / b16);
            EXPECT_GE (sixteenths, 1.0);
            EXPECT_LE (sixteenths, 3.0);
            EXPECT_LE (std::fabs (offset - sixteenths * b16), 0.004 * rate + 1e-9) << "timing error of at most 4 ms";
        }
        else
        {
            EXPECT_LE (std::fabs (offset), 0.004 * rate + 1e-9);
            reversals += a.reverse ? 1 : 0;
        }
    }
    // chances at full wear: a speed error 35 %, a jump 28 %, otherwise a reversal 16 %
    ASSERT_GT (keeps, 2000);
    EXPECT_NEAR (static_cast<double> (faster) / keeps, 0.35, 0.04);
    EXPECT_NEAR (static_cast<double> (jumps) / keeps, 0.28, 0.04);
    // Reversals are counted as a share of the keeps that did not jump.
    EXPECT_NEAR (static_cast<double> (reversals) / (keeps - jumps), 0.16, 0.04);
}

TEST_F (SpliceDecisions, AMovingBallGetsNoWearErrorsOnItsSlices)
{
    in.wearHalf = 1.0;
    // With the ball in motion, keep slices stay plain even at full wear.
    in.inMotion = true;
    for (int64_t s = 0; s < 160; ++s)
    {
        if (splicePatternAction (s, 0, false) != spliceKeep)
            continue;
        decide (s);
        EXPECT_EQ (slice().delay, 12000.0) << s;
        EXPECT_EQ (slice().speed, 1.0);
        EXPECT_FALSE (slice().reverse);
    }
}
