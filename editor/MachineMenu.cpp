// The phosphor pop-up menu: the open and close animation, selection, activation, value items,
// the timer and the close sequence.

#include "editor/MachineMenu.h"

#include "machine/core/InterfaceClock.h"

#include <algorithm>

namespace kesh
{
namespace
{
// pushPanel places a submenu at its parent's right edge minus this margin.
constexpr float edgeMargin = 6.0f; // a submenu overlaps its parent by this much
// 192 menu units per second, which is eight 24-unit item rows; over one 16 ms tick that is about
// 3.07 units.
constexpr double arrowScrollPerMs = 192.0 / 1000.0;
// Interval of the animation timer, about 60 ticks per second.
constexpr int timerMs = 16;
} // namespace

// Every time in a panel (openStart, closeStart), flashUntil and arrowTime is measured on this
// millisecond clock.
double MachineMenu::clockMs()
{
    return interfaceClockSeconds() * 1000.0;
}

// The menu keeps its own copy of the PopupMenu, and the rows' subMenu pointers point into that
// copy.
MachineMenu::MachineMenu (const juce::PopupMenu& m, MenuCallbacks c, std::function<void (int)> resultCallback)
    : menu (m), onResult (std::move (resultCallback)), callbacks (std::move (c))
{
    setOpaque (false);
    setWantsKeyboardFocus (true);
    // Clicks land on the menu itself, never on child components.
    setInterceptsMouseClicks (true, false);
}

MachineMenu::~MachineMenu()
{
    // Ends a value drag so setGesture(false) pairs with its earlier true, without calling the
    // result callback.
    endValueGesture();
    stopTimer();
}

void MachineMenu::paint (juce::Graphics&)
{
}

//==============================================================================
// Units and clock

juce::Point<float> MachineMenu::canvasSize() const
{
    // A menu unit is half a screen cell, so the canvas is twice the cell grid: 256 x 184 cells
    // give 512 x 368. Once closed, or without a mapping, the window size divided by scale is used.
    if (callbacks.mapToScreen && ! closed)
        return { 2.0f * callbacks.screenWidth, 2.0f * callbacks.screenHeight };
    return { (float) getWidth() / scale, (float) getHeight() / scale };
}

juce::Point<float> MachineMenu::toCanvas (juce::Point<float> windowPoint) const
{
    // While the screen is the canvas, a window point goes through the window's mapping and is
    // doubled into menu units.
    if (callbacks.mapToScreen && ! closed)
    {
        juce::Point<float> cell;
        if (callbacks.mapToScreen (windowPoint, cell))
            return cell * 2.0f;
        // Far off the canvas, so a point the screen cannot map yet lies under no panel.
        return { -10000.0f, -10000.0f };
    }
    return windowPoint / scale;
}

// Opening progress grows without bound at speed units per ms. Closing counts down from closeFrom,
// faster by 1 / closeRate: with closeFrom 300, speed 1 and 100 ms elapsed it is 300 - 100 / 0.65,
// about 146. It stops at 0, where the timer removes the panel.
double MachineMenu::progress (const MenuPanel& panel, double nowMs) const
{
    if (panel.closing)
        return std::max (0.0, panel.closeFrom - (nowMs - panel.closeStart) * panel.speed / closeRate);
    return (nowMs - panel.openStart) * panel.speed;
}

// 55 + 71 + 40 + 44 = 210, plus 11 per counted row. Five items and a separator give 265; a
// scrollable panel counts only its visibleCount rows.
double MachineMenu::openDistance (const MenuPanel& panel) const
{
    int n = 0;
    for (const auto& row : panel.rows)
        if (row.kind != MenuRowKind::separator)
            ++n;
    if (panel.scrollable)
        n = std::min (n, panel.visibleCount);
    return lineSpan + unfoldSpan + contentDelay + n * rowStagger + rowFade;
}
//==============================================================================
// Selection and activation

void MachineMenu::selectItem (int p, int r)
{
    // Highlights freeze while the panels close.
    if (dismissing)
        return;
    bool changed = false;
    const int count = (int) panels.size();
    // Records whether any highlight moved, so a call that changes nothing neither repaints nor
    // wakes the window.
    const auto setHighlight = [&changed] (MenuPanel& panel, int row) {
        if (panel.highlighted != row)
        {
            panel.highlighted = row;
            changed = true;
        }
    };

    // Each panel highlights the row that opened the next panel, if that panel is not closing; the
    // deepest open panel highlights nothing.
    if (p < 0)
    {
        // Back to the chain of open submenus; the deepest panel shows none.
        for (int k = 0; k < count; ++k)
            setHighlight (panels[(size_t) k],
                          k + 1 < count && ! panels[(size_t) k + 1].closing ? panels[(size_t) k + 1].parentRow : -1);
        if (changed)
            repaintAndWake();
        return;
    }
    if (p >= count)
        return;

    // Ancestors light the path of rows that leads down to panel p.
    for (int k = 0; k < p; ++k)
        setHighlight (panels[(size_t) k], panels[(size_t) k + 1].parentRow);
    setHighlight (panels[(size_t) p], r);

    if (r >= 0 && r < (int) panels[(size_t) p].rows.size())
    {
        const auto& row = panels[(size_t) p].rows[(size_t) r];
        if (row.subMenu != nullptr && row.enabled)
        {
            // The row's submenu is already the next panel and still opening or open, so nothing is
            // rebuilt.
            const bool shown =
                p + 1 < count && panels[(size_t) p + 1].parentRow == r && ! panels[(size_t) p + 1].closing;
            if (! shown)
            {
                // Deeper panels are dropped at once, without a closing animation, before the new
                // submenu is pushed.
                panels.erase (panels.begin() + p + 1, panels.end());
                const auto& parent = panels[(size_t) p];
                // The submenu's first row lies level with the row that opens it.
                pushPanel (*row.subMenu, parent.x + parent.width - edgeMargin, row.top - parent.scroll - 4.0f, r,
                           &parent);
                startAnimationTimer();
                changed = true;
            }
        }
        else
        {
            // A row without an enabled submenu closes every deeper panel with its animation. A row
            // index out of range leaves them as they are.
            for (int k = p + 1; k < count; ++k)
                if (! panels[(size_t) k].closing)
                {
                    startClosing (panels[(size_t) k]);
                    changed = true;
                }
            startAnimationTimer();
        }
    }
    if (changed)
        repaintAndWake();
}

void MachineMenu::activateItem (int p, int r)
{
    if (closed || dismissing || p < 0 || p >= (int) panels.size() || r < 0 || r >= (int) panels[(size_t) p].rows.size())
        return;
    const auto& row = panels[(size_t) p].rows[(size_t) r];
    // Only enabled plain items can be picked; headers, separators and submenu rows are ignored.
    if (row.kind != MenuRowKind::item || ! row.enabled || row.subMenu != nullptr)
        return;

    // The timer tick at or after flashUntil calls dismiss(pickedId). With 16 ms ticks and a 60 ms
    // flash, that is the fourth tick.
    if (! hasValues)
    {
        // The row flashes for a moment; the timer then closes the menu with its id.
        pickedId = row.itemId;
        pendingAction = row.action;
        flashUntil = clockMs() + flashMs;
        startAnimationTimer();
        repaintAndWake();
        return;
    }

    // A value-item menu stays open: the pick acts at once, and the rows show its effect.
    const int id = row.itemId;
    auto action = row.action;
    auto callback = onResult;
    juce::Component::SafePointer<MachineMenu> self (this);
    if (action)
        action();
    if (callback)
        callback (id);
    if (self != nullptr)
        refreshItems();
}

int MachineMenu::findItemByText (const juce::String& prefix, int& panelOut) const
{
    panelOut = -1;
    // Searches the deepest panel that is not closing.
    for (int k = (int) panels.size() - 1; k >= 0; --k)
        if (! panels[(size_t) k].closing)
        {
            panelOut = k;
            break;
        }
    if (panelOut < 0)
        return -1;
    const std::string wanted = prefix.toStdString();
    const auto& rows = panels[(size_t) panelOut].rows;
    // A case-sensitive byte prefix match on items only; disabled items can match too.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == MenuRowKind::item && rows[i].text.toStdString().compare (0, wanted.size(), wanted) == 0)
            return (int) i;
    return -1;
}

void MachineMenu::pickImmediately (int p, int r)
{
    // Unlike activateItem, this does not check dismissing. Setting dismissing stops later
    // selections and dismiss calls before close runs.
    if (closed || p < 0 || p >= (int) panels.size() || r < 0 || r >= (int) panels[(size_t) p].rows.size())
        return;
    const auto& row = panels[(size_t) p].rows[(size_t) r];
    if (row.kind != MenuRowKind::item || ! row.enabled || row.subMenu != nullptr)
        return;
    result = row.itemId;
    pendingAction = row.action;
    dismissing = true;
    close();
}

//==============================================================================
// Closing

void MachineMenu::dismiss (int code)
{
    // Runs once per menu, so a later flash expiry or second dismiss cannot change the result.
    if (dismissing)
        return;
    endValueGesture();
    result = code;
    dismissing = true;
    // Clears a running flash so the timer does not dismiss again with pickedId.
    flashUntil = 0.0;
    if (code == 0)
        pendingAction = nullptr;
    // close runs from the timer once every panel has counted down to zero.
    for (auto& panel : panels)
        startClosing (panel);
    startAnimationTimer();
    repaintAndWake();
}

void MachineMenu::cancel()
{
    // Closes at once, skipping the closing animation.
    if (closed)
        return;
    result = 0;
    pendingAction = nullptr;
    close();
}

void MachineMenu::close()
{
    // The closed flag makes the rest run once, and it switches canvasSize and toCanvas to window
    // coordinates.
    if (closed)
        return;
    closed = true;
    stopTimer();
    endValueGesture(); // a cancelled drag ends now, not when the menu is deleted later
    setVisible (false);
    // Moved out so a second close finds nothing to call, and so the calls outlive the menu's
    // deletion.
    auto callback = std::move (onResult);
    auto action = std::move (pendingAction);
    onResult = nullptr;
    pendingAction = nullptr;
    const int code = result;

    if (auto* parent = getParentComponent())
    {
        parent->removeChildComponent (this);
        // Deleted later on the message thread, unless the window has deleted it first.
        juce::MessageManager::callAsync (
            [menuToDelete = juce::Component::SafePointer<MachineMenu> (this)] { delete menuToDelete.getComponent(); });
        if (parent->isShowing())
            parent->grabKeyboardFocus();
    }
    // The menu may be gone once these return; they run from copies.
    if (action)
        action();
    // The pending action always runs before the result callback.
    if (callback)
        callback (code);
}

//==============================================================================
// Value items

void MachineMenu::setValueItems (std::map<int, MenuValueItem> items, std::function<juce::PopupMenu()> rebuildMenu)
{
    endValueGesture(); // a drag of the previous map's item ends with it
    valueItems = std::move (items);
    rebuild = std::move (rebuildMenu);
    // A non-empty map keeps the menu open on picks and keeps the timer refreshing rows on every
    // tick.
    hasValues = ! valueItems.empty();
    startAnimationTimer();
    repaintAndWake();
}

const MenuValueItem* MachineMenu::valueItemOf (const MenuRow& row) const
{
    if (row.kind != MenuRowKind::item)
        return nullptr;
    const auto it = valueItems.find (row.itemId);
    // Both getValue and setValue are needed. A missing entry or either function empty means the
    // row is a plain item.
    if (it == valueItems.end() || ! it->second.getValue || ! it->second.setValue)
        return nullptr;
    return &it->second;
}

void MachineMenu::stepValue (const MenuValueItem& item, int direction, bool fine)
{
    const double step = item.getStep ? item.getStep() : 0.02;
    if (item.setGesture)
        item.setGesture (true);
    // Ctrl refines only steps that are already small; coarse steps (choices) stay whole.
    const double factor = fine && step < 0.04 ? 0.1 : 1.0;
    item.setValue (juce::jlimit (0.0, 1.0, item.getValue() + direction * step * factor));
    if (item.setGesture)
        item.setGesture (false);
    repaintAndWake();
}

void MachineMenu::endValueGesture()
{
    // 0 means no drag is in progress.
    if (gestureItemId == 0)
        return;
    const auto it = valueItems.find (gestureItemId);
    // Cleared before setGesture is called, so a nested call does nothing. An id no longer in the
    // map is cleared without a callback.
    gestureItemId = 0;
    if (it != valueItems.end() && it->second.setGesture)
        it->second.setGesture (false);
}

void MachineMenu::refreshItems()
{
    // Nothing is rebuilt without a rebuild function, or once closing has begun.
    if (! rebuild || dismissing || closed)
        return;
    menu = rebuild();

    // Panel 0 shows the menu; each deeper panel the submenu of its parent row in the fresh rows.
    const juce::PopupMenu* source = &menu;
    for (size_t i = 0; i < panels.size(); ++i)
    {
        auto& panel = panels[i];
        auto rows = buildRows (*source);
        // When the row count is unchanged, only the row contents are swapped. Either way, every
        // panel left afterwards holds rows from the new copy of the menu.
        if (rows.size() == panel.rows.size())
        {
            // Same rows: texts, ticks and actions change; position, width and scroll stay.
            for (size_t j = 0; j < rows.size(); ++j)
            {
                rows[j].top = panel.rows[j].top;
                rows[j].height = panel.rows[j].height;
            }
            panel.rows = std::move (rows);
        }
        else
        {
            // When the row count changed, the panel is laid out again at its old position. It
            // keeps its highlight by item id, an id of 0 counting as none, and its old scroll
            // clamped to the new range. Deeper panels are dropped.
            endValueGesture();
            const int h = panel.highlighted;
            const int keepId = h >= 0 && h < (int) panel.rows.size() ? panel.rows[(size_t) h].itemId : 0;
            const float oldScroll = panel.scroll;
            layoutPanel (panel, *source, panel.x, panel.y, i > 0 ? &panels[i - 1] : nullptr);
            panel.highlighted = -1;
            if (keepId != 0)
                for (size_t j = 0; j < panel.rows.size(); ++j)
                    if (panel.rows[j].kind == MenuRowKind::item && panel.rows[j].itemId == keepId)
                    {
                        panel.highlighted = (int) j;
                        break;
                    }
            panel.scroll = juce::jlimit (0.0f, maxScroll (panel), oldScroll);
            panels.erase (panels.begin() + (std::ptrdiff_t) i + 1, panels.end());
            repaintAndWake();
            return;
        }

        if (i + 1 < panels.size())
        {
            const int parentRow = panels[i + 1].parentRow;
            // The submenu row may be gone or have lost its submenu; the deeper panels then close
            // at once.
            if (parentRow < 0 || parentRow >= (int) panel.rows.size()
                || panel.rows[(size_t) parentRow].subMenu == nullptr)
            {
                panels.erase (panels.begin() + (std::ptrdiff_t) i + 1, panels.end());
                break;
            }
            source = panel.rows[(size_t) parentRow].subMenu;
        }
    }
    repaintAndWake();
}

//==============================================================================
// Timer

bool MachineMenu::isAnimating (double nowMs) const
{
    // A panel counts as moving until its progress is 24 units past openDistance.
    if (dismissing || flashUntil > 0.0 || hoverArrowPanel >= 0)
        return true;
    for (const auto& panel : panels)
        if (panel.closing || openDistance (panel) + 24.0 > (nowMs - panel.openStart) * panel.speed)
            return true;
    return false;
}

void MachineMenu::startAnimationTimer()
{
    // A running timer is not restarted, so repeated calls keep its phase.
    if (! isTimerRunning() && ! closed)
        startTimer (timerMs);
}

void MachineMenu::repaintAndWake()
{
    // Drawing happens in the window's frame loop through the raster, so a repaint alone shows
    // nothing new.
    repaint();
    if (callbacks.wake)
        callbacks.wake();
}

void MachineMenu::keepKeyboardFocus()
{
    // A window that gets the focus only after the menu opened (a click into an inactive window)
    // hands it to itself: the open menu takes it back, so the keys keep reaching the menu.
    auto* window = getParentComponent();
    // Only when the window itself, not one of its children, holds the focus.
    if (! closed && window != nullptr && isShowing() && window->hasKeyboardFocus (false))
        grabKeyboardFocus();
}

void MachineMenu::timerCallback()
{
    const double now = clockMs();
    keepKeyboardFocus();

    // A pointer resting on a scroll arrow scrolls eight item rows per second.
    if (hoverArrowPanel < 0 || hoverArrowPanel >= (int) panels.size())
    {
        hoverArrowPanel = -1;
        hoverArrowDir = 0;
    }
    else
    {
        // Scrolling scales with the time since the last tick, so an uneven tick interval keeps the
        // speed: 16 ms moves about 3.07 units.
        scrollBy (hoverArrowPanel, (float) ((now - arrowTime) * hoverArrowDir * arrowScrollPerMs));
        arrowTime = now;
        const auto& panel = panels[(size_t) hoverArrowPanel];
        // Hovering ends once the panel reaches the end it scrolls toward.
        if ((hoverArrowDir < 0 && panel.scroll <= 0.0f) || (hoverArrowDir > 0 && panel.scroll >= maxScroll (panel)))
        {
            hoverArrowPanel = -1;
            hoverArrowDir = 0;
        }
    }

    if (flashUntil > 0.0 && now >= flashUntil)
    {
        flashUntil = 0.0;
        // This may start all panels closing in the same tick.
        dismiss (pickedId);
    }

    panels.erase (
        std::remove_if (panels.begin(), panels.end(),
                        [this, now] (const MenuPanel& panel) { return panel.closing && progress (panel, now) <= 0.0; }),
        panels.end());

    repaint();
    if (callbacks.wake)
        callbacks.wake();

    // A value-item menu never stops the timer here; other menus stop it once nothing moves.
    if (dismissing && panels.empty())
        close();
    else if (hasValues)
        refreshItems(); // value texts stay current while the menu is open
    else if (! isAnimating (now))
        stopTimer();
}
} // namespace kesh
