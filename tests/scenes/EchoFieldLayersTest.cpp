// The echo field's frame: how its layers fade with the frame time, how they combine into the raster,
// the glitch bands, the field's fixed marks, the frost of a freeze, and the marks written straight into
// the raster (selection brackets, band rectangle, pointer cross).

#include "AllocationCounter.h"
#include "EchoFieldFixture.h"

#include <cmath>

using namespace kesh;
using namespace kesh::test;

namespace
{
// Cells of every layer and of the raster are stored row by row, 256 to a row; for example (200,
// 150) is index 200 + 256 × 150 = 38600.
size_t idx (int x, int y)
{
    return (size_t) (x + 256 * y);
}
} // namespace

// Each expected value is derived from `frames = 60 × clamped step`. For example, a 1 s stall is
// clamped to 0.25 s, which is 15 frames, so the fresh layer should hold 0.45^15.
TEST_F (EchoFieldTest, EachLayerFadesByItsFactorRaisedToSixtyTimesTheClampedFrameTime)
{
    // An empty field and one editor frame bring the scene up to date before each row clears it.
    onlyEchoes ({});
    frame();
    EchoScene& s = scene();
    // Cells away from every mark of the empty field.
    const size_t freshCell = idx (200, 150), glowCell = idx (200, 140), colourCell = idx (200, 130),
                 iceCell = idx (200, 120);

    // `clamped` is the step the field is expected to use once the frame time is held to 0 .. 0.25
    // s. `dub` is the dub-throw level set for that row.
    const struct
    {
        double step;
        double clamped;
        double dub;
    } rows[] = {
        { 1.0 / 60.0, 1.0 / 60.0, 0.0 },
        { 0.0, 0.0, 0.0 },
        { 0.25, 0.25, 0.0 },
        { 1.0, 0.25, 0.0 },              // a stall of a second fades as a quarter of one
        { -0.5, 0.0, 0.0 },              // a step back in time fades nothing
        { 1.0 / 30.0, 1.0 / 30.0, 0.5 }, // a strong dub throw lengthens the afterglow
    };
    for (const auto& row : rows)
    {
        // Clears the layers and resets the field clock for every row, so one row's fading does not
        // carry into the next.
        clearField();
        s.freshLayer[freshCell] = 1.0f;
        s.afterglowLayer[glowCell] = 1.0f;
        s.colorR[colourCell] = 1.0f;
        s.iceLayer[iceCell] = 0.5f;
        // With the ice marked as thawing, the test expects the ice cell to lose 6% per
        // 60-per-second frame.
        s.iceMelting = true;
        // The type flash is checked against exp(−3 t), a decay in seconds rather than a power of
        // frames.
        s.typeFlash[0] = 1.0;
        s.dubThrowLevel = row.dub;
        draw (row.step);

        const double frames = 60.0 * row.clamped;
        const double tolerance = 1.0e-6;
        EXPECT_NEAR (s.freshLayer[freshCell], std::pow (0.45, frames), tolerance) << row.step;
        // The fresh cell's own afterglow is 0.85 in every row, even for a zero or negative step,
        // so it does not depend on the frame time.
        EXPECT_NEAR (s.afterglowLayer[freshCell], 0.85, tolerance) << "the fresh stroke feeds the afterglow";
        // A dub level above 0.3 switches the afterglow factor from 0.984 to 0.996. The 0.5 row at
        // 1/30 s is 2 frames, giving 0.996² ≈ 0.992.
        EXPECT_NEAR (s.afterglowLayer[glowCell], std::pow (row.dub > 0.3 ? 0.996 : 0.984, frames), tolerance)
            << row.step;
        EXPECT_NEAR (s.colorR[colourCell], std::pow (0.9, frames), tolerance) << row.step;
        EXPECT_NEAR (s.iceLayer[iceCell], 0.5 * std::pow (0.94, frames), tolerance) << row.step;
        EXPECT_NEAR (s.typeFlash[0], std::exp (-3.0 * row.clamped), 1.0e-12) << row.step;
        // The field clock starts at 0 after `clearField`, so after one draw it equals the clamped
        // step.
        EXPECT_NEAR (s.fieldClock, row.clamped, 1.0e-12) << "the field's clock runs with the clamped step";
    }
}

// One cell is set in every layer, composited, and its resulting intensity and colour are checked.
// The afterglow cell outside the clip rows is then checked separately.
TEST_F (EchoFieldTest, CompositingPicksColourFreshLightIceOrAfterglowAndNeverLowersACell)
{
    EchoScene& s = scene();
    // These are the raster colours expected where fresh light or ice wins the cell.
    constexpr float freshColour[3] = { 0.686f, 0.804f, 1.0f };
    constexpr float iceColour[3] = { 0.59f, 0.78f, 1.0f };
    // Selects which colour the cell should end with; `phosphorColour` means the cell's colour was
    // left as `freshRaster` set it.
    enum Kind
    {
        phosphorColour,
        fresh,
        ice,
        colour
    };
    const struct
    {
        const char* what;
        float fresh, overlay, afterglow, frame, ice, r, g, b;
        // `before` is the raster's intensity ahead of compositing. The 0.9 rows show that a
        // brighter cell keeps both its value and its phosphor colour.
        float before;
        float intensity;
        Kind kind;
        float colour[3];
    } rows[] = {
        { "colour alone", 0, 0, 0, 0, 0, 0.5f, 0.25f, 0, 0, 0.5f, colour, { 1.0f, 0.5f, 0.0f } },
        { "colour wins a tie with fresh light", 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, colour, { 1.0f, 0.0f, 0.0f } },
        { "fresh light above the colour", 0.5f, 0, 0, 0, 0, 0.4f, 0, 0, 0, 0.5f, fresh, {} },
        { "the overlay is fresh light", 0.2f, 0.6f, 0, 0, 0, 0, 0, 0, 0, 0.6f, fresh, {} },
        { "fresh light beats the afterglow, which dims under it", 0.5f, 0, 0.4f, 0, 0, 0, 0, 0, 0, 0.575f, fresh, {} },
        { "a bright afterglow beats faint fresh light", 0.2f, 0, 0.8f, 0, 0, 0, 0, 0, 0, 0.68f, phosphorColour, {} },
        { "the frame layer is afterglow", 0, 0, 0, 0.6f, 0, 0, 0, 0, 0, 0.6f, phosphorColour, {} },
        { "ice", 0, 0, 0, 0, 0.7f, 0, 0, 0, 0, 0.385f, ice, {} },
        { "ice over faint fresh light", 0.3f, 0, 0, 0, 0.7f, 0, 0, 0, 0, 0.385f, ice, {} },
        { "fresh light over ice", 0.4f, 0, 0, 0, 0.7f, 0, 0, 0, 0, 0.4f, fresh, {} },
        { "colour at most 1.4", 0, 0, 0, 0, 0, 3.0f, 0, 0, 0, 1.4f, colour, { 1.0f, 0.0f, 0.0f } },
        { "fresh light at most 1.6", 2.0f, 0, 1.0f, 0, 0, 0, 0, 0, 0, 1.6f, fresh, {} },
        { "a faint afterglow below 0.004", 0, 0, 0.003f, 0, 0, 0, 0, 0, 0, 0.0f, phosphorColour, {} },
        { "a brighter cell keeps its colour light", 0, 0, 0, 0, 0, 0.5f, 0, 0, 0.9f, 0.9f, phosphorColour, {} },
        { "a brighter cell keeps its fresh light", 0.5f, 0, 0, 0, 0, 0, 0, 0, 0.9f, 0.9f, phosphorColour, {} },
        { "a brighter cell keeps its ice", 0, 0, 0, 0, 0.7f, 0, 0, 0, 0.9f, 0.9f, phosphorColour, {} },
        { "a brighter cell keeps its afterglow", 0, 0, 0.3f, 0, 0, 0, 0, 0, 0.9f, 0.9f, phosphorColour, {} },
    };
    // (100, 100) lies inside the clip rows 21 .. 168 that `freshRaster` sets.
    const int x = 100, y = 100;
    const size_t cell = idx (x, y);
    for (const auto& row : rows)
    {
        clearField();
        // No glitch bands, so the cell is composited in place.
        s.rowShifts.clear();
        s.freshLayer[cell] = row.fresh;
        s.overlayLayer[cell] = row.overlay;
        s.afterglowLayer[cell] = row.afterglow;
        s.frameLayer[cell] = row.frame;
        s.iceLayer[cell] = row.ice;
        s.colorR[cell] = row.r;
        s.colorG[cell] = row.g;
        s.colorB[cell] = row.b;
        freshRaster();
        raster.intensity[cell] = row.before;
        s.compositeLayers (raster);

        EXPECT_NEAR (shown (x, y), row.intensity, 1.0e-6) << row.what;
        // In the ice rows, 0.7 of ice shows as 0.385, that is 0.55 of the layer value.
        const float* expected = row.kind == fresh ? freshColour
            : row.kind == ice                     ? iceColour
            : row.kind == colour                  ? row.colour
                                                  : phosphor;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR (colourAt (x, y)[k], expected[k], 1.0e-6) << row.what;
    }

    // Rows outside the raster's clip rows are left alone.
    clearField();
    s.afterglowLayer[idx (x, 40)] = 0.5f;
    freshRaster();
    // Raising the top clip row to 50 puts row 40 outside the drawn rows, so its afterglow must not
    // reach the raster.
    raster.clipTop = 50;
    s.compositeLayers (raster);
    EXPECT_EQ (shown (x, 40), 0.0f);
}

TEST_F (EchoFieldTest, AGlitchBandMovesOnlyItsOwnColumns)
{
    EchoScene& s = scene();
    clearField();
    s.afterglowLayer[idx (52, 100)] = 0.5f;
    s.afterglowLayer[idx (61, 100)] = 0.6f; // just outside the band
    s.afterglowLayer[idx (50, 101)] = 0.7f; // at the band's left edge
    s.afterglowLayer[idx (52, 102)] = 0.8f; // below it
    // Rows 100 and 101, columns 50..60, three cells to the right; a second band over row 100 within the
    // first comes later in the list and does not count.
    s.rowShifts = { { 100, 102, 50, 60, 3 }, { 100, 101, 52, 58, -5 } };
    // A fresh raster starts every cell at intensity 0, so any light seen comes from compositing.
    freshRaster();
    s.compositeLayers (raster);

    EXPECT_EQ (shown (55, 100), 0.5f) << "moved three cells right";
    EXPECT_EQ (shown (52, 100), 0.0f);
    EXPECT_EQ (shown (61, 100), 0.6f) << "outside the band: in place";
    // Column 64 would receive column 61 shifted by 3, but 61 lies outside the band, so nothing
    // lands there.
    EXPECT_EQ (shown (64, 100), 0.0f);
    // The band's left edge repeats where the source column would lie outside the band.
    for (int x = 50; x <= 53; ++x)
        EXPECT_EQ (shown (x, 101), 0.7f) << x;
    // Column 54 takes source column 51, which holds nothing on row 101.
    EXPECT_EQ (shown (54, 101), 0.0f);
    EXPECT_EQ (shown (52, 102), 0.8f) << "a row outside the band stays in place";
}

TEST_F (EchoFieldTest, BeatColumnsDivisionTicksAndTheInputMeterAreDrawnAndHalvedWhileFrozen)
{
    onlyEchoes ({});
    frame();
    EchoScene& s = scene();
    // The lengths 1/8 .. 16 beats; the one-beat column is brighter.
    const int beatColumns[8] = { 47, 74, 102, 129, 156, 183, 211, 238 };
    // The 22 divisions from 1/32 to 4 bars, in beats.
    const double divisions[22] = { 1.0 / 8,  1.0 / 6, 3.0 / 16, 1.0 / 4,  1.0 / 3, 3.0 / 8, 1.0 / 2, 2.0 / 3,
                                   3.0 / 4,  1.0,     4.0 / 3,  3.0 / 2,  2.0,     8.0 / 3, 3.0,     4.0,
                                   16.0 / 3, 6.0,     8.0,      32.0 / 3, 12.0,    16.0 };
    for (const bool frozen : { false, true })
    {
        setGlobal ("freeze", frozen ? 1.0 : 0.0);
        clearField();
        s.inputLevel = 0.1;
        draw (0.0);
        // While frozen, the beat columns and division ticks are expected at half their brightness.
        const float m = frozen ? 0.5f : 1.0f;
        for (int i = 0; i < 8; ++i)
        {
            // Index 3 is the one-beat column (1/8, 1/4, 1/2, 1), drawn at 0.2 rather than 0.09.
            const float v = m * (i == 3 ? 0.2f : 0.09f);
            EXPECT_FLOAT_EQ (at (s.afterglowLayer, beatColumns[i], 22), v) << beatColumns[i];
            EXPECT_FLOAT_EQ (at (s.afterglowLayer, beatColumns[i], 25), v) << beatColumns[i];
            EXPECT_FLOAT_EQ (at (s.afterglowLayer, beatColumns[i], 166), v) << beatColumns[i];
            // Rows 22 and 25 are lit and row 24 is dark: the columns are dotted on every third row
            // from 22.
            EXPECT_EQ (at (s.afterglowLayer, beatColumns[i], 24), 0.0f) << "every third row";
        }
        for (double beats : divisions)
        {
            // Ticks are placed by the field's delay mapping. For one beat, r = 8 and the position
            // is 0.1 + 3 × 0.9 / 7 ≈ 0.486, giving column ≈ 128.97, which rounds to 129, matching
            // `beatColumns[3]`.
            const int x = (int) std::lround (columnOfBeats (beats));
            EXPECT_FLOAT_EQ (at (s.afterglowLayer, x, 21), m * 0.18f) << beats;
            EXPECT_FLOAT_EQ (at (s.afterglowLayer, x, 167), m * 0.18f) << beats;
        }
        // The input meter is not dimmed.
        for (int y = 22; y <= 166; y += 2)
        {
            // With an input level of 0.1, column 12 shows 0.34 and column 11 shows 0.12 on every
            // even row from 22 to 166. The freeze factor `m` is not applied to either.
            EXPECT_FLOAT_EQ (at (s.afterglowLayer, 12, y), 0.12f + 2.2f * 0.1f) << y;
            EXPECT_FLOAT_EQ (at (s.afterglowLayer, 11, y), 1.2f * 0.1f) << y;
        }
        // Odd rows of the meter stay dark.
        EXPECT_EQ (at (s.afterglowLayer, 12, 23), 0.0f);
    }
    setGlobal ("freeze", 0.0);
    clearField();
    // At exactly 0.05 the second meter column stays off.
    s.inputLevel = 0.05;
    draw (0.0);
    EXPECT_EQ (at (s.afterglowLayer, 11, 22), 0.0f) << "the second meter column needs a level above 0.05";
}

TEST_F (EchoFieldTest, FrostStartsFromTheFourEdgesOnTheFirstFrozenFrameOnly)
{
    onlyEchoes ({});
    frame();
    EchoScene& s = scene();
    clearField();
    setGlobal ("freeze", 1.0);
    draw (0.0); // the first frozen frame: 28 seeds and one step of growth
    // `GE` rather than `EQ` because the growth step that follows seeding may add branches beyond
    // the 28 seeds.
    ASSERT_GE (s.freezeParticles.size(), 28u);
    EXPECT_TRUE (s.freezeShown);
    for (int i = 0; i < 28; ++i)
    {
        const FreezeParticle& p = s.freezeParticles[(size_t) i];
        // Seeds cycle through top, bottom, left and right, so i % 4 gives each one's edge, seven
        // seeds per edge.
        switch (i % 4)
        {
            case 0: // from the top edge, heading down
                // One growth step has moved each seed under 0.81 cells inward from its edge.
                EXPECT_NEAR (p.y, 20.0, 0.81) << i;
                EXPECT_GT (p.y, 20.0) << i;
                EXPECT_TRUE (p.x >= 21.2 && p.x <= 242.8) << i;
                break;
            case 1: // from the bottom, heading up
                EXPECT_NEAR (p.y, 168.0, 0.81) << i;
                EXPECT_LT (p.y, 168.0) << i;
                break;
            case 2: // from the left, heading right
                EXPECT_NEAR (p.x, 2.0, 0.81) << i;
                EXPECT_GT (p.x, 2.0) << i;
                EXPECT_TRUE (p.y >= 21.2 && p.y <= 166.8) << i;
                break;
            default: // from the right, heading left
                EXPECT_NEAR (p.x, 253.0, 0.81) << i;
                EXPECT_LT (p.x, 253.0) << i;
                break;
        }
        EXPECT_TRUE (p.life >= 13.0 && p.life < 47.0) << "34 r + 14 steps, one taken: " << p.life;
    }
    const double firstLife = s.freezeParticles[0].life;
    const size_t count = s.freezeParticles.size();
    // Life is spent in 1/60 s steps: 1/60 s costs one, 1/30 s costs two, and no new seeds appear
    // after the first frozen frame.
    draw (1.0 / 60.0);
    EXPECT_GE (s.freezeParticles.size(), count) << "no new seeding";
    EXPECT_DOUBLE_EQ (s.freezeParticles[0].life, firstLife - 1.0) << "one step at 60 frames per second";
    draw (1.0 / 30.0);
    EXPECT_DOUBLE_EQ (s.freezeParticles[0].life, firstLife - 3.0) << "two steps at 30 frames per second";
}

TEST_F (EchoFieldTest, IceStopsAtSevenTenthsAndAtMost420ParticlesGrow)
{
    onlyEchoes ({});
    frame();
    EchoScene& s = scene();
    clearField();
    setGlobal ("freeze", 1.0);
    // 120 frames of 1/30 s let the frost spread for 4 s, long enough for some cells to be visited
    // twice.
    for (int i = 0; i < 120; ++i)
        draw (1.0 / 30.0);
    const float most = *std::max_element (s.iceLayer.begin(), s.iceLayer.end());
    EXPECT_EQ (most, 0.7f) << "cells visited twice reach the cap";

    // A crowd of long-lived particles: branches stop at 420.
    while (s.freezeParticles.size() < 419)
        s.freezeParticles.push_back ({ 128.0, 94.0, 0.3 * (double) s.freezeParticles.size(), 1000.0 });
    // Starting from 419 particles with a life of 1000, the count is checked on every frame, so the
    // 420 cap holds at each step and not only at the end.
    for (int i = 0; i < 60; ++i)
    {
        draw (1.0 / 30.0);
        ASSERT_LE (s.freezeParticles.size(), 420u);
    }
    EXPECT_EQ (s.freezeParticles.size(), 420u);
    EXPECT_LE (*std::max_element (s.iceLayer.begin(), s.iceLayer.end()), 0.7f);
}

TEST_F (EchoFieldTest, WhenFreezeGoesOffTheIceThawsToNothing)
{
    onlyEchoes ({});
    frame();
    EchoScene& s = scene();
    clearField();
    setGlobal ("freeze", 1.0);
    for (int i = 0; i < 30; ++i)
        draw (1.0 / 30.0);
    // A copy of the frozen ice, used to show that the first thawed frame only scales it.
    const std::vector<float> frozenIce = s.iceLayer;
    const float most = *std::max_element (frozenIce.begin(), frozenIce.end());
    ASSERT_EQ (most, 0.7f);

    setGlobal ("freeze", 0.0);
    draw (1.0 / 60.0);
    EXPECT_TRUE (s.iceMelting);
    EXPECT_FALSE (s.freezeShown);
    // Every cell is exactly 0.94 times its frozen value, so no particle added ice on that frame.
    for (int i = 0; i < EchoScene::layerCells; ++i)
        ASSERT_NEAR (s.iceLayer[(size_t) i], frozenIce[(size_t) i] * 0.94f, 1.0e-6) << "the particles grow no more";

    // 0.7 x 0.94^n falls to 0.01 after 69 frames at 60 per second: then the layer is cleared.
    for (int n = 2; n <= 68; ++n)
        draw (1.0 / 60.0);
    EXPECT_TRUE (s.iceMelting) << "68 frames: the brightest cells still hold more than 0.01";
    EXPECT_GT (*std::max_element (s.iceLayer.begin(), s.iceLayer.end()), 0.01f);
    // The 69th frame takes 0.7 × 0.94^69 ≈ 0.0098, below 0.01, where 68 frames gave ≈ 0.0104. The
    // whole layer is then zeroed and the thaw ends.
    draw (1.0 / 60.0);
    EXPECT_FALSE (s.iceMelting);
    EXPECT_EQ (*std::max_element (s.iceLayer.begin(), s.iceLayer.end()), 0.0f);

    // Freezing again seeds afresh.
    setGlobal ("freeze", 1.0);
    // Five particles with life 0 are left behind. The first particle's positive life afterwards
    // shows these stale entries do not lead the list once freezing starts again.
    s.freezeParticles.assign (5, { 0.0, 0.0, 0.0, 0.0 });
    draw (0.0);
    EXPECT_GE (s.freezeParticles.size(), 28u);
    EXPECT_GT (s.freezeParticles[0].life, 0.0);
}

TEST_F (EchoFieldTest, SelectionBracketsPopInBandRectangleIsDashedAndThePointerCrossGivesWayToHover)
{
    onlyEchoes ({ { 2, 0.5, 0.5 } });
    frame();
    frame();
    EchoScene& s = scene();
    // A ball at position 0.5 sits on column 26 + 212 × 0.5 = 132, at row 94.
    ASSERT_EQ (s.prevScreenX[2], 132.0);
    ASSERT_EQ (s.prevScreenY[2], 94.0);
    s.selected[2] = true;
    // The brackets' age is measured from this time against the frame's scene clock, which is set
    // per row below.
    s.selectTime[2] = 10.0;

    // The brackets' corner distance from the centre by the frame clock's time since the selection.
    const struct
    {
        double age;
        // `h` shrinks from 18 to 12 over the first 0.15 s (40 cells per second, so 15 at 0.075 s)
        // and then stays at 12.
        int h;
    } brackets[] = { { 0.0, 18 }, { 0.075, 15 }, { 0.15, 12 }, { 3.0, 12 } };
    for (const auto& b : brackets)
    {
        fieldFrame.sceneClock = 10.0 + b.age;
        freshRaster();
        s.drawRasterMarks (raster, fieldFrame);
        for (int sx : { -1, 1 })
            for (int sy : { -1, 1 })
            {
                const int cx = 132 + sx * b.h, cy = 94 + sy * b.h;
                for (int t = 0; t <= 2; ++t)
                {
                    // Each corner has two arms of three cells, running toward the centre along its
                    // row and along its column.
                    EXPECT_EQ (shown (cx - sx * t, cy), 0.85f) << b.age;
                    EXPECT_EQ (shown (cx, cy - sy * t), 0.85f) << b.age;
                }
                // The fourth cell of an arm and the cell diagonally inside the corner stay dark.
                EXPECT_EQ (shown (cx - sx * 3, cy), 0.0f) << b.age;
                EXPECT_EQ (shown (cx - sx, cy - sy), 0.0f) << b.age;
            }
    }
    s.selected[2] = false;

    // The band: two cells on, two off, from its rounded corners.
    s.bandActive = true;
    // Start and end are given in reverse and off the grid. The rectangle rounds to columns 30 ..
    // 40 and rows 50 .. 61 (40.4 → 40, 60.6 → 61).
    s.bandStartX = 40.4;
    s.bandStartY = 60.6;
    s.bandEndX = 30.0;
    s.bandEndY = 50.0;
    freshRaster();
    s.drawRasterMarks (raster, fieldFrame);
    // The dashes start at the rounded corners (30, 50): rows 50 and 61 from column 30, columns 30 and
    // 40 from row 50.
    for (int x = 31; x <= 39; ++x)
    {
        // Offsets 0 and 1 from the corner are lit and 2 and 3 are dark; for example, column 32 is
        // dark and column 34 is lit.
        const float v = ((x - 30) & 2) == 0 ? 0.5f : 0.0f;
        EXPECT_EQ (shown (x, 50), v) << x;
        EXPECT_EQ (shown (x, 61), v) << x;
    }
    for (int y = 51; y <= 60; ++y)
    {
        const float v = ((y - 50) & 2) == 0 ? 0.5f : 0.0f;
        EXPECT_EQ (shown (30, y), v) << y;
        EXPECT_EQ (shown (40, y), v) << y;
    }
    EXPECT_EQ (shown (30, 50), 0.5f);
    EXPECT_EQ (shown (40, 50), 0.5f);
    EXPECT_EQ (shown (30, 61), 0.5f);
    // (40, 61) is offset 11 down the right edge and 10 along the bottom edge, and both fall in a
    // gap. (40, 50) is lit because it is offset 0 on the right edge.
    EXPECT_EQ (shown (40, 61), 0.0f);
    EXPECT_EQ (shown (41, 50), 0.0f);
    EXPECT_EQ (shown (30, 62), 0.0f);
    s.bandActive = false;

    // The pointer cross: nine cells each way from the pointer's cell; hidden over a ball or in a gesture.
    fieldFrame.pointerInField = true;
    // 150.7 and 120.2 give the cell (150, 120), so the pointer's cell is truncated, not rounded.
    fieldFrame.pointerX = 150.7;
    fieldFrame.pointerY = 120.2;
    const struct
    {
        int hover;
        int dragMode;
        bool shown;
    } pointer[] = { { -1, 0, true }, { 2, 0, false }, { 8, 0, false }, { -1, 1, false }, { -1, 3, false } };
    for (const auto& p : pointer)
    {
        s.hoverIndex = p.hover;
        s.dragMode = p.dragMode;
        freshRaster();
        s.drawRasterMarks (raster, fieldFrame);
        // A shown cross is drawn at 0.35. A hover over ball 2 or 8, or a drag mode of 1 or 3,
        // hides it entirely.
        const float v = p.shown ? 0.35f : 0.0f;
        for (int d = -4; d <= 4; ++d)
        {
            EXPECT_EQ (shown (150 + d, 120), v) << p.hover << " " << p.dragMode;
            EXPECT_EQ (shown (150, 120 + d), v) << p.hover << " " << p.dragMode;
        }
        // Cells past the arm's end, or off both axes, stay dark.
        EXPECT_EQ (shown (155, 120), 0.0f);
        EXPECT_EQ (shown (151, 121), 0.0f);
    }
    // Resets the hover and gesture state so later tests start without them.
    s.dragMode = 0;
    s.hoverIndex = -1;
}

TEST_F (EchoFieldTest, AFrameThatStartsNothingNewAllocatesNothing)
{
    // Echoes of every type, a voice's trace flashing with its glitch bands, sparks flying, a frost
    // growing: once the lists have grown, a frame works in place.
    onlyEchoes ({ { 0, 0.3, 0.6 }, { 1, 0.5, -0.4 }, { 2, 0.6, 0.5 }, { 3, 0.8, 0.3 } });
    frame();
    EchoScene& s = scene();
    for (int i = 0; i < 4; ++i)
        engine().shownVoiceTypes[i].store (i);
    EchoTrace& t = s.traces[5];
    t = {};
    t.active = true;
    t.serial = 3;
    t.startX = t.backX = 132.0;
    t.startY = t.backY = 94.0;
    t.originX = t.originY = 100.0;
    // Born at the present, so the trace is still fresh when the counted frames run.
    t.birthTime = editor->nowSeconds();
    t.level = 0.5f;
    s.addSparks (200.0, 60.0, 1.0);
    s.ripples = { { 60.0, 100.0, 9.0, 1.0, false, 0 } };
    setGlobal ("freeze", 1.0);
    // Two warm-up frames let the sparks, glitch bands and frost lists reach their working size
    // before counting starts.
    draw (1.0 / 30.0);
    draw (1.0 / 30.0);
    ASSERT_FALSE (s.rowShifts.empty());
    ASSERT_FALSE (s.sparks.empty());

    // Counts the allocations made while this object is in scope. The failure message names the
    // allocators through `countedAllocators`.
    ScopedAllocationCount allocations;
    for (int i = 0; i < 3; ++i)
        draw (1.0 / 30.0);
    const size_t drawn = allocations.count();
    EXPECT_EQ (drawn, 0u) << countedAllocators();
    setGlobal ("freeze", 0.0);
}
