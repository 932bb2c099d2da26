// Header gear, bottom-bar icons and scene buttons of the echo product.

#include "ScreenTestSupport.h"
#include "scenes/EchoSceneButtons.h"
#include "screen/ScreenBuffers.h"
#include "screen/ScreenFrame.h"

#include <gtest/gtest.h>

namespace
{
using kesh::ScreenBuffers;
using kesh::ScreenFrame;
using kesh::test::cellAt;
using kesh::test::litCount;

// The gear's left edge shifts with the label length L, and the integer halving truncates toward
// zero. For L = 15, e = clamp(28 / 6, 4, 10) = 4 and x = 73 + 24 + (112 - 90 - 24) / 2 = 97 - 1 =
// 96.
TEST (ScreenBarIcons, HeaderGearFollowsTheTypeLabelLength)
{
    struct Case
    {
        int length;
        int x;
    };
    // e = clamp((118 - 6L) / 6, 4, 10); x = 73 + 6e + (112 - 6L - 6e) / 2
    for (const Case& c : { Case { 4, 147 }, Case { 7, 138 }, Case { 0, 159 }, Case { 15, 96 }, Case { 20, 81 } })
    {
        ScreenFrame frame;
        frame.typeLabel = std::string (static_cast<size_t> (c.length), 'X');
        frame.settingsIconInHeader = true;
        ScreenBuffers raster;
        raster.drawBarIcons (frame);
        // Gear row 0 is X..X..X: its first cell marks the sprite's left edge.
        EXPECT_EQ (cellAt (raster, c.x, 5), 0.25f) << c.length;
        // The cell just left of the first gear cell is dark, and the gear's next lit cell is three
        // columns on.
        EXPECT_EQ (cellAt (raster, c.x - 1, 5), 0.0f) << c.length;
        EXPECT_EQ (cellAt (raster, c.x + 3, 5), 0.25f) << c.length;
    }
}

TEST (ScreenBarIcons, GearAtTheBottomRightAndHovered)
{
    ScreenFrame frame;
    frame.settingsIconBottomRight = true;
    // With the gear at the bottom right, hovering it (icon 1) draws the whole gear at 0.5 instead
    // of the 0.25 seen in the header.
    frame.hoveredIcon = 1;
    ScreenBuffers raster;
    raster.drawBarIcons (frame);
    EXPECT_EQ (cellAt (raster, 235, 171), 0.5f);
    EXPECT_EQ (cellAt (raster, 241, 177), 0.5f);
    EXPECT_EQ (litCount (raster), 24); // the gear's lit cells, nothing else
}

TEST (ScreenBarIcons, UndoRedoBrightness)
{
    // Undo's brightness follows this order: unavailable gives 0.098, whatever the hover or press;
    // available gives 0.28; hovered (icon 3) gives 0.5; pressed gives 0.95, with or without the
    // hover.
    struct Case
    {
        bool can;
        int hovered, pressed;
        float v;
    };
    const Case cases[] = {
        { false, 3, 3, 0.098f }, { true, 0, 0, 0.28f }, { true, 3, 0, 0.5f },
        { true, 3, 3, 0.95f },   { true, 0, 3, 0.95f },
    };
    for (const Case& c : cases)
        for (bool bottom : { false, true })
        {
            ScreenFrame frame;
            frame.showUndoRedo = true;
            frame.canUndo = c.can;
            // Redo is never available here, so it stays at 0.098 in every case.
            frame.canRedo = false;
            frame.hoveredIcon = c.hovered;
            frame.pressedIcon = c.pressed;
            frame.settingsIconBottomRight = bottom;
            ScreenBuffers raster;
            raster.drawUndoRedoIcons (frame);
            // A bottom-right gear moves both icons 13 cells left.
            const int undoX = bottom ? 211 : 224, redoX = bottom ? 222 : 235;
            EXPECT_EQ (cellAt (raster, undoX, 173), c.v);        // undo row 2 starts at column 0
            EXPECT_EQ (cellAt (raster, redoX + 6, 173), 0.098f); // mirrored: column 0 at x + 6
        }
    // A default frame draws no undo or redo cells at all.
    ScreenFrame hidden;
    ScreenBuffers raster;
    raster.drawUndoRedoIcons (hidden);
    EXPECT_EQ (litCount (raster), 0);
}

TEST (ScreenBarIcons, EchoButtonsOnTheBottomBar)
{
    ScreenFrame frame;
    frame.sceneButtons = kesh::makeEchoSceneButtons (0.6f);
    frame.sceneButtonsOnBottomBar = true;
    frame.settingsIconBottomRight = true;
    frame.showUndoRedo = true;
    // Hover for a scene button is given as 16 plus its index, so index 1 is FB-.
    frame.hoveredBarItem = 16 + 1; // FB-
    ScreenBuffers raster;
    raster.drawBarIcons (frame);
    // Right edge 211: DUCK at 195, FB+ 181, FB- 167, PRINT 153; icons one cell in, on row 171.
    EXPECT_EQ (cellAt (raster, 154 + 4, 171), 0.2f);  // PRINT: tray arrow tip ....X....
    EXPECT_EQ (cellAt (raster, 168 + 4, 171), 0.6f);  // FB- hovered: ....X....
    EXPECT_EQ (cellAt (raster, 182 + 4, 171), 0.2f);  // FB+
    EXPECT_EQ (cellAt (raster, 196 + 2, 171), 1.25f); // DUCK lit: ..XXX....
    EXPECT_EQ (cellAt (raster, 196 + 1, 171), 0.0f);

    struct Case
    {
        bool bottomGear, undo;
        int duckLeft;
    };
    // DUCK's left edge moves right as the bar frees space. It sits at 195 with both the gear and
    // undo/redo, 208 with undo/redo only, 218 with the gear only, and 227 with neither.
    for (const Case& c : { Case { true, false, 218 }, Case { false, true, 208 }, Case { false, false, 227 } })
    {
        ScreenFrame f = frame;
        f.settingsIconBottomRight = c.bottomGear;
        f.showUndoRedo = c.undo;
        ScreenBuffers r;
        r.drawBarIcons (f);
        EXPECT_EQ (cellAt (r, c.duckLeft + 1 + 2, 171), 1.25f) << c.duckLeft;
    }

    // Built at level 0.01, DUCK (index 3) is unlit, while at 0.6 it was drawn lit.
    const auto unlit = kesh::makeEchoSceneButtons (0.01f);
    EXPECT_FALSE (unlit[3].lit);
    EXPECT_EQ (unlit[0].label, "PRINT");
    EXPECT_EQ (unlit[0].icon, 4);
}

TEST (ScreenBarIcons, NoBottomButtonsWithAPageOpenOrInTheHeader)
{
    // Variant 0 puts the buttons on the bottom bar but opens a page. Variant 1 keeps them off the
    // bottom bar. Both draw nothing.
    for (int variant = 0; variant < 2; ++variant)
    {
        ScreenFrame frame;
        frame.sceneButtons = kesh::makeEchoSceneButtons (0.6f);
        frame.sceneButtonsOnBottomBar = variant == 0 ? true : false;
        frame.page.open = variant == 0;
        ScreenBuffers raster;
        raster.drawBarIcons (frame);
        EXPECT_EQ (litCount (raster), 0) << variant;
    }
}

TEST (ScreenBarIcons, TextButtonFrameAndLabel)
{
    ScreenFrame frame;
    frame.sceneButtons = { { "AB", false, 0 } };
    frame.sceneButtonsOnBottomBar = true;
    ScreenBuffers raster;
    raster.drawBarIcons (frame);
    // Without a gear or undo/redo, the frame ends 5 cells in from 243. It is 15 cells wide, from
    // 223 to 237, with its top at row 169 and its bottom at row 180.
    const int left = 243 - 5 - 15, right = left + 14;
    EXPECT_EQ (cellAt (raster, left, 169), 0.28f);
    EXPECT_EQ (cellAt (raster, right, 180), 0.28f);
    EXPECT_EQ (cellAt (raster, left + 3, 171), 0.45f); // "A" row 0 = 0E
}

TEST (ScreenBarIcons, PauseAndPlayMarks)
{
    ScreenFrame frame;
    frame.showPauseButton = true;
    ScreenBuffers pause;
    pause.drawBarIcons (frame);
    EXPECT_EQ (litCount (pause), 4 * 8);
    // The pause mark lights 32 cells at 0.28.
    EXPECT_EQ (cellAt (pause, 19, 178), 0.28f);

    frame.paused = true;
    frame.hoveredIcon = 2;
    ScreenBuffers play;
    play.drawBarIcons (frame);
    // Row 171 + j reaches x 15 + trunc(1.6 min(j, 7 - j)): widths 1, 2, 4, 5, 5, 4, 2, 1.
    EXPECT_EQ (litCount (play), 24);
    // At j = 3, trunc(1.6 * 3) = 4, so row 174 reaches x 19 at the hovered brightness and x 20
    // stays dark.
    EXPECT_EQ (cellAt (play, 19, 174), 0.5f);
    EXPECT_EQ (cellAt (play, 20, 174), 0.0f);
}
} // namespace
