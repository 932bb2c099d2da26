// The traces of the engine's echo voices: the wipe under a launch, the flash with its rings, launch
// ring and glitch bands, the flick of a repeat, and each type's fade. The traces are set up by the test
// as the update leaves them.

#include "EchoFieldFixture.h"

#include <cmath>

using namespace kesh;
using namespace kesh::test;

class EchoTraceTest : public EchoFieldTest
{
protected:
    EchoTraceTest()
    {
        onlyEchoes ({});
        frame();
        clearField();
    }

    /** Voice 3's trace as a new pass leaves it: serial 5 (glitch seed 44), level 0.5, at (132, 94),
        launched from (100, 60), sounding, born now. */
    EchoTrace& startTrace (int type = 0)
    {
        EchoTrace& t = scene().traces[3];
        t = {};
        t.active = true;
        t.serial = 5;
        t.type = type;
        t.level = 0.5f;
        t.startX = t.backX = 132.0;
        t.startY = t.backY = 94.0;
        t.originX = 100.0;
        t.originY = 60.0;
        t.birthTime = editor->nowSeconds();
        t.progress = 0.1f;
        t.launchCleared = true;
        return t;
    }

    /** The same trace past its flash: the voice stopped a second ago, two seconds after it started. */
    EchoTrace& fadingTrace (int type, double o, double age = 2.0)
    {
        EchoTrace& t = startTrace (type);
        const double now = editor->nowSeconds();
        t.sounding = false;
        t.birthTime = now - age;
        t.endTime = now - 1.0;
        t.progressAtRest = 0.2f;
        t.progress = (float) (0.2 + 0.8 * o);
        return t;
    }
};

TEST_F (EchoTraceTest, TheLaunchWipesTheTrailWithinTwelveCellsOnce)
{
    EchoScene& s = scene();
    std::fill (s.afterglowLayer.begin(), s.afterglowLayer.end(), 1.0f);
    std::fill (s.freshLayer.begin(), s.freshLayer.end(), 1.0f);
    EchoTrace& t = startTrace();
    t.launchCleared = false;
    t.backX = 100.0; // the ball came from 32 cells to the left
    draw (0.0);
    EXPECT_TRUE (t.launchCleared);
    const struct
    {
        int x, y;
        bool wiped;
    } cells[] = { { 116, 106, true }, { 116, 107, false }, { 88, 94, true },  { 87, 94, false }, { 144, 94, true },
                  { 145, 94, false }, { 92, 86, true },    { 91, 86, false }, { 102, 88, true } };
    for (const auto& c : cells)
    {
        const float v = c.wiped ? 0.0f : 1.0f;
        EXPECT_EQ (at (s.afterglowLayer, c.x, c.y), v) << c.x << "," << c.y;
        EXPECT_EQ (at (s.freshLayer, c.x, c.y), v) << c.x << "," << c.y;
    }

    std::fill (s.afterglowLayer.begin(), s.afterglowLayer.end(), 1.0f);
    draw (0.0);
    EXPECT_EQ (at (s.afterglowLayer, 116, 100), 1.0f) << "only once per trace";
}

TEST_F (EchoTraceTest, TheFlashPulsesWithEachRepeatAndTheLaunchRingRunsOutFromTheOrigin)
{
    EchoScene& s = scene();
    const struct
    {
        int repeatCount;
        double age;
        double B; // 1.9 at the launch, 1.0 on odd pulses, 1.5 on even ones
        bool launchRing;
    } rows[] = { { 0, 0.0, 1.9, true },
                 { 0, 0.04, 1.0, false },
                 { 1, 0.5, 1.9, true },
                 { 2, 0.5, 1.0, false },
                 { 3, 0.5, 1.5, false } };
    for (const auto& row : rows)
    {
        clearField();
        EchoTrace& t = startTrace();
        t.repeatCount = row.repeatCount;
        t.birthTime = editor->nowSeconds() - row.age;
        draw (0.0);
        const double B = row.B;
        EXPECT_NEAR (at (s.overlayLayer, 140, 94), std::min (0.9 * B, 1.6), 1.0e-6) << "radius 8, " << row.repeatCount;
        EXPECT_NEAR (at (s.overlayLayer, 139, 94), std::min (0.5 * B, 1.6), 1.0e-6) << "radius 7.2";
        EXPECT_NEAR (at (s.overlayLayer, 136, 94), std::min (0.42 * B, 1.6), 1.0e-6) << "radius 4";
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                EXPECT_NEAR (at (s.overlayLayer, 132 + dx, 94 + dy), std::min (0.75 * B, 1.6), 1.0e-6) << "the block";
        // The launch ring: radius 3 + 1000 / 6 cells per second of age, round the launch point.
        const int reach = (int) std::lround (3.0 + 1000.0 * row.age / 6.0);
        if (row.launchRing)
            EXPECT_FLOAT_EQ (at (s.overlayLayer, 100 + reach, 60), 1.6f) << row.age;
        else
            EXPECT_EQ (at (s.overlayLayer, 100 + reach, 60), 0.0f) << row.age;
    }
}

TEST_F (EchoTraceTest, TheFlashTearsTheRowsAroundTheStartIntoShiftedBands)
{
    EchoScene& s = scene();
    startTrace();
    draw (0.0);
    // Glitch seed 44, launch pulse: bands of 2 and 3 rows from row 84 while below row 105, shifted by
    // round(7 (2 z - 1)) with z the flash hash; bands that do not move are left out.
    const std::array<int, 3> expected[] = { { 84, 2, -2 }, { 86, 3, -6 }, { 89, 2, 3 },  { 91, 3, -5 },
                                            { 94, 2, -5 }, { 96, 3, -4 }, { 101, 3, 7 }, { 104, 2, -4 } };
    ASSERT_EQ (s.rowShifts.size(), std::size (expected));
    for (size_t i = 0; i < s.rowShifts.size(); ++i)
    {
        const RowShift& band = s.rowShifts[i];
        EXPECT_EQ (band.rowStart, expected[i][0]) << i;
        EXPECT_EQ (band.rowEnd, expected[i][0] + expected[i][1]) << i;
        EXPECT_EQ (band.shift, expected[i][2]) << i;
        EXPECT_EQ (band.xMin, 110) << i;
        EXPECT_EQ (band.xMax, 154) << i;
    }
    EXPECT_NEAR (flashGlitchHash (44, 7, 0), 0.9724269474326696, 1.0e-12);
    EXPECT_NEAR (repeatGlitchHash (44, 1, 4), 0.8638132295719845, 1.0e-12);
}

TEST_F (EchoTraceTest, TheFlashLastsAtLeast70MsAndEnds50MsAfterTheVoiceStops)
{
    EchoScene& s = scene();
    const double now = editor->nowSeconds();
    const struct
    {
        double age;
        double stoppedAgo;
        bool flash;
    } rows[] = { { 1.0, 0.04, true }, { 1.0, 0.06, false }, { 0.05, 0.05, true }, { 0.08, 0.08, false } };
    for (const auto& row : rows)
    {
        clearField();
        EchoTrace& t = startTrace();
        t.sounding = false;
        t.birthTime = now - row.age;
        t.endTime = now - row.stoppedAgo;
        t.progress = 0.97f;
        draw (0.0);
        EXPECT_EQ (at (s.overlayLayer, 132, 94) > 0.0f, row.flash) << row.age << " " << row.stoppedAgo;
        EXPECT_EQ (t.progressAtRest, row.flash ? -1.0f : 0.95f) << "the fade counts from at most 0.95";
    }
}

TEST_F (EchoTraceTest, ARepeatFlicksThePictureInBandsAsFineAsTheRepeatIsShort)
{
    EchoScene& s = scene();
    ASSERT_EQ (s.heard().getLastTempo(), 120.0);
    const double now = editor->nowSeconds();
    EchoTrace& t = fadingTrace (0, 0.5);
    t.repeatCount = 4;
    t.repeatLevel = 0.5f;
    t.repeatInterval = 0.1; // a fifth of a beat at 120 beats per minute: bands of 4 rows
    t.repeatTime = now - 0.02;
    draw (0.0);
    EXPECT_NEAR (at (s.overlayLayer, 141, 94), 0.35, 1.0e-6) << "a ring of radius 9";
    // Bands j from row 64 while below row 124; every third (j + 4 divisible by 3) is skipped.
    const std::array<int, 2> expected[] = { { 64, -2 }, { 68, 2 },  { 76, 1 },  { 80, -2 },
                                            { 92, 2 },  { 100, 2 }, { 104, 2 }, { 112, -2 } };
    ASSERT_EQ (s.rowShifts.size(), std::size (expected));
    for (size_t i = 0; i < s.rowShifts.size(); ++i)
    {
        EXPECT_EQ (s.rowShifts[i].rowStart, expected[i][0]) << i;
        EXPECT_EQ (s.rowShifts[i].rowEnd, expected[i][0] + 4) << i;
        EXPECT_EQ (s.rowShifts[i].shift, expected[i][1]) << i;
        EXPECT_EQ (s.rowShifts[i].xMin, 115) << i;
        EXPECT_EQ (s.rowShifts[i].xMax, 149) << i;
    }

    // The band height follows the repeat's length in beats.
    const struct
    {
        double interval;
        int rows;
    } heights[] = { { 0.04, 2 }, { 0.08, 3 }, { 0.1, 4 } }; // 0.08, 0.16 and 0.2 beats
    for (const auto& h : heights)
    {
        t.repeatInterval = h.interval;
        draw (0.0);
        ASSERT_FALSE (s.rowShifts.empty());
        for (const RowShift& band : s.rowShifts)
            EXPECT_EQ (band.rowEnd - band.rowStart, h.rows) << h.interval;
    }

    // 45 ms after the repeat the flick is over.
    t.repeatTime = now - 0.05;
    draw (0.0);
    EXPECT_TRUE (s.rowShifts.empty());
}

TEST_F (EchoTraceTest, EachTypeFadesInItsOwnWay)
{
    EchoScene& s = scene();
    const double K = std::pow (0.5, 1.1);
    enum Layer
    {
        afterglow,
        frameL,
        overlay
    };
    const struct
    {
        const char* what;
        int type;
        double o;
        double age;
        int x, y;
        Layer layer;
        double value;
    } rows[] = {
        { "TAPE: its ring", 0, 0.0, 2.0, 140, 94, afterglow, 0.85 },
        { "TAPE: its hub", 0, 0.0, 2.0, 134, 94, afterglow, 0.5 },
        { "TAPE: sunk, stretched and dimmed", 0, 0.5, 2.0, 138, 97, afterglow, 0.85 * K },
        { "TAPE: the hub sinks further", 0, 0.5, 2.0, 133, 99, afterglow, 0.5 * K },
        { "SPLICE: the quarter at 180 degrees holds", 1, 0.5, 1.02, 121, 94, frameL, 0.9 },
        { "SPLICE: the quarter at 90 degrees is gone", 1, 0.5, 1.02, 132, 105, frameL, 0.0 },
        { "SPLICE: the quarter at 0 degrees blinks off", 1, 0.5, 1.02, 143, 94, frameL, 0.0 },
        { "SPLICE: ... and on", 1, 0.5, 1.06, 143, 94, frameL, 0.9 },
        { "CLOCK: fine blocks at first", 2, 0.0, 2.0, 138, 92, frameL, 0.95 },
        { "CLOCK: nothing in the middle", 2, 0.0, 2.0, 132, 94, frameL, 0.0 },
        { "CLOCK: coarse and dim at the end", 2, 1.0, 2.0, 136, 92, frameL, 0.28 },
        { "SHIMMER: the first spark", 3, 0.0, 2.0, 124, 91, overlay, 1.3 },
        { "SHIMMER: ... and a neighbour", 3, 0.0, 2.0, 124, 92, overlay, 0.5 },
        { "SHIMMER: a dot of the dotted ring", 3, 0.0, 2.0, 139, 98, frameL, 0.8 },
        { "SHIMMER: a gap of the dotted ring", 3, 0.0, 2.0, 140, 94, frameL, 0.0 },
    };
    for (const auto& row : rows)
    {
        clearField();
        fadingTrace (row.type, row.o, row.age);
        draw (0.0);
        const auto& layer = row.layer == afterglow ? s.afterglowLayer
            : row.layer == frameL                  ? s.frameLayer
                                                   : s.overlayLayer;
        EXPECT_NEAR (at (layer, row.x, row.y), row.value, 1.0e-6) << row.what;
    }
}
