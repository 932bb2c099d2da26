/*
 * Tests the move generator: a repeatable hash giving values in [-1, 1), hashStep turning doubles
 * into 64-bit steps, value noise between hashed steps, the period and kick tables, and moveOffset
 * and moveOffsetWithGlide, which give an object's displacement at a beat. modelWithMove builds a
 * model whose object 0 is driven with one move. The offset tests sample many beats to show that
 * moves keep the object inside the unit field, that the variant flag changes some kinds, and that
 * glides fade out except while paused.
 */
#include "machine/core/ObjectMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace kesh;

namespace
{
// Only object 0 is set up; the other objects keep their defaults.
MotionModel modelWithMove (int kind, int length, int amount, double x = 0.5, double level = 0.5)
{
    MotionModel m;
    auto& r = m.objects[0];
    r.driven = true;
    r.x = x;
    r.level = level;
    r.moveKind = kind;
    r.moveLength = length;
    r.moveAmount = amount;
    return m;
}
} // namespace

TEST (MotionHash, KnownVectorsAndRange)
{
    // Exact expected values pin the hash, so any change to it shows up here.
    EXPECT_EQ (hashSigned (0, 0, 0), 0.39678606871116506);
    EXPECT_EQ (hashSigned (3, 1, 5), 0.08835620565280133);

    double low = 1.0, high = -1.0;
    for (int a = -2; a < 10; ++a)
        for (int b = 0; b < 12; ++b)
            for (uint64_t c : { uint64_t (0), uint64_t (1), uint64_t (977), ~uint64_t (0), uint64_t (1) << 63 })
            {
                const double h = hashSigned (a, b, c);
                ASSERT_GE (h, -1.0);
                ASSERT_LT (h, 1.0);
                low = std::min (low, h);
                high = std::max (high, h);
            }
    EXPECT_LT (low, -0.9);
    EXPECT_GT (high, 0.9);
}

TEST (MotionHash, StepsConvertOnlyWhatFitsAnInteger)
{
    const struct
    {
        double value;
        uint64_t step;
    } cases[] = { { 0.0, 0 },
                  { 5.0, 5 },
                  { -1.0, ~uint64_t (0) },
                  { -977.0, uint64_t (0) - 977 },
                  { 1e300, 0 },
                  { -1e300, 0 },
                  { 9223372036854775808.0, 0 },
                  { -9223372036854775808.0, uint64_t (1) << 63 },
                  { std::numeric_limits<double>::quiet_NaN(), 0 },
                  { std::numeric_limits<double>::infinity(), 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (hashStep (c.value), c.step) << c.value;
}

TEST (MotionHash, ValueNoisePassesThroughEachStepWithZeroSlope)
{
    for (int object = 0; object < 8; ++object)
        for (int step = -3; step < 5; ++step)
        {
            const double u = step;
            // At each integer the noise equals that step's hash and its central-difference slope
            // is zero. Halfway between two steps it is their average.
            EXPECT_EQ (valueNoise (object, 1, u), hashSigned (object, 1, hashStep (u)));
            const double h = 1e-6;
            const double slope = (valueNoise (object, 1, u + h) - valueNoise (object, 1, u - h)) / (2 * h);
            EXPECT_NEAR (slope, 0.0, 1e-4);
            const double mid = valueNoise (object, 1, u + 0.5);
            EXPECT_NEAR (mid, (hashSigned (object, 1, hashStep (u)) + hashSigned (object, 1, hashStep (u + 1))) / 2,
                         1e-12);
        }
}

TEST (ObjectMoveTables, PeriodsAndKickAmounts)
{
    ObjectMotion r;
    for (int length = 0; length < 7; ++length)
    {
        r.moveLength = length;
        // Lengths 0..6 read moveLengthBeats directly. Length 7 is fixed at 2.5 s, which is 5 beats
        // at 120 BPM.
        EXPECT_EQ (movePeriodBeats (r, 120.0), moveLengthBeats[length]);
    }
    r.moveLength = 7;
    EXPECT_DOUBLE_EQ (movePeriodBeats (r, 120.0), 5.0); // 2.5 s
    r.moveDepth = 0.5;
    r.moveNoteBeats = 1.5;
    // With a depth set and sync on, the period is moveNoteBeats whatever the tempo.
    EXPECT_EQ (movePeriodBeats (r, 90.0), 1.5);
    r.moveSync = false;
    r.moveRate = 2.0;
    // An unsynced rate of 2 cycles per second gives 0.5 s, which is 1 beat at 120 BPM.
    EXPECT_DOUBLE_EQ (movePeriodBeats (r, 120.0), 1.0);

    const struct
    {
        double depth;
        int amount;
        double plain, variant;
    } kicks[] = { { -1, 0, 0.15, 0.15 },  { -1, 2, 0.5, 0.5 },
                  { -1, 9, 0.5, 0.5 },    { -1, -4, 0.15, 0.15 },
                  { 0.1, 0, 0.06, 0.06 }, { 0.3, 0, 0.18, 0.18 },
                  { 0.75, 0, 0.4, 0.4 },  { 1.0, 0, 0.5, 0.5 },
                  { 2.0, 0, 0.9, 0.9 },   { 3.0, 0, 1.3, 0.9652941176470589 } };
    // With depth -1 the amount index is used and held to 0..2, so 9 reads like 2 and -4 like 0.
    // With a depth, the amount is 0.6 per unit up to 0.5 and then 0.4 per unit, unbounded without
    // the variant. With the variant, only the depth 3 case comes out lower.
    for (const auto& k : kicks)
    {
        ObjectMotion kick;
        kick.moveKind = 4;
        kick.moveDepth = k.depth;
        kick.moveAmount = k.amount;
        EXPECT_NEAR (kickAmount (kick, false), k.plain, 1e-12) << k.depth;
        EXPECT_NEAR (kickAmount (kick, true), k.variant, 1e-12) << k.depth;
    }
}

TEST (ObjectMoveOffsets, CentredSweepSwingsInsideTheField)
{
    const MotionModel m = modelWithMove (1, 4, 2, 0.1); // sweep, 1 bar, amount 0.25
    double low = 1e9, high = -1e9;
    // Samples one 4-beat bar at 512 points per beat. The sweep at x = 0.1 is moved right so its
    // whole swing stays inside the field.
    for (int step = 0; step <= 4 * 512; ++step)
    {
        double dx, dy;
        moveOffset (m, m.objects[0], 0, step / 512.0, true, dx, dy);
        EXPECT_EQ (dy, 0.0);
        low = std::min (low, 0.1 + dx);
        high = std::max (high, 0.1 + dx);
    }
    EXPECT_NEAR (low, 1.0 / 228, 1e-12);
    EXPECT_NEAR (high, 0.5 + 1.0 / 228, 1e-12);
    double dx, dy;
    moveOffset (m, m.objects[0], 0, 0.0, true, dx, dy);
    EXPECT_NEAR (0.1 + dx, 0.25 + 1.0 / 228, 1e-15); // centre at phase 0
    // moveOffset returns offsets and does not change the object.
    EXPECT_EQ (m.objects[0].x, 0.1);
}

TEST (ObjectMoveOffsets, KindsWithAndWithoutVariant)
{
    const double pi = 3.14159265358979323846;
    struct Case
    {
        const char* name;
        int kind, length, amount;
        double x, level, beat;
        bool variant;
        double dx, dy;
    };
    const double quarterBar = 1.0; // phase 1/4 of a 1-bar move
    // Kind 1 sweeps horizontally, kind 2 swells vertically and kind 4 kicks, while kind 0 gives no
    // offset. With the variant, an object near the top is held down.
    const Case cases[] = {
        { "swell centred", 2, 4, 1, 0.5, 0.5, quarterBar, true, 0.0, 0.2 },
        { "swell near the top", 2, 4, 2, 0.5, 0.95, quarterBar, true, 0.0, 0.35 + (0.9926470588235294 - 0.35) - 0.95 },
        { "kick holds the object low", 4, 4, 2, 0.5, 0.9, 0.3, true, 0.0, 0.9926470588235294 - 0.5 - 0.9 },
        { "kick low object stays", 4, 4, 2, 0.5, 0.3, 0.3, true, 0.0, 0.0 },
        { "kick without variant", 4, 4, 2, 0.5, 0.9, 0.3, false, 0.0, 0.0 },
        { "plain sweep at full amount", 1, 4, 1, 0.5, 0.5, quarterBar, false, 0.12, 0.0 },
        // A quarter-beat sweep at 120 BPM lasts 0.125 s: the amount is held to 2.4 P / (2 pi).
        { "plain sweep limited", 1, 0, 2, 0.5, 0.5, 0.0625, false, 2.4 * 0.125 / (2 * pi), 0.0 },
        { "no move", 0, 4, 1, 0.5, 0.5, quarterBar, true, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        const MotionModel m = modelWithMove (c.kind, c.length, c.amount, c.x, c.level);
        double dx, dy;
        moveOffset (m, m.objects[0], 0, c.beat, c.variant, dx, dy);
        EXPECT_NEAR (dx, c.dx, 1e-12) << c.name;
        EXPECT_NEAR (dy, c.dy, 1e-12) << c.name;
    }

    MotionModel undriven = modelWithMove (1, 4, 1);
    undriven.objects[0].driven = false;
    // The outputs start at 1 to show that an undriven object has both written as zero, not left
    // unchanged.
    double dx = 1, dy = 1;
    moveOffset (undriven, undriven.objects[0], 0, 1.0, true, dx, dy);
    EXPECT_EQ (dx, 0.0);
    EXPECT_EQ (dy, 0.0);
}

TEST (ObjectMoveOffsets, WanderStaysInsideTheFieldAndFreeRunningPhaseIsPerObject)
{
    for (int length : { 2, 7 })
    {
        // An object in a corner is sampled over 200 beats for two lengths, and must never leave
        // the field.
        MotionModel m = modelWithMove (3, length, 2, 0.02, 0.98);
        for (int step = 0; step < 4000; ++step)
        {
            double dx, dy;
            moveOffset (m, m.objects[0], 0, step * 0.05, true, dx, dy);
            ASSERT_GE (0.02 + dx, 0.0);
            ASSERT_LE (0.02 + dx, 1.0);
            ASSERT_GE (0.98 + dy, 0.02);
            ASSERT_LE (0.98 + dy, 1.0);
        }
    }
    // Free-running: about 1/R cycles per second with R in 1.9..3 s, different for every object.
    MotionModel m = modelWithMove (3, 7, 1);
    // 240 beats at 120 BPM is 120 s, so an R of 1.9..3 s gives about 40..63 cycles, with 3 cycles
    // of slack. Object 5 must come out different, and beat 0 gives phase 0.
    const double cyclesA = movePhase (m, m.objects[0], 0, 2.0 * 120); // 120 s at 120 BPM
    const double cyclesB = movePhase (m, m.objects[0], 5, 2.0 * 120);
    EXPECT_GT (cyclesA, 120 / 3.0 - 3);
    EXPECT_LT (cyclesA, 120 / 1.9 + 3);
    EXPECT_NE (cyclesA, cyclesB);
    EXPECT_EQ (movePhase (m, m.objects[0], 0, 0.0), 0.0);
}

TEST (ObjectMoveGlide, LengthAndFade)
{
    ObjectMotion r;
    r.driven = true;
    r.glideX = 0.3;
    setGlideLength (r, 120.0);
    // glideX 0.3 alone would be shorter, so the 0.2 s minimum applies, which is 0.4 beats at 120
    // BPM.
    EXPECT_DOUBLE_EQ (r.glideBeats, 0.4); // 0.2 s minimum

    r.glideX = 0.0;
    r.glideY = -0.9; // 0.9 pi/2 / 2.4 = 0.589 s
    setGlideLength (r, 60.0);
    // At 60 BPM one beat is one second, so the length in seconds equals glideBeats.
    EXPECT_NEAR (r.glideBeats, 0.9 * 3.14159265358979323846 / 2 / 2.4, 1e-15);

    r.glideX = 1e-13;
    r.glideY = std::nan ("");
    // A tiny glideX with a NaN glideY clears all three glide fields.
    setGlideLength (r, 120.0);
    EXPECT_EQ (r.glideX, 0.0);
    EXPECT_EQ (r.glideY, 0.0);
    EXPECT_EQ (r.glideBeats, 0.0);

    for (bool variant : { false, true })
    {
        MotionModel m = modelWithMove (1, 4, 1);
        m.anchorBeat = 10.0;
        m.objects[0].glideX = 0.05;
        m.objects[0].glideBeats = 1.0;
        double dx0, dy0, plainAtStart, plainDy;
        // The glide starts at anchorBeat 10 and lasts 1 beat. At its start the full glideX is
        // added to the move offset, and by beat 11.5 only the move remains.
        moveOffset (m, m.objects[0], 0, 10.0, variant, dx0, dy0);
        moveOffsetWithGlide (m, 0, 10.0, variant, plainAtStart, plainDy);
        EXPECT_NEAR (plainAtStart, dx0 + 0.05, 1e-15) << variant;
        double moveDx, moveDy, glided, glidedDy;
        moveOffset (m, m.objects[0], 0, 11.5, variant, moveDx, moveDy);
        moveOffsetWithGlide (m, 0, 11.5, variant, glided, glidedDy);
        EXPECT_EQ (glided, moveDx) << variant; // faded out
        m.paused = true;
        moveOffsetWithGlide (m, 0, 11.5, variant, glided, glidedDy);
        EXPECT_NE (glided, moveDx) << variant; // frozen at full strength while paused
    }
}
