#pragma once

#include "screen/ScreenFonts.h"

#include <string>

namespace kesh
{
/** Width in cells of normal-size screen text: 6 per character, 7 when bold. */
int textWidth (const std::string& text, bool bold);

/** The text shortened to at most maxChars characters, cutting at a word boundary when the cut
    would split a word and dropping a trailing "*" first. */
std::string fitScreenText (const std::string& text, int maxChars);

/** Cell advance of screen text: 4 small, 6 normal, 7 bold. */
inline int textAdvance (bool bold, bool small)
{
    return small ? 4 : (bold ? 7 : 6);
}

/** Calls cell (x, y) for every lit cell of the text as drawText lays it out (unclipped, possibly
    repeated cells for bold). Lower case draws as upper case; missing glyphs draw nothing. */
template <typename CellFn>
void visitTextCells (const std::string& text, int x, int y, bool bold, bool small, bool pixelFont, CellFn&& cell)
{
    const int advance = textAdvance (bold, small);
    int left = x;
    for (unsigned char ch : text)
    {
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<unsigned char> (ch - ('a' - 'A'));
        if (small)
        {
            if (const uint8_t* g = MiniFont::find (ch))
                for (int r = 0; r < MiniFont::rows; ++r)
                    for (int j = 0; j < 3; ++j)
                        if ((g[r] >> (2 - j)) & 1)
                            cell (left + j, y + r);
        }
        else if (pixelFont && pixelFontDrawsCharacter (ch) && PixelFont::find (ch) != nullptr)
        {
            // Rounded glyphs keep their shape in bold: no widening.
            const uint8_t* g = PixelFont::find (ch);
            for (int r = 0; r < PixelFont::rows; ++r)
                for (int j = 0; j < 5; ++j)
                    if ((g[r] >> (4 - j)) & 1)
                        cell (left + j, y + r);
        }
        else if (const uint8_t* g = BlockFont::find (ch))
        {
            for (int r = 0; r < BlockFont::rows; ++r)
                for (int j = 0; j < 5; ++j)
                    if ((g[r] >> (4 - j)) & 1)
                    {
                        cell (left + j, y + r);
                        if (bold)
                            cell (left + j + 1, y + r);
                    }
        }
        left += advance;
    }
}
} // namespace kesh
