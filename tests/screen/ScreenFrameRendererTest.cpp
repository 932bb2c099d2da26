// The frame renderer: order of passes, afterglow, header, status line, page, outline and glitch.

#include "screen/ScreenFrameRenderer.h"
#include "ScreenTestSupport.h"
#include "scenes/EchoSceneButtons.h"
#include "screen/ScreenBuffers.h"
#include "screen/ScreenFrame.h"
#include "screen/ScreenScheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using kesh::ScreenBuffers;
using kesh::ScreenFrame;
using kesh::test::cellAt;
using kesh::test::LambdaScene;
using kesh::test::litCount;

// Each test's raster points at its own scene, so swapping `scene.draw` decides what the field
// shows while renderScreenFrame does everything else from `frame`.
class FrameRenderer : public ::testing::Test
{
protected:
    ScreenBuffers raster;
    LambdaScene scene;
    ScreenFrame frame;

    void SetUp() override { raster.fieldScene = &scene; }

    /** Lights one field cell at v for one frame, then renders frames with an empty field. */
    float memoryAfter (float v, double timeStep)
    {
        scene.draw = [v] (ScreenBuffers& r, const ScreenFrame&) { r.plot (100, 80, v); };
        // The lighting frame uses whatever `frame.timeStep` already holds; only the second, empty
        // frame uses `timeStep`, so the value read back is the remembered light after one decay
        // step.
        kesh::renderScreenFrame (raster, frame);
        scene.draw = nullptr;
        frame.timeStep = timeStep;
        kesh::renderScreenFrame (raster, frame);
        return cellAt (raster, 100, 80);
    }
};

TEST_F (FrameRenderer, SceneDrawsInsideTheFieldClipWithTheSchemeColour)
{
    // Plots a full-height line at column 5; only the part inside the field clip is expected to
    // appear.
    scene.draw = [] (ScreenBuffers& r, const ScreenFrame&) {
        for (int y = 0; y < ScreenBuffers::height; ++y)
            r.plot (5, y, 1.0f);
    };
    for (int index : { 3, 12, -1, 1000 })
    {
        frame.schemeIndex = index;
        kesh::renderScreenFrame (raster, frame);
        // Indices outside 0..11 (here -1 and 1000) fall back to scheme 0's phosphor.
        const auto& p = kesh::screenSchemeAt (index >= 0 && index < 12 ? index : 0).phosphor;
        // `colour` holds three channels per cell, row by row: (50*256+5)*3+1 is the green of cell
        // (5,50), and (2*256+200)*3 is the red of header cell (200,2).
        EXPECT_EQ (raster.colour[(50 * 256 + 5) * 3 + 1], p.g) << index;
        EXPECT_EQ (raster.colour[(2 * 256 + 200) * 3], p.r) << index;
    }
    // While drawing, the scene sees rows 21..168 as its clip; after the frame, the raster's clip
    // is 0..183 again, and rows 20 and 169 of the line stay dark.
    EXPECT_EQ (scene.clipTopSeen, 21);
    EXPECT_EQ (scene.clipBottomSeen, 168);
    EXPECT_EQ (raster.clipTop, 0);
    EXPECT_EQ (raster.clipBottom, 183);
    EXPECT_EQ (cellAt (raster, 5, 20), 0.0f);
    EXPECT_EQ (cellAt (raster, 5, 21), 1.0f);
    EXPECT_EQ (cellAt (raster, 5, 168), 1.0f);
    EXPECT_EQ (cellAt (raster, 5, 169), 0.0f);
    // Index 12 wraps to scheme 0 by name, and 11 is the last valid index.
    EXPECT_EQ (kesh::screenSchemeAt (12).name, kesh::screenSchemeAt (0).name);
    EXPECT_STREQ (kesh::screenSchemeAt (11).name, "Hallwick Blue");
}

TEST_F (FrameRenderer, AfterglowDecaysWithTheFrameStep)
{
    struct Case
    {
        float lit;
        double timeStep;
        float expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Decay is 0.55 per 1/60 s, that is 0.55^(timeStep*60). A step of 1 s or NaN counts as 0.25 s,
    // giving 0.55^15, and a zero or negative step keeps the light. In the last case 0.015*0.55 =
    // 0.00825 falls under 0.01 and is cleared to 0.
    const Case cases[] = {
        { 1.0f, 1.0 / 60.0, static_cast<float> (std::pow (0.55, 1.0)) },
        { 200.0f, 1.0, 200.0f * static_cast<float> (std::pow (0.55, 15.0)) }, // counts as 0.25 s
        { 200.0f, nan, 200.0f * static_cast<float> (std::pow (0.55, 15.0)) }, // not a number: 0.25 s
        { 1.0f, 0.0, 1.0f },                                                  // no decay
        { 1.0f, -3.0, 1.0f },
        { 0.015f, 1.0 / 60.0, 0.0f }, // below 0.01: gone
    };
    for (const Case& c : cases)
    {
        ScreenBuffers fresh;
        // A fresh buffer per case keeps afterglow from carrying over; the assignment also replaces
        // `fieldScene`, so it is set again.
        raster = fresh;
        raster.fieldScene = &scene;
        frame.timeStep = 1.0 / 60.0;
        // The tolerance scales with the expected value so the 200-unit cases are not judged by an
        // absolute 1e-6.
        EXPECT_NEAR (memoryAfter (c.lit, c.timeStep), c.expected, 1.0e-6f * std::max (1.0f, c.expected)) << c.timeStep;
    }
    EXPECT_FLOAT_EQ (kesh::afterglowDecay (1.0 / 60.0), 0.55f);
    EXPECT_FLOAT_EQ (kesh::afterglowDecay (std::numeric_limits<double>::infinity()),
                     static_cast<float> (std::pow (0.55, 15.0)));
}

TEST_F (FrameRenderer, AfterglowKeepsTheColourOfWhicheverLightWon)
{
    frame.schemeIndex = 0;
    // Leaves a memory of 1.0 * 0.55 at (100,80), drawn in scheme 0's colour.
    memoryAfter (1.0f, 1.0 / 60.0);
    // The memory won: its colour (scheme 0's phosphor) comes back even though scheme 3 is drawn.
    ScreenFrame green = frame;
    green.schemeIndex = 3;
    scene.draw = [] (ScreenBuffers& r, const ScreenFrame&) { r.plot (100, 80, 0.01f); };
    kesh::renderScreenFrame (raster, green);
    EXPECT_EQ (raster.colour[(80 * 256 + 100) * 3 + 1], kesh::screenSchemeAt (0).phosphor.g);
    // Non-finite light neither sticks nor spreads into the memory.
    scene.draw = [] (ScreenBuffers& r, const ScreenFrame&) {
        r.intensity[80 * 256 + 101] = std::numeric_limits<float>::quiet_NaN();
        r.intensity[80 * 256 + 102] = std::numeric_limits<float>::infinity();
    };
    kesh::renderScreenFrame (raster, green);
    scene.draw = nullptr;
    // `green` copied the 1/60 s step, so 60 empty frames shrink any finite leftover by 0.55 each
    // frame, well under the 0.01 cutoff; the cells must end at exactly 0.
    for (int i = 0; i < 60; ++i)
        kesh::renderScreenFrame (raster, green);
    EXPECT_EQ (cellAt (raster, 101, 80), 0.0f);
    EXPECT_EQ (cellAt (raster, 102, 80), 0.0f);
}

TEST_F (FrameRenderer, PowerOffDimsFieldAndBars)
{
    // With `bypassed` set and no decay step, the field is expected at 0.45 of its light and the
    // header rule at 0.4 * 0.45. Rows 19 and 170, just outside the field, stay dark.
    scene.draw = [] (ScreenBuffers& r, const ScreenFrame&) { r.plot (100, 80, 1.0f); };
    frame.bypassed = true;
    frame.timeStep = 0.0;
    kesh::renderScreenFrame (raster, frame);
    EXPECT_FLOAT_EQ (cellAt (raster, 100, 80), 0.45f);
    EXPECT_FLOAT_EQ (cellAt (raster, 100, 18), 0.4f * 0.45f); // the header rule
    EXPECT_EQ (cellAt (raster, 100, 19), 0.0f);
    EXPECT_EQ (cellAt (raster, 100, 170), 0.0f);
}

TEST_F (FrameRenderer, HeaderLayoutForEveryTypeNameLength)
{
    for (int length = 0; length <= 24; ++length)
    {
        // For a label of `length` characters the type box starts at c = 192 - 6*length, and the
        // mission name gets n = clamp((118 - 6*length)/6, 4, 10) slots. For length 4: c = 168, n =
        // 10, ">" at 128. For length 24: c = 48, (118 - 144)/6 truncates to -4, n = 4, ">" at 92.
        frame.typeLabel = std::string (static_cast<size_t> (length), '-');
        frame.missionLabel = "";
        kesh::renderScreenFrame (raster, frame);
        const int c = 192 - 6 * length;
        const int n = std::clamp ((118 - 6 * length) / 6, 4, 10);
        // ">" of the mission selector (row 0 = 08: column 1), at the unnamed brightness.
        EXPECT_EQ (cellAt (raster, 6 * n + 68, 5), 0.55f) << length;
        // The type box: rows 3 and 14 from c to 242.
        if (c >= 0)
        {
            EXPECT_EQ (cellAt (raster, c, 3), 0.6f) << length;
            EXPECT_EQ (cellAt (raster, 242, 14), 0.6f) << length;
            if (c > 0)
            {
                EXPECT_EQ (cellAt (raster, c - 1, 3), 0.0f) << length;
            }
        }
        // ">" of the type selector stays at 233; the label is centred on its slot.
        EXPECT_EQ (cellAt (raster, 234, 5), 0.75f) << length;
        if (length > 0)
        {
            // The label ends at column 228, so its first character starts at 228 - 6*length.
            EXPECT_EQ (cellAt (raster, 228 - 6 * length, 8), 1.0f) << length; // "-" row 3 = 1F
        }
    }
}

TEST_F (FrameRenderer, HeaderFitsTheMissionNameAndCentresAPaddedType)
{
    // The padded label is 8 characters long for the mission-slot count, but only the trimmed
    // "TAPE" is drawn.
    frame.typeLabel = "  TAPE  ";
    frame.missionLabel = "GOOD MORNING SUNSHINE*";
    frame.missionUnnamed = false;
    kesh::renderScreenFrame (raster, frame);
    // n = (118 - 48) / 6 = 11, at most 10 characters: "GOOD MORNI" cuts a word, so back to "GOOD".
    EXPECT_GT (cellAt (raster, 62 + 3 * 6 + 1, 5), 0.0f); // "D"
    EXPECT_EQ (cellAt (raster, 62 + 5 * 6 + 1, 5), 0.0f); // nothing after "GOOD "
    // Trimmed "TAPE" (m = 4) at 228 - 3 * 8 - 3 * 4 = 192: "T" row 0 = 1F.
    EXPECT_EQ (cellAt (raster, 192, 5), 1.0f);
    EXPECT_EQ (cellAt (raster, 191, 5), 0.0f);
}

TEST_F (FrameRenderer, HeaderSceneButtonsWhenNotOnTheBottomBar)
{
    frame.typeLabel = "TAPE";
    // Scene buttons go into the header because `sceneButtonsOnBottomBar` is left false. The fixed
    // type label and the buttons both narrow the space left for the mission name.
    frame.sceneButtons = kesh::makeEchoSceneButtons (0.0f);
    frame.hoveredBarItem = 16;
    kesh::renderScreenFrame (raster, frame);
    // Last (DUCK) left edge 188 - 24 - 11 = 153; FB+ 139; FB- 125; PRINT 111 (hovered).
    EXPECT_EQ (cellAt (raster, 154 + 2, 5), 0.2f);
    EXPECT_EQ (cellAt (raster, 112 + 4, 5), 0.6f);
    // B = 4 * 14 + 1 = 57; n = clamp((118 - 24 - 57) / 6, 4, 10) = 6: ">" at 103.
    EXPECT_EQ (cellAt (raster, 104, 5), 0.55f);
}

TEST_F (FrameRenderer, StatusLineLimits)
{
    struct Case
    {
        bool pause, undo, bottomGear, buttons;
        int x, limit;
    };
    // `x` is where the status text starts and `limit` is how many characters fit. Pause and the
    // bottom-right gear move the start to 29; undo/redo and the echo buttons shorten the line. For
    // example, in the first case the last 'I' lights column 14 + 6*37 + 2 = 238, and column 244
    // stays dark.
    const Case cases[] = {
        { false, false, false, false, 14, 38 }, { true, false, true, false, 29, 33 },
        { false, true, false, false, 14, 34 },  { true, true, true, false, 29, 29 },
        { false, true, true, true, 14, 22 }, // echo buttons end at 153: (153 - 19) / 6
    };
    for (const Case& c : cases)
    {
        ScreenFrame f;
        // Sixty characters overflow every case, so the visible count is always the limit.
        f.statusText = std::string (60, 'I');
        f.showPauseButton = c.pause;
        f.showUndoRedo = c.undo;
        f.settingsIconBottomRight = c.bottomGear;
        // As a message, the status text is expected at 0.9 brightness.
        f.statusIsMessage = true;
        if (c.buttons)
        {
            f.sceneButtons = kesh::makeEchoSceneButtons (0.0f);
            f.sceneButtonsOnBottomBar = true;
        }
        ScreenBuffers r;
        kesh::renderScreenFrame (r, f);
        // "I" row 1 = 04: column 2 on row 173.
        EXPECT_EQ (cellAt (r, c.x + 6 * (c.limit - 1) + 2, 173), 0.9f) << c.limit;
        EXPECT_EQ (cellAt (r, c.x + 6 * c.limit + 2, 173), 0.0f) << c.limit;
    }
}

TEST_F (FrameRenderer, NameEntryShowsTheLastCharactersAndABlinkingCursor)
{
    frame.page.open = true;
    frame.page.title = "SAVE MISSION";
    frame.page.nameEntry = true;
    // Only the last 29 characters show, starting at column 54 with "B", and the cursor sits in
    // slot 29.
    frame.page.nameText = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"; // 30: the first one is dropped
    frame.sceneClock = 12.3;
    kesh::renderScreenFrame (raster, frame);
    EXPECT_EQ (cellAt (raster, 54, 46), 1.0f);          // "B" row 0 = 1E
    EXPECT_EQ (cellAt (raster, 54 + 29 * 6, 52), 1.0f); // "_" row 6
    EXPECT_EQ (cellAt (raster, 100, 55), 0.4f);         // underline
    // The cursor is lit 0.3 s into a second and off 0.7 s into it.
    frame.sceneClock = 12.7;
    kesh::renderScreenFrame (raster, frame);
    EXPECT_EQ (cellAt (raster, 54 + 29 * 6, 52), 0.0f);
    frame.sceneClock = -0.3; // a clock before zero still blinks with the same period (0.7 into its second)
    kesh::renderScreenFrame (raster, frame);
    EXPECT_EQ (cellAt (raster, 54 + 29 * 6, 52), 0.0f);
}

TEST_F (FrameRenderer, PageListPlacesRowsRulesAndScrollBar)
{
    // Twenty one-letter rows with one pinned row and separators after rows 0 and 1; list rows are
    // 8 apart, and the scroll bar sits at columns 245..246.
    kesh::ScreenPage& page = frame.page;
    page.open = true;
    page.title = "TYPE SELECT";
    for (int i = 0; i < 20; ++i)
        page.rows.push_back ("I");
    page.pinnedRows = 1;
    page.separators = { 0, 1 };
    // A field cell is lit so the test can show the open page hides it.
    scene.draw = [] (ScreenBuffers& r, const ScreenFrame&) { r.plot (100, 100, 1.0f); };
    frame.timeStep = 0.0;
    kesh::renderScreenFrame (raster, frame);
    EXPECT_EQ (cellAt (raster, 100, 100), 0.0f); // the page hides the field
    EXPECT_EQ (cellAt (raster, 14, 32), 0.45f);  // rule under the title
    EXPECT_EQ (cellAt (raster, 27, 36), 0.9f);   // pinned row 0 at y 36
    EXPECT_EQ (cellAt (raster, 14, 47), 0.3f);   // rule under the pinned rows: 11 + 36
    EXPECT_EQ (cellAt (raster, 27, 50), 0.9f);   // first scrolled row at 11 + 39
    EXPECT_EQ (cellAt (raster, 14, 58), 0.45f);  // separator under row 1 at 50 + 8
    EXPECT_EQ (cellAt (raster, 245, 49), 0.75f); // thumb at the track top
    EXPECT_EQ (cellAt (raster, 246, 49), 0.75f);
    EXPECT_EQ (cellAt (raster, 245, 153), 0.22f); // track: every second row from 49 down to 154
    EXPECT_EQ (cellAt (raster, 245, 152), 0.0f);

    ScreenFrame empty;
    // A page with only a title, and no rows, draws just the dotted title rule and the bold title
    // inside rows 21..168: 119 + 26 lit cells.
    empty.page.open = true;
    empty.page.title = "X";
    ScreenBuffers r;
    kesh::renderScreenFrame (r, empty);
    int pageCells = 0;
    for (int y = 21; y <= 168; ++y)
        for (int x = 0; x < 256; ++x)
            pageCells += cellAt (r, x, y) > 0.0f;
    EXPECT_EQ (pageCells, 119 + 26); // the dotted rule and the bold "X" (rows of 4, 4, 4, 2, 4, 4, 4 cells)
}

TEST_F (FrameRenderer, LongPageTitlesAreFittedNotCutAtBothEdges)
{
    frame.page.open = true;
    // The title is cut back at a word boundary to 31 bold characters, 7 cells each. It is centred
    // at 128, so left = 128 - 217/2 = 128 - 108 = 20, which stays inside columns 14..242.
    frame.page.title = "RENAME MISSION FROM A VERY LONG OLD NAME TO ANOTHER";
    kesh::renderScreenFrame (raster, frame);
    // Fitted to "RENAME MISSION FROM A VERY LONG" (31 characters): 217 cells centred at 128.
    const int left = 128 - (7 * 31) / 2;
    int first = 256, last = -1;
    for (int y = 23; y < 30; ++y)
        for (int x = 0; x < 256; ++x)
            if (cellAt (raster, x, y) > 0.0f)
            {
                first = std::min (first, x);
                last = std::max (last, x);
            }
    EXPECT_EQ (first, left); // "R" row 0 = 1E starts at column 0
    EXPECT_LE (last, left + 7 * 31);
    EXPECT_GE (first, 14);
    EXPECT_LE (last, 242);
}

TEST (ScreenOutline, UnlitNeighboursAreDarkenedOnceAndLitCellsBrightened)
{
    ScreenBuffers raster;
    // With every cell at 1.0, changes come only from the outline pass around cells a (10,10) and b
    // (12,10).
    raster.outlineLayer.assign (ScreenBuffers::cellCount, 0.0f);
    for (float& v : raster.intensity)
        v = 1.0f;
    const int a = 10 * 256 + 10, b = 10 * 256 + 12;
    raster.outlineLayer[a] = 0.5f;
    raster.outlineLayer[b] = 1.2f;
    raster.outlineCells = { a, b };
    kesh::glowLitPixels (raster);
    // (11,10) neighbours both outlined cells but is scaled by 0.55 only once. Lit outlined cells
    // become max(current, 1.4 * layer): 1.4 * 1.2 = 1.68 is capped at 1.45. (14,10) is two cells
    // from b and unchanged.
    EXPECT_FLOAT_EQ (cellAt (raster, 11, 10), 0.55f); // between the two: once, not twice
    EXPECT_FLOAT_EQ (cellAt (raster, 9, 9), 0.55f);
    EXPECT_FLOAT_EQ (cellAt (raster, 10, 10), 1.0f);  // max(1.0, 1.4 * 0.5)
    EXPECT_FLOAT_EQ (cellAt (raster, 12, 10), 1.45f); // capped
    EXPECT_FLOAT_EQ (cellAt (raster, 14, 10), 1.0f);
    for (float v : raster.outlineLayer)
        EXPECT_GE (v, 0.0f);
}

TEST (ScreenOutline, RendererRecordsOutlinedTextOncePerFrame)
{
    ScreenBuffers raster;
    ScreenFrame frame;
    // `displayOption1` makes the status text outlined; `outlineCells` must be rebuilt each frame,
    // not appended to, so a second render gives the same count.
    frame.displayOption1 = true;
    frame.statusText = "HELLO";
    kesh::renderScreenFrame (raster, frame);
    const size_t first = raster.outlineCells.size();
    EXPECT_GT (first, 0u);
    kesh::renderScreenFrame (raster, frame);
    EXPECT_EQ (raster.outlineCells.size(), first);
    EXPECT_FLOAT_EQ (cellAt (raster, 14, 173), 1.4f * 0.7f); // "H" row 1 = 11, status brightness 0.7
}

TEST (ScreenGlitch, TimingAndSweepLine)
{
    ScreenBuffers untouched;
    // Ages below 0, at or past 0.22, and NaN each leave the raster untouched.
    for (double age : { -0.01, 0.22, 0.5, std::numeric_limits<double>::quiet_NaN() })
    {
        ScreenBuffers raster;
        kesh::glitchRegion (raster, 100, 245, 3, 16, age, 0.22, 0.15, 0x7E57u, 8);
        EXPECT_EQ (raster.intensity, untouched.intensity) << age;
    }
    struct Case
    {
        double age;
        int row;
    };
    // Row lround(age / 0.15 * 12 + 3): rows 3..15 while the sweep runs; none from 0.15 s on.
    for (const Case& c : { Case { 0.0, 3 }, Case { 0.1, 11 }, Case { 0.149, 15 }, Case { 0.16, -1 } })
    {
        ScreenBuffers raster;
        kesh::glitchRegion (raster, 100, 245, 3, 16, c.age, 0.22, 0.15, 0x7E57u, 8);
        EXPECT_EQ (litCount (raster), c.row < 0 ? 0 : 144) << c.age;
        if (c.row >= 0)
        {
            EXPECT_FLOAT_EQ (cellAt (raster, 101, c.row), 0.08f);
            EXPECT_EQ (cellAt (raster, 100, c.row), 0.0f);
            EXPECT_EQ (cellAt (raster, 245, c.row), 0.0f);
        }
    }
}

TEST (ScreenGlitch, TearsAreDeterministicAndChangeEverySecondFrame)
{
    ScreenBuffers pattern;
    for (int y = 0; y < ScreenBuffers::height; ++y)
        for (int x = 0; x < ScreenBuffers::width; ++x)
            pattern.intensity[static_cast<size_t> (y * 256 + x)] = static_cast<float> ((x * 7 + y * 3) % 11) / 10.0f;
    // Each call starts from a copy of the same pattern, so results differ only through
    // frameCounter.
    const auto glitched = [&] (uint32_t frameCounter) {
        ScreenBuffers r = pattern;
        kesh::glitchRegion (r, 100, 245, 3, 16, 0.05, 0.22, 0.15, 0x7E57u, frameCounter);
        return r.intensity;
    };
    EXPECT_EQ (glitched (40), glitched (40));
    // Frames 40 and 41 share a tear and 42 differs, so the tear changes every second frame.
    EXPECT_EQ (glitched (40), glitched (41));
    EXPECT_NE (glitched (40), glitched (42));
    EXPECT_NE (glitched (40), pattern.intensity);
    // Outside the rectangle nothing moves.
    const auto g = glitched (40);
    for (int x = 0; x < 256; ++x)
        EXPECT_EQ (g[static_cast<size_t> (20 * 256 + x)], pattern.intensity[static_cast<size_t> (20 * 256 + x)]);
    // hash32 maps 0 to 0, so the test checks only that 1 and 2 differ.
    EXPECT_EQ (kesh::hash32 (0), 0u);
    EXPECT_NE (kesh::hash32 (1), kesh::hash32 (2));
}

TEST (ScreenGlitch, RendererRunsItOnlyWhileTheTypeIsYoung)
{
    const auto render = [] (double age, int frameNumber) {
        ScreenBuffers r;
        ScreenFrame f;
        f.showTypeInHeader = true;
        f.typeChangeAge = age;
        f.frameNumber = frameNumber;
        f.typeLabel = "SHIMMER";
        kesh::renderScreenFrame (r, f);
        return r.intensity;
    };
    // Type label brightness is 0.95 for ages below 0.7 s, so frames at 0.22 and 0.3 match.
    EXPECT_EQ (render (0.22, 3), render (0.3, 3));
    EXPECT_NE (render (0.1, 3), render (0.3, 3));
}
} // namespace
