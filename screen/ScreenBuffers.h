#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivu
{
class FieldScene;
}

namespace kesh
{
struct ScreenFrame;

/** The phosphor raster: 256 x 184 cells of brightness and colour, the clip rows that plotting
    honours, the afterglow memory carried between frames and the outline layer of outlined text.
    Every primitive only brightens: a cell becomes the larger of its brightness and the new one. */
class ScreenBuffers
{
public:
    static constexpr int width = 256;
    static constexpr int height = 184;
    static constexpr int cellCount = width * height; // 47,104
    static constexpr int fieldTop = 21;              // the rows of the field, between the header and the bar
    static constexpr int fieldBottom = 168;

    ScreenBuffers();

    std::vector<float> intensity; // cellCount
    std::vector<float> colour;    // cellCount x RGB
    int clipTop = 0;
    int clipBottom = height - 1;
    kivu::FieldScene* fieldScene = nullptr; // not owned
    bool usePixelFont = false;
    std::vector<float> afterglow;       // cellCount
    std::vector<float> afterglowColour; // cellCount x RGB
    std::vector<float> outlineLayer;    // empty until the frame renderer sizes it
    std::vector<int32_t> outlineCells;
    bool outlineText = false;

    /** Max-blend one cell; outside x 0..255 or the clip rows nothing happens. */
    void plot (int x, int y, float v)
    {
        if (x < 0 || x >= width || y < clipTop || y > clipBottom)
            return;
        float& cell = intensity[static_cast<size_t> (y * width + x)];
        if (cell < v)
            cell = v;
    }

    /** Bresenham line, both ends included; dash > 0 draws the first dash / 2 of every dash points. */
    void drawLine (int x0, int y0, int x1, int y1, float brightness, int dash);
    /** Points of an ellipse outline: max(24, truncate(4 (rx + ry))), at most 65536. */
    static int ellipsePointCount (double rx, double ry);
    /** Outline of an ellipse as ellipsePointCount points, gaps not filled. */
    void drawEllipse (double cx, double cy, double rx, double ry, float brightness);
    /** Text with its first glyph's top-left at (x, y); returns length x advance. */
    int drawText (const std::string& text, int x, int y, float brightness, bool bold, bool small);

    void drawGear (int x, int y, float brightness);
    /** Scene-button icon 1..4 (duck, FB-, FB+, print); other numbers draw nothing. */
    void drawIcon (int icon, int x, int y, float brightness);
    /** The undo arrow (or, mirrored, the redo arrow) on rows 171..177. */
    void drawArrow (int x, float brightness, bool mirrored);
    void drawUndoRedoIcons (const ScreenFrame& frame);
    /** Pause/play, settings gear, undo/redo and the bottom-bar scene buttons of one frame. */
    void drawBarIcons (const ScreenFrame& frame);

    /** Raise a rectangle's cells (x0..x1, y0..y1 inclusive) within the clip rows. */
    void raiseRect (int x0, int y0, int x1, int y1, float brightness);
    /** Raise every second column from 14 to 250 on a row. */
    void dottedRule (int y, float brightness);
    /** Raise the outline of a box (rows y0, y1 over x0..x1; columns x0, x1 over y0..y1). */
    void boxOutline (int x0, int y0, int x1, int y1, float brightness);
    /** Set all clip rows back to the whole raster. */
    void resetClip()
    {
        clipTop = 0;
        clipBottom = height - 1;
    }
};
} // namespace kesh
