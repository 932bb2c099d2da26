// The phosphor menu drawn into the raster: the beam, the unfolding box, the rows lighting up,
// highlight, tick boxes, value tracks, scroll arrows and deeper panels over their parents.

#include "MenuFixture.h"

#include "screen/ScreenFonts.h"

#include <cmath>

using namespace kesh;
using namespace kesh::test;

namespace
{
using MenuDrawingTest = MenuTest;

RecordedRaster draw (const MachineMenu& menu)
{
    RecordedRaster raster;
    menu.drawOnScreen (raster.plot());
    return raster;
}

/** Lit pixels of a text in the pixel font, from the glyph rows. */
int glyphPixels (const char* text)
{
    int n = 0;
    for (const char* c = text; *c != 0; ++c)
    {
        const uint8_t* glyph = pixelGlyph ((unsigned char) *c);
        for (int j = 0; j < PixelFont::rows; ++j)
            for (int k = 0; k < 5; ++k)
                n += (glyph[j] >> (4 - k)) & 1;
    }
    return n;
}

/** The brightest cell of an item row's label (7 glyph rows from the rounded text position). */
float labelLevel (const RecordedRaster& raster, const MenuPanel& panel, int row, float textX = 14.0f,
                  float textY = 5.0f)
{
    const auto& r = panel.rows[(size_t) row];
    const int c0 = (int) std::round ((panel.x + textX) / 2.0f);
    const int r0 = (int) std::round ((r.top - panel.scroll + textY) / 2.0f);
    return raster.maxIn (c0, r0, c0 + 6 * r.text.length() - 2, r0 + 6);
}
} // namespace

TEST_F (MenuDrawingTest, FirstABeamGrowsAlongTheTopEdgeThenTheBoxUnfolds)
{
    auto menu = open (plainMenu ({ "TAPE", "CLOCK", "SPLICE", "SHIMMER" }), 40.0f, 20.0f);
    const auto panel = menu->getPanels()[0];
    ASSERT_FLOAT_EQ (panel.width, 112.0f);

    // P = 30: only the beam, about 0.91 of the width, with its 4 x 6-unit head at the end.
    setProgress (panel, 30.0);
    auto beam = draw (*menu);
    const double length = panel.width * (1.0 - std::pow (1.0 - 30.0 / 55.0, 3.0));
    EXPECT_NEAR (length / panel.width, 0.91, 0.005);
    const int beamRow = 10, beamEnd = (int) std::ceil ((40.0 + length) / 2.0) - 1;
    for (int c = 20; c <= beamEnd; ++c)
        EXPECT_GE (beam.at (c, beamRow), 0.95f) << c;
    // Everything else lit is the head: 1.4 over three rows (6 units) at the beam's end.
    int head = 0;
    for (int r = 0; r < RecordedRaster::height; ++r)
        for (int c = 0; c < RecordedRaster::width; ++c)
        {
            const float v = beam.at (c, r);
            if (v == 1.4f)
            {
                ++head;
                EXPECT_LE (std::abs (r - beamRow), 1) << c << "," << r;
                EXPECT_LE (std::abs (c - beamEnd), 1) << c << "," << r;
            }
            else if (v > 0.0f)
            {
                EXPECT_EQ (v, 0.95f);
                EXPECT_EQ (r, beamRow);
                EXPECT_TRUE (c >= 20 && c <= beamEnd) << c;
            }
        }
    EXPECT_TRUE (head == 6 || head == 9) << head; // 4 units: two cells, or three when unaligned

    // P = 90: the box has unfolded to about 0.78 of its height; its bottom row is lit at 1.4
    // and the interior glows at the base level (0.1, or 0.18 when the frame's bump fires).
    setProgress (panel, 90.0);
    auto box = draw (*menu);
    const double visible = panel.height * (1.0 - std::pow (1.0 - 35.0 / 71.0, 2.2));
    EXPECT_NEAR (visible / panel.height, 0.78, 0.005);
    const int bottom = (int) std::ceil ((20.0 + visible) / 2.0) - 1;
    for (int c = 20; c <= 75; ++c)
    {
        EXPECT_FLOAT_EQ (box.at (c, bottom), 1.4f) << c;
        EXPECT_EQ (box.at (c, bottom + 1), 0.0f) << "below the unfolded part";
    }
    float interior = 10.0f;
    for (int r = 13; r <= bottom - 3; ++r)
        interior = std::min (interior, box.at (25, r));
    EXPECT_TRUE (std::abs (interior - 0.1f) < 1e-6f || std::abs (interior - 0.18f) < 1e-6f) << interior;
    EXPECT_LT (box.maxIn (24, 12, 70, bottom - 3), 0.4f); // no row text yet
}

TEST_F (MenuDrawingTest, RowsLightUpOneAfterAnother)
{
    auto menu = open (plainMenu ({ "TAPE", "CLOCK", "SPLICE" }), 40.0f, 20.0f);
    const auto panel = menu->getPanels()[0];

    // P = 200: row 0 is 34 units into its fade (0.3), row 1 23 (0.9), row 2 12 (0.15).
    setProgress (panel, 200.0);
    auto early = draw (*menu);
    EXPECT_NEAR (labelLevel (early, panel, 0), 0.95f * 0.3f, 1e-5f);
    EXPECT_NEAR (labelLevel (early, panel, 1), 0.95f * 0.9f, 1e-5f);
    EXPECT_NEAR (labelLevel (early, panel, 2), 0.95f * 0.15f, 1e-5f);

    setProgress (panel, 300.0);
    auto lit = draw (*menu);
    for (int row = 0; row < 3; ++row)
        EXPECT_FLOAT_EQ (labelLevel (lit, panel, row), 0.95f) << row;

    // Closing runs the same way back from 243, with rows still fading dimmed to 0.6.
    menu->dismiss (0);
    advanceMs (43.0 * 0.65 / panel.speed);
    auto closing = draw (*menu);
    EXPECT_NEAR (labelLevel (closing, panel, 0), 0.95f * 0.3f * 0.6f, 1e-5f);
    EXPECT_NEAR (labelLevel (closing, panel, 1), 0.95f * 0.9f * 0.6f, 1e-5f);
    EXPECT_NEAR (labelLevel (closing, panel, 2), 0.95f * 0.15f * 0.6f, 1e-5f);
}

TEST_F (MenuDrawingTest, TheHighlightIsABarWithItsContentsCutOut)
{
    juce::PopupMenu m;
    m.addItem (1, "TAPE", true, true);
    m.addItem (2, "CLOCK");
    m.addItem (3, "OFF", false);
    auto menu = open (m, 40.0f, 20.0f);
    menu->selectItem (0, 0);
    const auto panel = menu->getPanels()[0];
    setProgress (panel, 400.0);
    auto raster = draw (*menu);

    // Row 0 (highlighted, ticked): the bar spans x + 4 .. x + width - 4, K + 1 .. K + 23.
    const int K = (int) panel.rows[0].top / 2;
    int bar = 0, dark = 0;
    for (int r = K + 1; r <= K + 11; ++r)
        for (int c = 22; c <= (int) (40 + panel.width - 4) / 2 - 1; ++c)
        {
            const float v = raster.at (c, r);
            bar += v == 0.8f ? 1 : 0;
            dark += v == 0.0f ? 1 : 0;
        }
    EXPECT_GT (bar, 100);
    EXPECT_EQ (dark, glyphPixels ("TAPE") + 16) << "the label and the filled tick box, dark on the bar";

    // The other rows: enabled text at 0.95, disabled at 0.3, unticked boxes at 0.45.
    EXPECT_FLOAT_EQ (labelLevel (raster, panel, 1, 34.0f), 0.95f);
    EXPECT_FLOAT_EQ (labelLevel (raster, panel, 2, 34.0f), 0.3f);

    // An unticked box is a 4 x 4-cell outline around a 2 x 2 unlit interior.
    const int boxC = (40 + 14) / 2, boxR = (int) (panel.rows[1].top + 8) / 2;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
        {
            const bool inside = (i == 1 || i == 2) && (j == 1 || j == 2);
            EXPECT_FLOAT_EQ (raster.at (boxC + i, boxR + j), inside ? 0.0f : 0.45f) << i << "," << j;
        }

    // Without the highlight a ticked box is a filled 4 x 4 square at 0.95.
    menu->selectItem (0, -1);
    auto plain = draw (*menu);
    const int tickR = (int) (panel.rows[0].top + 8) / 2;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ (plain.at (boxC + i, tickR + j), 0.95f) << i << "," << j;
    EXPECT_EQ (plain.at (boxC + 4, tickR), 0.0f);
}

TEST_F (MenuDrawingTest, ValueRowsDrawTrackMarkerAndRightAlignedText)
{
    // A 300-unit panel: 21 characters behind a "[]" tick box, 12 x 21 + 20 + 28.
    double value = 0.5;
    MenuValueItem item;
    item.getValue = [&] { return value; };
    item.setValue = [&] (double v) { value = v; };
    item.getText = [] { return juce::String ("1/8"); };
    juce::PopupMenu wide;
    wide.addItem (1, "RATE");
    juce::PopupMenu::Item marked ("ABCDEFGHIJKLMNOPQRSTU");
    marked.itemID = 2;
    marked.shortcutKeyDescription = "[]";
    wide.addItem (marked);
    auto menu300 = open (wide, 21.0f, 20.0f);
    menu300->setValueItems ({ { 1, item } }, {});
    const auto p = menu300->getPanels()[0];
    ASSERT_FLOAT_EQ (p.width, 300.0f);
    setProgress (p, 400.0);
    auto raster = draw (*menu300);

    const float K = p.rows[0].top;
    // The marker: x + 13 + 136 units, 1 x 3 cells at K + 18 .. K + 24, as bright as the text.
    const int markerC = (int) (21 + 13 + 136) / 2;
    for (int r = (int) (K + 18) / 2; r < (int) (K + 24) / 2; ++r)
    {
        // Beside it the track (K + 21 .. K + 23 touches two cell rows).
        const float beside = r == (int) (K + 18) / 2 ? 0.0f : 0.35f;
        EXPECT_FLOAT_EQ (raster.at (markerC, r), 0.95f) << r;
        EXPECT_FLOAT_EQ (raster.at (markerC - 1, r), beside) << r;
        EXPECT_FLOAT_EQ (raster.at (markerC + 1, r), beside) << r;
    }
    // The track: x + 14 .. x + width - 14 at 0.35.
    const int trackR = (int) (K + 21) / 2;
    EXPECT_FLOAT_EQ (raster.at ((int) std::floor ((21 + 14) / 2.0), trackR), 0.35f);
    EXPECT_FLOAT_EQ (raster.at ((int) std::ceil ((21 + 300 - 14) / 2.0) - 1, trackR), 0.35f);
    EXPECT_EQ (raster.at ((int) std::ceil ((21 + 300 - 14) / 2.0), trackR), 0.0f);
    // The label at K + 2 and the value text ending at x + width - 14.
    EXPECT_FLOAT_EQ (labelLevel (raster, p, 0, 14.0f, 2.0f), 0.95f);
    const int textEnd = (int) std::round ((21 + 300 - 14 - 12) / 2.0) + 4;
    const int textTop = (int) std::round ((K + 2) / 2.0);
    EXPECT_FLOAT_EQ (raster.maxIn (textEnd - 17, textTop, textEnd, textTop + 6), 0.95f);
    EXPECT_EQ (raster.maxIn (textEnd + 1, textTop, textEnd + 4, textTop + 6), 0.0f);

    // Value 0 and 1 put the marker at the track's ends.
    for (double v : { 0.0, 1.0 })
    {
        value = v;
        auto ends = draw (*menu300);
        const int c = (int) std::floor ((v * 272.0 + 21 + 13) / 2.0);
        EXPECT_FLOAT_EQ (ends.at (c, (int) (K + 18) / 2), 0.95f) << v;
    }
}

TEST_F (MenuDrawingTest, ADeeperPanelBlanksWhatItCovers)
{
    // A wide parent at the left: its submenu does not fit on either side and lies over it.
    juce::PopupMenu sub = plainMenu ({ "A", "B", "C", "BBBBBBBBBBBBBB" });
    juce::PopupMenu m;
    m.addSubMenu ("OPEN", sub);
    for (int i = 0; i < 6; ++i)
        m.addItem (10 + i, "OOOOOOOOOOOOOOOOOOOOOOOOOOOOOO");
    auto menu = open (m, 6.0f, 6.0f);
    ASSERT_FLOAT_EQ (menu->getPanels()[0].width, 388.0f);
    setProgress (menu->getPanels()[0], 400.0);
    auto parentOnly = draw (*menu);

    menu->selectItem (0, 0);
    const auto s = menu->getPanels()[1];
    EXPECT_FLOAT_EQ (s.x, 6.0f);
    EXPECT_FLOAT_EQ (s.rows[1].top, menu->getPanels()[0].rows[1].top);
    setProgress (s, 400.0);
    auto both = draw (*menu);

    // Right of the submenu's "B": the parent's text showed there; now nothing does.
    const int r0 = (int) std::round ((s.rows[1].top + 5.0f) / 2.0f);
    const int c0 = (int) std::round ((s.x + 14.0f) / 2.0f) + 7, c1 = (int) ((s.x + s.width) / 2.0f) - 4;
    EXPECT_GT (parentOnly.maxIn (c0, r0, c1, r0 + 6), 0.9f);
    EXPECT_EQ (both.maxIn (c0, r0, c1, r0 + 6), 0.0f);
    // Beside the submenu the parent still shows.
    EXPECT_GT (both.maxIn (c1 + 8, r0, c1 + 40, r0 + 6), 0.9f);
}

TEST_F (MenuDrawingTest, ScrollArrowsShowWhereThereIsMoreAndLightUnderThePointer)
{
    auto menu = open (numberedMenu (40, 19), 30.0f, 6.0f);
    const auto panel = menu->getPanels()[0];
    ASSERT_FLOAT_EQ (panel.scroll, 310.0f);
    setProgress (panel, 400.0);
    auto raster = draw (*menu);

    const int centre = (int) std::round ((panel.width / 2.0f + panel.x) / 2.0f);
    const int upApex = (int) std::floor ((panel.y + 4.0f) / 2.0f) + 2;
    const int downApex = (int) std::floor ((panel.y + panel.height - 8.0f) / 2.0f) - 2;
    // The up arrow widens downwards from its apex, the down arrow upwards: 1, 3 and 5 cells.
    for (int i = 0; i <= 2; ++i)
        for (int j = -i; j <= i; ++j)
        {
            EXPECT_FLOAT_EQ (raster.at (centre + j, upApex + i), 0.7f) << i << "," << j;
            EXPECT_FLOAT_EQ (raster.at (centre + j, downApex - i), 0.7f) << i << "," << j;
        }
    EXPECT_EQ (raster.at (centre - 1, upApex), 0.0f);

    // The pointer on the lower arrow band lights the down arrow.
    mouseMove (*menu, at (panel.x + panel.width / 2.0f, panel.y + panel.height - 10.0f));
    auto hovered = draw (*menu);
    EXPECT_FLOAT_EQ (hovered.at (centre, downApex), 1.0f);
    EXPECT_FLOAT_EQ (hovered.at (centre, upApex), 0.7f);

    // Rows outside the list are not drawn: nothing between the arrows and the list's ends.
    const int listTopCell = (int) std::ceil ((panel.y + 18.0f) / 2.0f);
    const int inside = (int) ((panel.x + panel.width) / 2.0f) - 4;
    EXPECT_EQ (raster.maxIn (centre + 4, upApex, inside, listTopCell - 1), 0.0f);

    // At the top only the down arrow shows.
    auto top = open (numberedMenu (40), 30.0f, 6.0f);
    const auto topPanel = top->getPanels()[0];
    setProgress (topPanel, 400.0);
    auto atTop = draw (*top);
    const int topCentre = (int) std::round ((topPanel.width / 2.0f + topPanel.x) / 2.0f);
    EXPECT_EQ (atTop.at (topCentre, upApex), 0.0f);
    EXPECT_FLOAT_EQ (atTop.at (topCentre, downApex), 0.7f);
}
