#pragma once

#include <cstdint>

/** Raw glyph and sprite bitmaps of the screen, generated from the glyph row drawings by
    tools/make_glyph_tables.py. Lookups go through PixelFont, BlockFont, MiniFont and ScreenSprites. */
namespace kesh::glyph_data
{
/** A 5 x 7 glyph: seven row bytes, bit 4 = leftmost column. */
struct WideGlyph
{
    char character;
    uint8_t rows[7];
};

/** A 3 x 5 glyph: five rows, bit 2 = leftmost column. */
struct MiniGlyph
{
    char character;
    uint8_t rows[5];
};

/** A sprite of at most 16 columns: bit (width - 1) = leftmost column. */
struct Sprite
{
    int width;
    int height;
    uint16_t rows[7];
};

inline constexpr int pixelFontGlyphCount = 55;
inline constexpr int blockFontGlyphCount = 55;
inline constexpr int miniFontGlyphCount = 28;

extern const WideGlyph pixelFontGlyphs[pixelFontGlyphCount];
extern const WideGlyph blockFontGlyphs[blockFontGlyphCount];
extern const MiniGlyph miniFontGlyphs[miniFontGlyphCount];

extern const Sprite gearSprite;
extern const Sprite icon1Sprite;
extern const Sprite icon2Sprite;
extern const Sprite icon3Sprite;
extern const Sprite icon4Sprite;
extern const Sprite undoSprite;
} // namespace kesh::glyph_data
