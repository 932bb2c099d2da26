// The sprites of the screen's bars and ScreenBuffers::drawBarIcons.
#include "screen/ScreenBarLayout.h"
#include "screen/ScreenBuffers.h"
#include "screen/ScreenFrame.h"
#include "screen/ScreenGlyphData.h"

#include <algorithm>

namespace kesh
{
namespace
{
// Each sprite row is a bit mask whose highest of `width` bits is the leftmost pixel; mirroring
// flips the columns inside the same box, so the sprite covers x..x+width-1 either way.
void drawSprite (ScreenBuffers& raster, const glyph_data::Sprite& sprite, int x, int y, float brightness, bool mirrored)
{
    for (int r = 0; r < sprite.height; ++r)
        for (int c = 0; c < sprite.width; ++c)
            if ((sprite.rows[r] >> (sprite.width - 1 - c)) & 1)
                raster.plot (mirrored ? x + sprite.width - 1 - c : x + c, y + r, brightness);
}
} // namespace

void ScreenBuffers::drawGear (int x, int y, float brightness)
{
    drawSprite (*this, glyph_data::gearSprite, x, y, brightness, false);
}

void ScreenBuffers::drawIcon (int icon, int x, int y, float brightness)
{
    switch (icon)
    {
        case 1: drawSprite (*this, glyph_data::icon1Sprite, x, y, brightness, false); break;
        case 2: drawSprite (*this, glyph_data::icon2Sprite, x, y, brightness, false); break;
        case 3: drawSprite (*this, glyph_data::icon3Sprite, x, y, brightness, false); break;
        case 4: drawSprite (*this, glyph_data::icon4Sprite, x, y, brightness, false); break;
        default: break;
    }
}

void ScreenBuffers::drawArrow (int x, float brightness, bool mirrored)
{
    drawSprite (*this, glyph_data::undoSprite, x, 171, brightness, mirrored);
}

void ScreenBuffers::drawUndoRedoIcons (const ScreenFrame& frame)
{
    if (! frame.showUndoRedo)
        return;
    const bool bottom = frame.settingsIconBottomRight;
    // Undo is item code 3 and redo code 4; an unavailable arrow stays at 0.098 whatever the
    // pointer does, and pressed wins over hovered.
    const auto level = [&] (bool available, int code) {
        if (! available)
            return 0.098f;
        if (frame.pressedIcon == code)
            return 0.95f;
        return frame.hoveredIcon == code ? 0.5f : 0.28f;
    };
    // With the gear at the bottom right (x 235), the arrows move left to 211 and 222; otherwise
    // they take 224 and 235.
    drawArrow (bottom ? 211 : 224, level (frame.canUndo, 3), false);
    drawArrow (bottom ? 222 : 235, level (frame.canRedo, 4), true);
}

void ScreenBuffers::drawBarIcons (const ScreenFrame& frame)
{
    // Pause button, or the play mark while paused.
    if (frame.showPauseButton)
    {
        const bool hovered = frame.hoveredIcon == 2;
        if (frame.paused)
        {
            const float v = hovered ? 0.5f : 0.3f;
            for (int j = 0; j <= 7; ++j)
            {
                // A play triangle: reach over j = 0..7 is 0, 1, 3, 4, 4, 3, 1, 0, so rows 171..178
                // are 1, 2, 4, 5, 5, 4, 2, 1 cells wide from column 15.
                const int reach = static_cast<int> (1.6 * std::min (j, 7 - j));
                for (int x = 15; x <= 15 + reach; ++x)
                    plot (x, 171 + j, v);
            }
        }
        else
        {
            const float v = hovered ? 0.5f : 0.28f;
            // Two pause bars, columns 15-16 and 19-20, over rows 171..178.
            for (int y = 171; y <= 178; ++y)
                for (int x : { 15, 16, 19, 20 })
                    plot (x, y, v);
        }
    }

    // Settings gear: in the header between the mission selector and the type box, or bottom right.
    const float gear = frame.hoveredIcon == 1 ? 0.5f : 0.25f;
    if (frame.settingsIconInHeader)
    {
        const int length = static_cast<int> (frame.typeLabel.size());
        // The box count e is kept in 4..10; for a 5-character type label, (118 - 30) / 6 = 14
        // becomes 10, and the gear lands at 73 + 60 + (112 - 30 - 60) / 2 = 144.
        const int e = std::min (10, std::max (4, (118 - 6 * length) / 6));
        drawGear (73 + 6 * e + (112 - 6 * length - 6 * e) / 2, 5, gear);
    }
    else if (frame.settingsIconBottomRight)
    {
        drawGear (235, 171, gear);
    }

    drawUndoRedoIcons (frame);

    // Scene buttons on the bottom bar.
    if (! frame.sceneButtonsOnBottomBar || frame.page.open)
        return;
    const bool bottom = frame.settingsIconBottomRight;
    // The rightmost button ends 5 cells left of this edge, which is the undo arrow when undo/redo
    // is shown and otherwise the gear or the right margin.
    const int right = bottom ? (frame.showUndoRedo ? 211 : 234) : (frame.showUndoRedo ? 224 : 243);
    const auto& buttons = frame.sceneButtons;
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        const SceneButton& button = buttons[i];
        // Each button's left edge is laid out afresh from the right edge, so the positions match
        // those used elsewhere through the same layout function.
        const int left = sceneButtonsLeft (buttons, static_cast<int> (i), right);
        // Bar items from 16 upward stand for the scene buttons in order.
        const bool hovered = frame.hoveredBarItem == 16 + static_cast<int> (i);
        if (button.icon != 0)
        {
            // A lit button goes above 1.0; plot only max-blends, so values over 1 are kept in the
            // raster.
            drawIcon (button.icon, left + 1, 171, button.lit ? 1.25f : (hovered ? 0.6f : 0.2f));
        }
        else
        {
            // The box runs from left to left + 6n + 2 inclusive, which is 6n + 3 cells, the width
            // that sceneButtonWidth gives a text button.
            const int buttonRight = left + 6 * static_cast<int> (button.label.size()) + 2;
            boxOutline (left, 169, buttonRight, 180, button.lit ? 0.95f : (hovered ? 0.55f : 0.28f));
            drawText (button.label, left + 2, 171, button.lit ? 1.25f : (hovered ? 0.8f : 0.45f), false, false);
        }
    }
}
} // namespace kesh
