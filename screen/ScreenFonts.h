#pragma once

#include <cstdint>

namespace kesh
{
/** The rounded 5 x 7 font of menus and cards: seven row bytes per glyph, bit 4 = column 0. */
struct PixelFont
{
    static constexpr int rows = 7;
    /** The glyph of a character, or null when the font lacks it (no case folding here). */
    static const uint8_t* find (unsigned char ch);
};

/** The classic 5 x 7 font of screen text, same 55 characters as PixelFont. */
struct BlockFont
{
    static constexpr int rows = 7;
    static const uint8_t* find (unsigned char ch);
};

/** The 3 x 5 font of small text: five rows per glyph, bit 2 = column 0. */
struct MiniFont
{
    static constexpr int rows = 5;
    static const uint8_t* find (unsigned char ch);
};

/** Seven row bytes of the PixelFont glyph of a character code: lower case reads as upper case,
    codes above 127 and characters the font lacks read as the blank. Never null. */
const uint8_t* pixelGlyph (unsigned int ch);

/** Whether screen text in the pixel font draws this character from PixelFont: letters, digits and
    the marks : . , ' - + / < > = % &. Everything else falls back to BlockFont. */
bool pixelFontDrawsCharacter (unsigned char ch);
} // namespace kesh
