// The field's effects: sparks of a wall bounce, pulses that carry an input transient along an echo's
// delay axis and mark its repeats, ripples, dub-throw rings, rainbow trails, and the hue wheel.

#include "EchoFieldFixture.h"

#include <algorithm>
#include <cmath>

using namespace kesh;
using namespace kesh::test;

TEST (EchoFieldHues, TheHueWheelIsFullySaturatedAndWrapsAnyAngle)
{
    const struct
    {
        double degrees;
        float r, g, b;
    } rows[] = { { 0.0, 1.0f, 0.0f, 0.0f },      { 30.0, 1.0f, 0.5f, 0.0f },  { 60.0, 1.0f, 1.0f, 0.0f },
                 { 90.0, 0.5f, 1.0f, 0.0f },     { 180.0, 0.0f, 1.0f, 1.0f }, { 240.0, 0.0f, 0.0f, 1.0f },
                 { 300.0, 1.0f, 0.0f, 1.0f },    { -30.0, 1.0f, 0.0f, 0.5f }, { 750.0, 1.0f, 0.5f, 0.0f },
                 { 359.9, 1.0f, 0.0f, 0.00167f } };
    for (const auto& row : rows)
    {
        const FieldColour c = hueColour (row.degrees);
        EXPECT_NEAR (c.r, row.r, 1.0e-3) << row.degrees;
        EXPECT_NEAR (c.g, row.g, 1.0e-3) << row.degrees;
        EXPECT_NEAR (c.b, row.b, 1.0e-3) << row.degrees;
    }
}

class EchoEffectsTest : public EchoFieldTest
{
protected:
    void settle (std::initializer_list<std::array<double, 3>> echoes)
    {
        onlyEchoes (echoes);
        frame();
        frame();
        clearField();
    }
};

TEST_F (EchoEffectsTest, AWallBounceMakesSixPlusTenTimesItsStrengthSparks)
{
    EchoScene& s = scene();
    // The strength of a bounce is its speed / 400 cells per second.
    const struct
    {
        double strength;
        size_t sparks;
    } rows[] = { { 0.1, 0 }, { 0.149, 0 }, { 0.15, 7 }, { 0.75, 13 }, { 1.0, 16 } };
    for (const auto& row : rows)
    {
        s.sparks.clear();
        s.addSparks (100.0, 90.0, row.strength);
        ASSERT_EQ (s.sparks.size(), row.sparks) << row.strength;
        for (const Spark& spark : s.sparks)
        {
            const double speed = std::hypot (spark.vx, spark.vy);
            EXPECT_TRUE (speed >= 20.0 && speed < 20.0 + 60.0 * row.strength) << speed;
            EXPECT_TRUE (spark.life >= 0.25 && spark.life < 0.55) << spark.life;
            EXPECT_TRUE (spark.hue >= s.sparks[0].hue - 60.0 && spark.hue < s.sparks[0].hue + 60.0)
                << "one burst's hue";
            EXPECT_EQ (spark.brightness, 0.55);
            EXPECT_EQ (spark.x, 100.0);
            EXPECT_EQ (spark.y, 90.0);
        }
    }
}

TEST_F (EchoEffectsTest, SparksSlowDownFallAndFadeAndStillFlyWhileFrozen)
{
    settle ({});
    EchoScene& s = scene();
    for (const bool frozen : { false, true })
    {
        setGlobal ("freeze", frozen ? 1.0 : 0.0);
        clearField();
        s.sparks = { { 100.0, 100.0, 50.0, 0.0, 0.0, 1.0, 0.55, false },   // flies on
                     { 100.0, 60.0, 0.0, 0.0, 0.0, 0.05, 0.55, false },    // burns out
                     { 255.5, 60.0, 100.0, 0.0, 0.0, 1.0, 0.55, false } }; // leaves the raster
        draw (0.1);
        ASSERT_EQ (s.sparks.size(), 1u) << frozen;
        const Spark& spark = s.sparks[0];
        EXPECT_NEAR (spark.x, 105.0, 1.0e-9);
        EXPECT_NEAR (spark.y, 100.0, 1.0e-9);
        EXPECT_NEAR (spark.vx, 50.0 * std::exp (-0.22), 1.0e-9) << "drag";
        EXPECT_NEAR (spark.vy, 3.0, 1.0e-9) << "gravity: 30 cells per second squared";
        EXPECT_NEAR (spark.life, 0.9, 1.0e-9);
        // Its hue turns at 200 degrees per second: 20 degrees after 0.1 s, at full brightness 0.55.
        EXPECT_NEAR (at (s.colorR, 105, 100), 0.55, 1.0e-6);
        EXPECT_NEAR (at (s.colorG, 105, 100), 0.55 / 3.0, 1.0e-6);
        EXPECT_EQ (at (s.colorB, 105, 100), 0.0f);
        freshRaster();
        s.compositeLayers (raster);
        EXPECT_NEAR (shown (105, 100), 0.55, 1.0e-6);
        EXPECT_NEAR (colourAt (105, 100)[1], 1.0 / 3.0, 1.0e-6) << "the spark's own colour";
    }
    setGlobal ("freeze", 0.0);
}

TEST_F (EchoEffectsTest, APulseOfAFourBeatEchoMarksItsFirstRepeatTwoSecondsAfterTheTransient)
{
    ASSERT_EQ (scene().heard().getLastTempo(), 120.0);
    setGlobal ("clockx", 1.0); // a clock factor of 1
    settle ({ { 0, positionOfBeats (4.0), 0.5 } });
    EchoScene& s = scene();
    const double t0 = clock.seconds();
    const auto after = [&] (double seconds) { clock.set (t0 + seconds); };
    s.pulses = { { 0, editor->nowSeconds(), 0.8, 1, false } };
    const double A = 0.8 * 0.85; // the first repeat's amplitude
    const double column = 26.0 + 212.0 * s.echoes[0].x;

    // One second on: two beats travelled; the dot runs along the delay axis, no repeat yet.
    after (1.0);
    draw (0.0);
    EXPECT_NEAR (at (s.freshLayer, (int) std::lround (columnOfBeats (2.0)), 94), std::min (2.0 * A, 1.0) * 0.5, 1.0e-6);
    EXPECT_TRUE (s.ripples.empty());
    after (1.99);
    draw (0.0);
    EXPECT_TRUE (s.ripples.empty());

    // At 2 s the first repeat is marked at the echo itself, in its type's shape, with a glow disc; then
    // the mark is an expanding ring.
    after (2.01);
    draw (0.0);
    ASSERT_EQ (s.ripples.size(), 1u);
    EXPECT_NEAR (s.ripples[0].x, column, 1.0e-6);
    EXPECT_NEAR (s.ripples[0].y, 94.0, 1.0e-6);
    EXPECT_EQ (s.ripples[0].phase, 9.0) << "the type mark was drawn";
    EXPECT_NEAR (s.ripples[0].strength, 0.9 * std::min (1.8 * A, 1.4), 1.0e-9);
    EXPECT_GT (at (s.freshLayer, (int) std::lround (column), 94), 1.0f) << "the glow disc at its centre";
    ASSERT_EQ (s.pulses.size(), 1u);
    EXPECT_EQ (s.pulses[0].nextRepeat, 2);

    // The second repeat (8 beats), fainter by the echo's feedback, starts as a burst.
    const double f = s.displayFeedback (0);
    after (4.01);
    draw (0.0);
    ASSERT_EQ (s.ripples.size(), 2u);
    EXPECT_NEAR (s.ripples[1].x, columnOfBeats (8.0), 1.0e-4);
    EXPECT_NEAR (s.ripples[1].phase, 0.3, 1.0e-12) << "a burst, advanced by a frame of no time";
    EXPECT_NEAR (s.ripples[1].strength, std::min (1.8 * f * A, 1.4), 1.0e-9);
    setGlobal ("clockx", 0.0);
}

TEST_F (EchoEffectsTest, APulsesPeriodIsAtMostFiveSecondsItsMarksStopAt16BeatsAndItEndsWithItsEcho)
{
    setGlobal ("clockx", 3.0); // a clock factor of 4: three beats last 6 s at 120 beats per minute
    settle ({ { 0, positionOfBeats (3.0), 0.5 }, { 1, 0.2, 0.4 } });
    EchoScene& s = scene();
    const double t0 = clock.seconds();
    const auto after = [&] (double seconds) { clock.set (t0 + seconds); };
    const auto marksOfEcho0 = [&s] {
        return std::count_if (s.ripples.begin(), s.ripples.end(), [] (const FieldRipple& r) { return r.echo == 0; });
    };
    s.pulses = { { 0, editor->nowSeconds(), 0.8, 1, false }, { 1, editor->nowSeconds(), 0.8, 1, false } };
    after (4.99);
    draw (0.0);
    EXPECT_EQ (marksOfEcho0(), 0);
    after (5.01);
    draw (0.0);
    EXPECT_EQ (marksOfEcho0(), 1) << "the first repeat after 5 s, not 6";

    // Echo 1 deleted: its pulse is gone at the next frame; echo 0's stays.
    setObject (1, "db", 0.0);
    updateOnly (0.0);
    draw (0.0);
    ASSERT_EQ (s.pulses.size(), 1u);
    EXPECT_EQ (s.pulses[0].echo, 0);

    // By 30 s five repeats (3 .. 15 beats) are marked; the sixth, at 18 beats, is not, though still
    // loud enough.
    after (30.01);
    draw (0.0);
    EXPECT_EQ (marksOfEcho0(), 5);
    EXPECT_GT (std::pow (s.displayFeedback (0), 5) * 0.8 * 0.85, 0.03);
    ASSERT_EQ (s.pulses.size(), 1u);
    // 16.5 beats travelled (33 s at this clock): the pulse ends.
    after (33.1);
    draw (0.0);
    EXPECT_TRUE (s.pulses.empty());
    setGlobal ("clockx", 0.0);
}

TEST_F (EchoEffectsTest, RipplesBurstThenWidenAndFadeAndTheExpandingRingEnds)
{
    settle ({ { 0, 0.5, 0.5 } });
    EchoScene& s = scene();
    s.ripples = { { 60.0, 100.0, 0.0, 1.0, false, -1 }, { 180.0, 100.0, 9.0, 1.0, false, 0 } };
    // At 30 frames per second a burst advances 0.9 a frame: its disc and rays first, then a ring; done
    // past phase 6. The expanding ring advances 2.4 a frame and ends at 23.5.
    draw (1.0 / 30.0);
    EXPECT_NEAR (s.ripples[0].phase, 0.9, 1.0e-12);
    EXPECT_NEAR (at (s.freshLayer, 60, 100), 1.3, 1.0e-6) << "the glow disc's centre";
    EXPECT_NEAR (at (s.freshLayer, 63, 103), 0.6, 1.0e-6) << "a diagonal ray's end";
    EXPECT_NEAR (s.ripples[1].phase, 11.4, 1.0e-12);
    EXPECT_NEAR (at (s.freshLayer, 191, 100), (1.0 - 3.4 / 16.0) * 0.45, 1.0e-6) << "the expanding ring";

    draw (1.0 / 30.0);
    EXPECT_NEAR (at (s.freshLayer, 65, 100), (1.0 - 1.8 / 6.0) * 0.5, 1.0e-6) << "the burst's ring, radius 1.8 + 3";

    int frames = 2;
    while (! s.ripples.empty() && frames < 30)
    {
        draw (1.0 / 30.0);
        ++frames;
    }
    EXPECT_EQ (frames, 7) << "both done after 7 frames (6.3 and 25.8)";
}

TEST_F (EchoEffectsTest, ARepeatMarkShowsItsEchosType)
{
    EchoScene& s = scene();
    // A CLOCK echo's mark: an octagon of radius 8.84 round its centre on the 3-cell grid.
    settle ({ { 0, 0.5, 0.5 } });
    engine().shownVoiceTypes[0].store (2);
    s.ripples = { { 133.4, 94.0, -1.0, 1.0, false, 0 } };
    draw (0.0);
    EXPECT_NEAR (at (s.freshLayer, 140, 96), 1.1, 1.0e-6) << "corner at 22.5 degrees round (132, 93)";
    EXPECT_NEAR (at (s.freshLayer, 124, 90), 1.1, 1.0e-6) << "corner at 202.5 degrees";
    EXPECT_EQ (s.ripples[0].phase, 9.0);
    EXPECT_NEAR (s.ripples[0].strength, 0.9, 1.0e-12);

    // The ghost's: a plain ring of 68 points, radius 8.5.
    clearField();
    s.ripples = { { 100.0, 100.0, -1.0, 1.0, false, 8 } };
    draw (0.0);
    EXPECT_NEAR (at (s.freshLayer, 109, 100), 1.1, 1.0e-6) << "8.5 rounds away from the centre";
    EXPECT_NEAR (at (s.freshLayer, 100, 100), 1.2, 1.0e-6) << "the glow disc";
}

TEST_F (EchoEffectsTest, DubThrowRingsGrowFromThePressAndRainbowTrailsFollowFastBallsUnlessFrozen)
{
    settle ({ { 0, 0.5, 0.5 } });
    EchoScene& s = scene();

    // Dub throw: two rings, radii 3 and 10 at the clock's start, round the press or the field's middle.
    s.dubThrowLevel = 0.5;
    draw (0.0);
    EXPECT_NEAR (at (s.freshLayer, 135, 94), 0.35 * 0.5, 1.0e-6);
    EXPECT_NEAR (at (s.freshLayer, 142, 94), 0.22 * 0.5, 1.0e-6);
    clearField();
    s.dragMode = 3;
    s.pressX = 60.0;
    s.pressY = 100.0;
    draw (0.0);
    EXPECT_NEAR (at (s.freshLayer, 63, 100), 0.35 * 0.5, 1.0e-6);
    s.dragMode = 0;
    s.dubThrowLevel = 0.0;

    // A ball flying at 300 cells per second: a full-brightness point in its own hue, and its speed glow.
    for (const bool frozen : { false, true })
    {
        setGlobal ("freeze", frozen ? 1.0 : 0.0);
        clearField();
        s.followsMotion[0] = true;
        s.screenVelX[0] = 300.0;
        s.screenVelY[0] = 0.0;
        draw (0.0);
        const FieldColour c = hueColour (57.0 * s.ringPhase[0]);
        EXPECT_NEAR (at (s.colorR, 132, 94), frozen ? 0.0 : c.r, 1.0e-6) << frozen;
        EXPECT_NEAR (at (s.colorG, 132, 94), frozen ? 0.0 : c.g, 1.0e-6) << frozen;
        EXPECT_NEAR (at (s.colorB, 132, 94), frozen ? 0.0 : c.b, 1.0e-6) << frozen;
        EXPECT_NEAR (at (s.freshLayer, 132, 94), 1.2, 1.0e-6) << "speed glow";
        EXPECT_NEAR (at (s.freshLayer, 133, 94), (1.0 - 0.5 / 2.01) * 1.2, 1.0e-6);
        EXPECT_NEAR (at (s.freshLayer, 134, 94), (1.0 - 1.0 / 2.01) * 1.2, 1.0e-6);
        EXPECT_EQ (at (s.freshLayer, 135, 94), 0.0f);
    }
    setGlobal ("freeze", 0.0);

    // 40 cells per second is not fast.
    clearField();
    s.screenVelX[0] = 40.0;
    draw (0.0);
    EXPECT_EQ (at (s.colorR, 132, 94) + at (s.colorG, 132, 94) + at (s.colorB, 132, 94), 0.0f);
    EXPECT_EQ (at (s.freshLayer, 132, 94), 0.0f);
}
