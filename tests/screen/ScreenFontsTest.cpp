// Every glyph and sprite, drawn and read back, matches its row drawing.

#include "screen/ScreenFonts.h"
#include "ScreenTestSupport.h"
#include "screen/ScreenBuffers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
using kesh::ScreenBuffers;
using kesh::test::cellAt;
using kesh::test::readRowsHex;

// One entry per wide-font character from GlyphRows.inc: `pixel` is the hex row string expected
// from pixelGlyph, and `block` is the hex string read back from a 5x7 box after drawing the
// character with the block font.
struct WideGlyphRows
{
    char ch;
    const char* pixel;
    const char* block;
};
// One entry per small-font character: `rows` is the hex string read back from a 3x5 box after
// drawing the character as small text.
struct MiniGlyphRows
{
    char ch;
    const char* rows;
};
// `name` selects the draw call in EverySpriteRoundTrips; `rows` is the expected picture as 'X' for
// lit and '.' for dark, with rows joined by " / ".
struct SpriteRows
{
    const char* name;
    int width, height;
    const char* rows;
};
#include "GlyphRows.inc"

// Formats each byte as two upper-case hex digits, separated by single spaces, so the result
// compares directly with the table strings; for example {0x1F, 0x04} gives "1F 04". `buf` holds
// the two digits plus the terminator.
std::string hexRows (const uint8_t* rows, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
    {
        char buf[4];
        std::snprintf (buf, sizeof buf, "%02X", rows[i]);
        out += (i ? " " : "") + std::string (buf);
    }
    return out;
}

// Pins the table sizes so that a dropped or duplicated entry fails here instead of silently
// shortening the loops below.
TEST (ScreenFonts, TablesHaveTheirGlyphCounts)
{
    EXPECT_EQ (std::size (wideGlyphRows), 55u);
    EXPECT_EQ (std::size (miniGlyphRows), 28u);
    EXPECT_EQ (std::size (spriteRows), 6u);
}

// Each character is drawn alone at (20,30), without bold or the small font, on a fresh raster, so
// any lit cell belongs to that glyph.
TEST (ScreenFonts, EveryBlockGlyphRoundTripsThroughDrawText)
{
    for (const auto& g : wideGlyphRows)
    {
        ScreenBuffers raster;
        const int width = raster.drawText (std::string (1, g.ch), 20, 30, 1.0f, false, false);
        // The advance is 6, while the glyph box read back is 5 columns by 7 rows.
        EXPECT_EQ (width, 6);
        EXPECT_EQ (readRowsHex (raster, 20, 30, 5, 7, false), g.block) << "character '" << g.ch << "'";
        // Counts lit cells outside columns 20..24 and rows 30..36, which catches glyphs that spill
        // past their box.
        int outside = 0;
        for (int y = 0; y < ScreenBuffers::height; ++y)
            for (int x = 0; x < ScreenBuffers::width; ++x)
                if ((x < 20 || x > 24 || y < 30 || y > 36) && cellAt (raster, x, y) > 0.0f)
                    ++outside;
        EXPECT_EQ (outside, 0) << g.ch;
    }
}

TEST (ScreenFonts, EveryPixelGlyphRoundTrips)
{
    for (const auto& g : wideGlyphRows)
    {
        // First checks the table itself, then what drawText puts on screen with usePixelFont set
        // and bold on.
        EXPECT_EQ (hexRows (kesh::pixelGlyph (static_cast<unsigned char> (g.ch)), 7), g.pixel) << g.ch;
        ScreenBuffers raster;
        raster.usePixelFont = true;
        raster.drawText (std::string (1, g.ch), 20, 30, 1.0f, true, false);
        // Rounded glyphs draw for letters, digits and the listed marks (never widened for bold);
        // the rest falls back to the block glyph (widened for bold).
        const bool rounded = kesh::pixelFontDrawsCharacter (static_cast<unsigned char> (g.ch));
        std::string expect;
        if (rounded)
            expect = g.pixel;
        else
        {
            // Block glyph, bold: each lit column also lights its right neighbour.
            ScreenBuffers plain;
            // `plain` leaves usePixelFont unset, so the same bold call yields the bold block glyph
            // to compare against.
            plain.drawText (std::string (1, g.ch), 20, 30, 1.0f, true, false);
            expect = readRowsHex (plain, 20, 30, 5, 7, false);
        }
        EXPECT_EQ (readRowsHex (raster, 20, 30, 5, 7, false), expect) << g.ch;
        if (rounded)
        {
            // Column 25 is just right of the 5-wide box, and a bold-widened glyph would light it.
            for (int r = 0; r < 7; ++r)
                EXPECT_EQ (cellAt (raster, 25, 30 + r), 0.0f) << "rounded glyph widened: " << g.ch;
        }
    }
}

TEST (ScreenFonts, EveryMiniGlyphRoundTripsAsSmallText)
{
    for (const auto& g : miniGlyphRows)
    {
        ScreenBuffers raster;
        // Small text advances 4 per character; the final `true` passed to readRowsHex reads the
        // 3x5 small layout.
        EXPECT_EQ (raster.drawText (std::string (1, g.ch), 40, 50, 1.0f, false, true), 4);
        EXPECT_EQ (readRowsHex (raster, 40, 50, 3, 5, true), g.rows) << g.ch;
    }
}

TEST (ScreenFonts, PixelGlyphLookupFoldsCaseAndFallsBackToBlank)
{
    // Lower case shares the upper-case table entry. Any code without a glyph, including values
    // above 255 and 0xFFFFFFFF, returns the very pointer used for space.
    EXPECT_EQ (kesh::pixelGlyph ('q'), kesh::pixelGlyph ('Q'));
    const uint8_t* blank = kesh::pixelGlyph (' ');
    ASSERT_NE (blank, nullptr);
    for (unsigned code : { unsigned ('#'), unsigned ('~'), 1u, 127u, 128u, 200u, 255u, 1000u, 0xFFFFFFFFu })
        EXPECT_EQ (kesh::pixelGlyph (code), blank) << code;
}

TEST (ScreenFonts, LowerCaseDrawsAsUpperCaseAndMissingGlyphsStillAdvance)
{
    ScreenBuffers lower, upper;
    // Four characters at 6 each give 24 even though '#' has no glyph. Drawing the same as "AB c"
    // shows that '#' leaves its cell blank.
    EXPECT_EQ (lower.drawText ("ab#c", 10, 10, 1.0f, false, false), 24);
    upper.drawText ("AB c", 10, 10, 1.0f, false, false);
    EXPECT_EQ (lower.intensity, upper.intensity);
    ScreenBuffers small;
    // Each of the four characters still advances 4 (16 in all) while lighting nothing.
    EXPECT_EQ (small.drawText ("GJQX", 10, 10, 1.0f, false, true), 16); // not in the small font
    EXPECT_EQ (kesh::test::litCount (small), 0);
}

TEST (ScreenSprites, EverySpriteRoundTrips)
{
    for (const auto& sprite : spriteRows)
    {
        ScreenBuffers raster;
        const std::string name = sprite.name;
        // "gear" and "undo" have their own calls; any other name gives its icon number as the
        // digit in the name's fifth character.
        if (name == "gear")
            raster.drawGear (100, 60, 1.0f);
        else if (name == "undo")
            raster.drawArrow (100, 1.0f, false);
        else
            raster.drawIcon (name[4] - '0', 100, 60, 1.0f);
        // drawArrow takes no y, and its arrow is read at row 171; the other sprites are read at
        // the y of 60 they were drawn at.
        const int y = name == "undo" ? 171 : 60;
        std::string drawn;
        for (int r = 0; r < sprite.height; ++r)
        {
            if (r)
                drawn += " / ";
            for (int c = 0; c < sprite.width; ++c)
                drawn += cellAt (raster, 100 + c, y + r) > 0.0f ? 'X' : '.';
        }
        EXPECT_EQ (drawn, sprite.rows) << name;
    }
}

TEST (ScreenSprites, RedoIsTheMirroredUndoArrow)
{
    ScreenBuffers undo, redo;
    undo.drawArrow (100, 1.0f, false);
    redo.drawArrow (100, 1.0f, true);
    // Column c of undo must equal column 6 - c of redo, which is a mirror across the 7-wide arrow.
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ (cellAt (undo, 100 + c, 171 + r), cellAt (redo, 106 - c, 171 + r));
}

TEST (ScreenSprites, UnknownIconsDrawNothingAndIconsClipAtTheEdge)
{
    ScreenBuffers raster;
    // Icon numbers 0, 5 and -1 are each expected to draw nothing.
    raster.drawIcon (0, 100, 60, 1.0f);
    raster.drawIcon (5, 100, 60, 1.0f);
    raster.drawIcon (-1, 100, 60, 1.0f);
    EXPECT_EQ (kesh::test::litCount (raster), 0);
    raster.drawIcon (4, 250, 60, 1.0f); // tray bottom row is 9 wide: only columns 250..255 land
    EXPECT_EQ (cellAt (raster, 255, 66), 1.0f);
    // From x = 250, only the six columns 250..255 fall on the 256-wide raster; all six must be lit
    // on row 66, so the clip keeps the on-screen part.
    int lit = 0;
    for (int x = 250; x < 256; ++x)
        lit += cellAt (raster, x, 66) > 0.0f;
    EXPECT_EQ (lit, 6);
}
} // namespace
