// The phosphor menu's rows and panels in menu units (layout, opening and closing of a panel),
// scrolling and hit testing.

#include "editor/MachineMenu.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
namespace
{
// Rows stack with no gaps, so a panel's content height is the plain sum of these heights in menu
// units.
constexpr float itemHeight = 24.0f;
constexpr float headerHeight = 30.0f;
constexpr float separatorHeight = 11.0f;
// Matches the pixel font's advance: the drawing places one glyph every 6 cells of 2 units each, so
// a 6-character label such as "Volume" needs 72 units.
constexpr float unitsPerCharacter = 12.0f;
// The tick box is 8 units wide at x + 14 and the label moves from x + 14 to x + 34, which is these
// 20 units.
constexpr float markWidth = 20.0f;
constexpr float arrowWidth = 18.0f;
constexpr float panelPadding = 28.0f; // 14 units on either side of the widest row
constexpr float edgeMargin = 6.0f;    // panels keep this far from the canvas edges
// Together with the 4 and 8 unit paddings this gives the list bounds y + 18 and y + height - 22,
// which the drawing also uses to clip rows.
constexpr float arrowZone = 14.0f;    // a scrollable panel's arrow band above and below its list
} // namespace

// Rows of a plain panel start 4 units below its top edge; a scrollable panel also leaves room for
// the upper arrow band.
float MachineMenu::listTop (const MenuPanel& panel) const
{
    return panel.y + 4.0f + (panel.scrollable ? arrowZone : 0.0f);
}

namespace
{
// For a plain panel, height is content + 12, so this is y + 4 + content, the bottom of the last
// row; for a scrollable one it equals visibleBottomOf.
float listBottomOf (const MenuPanel& panel)
{
    return panel.y + panel.height - 8.0f - (panel.scrollable ? arrowZone : 0.0f);
}

/** Where the visible list of a scrollable panel ends (its lower arrow band starts). */
float visibleBottomOf (const MenuPanel& panel)
{
    return panel.y + panel.height - 22.0f;
}

// Half-open on the right and bottom, and tests the full rectangle, so the cut corners still count
// as inside.
bool panelHolds (const MenuPanel& panel, juce::Point<float> p)
{
    return p.x >= panel.x && p.x < panel.x + panel.width && p.y >= panel.y && p.y < panel.y + panel.height;
}
} // namespace

// How far the content can move; with content 600 and a list span of 400 this gives 200, and 0
// whenever the rows fit.
float MachineMenu::maxScroll (const MenuPanel& panel) const
{
    return std::max (0.0f, panel.contentHeight - (listBottomOf (panel) - listTop (panel)));
}

//==============================================================================
// Rows and layout

std::vector<MenuRow> MachineMenu::buildRows (const juce::PopupMenu& popupMenu) const
{
    std::vector<MenuRow> rows;
    // Not recursive: a submenu becomes one row pointing at its PopupMenu, laid out only when it
    // opens.
    for (juce::PopupMenu::MenuItemIterator it (popupMenu, false); it.next();)
    {
        const auto& item = it.getItem();
        MenuRow row;
        if (item.isSeparator)
        {
            // No leading or doubled separators.
            if (rows.empty() || rows.back().kind == MenuRowKind::separator)
                continue;
            row.kind = MenuRowKind::separator;
            row.height = separatorHeight;
        }
        else if (item.isSectionHeader)
        {
            row.kind = MenuRowKind::header;
            row.text = item.text;
            row.height = headerHeight;
        }
        else
        {
            row.kind = MenuRowKind::item;
            row.text = item.text;
            row.itemId = item.itemID;
            row.ticked = item.isTicked;
            row.enabled = item.isEnabled;
            // Points into the PopupMenu's own item, so the row is only valid while that menu
            // lives.
            row.subMenu = item.subMenu.get();
            row.action = item.action;
            // The shortcut text "[]" asks for a tick box; rows with a submenu never get one.
            row.showsMark = row.subMenu == nullptr && item.shortcutKeyDescription == "[]";
            row.height = itemHeight;
        }
        rows.push_back (std::move (row));
    }
    // Trailing separators are dropped here, completing the rule that separators only appear
    // between other rows.
    while (! rows.empty() && rows.back().kind == MenuRowKind::separator)
        rows.pop_back();

    // A group (rows between separators) with a ticked plain item draws tick boxes in front of
    // all its plain items; when the group already marks rows with "[]", only the ticked ones
    // are added.
    const auto plain = [] (const MenuRow& r) { return r.kind == MenuRowKind::item && r.subMenu == nullptr; };
    // For rows A (ticked), B, separator, C, D: the first group gets boxes on A and B, the second
    // gets none; end + 1 steps over the separator.
    for (size_t start = 0; start < rows.size();)
    {
        size_t end = start;
        while (end < rows.size() && rows[end].kind != MenuRowKind::separator)
            ++end;
        bool hasTicked = false, hasMark = false;
        for (size_t i = start; i < end; ++i)
        {
            hasTicked = hasTicked || (plain (rows[i]) && rows[i].ticked);
            hasMark = hasMark || rows[i].showsMark;
        }
        // Rows already marked by "[]" keep their mark, so with hasMark only the ticked rows still
        // need one.
        if (hasTicked)
            for (size_t i = start; i < end; ++i)
                if (plain (rows[i]) && (! hasMark || rows[i].ticked))
                    rows[i].showsMark = true;
        start = end + 1;
    }
    return rows;
}

// Positions come in menu units; x and y are the requested top-left corner, which is moved to keep
// the panel on the canvas.
void MachineMenu::layoutPanel (MenuPanel& panel, const juce::PopupMenu& popupMenu, float x, float y,
                               const MenuPanel* parent) const
{
    panel.rows = buildRows (popupMenu);
    panel.scrollable = false;
    panel.scroll = 0.0f;
    panel.visibleCount = 0;

    float content = 0.0f, widest = 0.0f;
    for (const auto& row : panel.rows)
    {
        content += row.height;
        // Width is estimated from the character count, not measured glyph by glyph.
        float w = unitsPerCharacter * (float) row.text.length();
        if (row.showsMark)
            w += markWidth;
        if (row.subMenu != nullptr)
            w += arrowWidth;
        widest = std::max (widest, w);
    }
    panel.contentHeight = content;
    panel.width = widest + panelPadding;
    // The extra 12 units are the 4 above and 8 below the list used by listTop and listBottomOf.
    panel.height = content + 12.0f;

    const auto canvas = canvasSize();
    if (panel.height > canvas.y - 12.0f)
    {
        panel.scrollable = true;
        // Rounded down to an even number of units so the bottom edge lands on a cell boundary: a
        // canvas 301 high gives 289 / 2 = 144.5, floor 144, height 288.
        panel.height = 2.0f * std::floor ((canvas.y - 12.0f) / 2.0f);
    }

    // A submenu that does not fit on the right opens on the left of its parent, overlapping it.
    if (x + panel.width > canvas.x - edgeMargin)
        x = parent != nullptr ? parent->x - panel.width + edgeMargin : canvas.x - edgeMargin - panel.width;
    if (panel.height + y > canvas.y - edgeMargin)
        y = canvas.y - edgeMargin - panel.height;
    // Applied after the right and bottom corrections, so if the panel is larger than the canvas
    // the left and top margins win.
    panel.x = std::max (x, edgeMargin);
    panel.y = std::max (y, edgeMargin);

    float top = listTop (panel);
    for (auto& row : panel.rows)
    {
        // Unscrolled canvas positions; drawing and hit testing subtract panel.scroll.
        row.top = top;
        top += row.height;
    }

    // A scrolling panel opens with its first ticked item in the middle of the list.
    if (panel.scrollable)
        for (const auto& row : panel.rows)
            if (row.kind == MenuRowKind::item && row.ticked)
            {
                if (row.top + row.height > visibleBottomOf (panel))
                {
                    const float visible = visibleBottomOf (panel) - listTop (panel);
                    // Centres the row: with listTop 24, visible span 256 and a row at 400 of
                    // height 24, scroll is 412 - 152 = 260, clamped to maxScroll.
                    panel.scroll = juce::jlimit (0.0f, maxScroll (panel),
                                                 row.top + row.height / 2.0f - (listTop (panel) + visible / 2.0f));
                }
                break;
            }

    // The half-unit tolerance lets rows exactly at the list edges count as fully visible.
    const float firstVisible = listTop (panel) - 0.5f, lastVisible = listBottomOf (panel) + 0.5f;
    for (const auto& row : panel.rows)
        if (row.kind != MenuRowKind::separator && row.top - panel.scroll >= firstVisible
            && row.top + row.height - panel.scroll <= lastVisible)
            ++panel.visibleCount;
}

void MachineMenu::pushPanel (const juce::PopupMenu& popupMenu, float x, float y, int parentRow, const MenuPanel* parent)
{
    MenuPanel panel;
    panel.highlighted = -1;
    panel.parentRow = parentRow;
    layoutPanel (panel, popupMenu, x, y, parent);
    // Every panel opens completely in the same time, whatever its size.
    panel.speed = openDistance (panel) / std::max (parent != nullptr ? subOpenMs : openMs, 1.0);
    panel.openStart = clockMs();
    // Later panels lie on top: they are drawn last and hit-tested first.
    panels.push_back (std::move (panel));
}

void MachineMenu::openAt (juce::Point<float> windowPoint)
{
    const auto p = toCanvas (windowPoint);
    // The root panel has no parent row and may flip left against the canvas edge rather than a
    // parent.
    pushPanel (menu, p.x, p.y, -1, nullptr);
    startAnimationTimer();
}

void MachineMenu::startClosing (MenuPanel& panel)
{
    // A second call would restart the close animation, so it is ignored.
    if (panel.closing)
        return;
    const double now = clockMs();
    // The close starts from however far the opening had got, clamped to the full opening distance.
    panel.closeFrom = std::max (0.0, std::min (openDistance (panel), progress (panel, now)));
    panel.closeStart = now;
    panel.closing = true;
}

//==============================================================================
// Scrolling and hit testing

void MachineMenu::scrollBy (int p, float delta)
{
    if (p < 0 || p >= (int) panels.size() || ! panels[(size_t) p].scrollable)
        return;
    auto& panel = panels[(size_t) p];
    const float next = juce::jlimit (0.0f, maxScroll (panel), panel.scroll + delta);
    // At the scroll limits the clamp changes nothing, so submenus stay open and nothing repaints.
    if (std::abs (next - panel.scroll) < 0.0001f)
        return;
    panel.scroll = next;
    // Submenus would no longer sit beside their rows.
    if (p + 1 < (int) panels.size())
    {
        // Every deeper panel closes, not only the direct child.
        for (size_t k = (size_t) p + 1; k < panels.size(); ++k)
            startClosing (panels[k]);
        startAnimationTimer();
    }
    repaintAndWake();
}

void MachineMenu::scrollIntoView (int p, int r)
{
    if (p < 0 || p >= (int) panels.size() || ! panels[(size_t) p].scrollable || r < 0
        || r >= (int) panels[(size_t) p].rows.size())
        return;
    const auto& panel = panels[(size_t) p];
    const auto& row = panel.rows[(size_t) r];
    const float top = row.top - panel.scroll;
    // Scrolls by the least amount that shows the whole row: a negative delta when it lies above
    // the list, a positive one when it reaches below.
    if (top < listTop (panel))
        scrollBy (p, top - listTop (panel));
    else if (top + row.height > visibleBottomOf (panel))
        scrollBy (p, top + row.height - visibleBottomOf (panel));
}

// Returns a panel index and direction (-1 up, +1 down), or (-1, 0) when the point is not on a band
// with something left to scroll.
std::pair<int, int> MachineMenu::scrollArrowAt (juce::Point<float> pt) const
{
    for (int k = (int) panels.size() - 1; k >= 0; --k)
    {
        const auto& panel = panels[(size_t) k];
        if (panel.closing || ! panelHolds (panel, pt))
            continue;
        if (panel.scrollable)
        {
            if (pt.y < listTop (panel))
                return panel.scroll > 0.0f ? std::make_pair (k, -1) : std::make_pair (-1, 0);
            if (pt.y >= visibleBottomOf (panel))
                return panel.scroll < maxScroll (panel) ? std::make_pair (k, 1) : std::make_pair (-1, 0);
        }
        // The topmost panel holding the point covers those beneath it, so they are not consulted.
        return { -1, 0 };
    }
    return { -1, 0 };
}

// Returns (panel, row); the row is -1 on arrow bands, padding or partly hidden rows, and the pair
// is (-1, -1) outside every open panel.
std::pair<int, int> MachineMenu::rowUnder (juce::Point<float> pt) const
{
    for (int k = (int) panels.size() - 1; k >= 0; --k)
    {
        const auto& panel = panels[(size_t) k];
        if (panel.closing || ! panelHolds (panel, pt))
            continue;
        if (panel.scrollable && (pt.y < listTop (panel) || pt.y >= visibleBottomOf (panel)))
            return { k, -1 };
        for (size_t i = 0; i < panel.rows.size(); ++i)
        {
            const auto& row = panel.rows[i];
            const float top = row.top - panel.scroll;
            if (pt.y < top || pt.y >= top + row.height)
                continue;
            // Partly clipped rows cannot be hit, matching the drawing, which skips rows not fully
            // inside the list.
            if (panel.scrollable && (top < listTop (panel) - 0.5f || top + row.height > visibleBottomOf (panel) + 0.5f))
                return { k, -1 };
            return { k, (int) i };
        }
        return { k, -1 };
    }
    return { -1, -1 };
}

} // namespace kesh
