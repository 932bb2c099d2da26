// The phosphor menu drawn into the screen raster, cell by cell: each panel pops in as a beam
// along its top edge, unfolds downwards behind a bright edge, flickers and lights its rows one
// after another; the screen's afterglow and glow then make it look like text on the tube.

#include "editor/MachineMenu.h"

#include "screen/ScreenFonts.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
namespace
{
/** Cheap per-row noise: fract(sin(s) x 43758.5453). */
double noise (double s)
{
    const double v = std::sin (s) * 43758.5453;
    return v - std::floor (v);
}

/** A panel's cells with its cut corners, and the plotting operations clipped to them. */
struct PanelCells
{
    const MachineMenu::Plot& plot;
    int left = 0, top = 0, right = -1, bottom = -1;
    bool listClip = false;
    int listTopCell = 0, listBottomCell = -1;

    bool inShape (int c, int r) const
    {
        if (c < left || c > right || r < top || r > bottom)
            return false;
        return std::min (bottom - r, r - top) + std::min (right - c, c - left) >= 3;
    }

    bool passes (int c, int r) const
    {
        return inShape (c, r) && (! listClip || (r >= listTopCell && r <= listBottomCell));
    }

    /** Every cell the rectangle (menu units) touches. */
    void fill (double x, double y, double w, double h, float value, int mode, bool clipped = true) const
    {
        const int c0 = (int) std::floor (x / 2.0), c1 = (int) std::ceil ((x + w) / 2.0) - 1;
        const int r0 = (int) std::floor (y / 2.0), r1 = (int) std::ceil ((y + h) / 2.0) - 1;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                if (! clipped || passes (c, r))
                    plot (c, r, value, mode);
    }

    /** Text in the pixel font, its position rounded to the nearest cell; one glyph every 6 cells. */
    void text (const juce::String& s, double x, double y, float value, int mode) const
    {
        const int c0 = (int) std::round (x / 2.0), r0 = (int) std::round (y / 2.0);
        int i = 0;
        for (auto p = s.getCharPointer(); ! p.isEmpty(); ++i)
        {
            const uint8_t* glyph = pixelGlyph ((unsigned int) p.getAndAdvance());
            for (int j = 0; j < PixelFont::rows; ++j)
                for (int k = 0; k < 5; ++k)
                    if ((glyph[j] & (0x10 >> k)) != 0)
                    {
                        const int c = c0 + 6 * i + k, r = r0 + j;
                        if (passes (c, r))
                            plot (c, r, value, mode);
                    }
        }
    }

    /** A triangle of 1, 3 and 5 cells; direction +1 points up, -1 down. */
    void arrow (int centre, int row, int direction, float value) const
    {
        for (int i = 0; i <= 2; ++i)
            for (int j = -i; j <= i; ++j)
                if (passes (centre + j, row + i * direction))
                    plot (centre + j, row + i * direction, value, 0);
    }
};

/** How a row flickers on as it lights up. */
constexpr float lightUp[5] = { 1.0f, 0.15f, 0.9f, 0.3f, 1.0f };
} // namespace

void MachineMenu::drawOnScreen (const Plot& plot) const
{
    const double now = clockMs();
    // The top panel first, so submenus lie over their parents.
    for (size_t i = 0; i < panels.size(); ++i)
        if (progress (panels[i], now) > 0.0)
            drawPanelOnScreen (plot, panels[i], (int) i, now);
}

void MachineMenu::drawPanelOnScreen (const Plot& plot, const MenuPanel& panel, int index, double now) const
{
    const double P = progress (panel, now);
    const double x = panel.x, y = panel.y, width = panel.width, height = panel.height;

    const double t1 = std::pow (1.0 - std::min (P / lineSpan, 1.0), 3.0);
    const double beam = width * (1.0 - t1);
    const double u = juce::jlimit (0.0, 1.0, (P - lineSpan) / unfoldSpan);
    const double visibleHeight = std::max (2.0, height * (1.0 - std::pow (1.0 - u, 2.2)));
    const double rowsFrom = lineSpan + unfoldSpan + contentDelay;

    PanelCells cells { plot };
    cells.left = (int) std::floor (x / 2.0);
    cells.top = (int) std::floor (y / 2.0);
    cells.right = (int) std::ceil ((x + width) / 2.0) - 1;
    cells.bottom = (int) std::ceil ((y + visibleHeight) / 2.0) - 1;

    // 1. A beam grows along the top edge, led by a bright head.
    if (u <= 0.0)
    {
        cells.fill (x, y, beam, 2.0, 0.95f, 0, false);
        cells.fill (x + beam - 3.0, y - 2.0, 4.0, 6.0, 1.4f, 0, false);
        return;
    }

    // 2. The panel is opaque: it blanks the scene and any panel under it.
    for (int r = cells.top; r <= cells.bottom; ++r)
        for (int c = cells.left; c <= cells.right; ++c)
            if (cells.inShape (c, r))
                plot (c, r, 0.0f, 1);

    // 3. The interior glows dimly while it unfolds, with bright streaks from the left edge.
    if (P < rowsFrom + 20.0)
    {
        const double level =
            u < 1.0 ? 0.1 : 0.22 * (1.0 - juce::jlimit (0.0, 1.0, (P - lineSpan - unfoldSpan) / contentDelay));
        const double seed = std::floor (now / 16.0) * 78.233; // changes every 16 ms
        const double bump = noise (seed + 12.9898) > 0.5 ? 0.08 : 0.0;
        const double base = (bump + level) * (P < rowsFrom ? 1.0 : (rowsFrom + 20.0 - P) / 20.0);
        for (int r = cells.top; r <= cells.bottom; ++r)
        {
            const double s = y + 2.0 * r;
            double v = base;
            int cut = cells.right;
            if (noise (s * 12.9898 + seed) > 0.82)
            {
                v = std::max (noise ((s + 1.0) * 12.9898 + seed) * 0.2 + 0.18, base);
                cut = cells.left + (int) (noise ((s + 2.0) * 12.9898 + seed) * (cells.right - cells.left));
            }
            if (v > 0.01)
                for (int c = cells.left; c <= cells.right; ++c)
                    if (cells.inShape (c, r))
                        plot (c, r, (float) (c <= cut ? v : base), 0);
        }
    }

    // 4. The rows, lighting up one after another.
    if (panel.scrollable)
    {
        cells.listClip = true;
        cells.listTopCell = (int) std::ceil ((y + 18.0) / 2.0);
        cells.listBottomCell = (int) std::floor ((y + height - 22.0) / 2.0) - 1;
    }
    int counted = 0;
    for (size_t i = 0; i < panel.rows.size(); ++i)
    {
        const auto& row = panel.rows[i];
        const double K = row.top - panel.scroll;
        if (K > y + visibleHeight + 24.0)
            break;
        if (panel.scrollable && (K < y + 18.0 - 0.5 || K + row.height > y + height - 22.0 + 0.5))
            continue;

        const double F = P - rowsFrom - rowStagger * counted;
        if (row.kind != MenuRowKind::separator)
            ++counted;
        float g = F <= 0.0 ? 0.0f : (F < rowFade ? lightUp[std::min (4, (int) std::floor (F / rowFade * 5.0))] : 1.0f);
        if (panel.closing && g < 1.0f)
            g *= 0.6f;
        if (g <= 0.0f)
            continue;

        if (row.kind == MenuRowKind::header)
        {
            cells.text (row.text, x + 14.0, K + 6.0, 0.5f * g, 0);
            cells.fill (x + 14.0, K + 24.0, width - 28.0, 1.0, 0.25f * g, 0);
            continue;
        }
        if (row.kind == MenuRowKind::separator)
        {
            if (width > 28.0)
                for (int dot = 0; x + 14.0 + 4.0 * dot < x + width - 14.0; ++dot)
                    cells.fill (x + 14.0 + 4.0 * dot, K + 5.0, 1.0, 1.0, 0.3f * g, 0);
            continue;
        }

        // An item: the highlight is a bar with the row's contents cut out of it.
        const bool lit = (int) i == panel.highlighted && row.enabled && ! panel.closing;
        const int mode = lit ? 1 : 0;
        if (lit)
            cells.fill (x + 4.0, K + 1.0, width - 8.0, row.height - 2.0, 0.8f * g, 0);
        const float textValue = lit ? 0.0f : (row.enabled ? 0.95f : 0.3f) * g;
        double textX = x + 14.0;

        if (row.showsMark)
        {
            const float mark = lit ? 0.0f : (row.ticked ? 0.95f : 0.45f) * g;
            if (row.ticked)
                cells.fill (x + 14.0, K + 8.0, 8.0, 8.0, mark, mode);
            else
            {
                cells.fill (x + 14.0, K + 8.0, 8.0, 2.0, mark, mode);
                cells.fill (x + 14.0, K + 14.0, 8.0, 2.0, mark, mode);
                cells.fill (x + 14.0, K + 8.0, 2.0, 8.0, mark, mode);
                cells.fill (x + 20.0, K + 8.0, 2.0, 8.0, mark, mode);
            }
            textX = x + 34.0;
        }

        if (const auto* item = valueItemOf (row))
        {
            cells.text (row.text, textX, K + 2.0, textValue, mode);
            cells.fill (x + 14.0, K + 21.0, width - 28.0, 2.0, lit ? 0.0f : 0.35f * g, mode);
            const double v = juce::jlimit (0.0, 1.0, item->getValue());
            cells.fill (v * (width - 28.0) + x + 13.0, K + 18.0, 2.0, 6.0, textValue, mode);
            if (item->getText)
            {
                // Right-aligned so that it ends at x + width - 14.
                const juce::String valueText = item->getText();
                const int n = valueText.length();
                int k = 0;
                for (auto p = valueText.getCharPointer(); ! p.isEmpty(); ++k)
                    cells.text (juce::String::charToString (p.getAndAdvance()), x + width - 14.0 - (n - k) * 12.0,
                                K + 2.0, textValue, mode);
            }
            continue;
        }

        cells.text (row.text, textX, K + 5.0, textValue, mode);
        if (row.subMenu != nullptr)
            cells.text (">", x + width - 24.0, K + 5.0, textValue, mode);
    }
    cells.listClip = false;

    // 5. Scroll arrows where there is more to see.
    if (panel.scrollable && P >= rowsFrom)
    {
        const int centre = (int) std::round ((width / 2.0 + x) / 2.0);
        const auto arrowValue = [this, index] (int direction) {
            return hoverArrowPanel == index && hoverArrowDir == direction ? 1.0f : 0.7f;
        };
        if (panel.scroll > 0.01f)
            cells.arrow (centre, (int) std::floor ((y + 4.0) / 2.0) + 2, 1, arrowValue (-1));
        if (panel.scroll < maxScroll (panel) - 0.01f)
            cells.arrow (centre, (int) std::floor ((y + height - 8.0) / 2.0) - 2, -1, arrowValue (1));
    }

    // 6. A one-cell outline with cut corners.
    for (int r = cells.top; r <= cells.bottom; ++r)
        for (int c = cells.left; c <= cells.right; ++c)
            if (cells.inShape (c, r)
                && (! cells.inShape (c - 1, r) || ! cells.inShape (c + 1, r) || ! cells.inShape (c, r - 1)
                    || ! cells.inShape (c, r + 1)))
                plot (c, r, 0.9f, 0);

    // 7. A dim inner frame two cells inside.
    if (cells.bottom - cells.top > 4)
        for (int c = cells.left + 2; c <= cells.right - 2; ++c)
        {
            plot (c, cells.top + 2, 0.22f, 0);
            plot (c, cells.bottom - 2, 0.22f, 0);
        }
    for (int r = cells.top + 2; r <= cells.bottom - 2; ++r)
    {
        plot (cells.left + 2, r, 0.22f, 0);
        plot (cells.right - 2, r, 0.22f, 0);
    }

    // 8. A bright edge travels down while the box opens.
    if (u < 1.0)
        for (int c = cells.left; c <= cells.right; ++c)
            plot (c, cells.bottom, 1.4f, 0);
}
} // namespace kesh
