// The balls: the ghost of an empty field, each type's outline and emblem at its cells, a CLOCK ball on
// its 3-cell grid, an echo that is switched off, the repeat marks, and balls that fall in and land.
// The field's clock stands at 0 (a drawing with no time step), so the animated shapes stand still.

#include "EchoFieldFixture.h"

#include <cmath>

using namespace kesh;
using namespace kesh::test;

namespace
{
constexpr int tape = 0, splice = 1, clockType = 2, shimmer = 3;
} // namespace

class EchoBallTest : public EchoFieldTest
{
protected:
    /** The echoes are in place and the field is empty of everything else; echo types as given. */
    void settle (std::initializer_list<std::array<double, 3>> echoes,
                 std::initializer_list<std::array<int, 2>> types = {})
    {
        onlyEchoes (echoes);
        frame();
        frame();
        for (const auto& t : types)
            engine().shownVoiceTypes[t[0]].store (t[1]);
        clearField();
    }
};

TEST_F (EchoBallTest, AnEmptyFieldShowsTheGhostBallAtHalfABeatWithTheDefaultTypesOutline)
{
    settle ({});
    EchoScene& s = scene();
    ASSERT_TRUE (s.isFieldEmpty());
    draw (0.0);
    // TAPE (the default type): a ring of radius 8 + 0.6 sin 2a around (101.71, 87.7), at 0.9.
    const int outline[][2] = { { 110, 88 }, { 108, 94 }, { 102, 96 }, { 96, 93 }, { 102, 80 } };
    for (const auto& c : outline)
        EXPECT_FLOAT_EQ (at (s.afterglowLayer, c[0], c[1]), 0.9f) << c[0] << "," << c[1];
    EXPECT_FLOAT_EQ (at (s.afterglowLayer, 102, 88), 0.15f) << "the body's centre";
    EXPECT_LT (at (s.afterglowLayer, 97, 88), 0.8f) << "no flip mark";
    EXPECT_EQ (at (s.afterglowLayer, 113, 88), 0.0f) << "no pan dots";
    EXPECT_EQ (at (s.afterglowLayer, 91, 88), 0.0f);

    // Hovered, it shows its brackets 11 cells out.
    s.hoverIndex = EchoScene::ghostEcho;
    clearField();
    draw (0.0);
    for (const auto& c : { std::array<int, 2> { 113, 99 }, { 112, 99 }, { 111, 99 }, { 113, 98 }, { 113, 97 } })
        EXPECT_FLOAT_EQ (at (s.afterglowLayer, c[0], c[1]), 0.7f) << c[0] << "," << c[1];
    s.hoverIndex = -1;

    // The engine's default type decides its shape: a CLOCK ghost is an octagon on the 3-cell grid,
    // centred on (102, 87), in the frame layer.
    engine().shownDefaultType.store (clockType);
    clearField();
    draw (0.0);
    EXPECT_FLOAT_EQ (at (s.frameLayer, 110, 90), 0.9f);
    EXPECT_EQ (at (s.afterglowLayer, 110, 88), 0.0f);

    // With an echo on the field the ghost is gone.
    engine().shownDefaultType.store (tape);
    settle ({ { 0, 0.8, 0.3 } });
    draw (0.0);
    for (const auto& c : outline)
        EXPECT_EQ (at (s.afterglowLayer, c[0], c[1]), 0.0f) << c[0] << "," << c[1];
}

TEST_F (EchoBallTest, AClockBallIsAnOctagonWithoutAfterglowOnTheThreeCellGrid)
{
    // Column 133.4 and row 94 lie off the grid: the ball is drawn round (132, 93).
    settle ({ { 0, (133.4 - 26.0) / 212.0, 0.5 } }, { { { 0, clockType } } });
    EchoScene& s = scene();
    draw (0.0);
    const int corners[8][2] = { { 140, 96 }, { 135, 101 }, { 129, 101 }, { 124, 96 },
                                { 124, 90 }, { 129, 85 },  { 135, 85 },  { 140, 90 } };
    for (const auto& c : corners)
        EXPECT_FLOAT_EQ (at (s.frameLayer, c[0], c[1]), 0.9f) << c[0] << "," << c[1];
    for (const auto& c : { corners[0], corners[1], corners[3], corners[4], corners[6], corners[7] })
        EXPECT_EQ (at (s.afterglowLayer, c[0], c[1]), 0.0f) << "no trail: " << c[0] << "," << c[1];
    EXPECT_FLOAT_EQ (at (s.frameLayer, 138, 98), 0.9f) << "on the side from (140, 96) to (135, 101)";
    // The hand points up from the centre at the clock's start; the 2 x 2 hub.
    EXPECT_FLOAT_EQ (at (s.frameLayer, 132, 88), 0.65f);
    EXPECT_FLOAT_EQ (at (s.frameLayer, 132, 87), 0.65f);
    for (const auto& c : { std::array<int, 2> { 132, 93 }, { 133, 93 }, { 132, 94 }, { 133, 94 } })
        EXPECT_FLOAT_EQ (at (s.frameLayer, c[0], c[1]), 0.8f);
    EXPECT_FLOAT_EQ (at (s.afterglowLayer, 132, 93), 0.15f) << "the body, centred on the grid";

    // A cell further right moves it a whole step of 3.
    settle ({ { 0, (134.6 - 26.0) / 212.0, 0.5 } }, { { { 0, clockType } } });
    draw (0.0);
    EXPECT_FLOAT_EQ (at (s.frameLayer, 143, 96), 0.9f);
    EXPECT_EQ (at (s.frameLayer, 141, 96), 0.0f);
}

TEST_F (EchoBallTest, ASpliceBallsOutlineHasFourGapsThatJumpRoundEvery1_3Seconds)
{
    settle ({ { 0, 0.5, 0.5 } }, { { { 0, splice } } }); // centre (132, 94), phase 0.3
    EchoScene& s = scene();
    draw (0.0);
    // Of 64 points, those with (k mod 16) below 4.8 are gaps: at 0, 90, 180 and 270 degrees onwards.
    EXPECT_EQ (at (s.frameLayer, 140, 94), 0.0f) << "0 degrees";
    EXPECT_EQ (at (s.frameLayer, 132, 102), 0.0f) << "90 degrees";
    EXPECT_EQ (at (s.frameLayer, 124, 94), 0.0f) << "180 degrees";
    EXPECT_EQ (at (s.frameLayer, 132, 86), 0.0f) << "270 degrees";
    EXPECT_EQ (at (s.frameLayer, 139, 97), 0.0f) << "22.5 degrees";
    EXPECT_FLOAT_EQ (at (s.frameLayer, 138, 100), 0.9f) << "45 degrees";
    EXPECT_FLOAT_EQ (at (s.frameLayer, 134, 102), 0.9f) << "73 degrees";
    EXPECT_EQ (at (s.afterglowLayer, 138, 100), 0.0f) << "no trail";

    // 1.3 s on, the gaps have moved back by 0.28 of a quarter.
    clearField();
    s.fieldClock = 1.3;
    draw (0.0);
    EXPECT_EQ (at (s.frameLayer, 140, 94), 0.0f) << "0 degrees";
    EXPECT_FLOAT_EQ (at (s.frameLayer, 139, 97), 0.9f) << "22.5 degrees";
    EXPECT_FLOAT_EQ (at (s.frameLayer, 138, 100), 0.9f) << "45 degrees";
    EXPECT_EQ (at (s.frameLayer, 134, 102), 0.0f) << "73 degrees";
}

TEST_F (EchoBallTest, AnEchoSwitchedOffShowsADimOutlineAndItsMarksButNoBody)
{
    EchoScene& s = scene();
    // The same flipped, panned TAPE echo, on and off; a dub level on it.
    for (const bool on : { true, false })
    {
        settle ({ { 0, 0.5, -0.5 } }); // centre (132, 94)
        setObject (0, "source", 1.0);
        setObject (0, "on", on ? 1.0 : 0.0);
        frame();
        clearField();
        s.echoDubLevel[0] = 0.5;
        ASSERT_TRUE (s.echoes[0].flipped);
        ASSERT_EQ (s.echoes[0].panKind, 1);
        draw (0.0);

        const float f = on ? 1.0f : 0.35f;
        EXPECT_FLOAT_EQ (at (s.afterglowLayer, 140, 94), 0.9f * f) << on;
        EXPECT_FLOAT_EQ (at (s.afterglowLayer, 127, 94), 0.8f * f) << "the flip mark's point, " << on;
        EXPECT_FLOAT_EQ (at (s.afterglowLayer, 130, 97), 0.8f * f) << on;
        EXPECT_FLOAT_EQ (at (s.afterglowLayer, 143, 94), 0.6f * f) << "pan dots, " << on;
        EXPECT_FLOAT_EQ (at (s.afterglowLayer, 144, 94), 0.4f * f) << on;
        EXPECT_FLOAT_EQ (at (s.freshLayer, 145, 94), 0.3f) << "the dub ring of radius 12.5 either way, " << on;
        if (on)
            EXPECT_FLOAT_EQ (at (s.afterglowLayer, 132, 94), 0.15f) << "the body";
        else
            EXPECT_EQ (at (s.afterglowLayer, 132, 94), 0.0f) << "no body or emblem";

        // Repeat marks lie to the right of the ball on rows 92..96, away from the beat columns.
        int marks = 0;
        for (int x = 150; x <= 236; ++x)
            for (int y = 92; y <= 96; ++y)
                if (x != 156 && x != 183 && x != 211 && at (s.afterglowLayer, x, y) > 0.0f)
                    ++marks;
        if (on)
            EXPECT_GT (marks, 0);
        else
            EXPECT_EQ (marks, 0);
    }
}

TEST_F (EchoBallTest, RepeatMarksFallAtMultiplesOfTheDelayAndStopAt16BeatsOr23Marks)
{
    EchoScene& s = scene();
    // A CLOCK echo half a beat long at row 93: each mark a 2 x 2 block on rows 92 and 93.
    const double height = (157.0 - 93.0) / 126.0;
    settle ({ { 0, positionOfBeats (0.5), height } }, { { { 0, clockType } } });
    draw (0.0);
    const double fb = s.echoes[0].height / 0.88;
    const auto markValue = [fb] (int k) { return std::min (1.25 * (std::pow (fb, k - 1) * 0.22 + 0.03), 1.0); };
    EXPECT_NEAR (at (s.afterglowLayer, 129, 92), markValue (2), 1.0e-6) << "1 beat";
    EXPECT_NEAR (at (s.afterglowLayer, 130, 92), markValue (2), 1.0e-6);
    EXPECT_NEAR (at (s.afterglowLayer, 145, 93), markValue (3), 1.0e-6) << "1.5 beats";
    EXPECT_NEAR (at (s.afterglowLayer, 227, 93), markValue (24), 1.0e-6) << "12 beats: the 23rd and last";
    EXPECT_EQ (at (s.afterglowLayer, 229, 93), 0.0f) << "no 24th mark at 12.5 beats";
    EXPECT_EQ (at (s.afterglowLayer, 230, 93), 0.0f);

    // 1.5 beats: the last mark at 15 beats; none at 16.5.
    settle ({ { 0, positionOfBeats (1.5), height } }, { { { 0, clockType } } });
    draw (0.0);
    EXPECT_GT (at (s.afterglowLayer, 235, 93), 0.0f) << "15 beats";
    for (int x = 237; x <= 240; ++x)
        EXPECT_EQ (at (s.afterglowLayer, x, 93), 0.0f) << x;

    // A very short SHIMMER echo: its twinkles show where marks are drawn; none within 10 cells.
    settle ({ { 0, 0.05, 0.5 } }, { { { 0, shimmer } } }); // column 36.6, row 94
    draw (0.0);
    EXPECT_EQ (at (s.frameLayer, 41, 89), 0.0f) << "2 x: 4.4 cells away";
    EXPECT_EQ (at (s.frameLayer, 44, 88), 0.0f) << "3 x: 7.8 cells away";
    EXPECT_GT (at (s.frameLayer, 47, 87), 0.0f) << "4 x: 10.6 cells away";
}

TEST_F (EchoBallTest, ARespawningEchoFallsFromRow8AndAReturningOneHopsAndSplashes)
{
    settle ({ { 0, 0.5, 0.5 } }); // TAPE at (132, 94)
    EchoScene& s = scene();
    published().explodedMask = 1;
    ASSERT_TRUE (s.isExploded (0));

    // Halfway through the last 0.32 s: row 94 - 0.75 x 86 = 29.5, only in the frame layer, only below
    // the field's top edge.
    s.respawnIn[0] = 0.16;
    draw (0.0);
    EXPECT_FLOAT_EQ (at (s.frameLayer, 132, 30), 0.15f) << "the body";
    EXPECT_EQ (at (s.afterglowLayer, 132, 30), 0.0f);
    for (int y = 0; y <= 23; ++y)
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ (at (s.frameLayer, x, y), 0.0f) << x << "," << y;
    EXPECT_GT (at (s.frameLayer, 140, 30), 0.0f) << "its outline";

    // Earlier than that it is not drawn.
    clearField();
    s.respawnIn[0] = 0.4;
    draw (0.0);
    EXPECT_EQ (*std::max_element (s.frameLayer.begin(), s.frameLayer.end()), 0.0f);

    // Back, 0.39 s after its backdated appearance: the hop lifts it 3 rows; a splash ring and two drops.
    published().explodedMask = 0;
    clearField();
    s.respawnIn[0] = -1.0;
    s.appearTime[0] = editor->nowSeconds() - 0.39;
    draw (0.0);
    EXPECT_FLOAT_EQ (at (s.afterglowLayer, 132, 91), 0.15f) << "the body, 3 rows up";
    const double u = 0.07 / 0.3, k = 1.0 - (1.0 - u) * (1.0 - u);
    EXPECT_NEAR (at (s.frameLayer, 132 - (int) std::lround (7.0 * k + 10.0), 99), 0.7 * (1.0 - u), 1.0e-6);
    EXPECT_NEAR (at (s.frameLayer, 145, 99), 0.7 * (1.0 - u), 1.0e-6);
    EXPECT_NEAR (at (s.frameLayer, 132 + (int) std::lround (9.0 * k + 9.0), 94), 0.6 * (1.0 - u), 1.0e-6)
        << "the splash ring round its resting place";
    EXPECT_GE (s.appearTime[0], 0.0);

    s.appearTime[0] = editor->nowSeconds() - 0.65;
    draw (0.0);
    EXPECT_EQ (s.appearTime[0], -1.0) << "the landing is over";
}
