/*
 * Provides the raster's drawing primitives. Each of them raises cells only to the larger of the
 * old and new brightness, within the columns 0..255 and the clip rows. drawText also copies its
 * cells into the outline layer and lists each cell the first time it lights there. drawLine and
 * drawEllipse skip points off the raster before they plot.
 */
#include "screen/ScreenBuffers.h"

#include "screen/ScreenText.h"

#include <cmath>
#include <cstdlib>

namespace kesh
{
ScreenBuffers::ScreenBuffers()
    : intensity (cellCount, 0.0f), colour (static_cast<size_t> (cellCount) * 3, 0.0f), afterglow (cellCount, 0.0f),
      afterglowColour (static_cast<size_t> (cellCount) * 3, 0.0f)
{
    // drawText only appends to the outline list; each cell enters it at most once per frame.
    outlineCells.reserve (cellCount);
}

void ScreenBuffers::drawLine (int x0, int y0, int x1, int y1, float brightness, int dash)
{
    // 64-bit error terms: end points far outside the raster must not overflow.
    using Wide = long long;
    const Wide dx = std::llabs (static_cast<Wide> (x1) - x0);
    const Wide dy = -std::llabs (static_cast<Wide> (y1) - y0);
    Wide err = dx + dy;
    const Wide sx = x0 < x1 ? 1 : -1;
    const Wide sy = y0 < y1 ? 1 : -1;
    Wide x = x0, y = y0;
    // At most 2048 points are visited, so a longer line is drawn only as far as its first 2048
    // points.
    for (int i = 0; i < 2048; ++i)
    {
        // Dashing counts visited points: with dash 6, points 0-2 of every 6 are drawn and points
        // 3-5 are skipped.
        if ((dash <= 0 || i % dash < dash / 2) && x >= 0 && x < width && y >= 0 && y < height)
            plot (static_cast<int> (x), static_cast<int> (y), brightness);
        if (x == x1 && y == y1)
            break;
        // This is the all-octant error step: x advances when e2 >= dy and y when e2 <= dx, and
        // both advance on a diagonal.
        const Wide e2 = 2 * err;
        if (e2 >= dy)
        {
            err += dy;
            x += sx;
        }
        if (e2 <= dx)
        {
            err += dx;
            y += sy;
        }
    }
}

int ScreenBuffers::ellipsePointCount (double rx, double ry)
{
    // Absurd radii would overflow the count; such an ellipse lies off the raster anyway.
    const double sum = 4.0 * (rx + ry);
    // Negative or small radii get the minimum of 24 points; for example rx 10 and ry 5 give 60
    // points.
    if (! (sum > 24.0))
        return 24;
    return static_cast<int> (sum < 65536.0 ? sum : 65536.0);
}

void ScreenBuffers::drawEllipse (double cx, double cy, double rx, double ry, float brightness)
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    if (! std::isfinite (cx) || ! std::isfinite (cy) || ! std::isfinite (rx) || ! std::isfinite (ry))
        return;
    const int n = ellipsePointCount (rx, ry);
    for (int i = 0; i < n; ++i)
    {
        const double a = i * twoPi / n;
        // floor rather than truncation, so a point just left of or above 0 fails the range test
        // instead of landing on column or row 0.
        const double px = std::floor (cx + rx * std::cos (a));
        const double py = std::floor (cy + ry * std::sin (a));
        if (px >= 0.0 && px < width && py >= 0.0 && py < height)
            plot (static_cast<int> (px), static_cast<int> (py), brightness);
    }
}

int ScreenBuffers::drawText (const std::string& text, int x, int y, float brightness, bool bold, bool small)
{
    // Recording needs the outline layer sized to the raster. It also needs a positive brightness:
    // the layer's 0 marks a cell not yet listed, so each listed cell becomes nonzero and is never
    // pushed twice.
    const bool record = outlineText && outlineLayer.size() == static_cast<size_t> (cellCount) && brightness > 0.0f;
    // The pixel font applies only to regular-size text.
    visitTextCells (text, x, y, bold, small, usePixelFont && ! small, [&] (int cx, int cy) {
        if (cx < 0 || cx >= width || cy < clipTop || cy > clipBottom)
            return;
        const int index = cy * width + cx;
        float& cell = intensity[static_cast<size_t> (index)];
        if (cell < brightness)
            cell = brightness;
        if (record)
        {
            float& layer = outlineLayer[static_cast<size_t> (index)];
            if (layer == 0.0f)
                outlineCells.push_back (index);
            if (layer < brightness)
                layer = brightness;
        }
    });
    // The advance counts every character, including those clipped away; for example 5 characters
    // give 5 times textAdvance.
    return static_cast<int> (text.size()) * textAdvance (bold, small);
}

void ScreenBuffers::raiseRect (int x0, int y0, int x1, int y1, float brightness)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            plot (x, y, brightness);
}

void ScreenBuffers::dottedRule (int y, float brightness)
{
    // Columns 14, 16, ..., 250, which makes 119 cells.
    for (int x = 14; x <= 250; x += 2)
        plot (x, y, brightness);
}

// The corner cells are plotted twice, which max-blending leaves harmless.
void ScreenBuffers::boxOutline (int x0, int y0, int x1, int y1, float brightness)
{
    for (int x = x0; x <= x1; ++x)
    {
        plot (x, y0, brightness);
        plot (x, y1, brightness);
    }
    for (int y = y0; y <= y1; ++y)
    {
        plot (x0, y, brightness);
        plot (x1, y, brightness);
    }
}
} // namespace kesh
