/*
 * Paints one ScreenFrame into the raster in a fixed order. First the whole raster is cleared to
 * the scheme's phosphor colour at zero intensity, the field scene draws inside the field rows,
 * power-off dims that light, and the afterglow merge shows whichever is brighter, fresh or
 * remembered light. The keyboard page, header and status rows are drawn after the merge, so their
 * light is never stored in the afterglow memory, and the bar rows are cleared again first to wipe
 * whatever the merge left there. The afterglow buffers and the outline layer are the only state
 * that lasts between calls. Outlined text, the type glitch and the final bar dimming run last, on
 * the finished picture.
 */
#include "screen/ScreenFrameRenderer.h"

#include "screen/FieldScene.h"
#include "screen/ScreenBarLayout.h"
#include "screen/ScreenBuffers.h"
#include "screen/ScreenFrame.h"
#include "screen/ScreenPageRows.h"
#include "screen/ScreenScheme.h"
#include "screen/ScreenText.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kesh
{
namespace
{
constexpr int W = ScreenBuffers::width;
constexpr int H = ScreenBuffers::height;
constexpr int maxTitleChars = 32;

// Rows y0..y1 inclusive: fillRows (raster, 0, 18, p) resets cells 0 to 19 * W - 1, leaving them
// dark but tinted.
void fillRows (ScreenBuffers& raster, int y0, int y1, const SchemeColour& p)
{
    for (int i = y0 * W; i < (y1 + 1) * W; ++i)
    {
        raster.intensity[static_cast<size_t> (i)] = 0.0f;
        float* c = &raster.colour[static_cast<size_t> (i) * 3];
        c[0] = p.r;
        c[1] = p.g;
        c[2] = p.b;
    }
}

void scaleRows (ScreenBuffers& raster, int y0, int y1, float factor)
{
    for (int i = y0 * W; i < (y1 + 1) * W; ++i)
        raster.intensity[static_cast<size_t> (i)] *= factor;
}

// Fresh light and the decaying memory: the brighter wins, in its own colour.
void mergeAfterglow (ScreenBuffers& raster, double timeStep)
{
    const float d = afterglowDecay (timeStep);
    float* in = raster.intensity.data();
    float* col = raster.colour.data();
    float* glow = raster.afterglow.data();
    float* glowCol = raster.afterglowColour.data();
    for (int i = 0; i < ScreenBuffers::cellCount; ++i)
    {
        // The remembered light decays by d each frame. At a 1/60 s step d is 0.55, so a full cell
        // reads 0.0152 after seven frames and 0.0084 after eight, where it drops below 0.01 and is
        // forgotten.
        float g = d * glow[i];
        if (! (g >= 0.01f)) // also drops a memory that is not a number
            g = 0.0f;
        const float fresh = in[i];
        // Ties go to the fresh light, but its colour is copied only when it is actually lit, so an
        // unlit cell keeps the remembered colour.
        if (fresh >= g)
        {
            // An infinite cell would never decay; keep the memory finite (it still saturates).
            glow[i] = std::min (fresh, 1.0e6f);
            if (fresh > 0.0f)
            {
                glowCol[3 * i] = col[3 * i];
                glowCol[3 * i + 1] = col[3 * i + 1];
                glowCol[3 * i + 2] = col[3 * i + 2];
            }
        }
        else
        {
            // The memory wins, so it is written back into the live cell with its own colour; later
            // passes then see it as ordinary light.
            glow[i] = g;
            in[i] = g;
            col[3 * i] = glowCol[3 * i];
            col[3 * i + 1] = glowCol[3 * i + 1];
            col[3 * i + 2] = glowCol[3 * i + 2];
        }
    }
}

void drawPage (ScreenBuffers& raster, const ScreenFrame& frame, const SchemeColour& p)
{
    const ScreenPage& page = frame.page;
    // Clearing the page rows also removes the field and afterglow beneath the page.
    fillRows (raster, 21, 168, p);
    // A title wider than the page (32 bold characters between the page's edges) is fitted at a
    // word boundary rather than centred past both edges of the raster.
    const std::string title = fitScreenText (page.title, maxTitleChars);
    const int titleLength = static_cast<int> (title.size());
    // Bold characters are 7 cells wide. A 10-character title starts at 128 - 35 = 93, and the
    // 32-character limit starts at 16.
    raster.drawText (title, 128 - (7 * titleLength) / 2, 23, 1.0f, true, false);
    raster.dottedRule (32, 0.45f);

    if (page.nameEntry)
    {
        // Only the last 29 typed characters are kept, so the end next to the cursor stays in view.
        std::string text =
            page.nameText.size() <= 29 ? page.nameText : page.nameText.substr (page.nameText.size() - 29);
        const double phase = std::fmod (frame.sceneClock, 1.0);
        // fmod keeps the sign; a negative clock still blinks with a period of one second.
        text += ((phase < 0.0 ? phase + 1.0 : phase) < 0.55) ? "_" : " ";
        raster.drawText ("NAME:", 18, 46, 0.55f, false, false);
        raster.drawText (text, 54, 46, 1.0f, false, false);
        for (int x = 52; x <= 238; ++x)
            raster.plot (x, 55, 0.4f);
        raster.drawText ("ENTER: SAVE  ESC: BACK", 62, 70, 0.5f, false, false);
        return;
    }

    const int n = page.rowCount();
    const int pinned = page.pinnedCount();
    const int first = page.firstShownRow();
    // The scrolling list holds 11 rows without pinned rows (121 / 11). With 2 pinned rows it holds
    // (118 - 22) / 11 = 8, which matches ScreenPage::visibleRows, where the 3-cell gap is counted.
    const int visible = std::max (0, ((pinned > 0 ? 118 : 121) - 11 * pinned) / 11);
    // Scrolled rows sit 3 cells lower when pinned rows are present, which leaves room for the
    // dotted rule under them.
    const int scrolledTop = pinned > 0 ? 39 : 36;

    for (int i = 0; i < std::min (n, pinned); ++i)
        drawListRow (page, raster, i, 11 * i + 36);
    if (pinned > 0)
        raster.dottedRule (11 * pinned + 36, 0.3f);
    for (int k = 0; k < visible && first + k < n; ++k)
        drawListRow (page, raster, first + k, 11 * (pinned + k) + scrolledTop);

    // Gives the y of a row as it is drawn, or -1 when the row is scrolled out of view.
    const auto rowY = [&] (int i) {
        if (i < pinned)
            return 11 * i + 36;
        const int k = i - first;
        return (k >= 0 && k < visible) ? 11 * (pinned + k) + scrolledTop : -1;
    };
    // There is no separator after the last row, and flags beyond the separators vector count as
    // absent.
    const int separatorCount = std::min (n - 1, static_cast<int> (page.separators.size()));
    for (int i = 0; i < separatorCount; ++i)
        if (page.separators[static_cast<size_t> (i)] != 0 && rowY (i) >= 0 && rowY (i + 1) >= 0)
            raster.dottedRule (rowY (i) + 8, 0.45f);

    // The scroll bar appears only when some scrolling rows do not fit: a dotted track every other
    // cell in column 245 and a two-cell-wide solid thumb.
    if (n - pinned > visible)
    {
        int top = 0, bottom = 0, thumbTop = 0, thumbBottom = 0;
        page.scrollBarGeometry (top, bottom, thumbTop, thumbBottom);
        for (int y = top; y <= bottom; y += 2)
            raster.plot (245, y, 0.22f);
        for (int y = thumbTop; y <= thumbBottom; ++y)
        {
            raster.plot (245, y, 0.75f);
            raster.plot (246, y, 0.75f);
        }
    }
}

// Trims spaces only. An empty or all-space text gives an empty result.
std::string trimBlanks (const std::string& text)
{
    const size_t begin = text.find_first_not_of (' ');
    if (begin == std::string::npos)
        return {};
    const size_t end = text.find_last_not_of (' ');
    return text.substr (begin, end - begin + 1);
}

void drawHeader (ScreenBuffers& raster, const ScreenFrame& frame)
{
    const int L = static_cast<int> (frame.typeLabel.size());
    // c is the left edge of the type box. Each label character takes 6 cells, so a 4-character
    // label puts the box at 168.
    const int c = 192 - 6 * L;
    const float b = frame.missionUnnamed ? 0.55f : 0.7f;
    const int hovered = frame.hoveredBarItem;
    const auto& buttons = frame.sceneButtons;
    const bool buttonsInHeader = ! frame.sceneButtonsOnBottomBar && ! buttons.empty();

    // B is the width the header buttons take: 14 cells for an icon, 6 per character plus 6 for a
    // text button, plus 1 overall.
    int B = 0;
    if (buttonsInHeader)
    {
        for (const SceneButton& button : buttons)
            B += button.icon != 0 ? 14 : 6 * static_cast<int> (button.label.size()) + 6;
        B += 1;
    }
    // Character budget for the mission name. With a 4-character type and no buttons, (118 - 24) /
    // 6 = 15, clamped to 10; with 30 cells of buttons it is 64 / 6 = 10. The result never drops
    // below 4.
    const int n = std::clamp ((118 - 6 * L - B) / 6, 4, 10);

    raster.drawText ("<", 14, 5, hovered == 1 ? 1.0f : b, false, false);
    raster.drawText ("MISSION:", 26, 6, b, false, true);
    raster.drawText (fitScreenText (frame.missionLabel, n), 62, 5,
                     hovered == 2 ? 1.0f : (frame.missionUnnamed ? 0.6f : 0.85f), false, false);
    // The closing arrow follows the n-character name field that starts at 62, whatever the name's
    // actual length.
    raster.drawText (">", 6 * n + 67, 5, hovered == 3 ? 1.0f : b, false, false);

    raster.boxOutline (c, 3, 242, 14, (hovered == 5 || hovered == 8 || hovered == 9) ? 0.9f : 0.6f);
    raster.drawText ("<", c + 4, 5, hovered == 8 ? 1.0f : 0.75f, false, false);
    raster.drawText ("TYPE", c + 16, 6, hovered == 5 ? 1.0f : 0.6f, false, true);

    float t = 1.0f;
    if (frame.showTypeInHeader)
    {
        const double age = frame.typeChangeAge;
        // The type reads 0.95 for its first 0.7 s after a change, then fades linearly to 0.7 at
        // 1.1 s (0.825 at 0.9 s). A negative age, which marks an old change, or NaN reads 0.7.
        if (! (age >= 0.0) || age >= 1.1)
            t = 0.7f;
        else if (age < 0.7)
            t = 0.95f;
        else
            t = static_cast<float> (0.95 - (age - 0.7) * 0.25 / 0.4);
    }
    const std::string trimmed = trimBlanks (frame.typeLabel);
    // A label made only of spaces has nothing to centre, so it is drawn where its full width would
    // start.
    if (trimmed.empty())
        raster.drawText (frame.typeLabel, 228 - 6 * L, 5, t, false, false);
    else
        raster.drawText (trimmed, 228 - 3 * L - 3 * static_cast<int> (trimmed.size()), 5, t, false, false);
    raster.drawText (">", 233, 5, hovered == 9 ? 1.0f : 0.75f, false, false);

    if (! buttonsInHeader)
        return;
    const int count = static_cast<int> (buttons.size());
    int left = 0;
    // Buttons are placed from the last one leftwards: the last one's right edge is at 188 - 6 * L,
    // and each earlier one sits 3 cells further left.
    for (int i = count - 1; i >= 0; --i)
    {
        const SceneButton& button = buttons[static_cast<size_t> (i)];
        const int w = sceneButtonWidth (button);
        left = (i == count - 1) ? 188 - 6 * L - w : left - w - 3;
        const bool isHovered = hovered == 16 + i;
        if (button.icon != 0)
        {
            // Lit buttons are drawn above full brightness at 1.25; hovered ones come next, and
            // idle ones stay faint.
            raster.drawIcon (button.icon, left + 1, 5, button.lit ? 1.25f : (isHovered ? 0.6f : 0.2f));
        }
        else
        {
            const int right = left + 6 * static_cast<int> (button.label.size()) + 2;
            raster.boxOutline (left, 3, right, 14, button.lit ? 0.95f : (isHovered ? 0.55f : 0.28f));
            raster.drawText (button.label, left + 2, 5, button.lit ? 1.25f : (isHovered ? 0.8f : 0.45f), false, false);
        }
    }
}

void drawStatusLine (ScreenBuffers& raster, const ScreenFrame& frame)
{
    if (frame.statusText.empty())
        return;
    const bool bottom = frame.settingsIconBottomRight;
    // The text starts further right when the pause button occupies the left end of the bar.
    const int x = frame.showPauseButton ? 29 : 14;
    // The limit is counted in 6-cell characters. With undo and redo, no bottom settings icon and
    // no pause button it is (235 - 14 - 16) / 6 = 34; otherwise it is 38, or 35 with pause, minus
    // 2 when the settings icon sits bottom right.
    int limit =
        frame.showUndoRedo ? ((bottom ? 222 : 235) - x - 16) / 6 : (frame.showPauseButton ? 35 : 38) - (bottom ? 2 : 0);
    // Bottom-bar scene buttons are shown only while no page is open, and only then do they limit
    // the text further to the space left of them.
    if (frame.sceneButtonsOnBottomBar && ! frame.sceneButtons.empty() && ! frame.page.open)
    {
        const int right = frame.showUndoRedo ? (bottom ? 211 : 224) : (bottom ? 234 : 243);
        const int left = sceneButtonsLeft (frame.sceneButtons, 0, right);
        limit = std::min (limit, std::max (0, (left - (frame.showPauseButton ? 34 : 19)) / 6));
    }
    limit = std::max (0, limit);
    const std::string text = frame.statusText.size() > static_cast<size_t> (limit)
        ? frame.statusText.substr (0, static_cast<size_t> (limit))
        : frame.statusText;
    // A message outranks a hint when both flags are set.
    const float v = frame.statusIsMessage ? 0.9f : (frame.statusIsHint ? 0.45f : 0.7f);
    raster.drawText (text, x, 172, v, false, false);
}
} // namespace

float afterglowDecay (double timeStep)
{
    // A NaN step is treated as the longest step, 0.25 s, so the memory fades fastest instead of
    // turning to NaN.
    const double dt = std::isnan (timeStep) ? 0.25 : std::clamp (timeStep, 0.0, 0.25);
    // Scaled so one 1/60 s step gives 0.55. At 1/30 s it gives 0.3025, a zero step gives 1 (no
    // decay), and 0.25 s gives about 0.000127.
    return static_cast<float> (std::pow (0.55, 60.0 * dt));
}

void renderScreenFrame (ScreenBuffers& raster, const ScreenFrame& frame)
{
    const ScreenScheme& scheme = screenSchemeAt (frame.schemeIndex);
    const SchemeColour& p = scheme.phosphor;

    raster.usePixelFont = frame.displayOption0;
    raster.outlineText = frame.displayOption1;

    // The outline layer is sized the first time outlined text is on. Afterwards only the cells
    // listed from the previous frame are zeroed, not the whole layer.
    if (raster.outlineText && raster.outlineLayer.size() != static_cast<size_t> (ScreenBuffers::cellCount))
        raster.outlineLayer.assign (ScreenBuffers::cellCount, 0.0f);
    for (int32_t cell : raster.outlineCells)
        if (cell >= 0 && static_cast<size_t> (cell) < raster.outlineLayer.size())
            raster.outlineLayer[static_cast<size_t> (cell)] = 0.0f;
    raster.outlineCells.clear();

    fillRows (raster, 0, H - 1, p);

    raster.clipTop = ScreenBuffers::fieldTop;
    raster.clipBottom = ScreenBuffers::fieldBottom;
    // Without a field scene the field stays blank; the clip keeps the scene out of the bar rows.
    if (raster.fieldScene != nullptr)
        raster.fieldScene->renderField (raster, frame, scheme);
    raster.resetClip();

    if (frame.bypassed)
        scaleRows (raster, 0, H - 1, 0.45f);

    // The merge runs after the power-off dimming, so the memory stores the dimmed light.
    mergeAfterglow (raster, frame.timeStep);

    raster.clipTop = ScreenBuffers::fieldTop;
    raster.clipBottom = ScreenBuffers::fieldBottom;
    if (frame.page.open)
        drawPage (raster, frame, p);
    raster.resetClip();

    // These rows are cleared again because the afterglow merge can put remembered light into the
    // bars.
    fillRows (raster, 0, 18, p);
    fillRows (raster, 171, H - 1, p);

    drawHeader (raster, frame);
    for (int x = 14; x <= 242; ++x)
        raster.plot (x, 18, 0.4f);
    drawStatusLine (raster, frame);
    raster.drawBarIcons (frame);

    if (raster.outlineText)
        glowLitPixels (raster);

    if (frame.showTypeInHeader && frame.typeChangeAge >= 0.0 && frame.typeChangeAge < 0.22)
    {
        const int L = static_cast<int> (frame.typeLabel.size());
        // The glitch covers the type box (from 192 - 6 * L to 242, rows 3..14) with one cell of
        // margin, and only for the first 0.22 s after a change.
        glitchRegion (raster, 189 - 6 * L, 245, 3, 16, frame.typeChangeAge, 0.22, 0.15, 0x7E57u,
                      static_cast<uint32_t> (frame.frameNumber));
    }

    // The bar rows are dimmed here because they were redrawn after the earlier power-off dimming.
    if (frame.bypassed)
    {
        scaleRows (raster, 0, 18, 0.45f);
        scaleRows (raster, 171, H - 1, 0.45f);
    }
}

void glowLitPixels (ScreenBuffers& raster)
{
    auto& layer = raster.outlineLayer;
    // Nothing happens until renderScreenFrame has sized the layer.
    if (layer.size() != static_cast<size_t> (ScreenBuffers::cellCount))
        return;
    static constexpr int offsets[8][2] = { { -1, -1 }, { 0, -1 }, { 1, -1 }, { -1, 0 },
                                           { 1, 0 },   { -1, 1 }, { 0, 1 },  { 1, 1 } };
    for (int32_t cell : raster.outlineCells)
    {
        if (cell < 0 || cell >= ScreenBuffers::cellCount)
            continue;
        const int x = cell % W, y = cell / W;
        for (const auto& o : offsets)
        {
            const int nx = x + o[0], ny = y + o[1];
            if (nx < 0 || nx >= W || ny < 0 || ny >= H)
                continue;
            const size_t ni = static_cast<size_t> (ny * W + nx);
            // A neighbour is darkened only while its layer value is 0, and marking it -1 stops a
            // neighbour shared by several outline cells from being darkened twice. Cells that hold
            // their own outline value are left alone.
            if (layer[ni] == 0.0f)
            {
                layer[ni] = -1.0f;
                raster.intensity[ni] *= 0.55f;
            }
        }
    }
    for (int32_t cell : raster.outlineCells)
    {
        if (cell < 0 || cell >= ScreenBuffers::cellCount)
            continue;
        const size_t i = static_cast<size_t> (cell);
        // A layer value of 1 lifts the cell to at least 1.4, and the result is capped at 1.45. A
        // marked cell gives a negative target, so max leaves it unchanged.
        raster.intensity[i] = std::max (raster.intensity[i], std::min (1.4f * layer[i], 1.45f));
    }
    // The -1 marks are cleared so the zero test in the next pass works. Positive values stay until
    // renderScreenFrame zeroes the listed cells.
    for (float& v : layer)
        if (v < 0.0f)
            v = 0.0f;
}

void glitchRegion (ScreenBuffers& raster, int x0, int x1, int y0, int y1, double age, double duration,
                   double sweepDuration, uint32_t seed, uint32_t frameCounter)
{
    const double h = age / duration;
    // NaN or an age outside the window does nothing.
    if (! (h >= 0.0 && h < 1.0))
        return;
    // The strength rises linearly to 1 over the first fifth of the duration and then falls back to
    // 0: h = 0.1 and h = 0.6 both give 0.5.
    const double e = h < 0.2 ? h / 0.2 : 1.0 - (h - 0.2) / 0.8;
    x0 = std::max (x0, 0);
    x1 = std::min (x1, W - 1);
    y0 = std::max (y0, 0);
    // y1 is exclusive, so it is clamped to H, while x1 is inclusive and is clamped to W - 1.
    y1 = std::min (y1, H);
    if (x1 <= x0 || y1 <= y0)
        return;

    // Halving the frame counter keeps the same tear pattern for two consecutive frames.
    uint32_t s = hash32 (seed ^ ((frameCounter >> 1) * 0x9E3779B1u));
    // The tear probability per band runs from 0.1 up to 0.55 at full strength, and the shift from
    // at most 1 cell up to 2.2.
    const double q = 0.45 * e + 0.1;
    const double amplitude = 1.2 * e + 1.0;
    // Maps the low 24 bits to [0, 1).
    const auto unit = [] (uint32_t v) { return static_cast<double> (v & 0xFFFFFFu) / 16777216.0; };

    // Each torn row is copied here first, so the shifted copy reads unmodified source cells.
    float rowIntensity[W];
    float rowColour[W * 3];
    for (int start = y0; start < y1;)
    {
        s += 0x9E3779B9u;
        const uint32_t a = hash32 (s);
        const uint32_t b = hash32 (a + 0x9E3779B9u);
        const uint32_t c = hash32 (b + 0x9E3779B9u);
        s = c;
        const bool tears = unit (b) < q;
        const int shift = static_cast<int> (std::lround ((2.0 * unit (c) - 1.0) * amplitude));
        // Bands are 1 or 2 rows high, and every row of a band shares one tear decision and one
        // shift.
        const int bandHeight = unit (a) < 0.5 ? 1 : 2;
        for (int y = start; y < start + bandHeight && y < y1; ++y)
        {
            if (! tears || shift == 0)
                continue;
            const int base = y * W;
            for (int x = x0; x <= x1; ++x)
            {
                rowIntensity[x] = raster.intensity[static_cast<size_t> (base + x)];
                for (int k = 0; k < 3; ++k)
                    rowColour[3 * x + k] = raster.colour[static_cast<size_t> (3 * (base + x) + k)];
            }
            for (int x = x0; x <= x1; ++x)
            {
                // The source is clamped to the region, so with a shift of 2 the first two columns
                // both repeat column x0.
                const int from = std::clamp (x - shift, x0, x1);
                raster.intensity[static_cast<size_t> (base + x)] = rowIntensity[from];
                for (int k = 0; k < 3; ++k)
                    raster.colour[static_cast<size_t> (3 * (base + x) + k)] = rowColour[3 * from + k];
            }
        }
        start += bandHeight;
    }

    const double w = age / sweepDuration;
    if (w < 1.0)
    {
        // A bright line moves from y0 to y1 - 1 over sweepDuration. With a 0.15 s sweep at age
        // 0.075 over rows 3..16 it sits at 0.5 * 12 + 3 = 9.
        const int r = static_cast<int> (std::lround (w * (y1 - y0 - 1) + y0));
        if (r >= 0 && r < H)
            for (int x = x0 + 1; x < x1; ++x)
            {
                float& cell = raster.intensity[static_cast<size_t> (r * W + x)];
                // Columns x0 and x1 are left out; the brightening both scales the cell and adds a
                // floor, so unlit cells glow too.
                cell = cell * 1.35f + 0.08f;
            }
    }
}
} // namespace kesh
