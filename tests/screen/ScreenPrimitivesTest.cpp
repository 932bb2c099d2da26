// Lines, ellipses, text, fitting, button layout and the page list helpers.

#include "ScreenTestSupport.h"
#include "screen/ScreenBarLayout.h"
#include "screen/ScreenBuffers.h"
#include "screen/ScreenPage.h"
#include "screen/ScreenPageRows.h"
#include "screen/ScreenText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using kesh::ScreenBuffers;
using kesh::ScreenPage;
using kesh::test::cellAt;
using kesh::test::litCount;

TEST (ScreenLine, DashesDrawTheFirstHalfOfEveryPeriod)
{
    struct Case
    {
        int dash;
        std::vector<int> drawn; // x of the points drawn on the line from x 10 to 21
    };
    const Case cases[] = {
        { 0, { 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21 } },
        { -3, { 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21 } },
        { 1, {} },
        { 4, { 10, 11, 14, 15, 18, 19 } },
        { 5, { 10, 11, 15, 16, 20, 21 } },
    };
    for (const Case& c : cases)
    {
        ScreenBuffers raster;
        raster.drawLine (10, 40, 21, 40, 0.7f, c.dash);
        std::vector<int> drawn;
        for (int x = 0; x < ScreenBuffers::width; ++x)
            if (cellAt (raster, x, 40) > 0.0f)
                drawn.push_back (x);
        EXPECT_EQ (drawn, c.drawn) << "dash " << c.dash;
        EXPECT_EQ (litCount (raster), static_cast<int> (c.drawn.size()));
    }
}

TEST (ScreenLine, PointsOutsideCountForTheDashAndTheWalkIsBounded)
{
    ScreenBuffers raster;
    raster.drawLine (-2, 50, 9, 50, 1.0f, 4); // points 0..1 at x -2, -1 are off the raster
    EXPECT_EQ (cellAt (raster, 0, 50), 0.0f); // point 2
    EXPECT_EQ (cellAt (raster, 2, 50), 1.0f); // point 4
    EXPECT_EQ (cellAt (raster, 3, 50), 1.0f);

    ScreenBuffers single;
    single.drawLine (5, 6, 5, 6, 0.5f, 0);
    EXPECT_EQ (litCount (single), 1);
    EXPECT_EQ (cellAt (single, 5, 6), 0.5f);

    // A walk from far outside stops after 2048 points; extreme ends neither overflow nor draw.
    ScreenBuffers far;
    far.drawLine (-5000, 10, 100, 10, 1.0f, 0);
    EXPECT_EQ (litCount (far), 0);
    far.drawLine (std::numeric_limits<int>::min(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                  std::numeric_limits<int>::max(), 1.0f, 0);
    EXPECT_EQ (litCount (far), 0);
}

TEST (ScreenLine, DrawingOnlyBrightensAndHonoursTheClipRows)
{
    ScreenBuffers raster;
    raster.drawLine (0, 30, 255, 30, 0.8f, 0);
    raster.drawLine (0, 30, 255, 30, 0.3f, 0);
    EXPECT_EQ (cellAt (raster, 100, 30), 0.8f);
    raster.drawLine (0, 31, 10, 31, std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_EQ (cellAt (raster, 5, 31), 0.0f);
    raster.clipTop = 21;
    raster.clipBottom = 168;
    raster.drawLine (50, 0, 50, 183, 1.0f, 0);
    EXPECT_EQ (cellAt (raster, 50, 20), 0.0f);
    EXPECT_EQ (cellAt (raster, 50, 21), 1.0f);
    EXPECT_EQ (cellAt (raster, 50, 168), 1.0f);
    EXPECT_EQ (cellAt (raster, 50, 169), 0.0f);
}

TEST (ScreenEllipse, PointCountFollowsTheRadii)
{
    struct Case
    {
        double rx, ry;
        int points;
    };
    for (const Case& c : { Case { 0.0, 0.0, 24 }, Case { 5.0, 5.0, 40 }, Case { 2.0, 1.0, 24 }, Case { 10.9, 0.0, 43 },
                           Case { -3.0, -3.0, 24 }, Case { 30.0, 20.0, 200 } })
        EXPECT_EQ (ScreenBuffers::ellipsePointCount (c.rx, c.ry), c.points) << c.rx << ", " << c.ry;

    ScreenBuffers zero;
    zero.drawEllipse (100.5, 90.5, 0.0, 0.0, 0.9f);
    EXPECT_EQ (litCount (zero), 1);
    EXPECT_EQ (cellAt (zero, 100, 90), 0.9f);

    // rx + ry = 10: 40 points, so point 9 sits at 81 degrees: (100.5 + 0.78, 50.1 + 4.94).
    // With the minimum of 24 points no point would land in that cell.
    ScreenBuffers ring;
    ring.drawEllipse (100.5, 50.1, 5.0, 5.0, 1.0f);
    EXPECT_EQ (cellAt (ring, 101, 55), 1.0f);
    EXPECT_EQ (cellAt (ring, 105, 50), 1.0f); // point 0, angle 0

    ScreenBuffers bad;
    bad.drawEllipse (std::numeric_limits<double>::quiet_NaN(), 50.0, 5.0, 5.0, 1.0f);
    bad.drawEllipse (50.0, 50.0, std::numeric_limits<double>::infinity(), 5.0, 1.0f);
    bad.drawEllipse (1.0e300, 1.0e300, 5.0, 5.0, 1.0f);
    EXPECT_EQ (litCount (bad), 0);
}

TEST (ScreenText, AdvancesAndWidths)
{
    struct Case
    {
        const char* text;
        bool bold, small;
        int width;
    };
    const Case cases[] = {
        { "", false, false, 0 },    { "ABC", false, false, 18 }, { "ABC", true, false, 21 },
        { "ABC", false, true, 12 }, { "ABC", true, true, 12 },   { "HALLWICK ECHO", false, false, 78 },
    };
    for (const Case& c : cases)
    {
        ScreenBuffers raster;
        EXPECT_EQ (raster.drawText (c.text, 250, 180, 1.0f, c.bold, c.small), c.width) << c.text; // mostly off-raster
        if (! c.small)
        {
            EXPECT_EQ (kesh::textWidth (c.text, c.bold), c.width);
        }
    }
}

TEST (ScreenText, PartlyHiddenTextDrawsOnlyVisibleCells)
{
    ScreenBuffers raster;
    raster.clipTop = 21;
    raster.clipBottom = 168;
    raster.drawText ("E", -2, 18, 1.0f, false, false); // block E: rows 1F 10 10 1E 10 10 1F
    // Column 0 of the glyph lies at x -2, so only columns 2..4 could show, and rows 21..24 (3..6).
    EXPECT_EQ (cellAt (raster, 0, 24), 1.0f); // row 6 = 1F, column 2
    EXPECT_EQ (cellAt (raster, 0, 22), 0.0f); // row 4 = 10: column 0 only
    EXPECT_EQ (litCount (raster), 3 + 2);     // row 6 three cells, row 3 (1E) columns 2, 3
}

TEST (ScreenText, FitsTextAtWordBoundaries)
{
    struct Case
    {
        const char* text;
        int maxChars;
        const char* fitted;
    };
    const Case cases[] = {
        { "GOOD MORNING", 7, "GOOD" }, { "ABCDEFGHIJ", 4, "ABCD" },
        { "MY MIX*", 6, "MY MIX" },    { "A, B", 2, "A" },
        { "SHORT", 10, "SHORT" },      { "EXACT", 5, "EXACT" },
        { "DUB CHAMBER*", 10, "DUB" }, { "ONE TWO THREE", 8, "ONE TWO" },
        { " LEADING", 3, " LE" }, // no blank after the first character to go back to
        { "ANYTHING", 0, "" },         { "ANYTHING", -4, "" },
        { "A-B-C-D", 4, "A-B" },       { "", 3, "" },
    };
    for (const Case& c : cases)
    {
        const std::string fitted = kesh::fitScreenText (c.text, c.maxChars);
        EXPECT_EQ (fitted, c.fitted) << c.text << " into " << c.maxChars;
        EXPECT_LE (static_cast<int> (fitted.size()), std::max (0, c.maxChars));
    }
}

TEST (ScreenBarLayout, ButtonsLayFromTheRight)
{
    const std::vector<kesh::SceneButton> echo = {
        { "PRINT", false, 4 }, { "FB-", false, 2 }, { "FB+", false, 3 }, { "DUCK", true, 1 }
    };
    EXPECT_EQ (kesh::sceneButtonsLeft (echo, 3, 211), 195);
    EXPECT_EQ (kesh::sceneButtonsLeft (echo, 2, 211), 181);
    EXPECT_EQ (kesh::sceneButtonsLeft (echo, 1, 211), 167);
    EXPECT_EQ (kesh::sceneButtonsLeft (echo, 0, 211), 153);
    const std::vector<kesh::SceneButton> text = { { "AB", false, 0 }, { "WIDE", false, 0 } };
    EXPECT_EQ (kesh::sceneButtonsLeft (text, 1, 243), 243 - 5 - 27);
    EXPECT_EQ (kesh::sceneButtonsLeft (text, 0, 243), 243 - 5 - 27 - 3 - 15);
    EXPECT_EQ (kesh::sceneButtonsLeft ({}, 0, 243), 238);
}

ScreenPage listPage (int rows, int pinned, int scroll)
{
    ScreenPage page;
    page.open = true;
    for (int i = 0; i < rows; ++i)
        page.rows.push_back ("ROW " + std::to_string (i));
    page.pinnedRows = pinned;
    page.scroll = scroll;
    return page;
}

TEST (ScreenPageList, RowAtY)
{
    const ScreenPage plain = listPage (30, 0, 4);
    struct Case
    {
        double y;
        int row;
    };
    for (const Case& c :
         { Case { 34.9, -1 }, Case { 35.0, 4 }, Case { 45.9, 4 }, Case { 46.0, 5 }, Case { 155.9, 14 },
           Case { 156.0, -1 }, Case { -1.0e9, -1 }, Case { std::numeric_limits<double>::quiet_NaN(), -1 } })
        EXPECT_EQ (plain.rowAtY (c.y), c.row) << c.y;

    const ScreenPage pinned = listPage (30, 1, 0);
    for (const Case& c : { Case { 35.0, 0 }, Case { 45.9, 0 }, Case { 46.0, -1 }, Case { 48.9, -1 }, Case { 49.0, 1 },
                           Case { 49.0 + 11 * 9 - 0.1, 9 }, Case { 49.0 + 11 * 9, -1 } })
        EXPECT_EQ (pinned.rowAtY (c.y), c.row) << "pinned " << c.y;

    ScreenPage separated = listPage (5, 0, 0);
    separated.separators = { 0, 1 };
    EXPECT_EQ (separated.rowAtY (46.0 + 9.0), -1); // the dotted line under row 1
    EXPECT_EQ (separated.rowAtY (46.0 + 8.9), 1);
    EXPECT_EQ (separated.rowAtY (35.0 + 9.0), 0);     // row 0 has no separator
    EXPECT_EQ (separated.rowAtY (35.0 + 11 * 5), -1); // past the last row
}

TEST (ScreenPageList, ScrollBarGeometry)
{
    struct Case
    {
        int rows, pinned, scroll;
        int top, thumbTop, thumbBottom;
    };
    const Case cases[] = {
        { 30, 0, 0, 35, 35, 78 },    // thumb round(120 * 11 / 30) = 44
        { 30, 0, 19, 35, 111, 154 }, // at the end the thumb reaches the bottom
        { 400, 0, 100, 35, 65, 69 }, // round(120 * 11 / 400) = 3, but never shorter than 5
        { 30, 1, 0, 49, 49, 81 },    // pinned: the list starts below the gap, thumb 33
        { 30, 2, 22, 60, 128, 154 }, // two pinned rows, scrolled to the end
    };
    for (const Case& c : cases)
    {
        const ScreenPage page = listPage (c.rows, c.pinned, c.scroll);
        int top = 0, bottom = 0, thumbTop = 0, thumbBottom = 0;
        page.scrollBarGeometry (top, bottom, thumbTop, thumbBottom);
        EXPECT_EQ (top, c.top) << c.rows << "/" << c.pinned << "/" << c.scroll;
        EXPECT_EQ (bottom, 154);
        EXPECT_EQ (thumbTop, c.thumbTop) << c.rows << "/" << c.pinned << "/" << c.scroll;
        EXPECT_EQ (thumbBottom, c.thumbBottom) << c.rows << "/" << c.pinned << "/" << c.scroll;
        EXPECT_GE (thumbBottom - thumbTop + 1, 5);
    }
}

TEST (ScreenPageList, RowTextAndInertRows)
{
    // Headings are the rows marked as headings; a row that only begins with "-" (a mission named
    // "-LOUD") is an ordinary row. Rows beyond the flag list are not flagged.
    ScreenPage page;
    page.rows = { "ON ROW", "" };
    page.addHeading ("- YOUR MISSIONS -");
    page.rows.push_back ("-LOUD");
    page.rows.push_back ("- LOOKS LIKE A HEADING -");
    page.addHeading ("PLAIN HEADING");
    page.rows.push_back ("LAST");
    page.values = { "ON" };
    EXPECT_EQ (page.rowText (0), "ON");
    EXPECT_EQ (page.rowText (1), "");
    EXPECT_EQ (&page.rowText (-1), &page.rowText (99)); // one shared empty text
    ASSERT_EQ (page.rows,
               (std::vector<std::string> { "ON ROW", "", "- YOUR MISSIONS -", "-LOUD", "- LOOKS LIKE A HEADING -",
                                           "PLAIN HEADING", "LAST" }));
    const bool inert[] = { false, true, true, false, false, true, false };
    for (int r = 0; r < page.rowCount(); ++r)
        EXPECT_EQ (page.isRowInert (r), inert[r]) << page.rows[(size_t) r];
    EXPECT_FALSE (page.isRowInert (-1));
    EXPECT_FALSE (page.isRowInert (page.rowCount()));
}

TEST (ScreenPageList, SelectedRowIsDrawnInverse)
{
    ScreenPage page = listPage (3, 0, 0);
    page.rows[0] = "I";
    page.layout = 1;
    page.values = { "T" };
    page.selected = 0;
    page.currentRow = 0;
    ScreenBuffers raster;
    kesh::drawListRow (page, raster, 0, 40);
    EXPECT_EQ (cellAt (raster, 14, 38), 0.78f);  // the bar, from y - 2
    EXPECT_EQ (cellAt (raster, 242, 48), 0.78f); // to y + 8
    EXPECT_EQ (cellAt (raster, 243, 40), 0.0f);
    EXPECT_EQ (cellAt (raster, 28, 40), 0.0f); // "I" row 0 = 0E: columns 1..3 cut out
    EXPECT_EQ (cellAt (raster, 26, 40), 0.78f);
    EXPECT_EQ (cellAt (raster, 68, 40), 0.42f); // "T" row 0 = 1F, value set to 0.42
    EXPECT_EQ (cellAt (raster, 70, 41), 0.42f); // "T" rows 1.. column 2 only
    EXPECT_EQ (cellAt (raster, 69, 41), 0.78f);
    EXPECT_EQ (cellAt (raster, 17, 41), 0.0f); // "*" row 1 = 15: column 0 cut out

    ScreenBuffers plain;
    page.selected = 1;
    kesh::drawListRow (page, plain, 0, 40);
    EXPECT_EQ (cellAt (plain, 27, 40), 0.9f);
    EXPECT_EQ (cellAt (plain, 68, 40), 0.34f);
    EXPECT_EQ (cellAt (plain, 17, 41), 1.0f);
    EXPECT_EQ (cellAt (plain, 14, 38), 0.0f);

    // A row beginning with "-" is highlighted like any other; a heading is drawn dim and never
    // highlighted.
    ScreenBuffers dash;
    page.rows[0] = "-I";
    page.selected = 0;
    kesh::drawListRow (page, dash, 0, 40);
    EXPECT_EQ (cellAt (dash, 14, 38), 0.78f);
    EXPECT_EQ (cellAt (dash, 26, 43), 0.0f); // "-" row 3 = 1F, cut out of the bar

    ScreenBuffers heading;
    page.inert = { 1 };
    kesh::drawListRow (page, heading, 0, 40);
    EXPECT_EQ (cellAt (heading, 14, 38), 0.0f);
    EXPECT_EQ (cellAt (heading, 26, 43), 0.4f);
}
} // namespace
