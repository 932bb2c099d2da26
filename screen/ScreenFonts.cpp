/*
 * Gives each of the three fonts a 128-entry table that maps a 7-bit character code to that glyph's
 * row bytes. Each table is built from the generated glyph arrays the first time its font's find is
 * called, and is only read after that. PixelFont, BlockFont and MiniFont each forward to their own
 * table. pixelGlyph adds upper-case folding and a blank fallback on top of PixelFont, and
 * pixelFontDrawsCharacter lists the characters that screen text takes from PixelFont.
 */
#include "screen/ScreenFonts.h"

#include "screen/ScreenGlyphData.h"

namespace kesh
{
namespace
{
// Character-indexed lookups, built once on first use (thread-safe static initialisation) and
// read-only afterwards. Only 7-bit codes can have glyphs.
template <typename Glyph, int count>
struct GlyphIndex
{
    // Entries stay null for codes with no glyph, and that null is how find reports a missing
    // character.
    const uint8_t* byCode[128] = {};

    explicit GlyphIndex (const Glyph (&glyphs)[count])
    {
        // When two glyphs in the array share a code, the later one overwrites the earlier.
        for (const Glyph& g : glyphs)
            byCode[static_cast<unsigned char> (g.character) & 127] = g.rows;
    }

    const uint8_t* find (unsigned char ch) const { return ch < 128 ? byCode[ch] : nullptr; }
};

const GlyphIndex<glyph_data::WideGlyph, glyph_data::pixelFontGlyphCount>& pixelIndex()
{
    static const GlyphIndex<glyph_data::WideGlyph, glyph_data::pixelFontGlyphCount> index (glyph_data::pixelFontGlyphs);
    return index;
}

const GlyphIndex<glyph_data::WideGlyph, glyph_data::blockFontGlyphCount>& blockIndex()
{
    static const GlyphIndex<glyph_data::WideGlyph, glyph_data::blockFontGlyphCount> index (glyph_data::blockFontGlyphs);
    return index;
}

const GlyphIndex<glyph_data::MiniGlyph, glyph_data::miniFontGlyphCount>& miniIndex()
{
    static const GlyphIndex<glyph_data::MiniGlyph, glyph_data::miniFontGlyphCount> index (glyph_data::miniFontGlyphs);
    return index;
}
} // namespace

const uint8_t* PixelFont::find (unsigned char ch)
{
    return pixelIndex().find (ch);
}
const uint8_t* BlockFont::find (unsigned char ch)
{
    return blockIndex().find (ch);
}
const uint8_t* MiniFont::find (unsigned char ch)
{
    return miniIndex().find (ch);
}

const uint8_t* pixelGlyph (unsigned int ch)
{
    // Folding subtracts 32, so 'q' (113) becomes 'Q' (81); only upper case is looked up after
    // this.
    if (ch >= 'a' && ch <= 'z')
        ch -= 'a' - 'A';
    // Turning high codes into the blank here also keeps the cast below from wrapping them: 321
    // would otherwise arrive as 65, 'A'.
    if (ch > 127)
        ch = ' ';
    const uint8_t* glyph = PixelFont::find (static_cast<unsigned char> (ch));
    return glyph != nullptr ? glyph : PixelFont::find (' ');
}

// Lower-case letters answer false here, because this test does no folding.
bool pixelFontDrawsCharacter (unsigned char ch)
{
    if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))
        return true;
    switch (ch)
    {
        case ':':
        case '.':
        case ',':
        case '\'':
        case '-':
        case '+':
        case '/':
        case '<':
        case '>':
        case '=':
        case '%':
        case '&': return true;
        default: return false;
    }
}
} // namespace kesh
