// The phosphor menu's mouse and keys. Every position goes through the screen's curvature into
// menu units first, so the pointer acts on the panels where the user sees them.

#include "editor/MachineMenu.h"

#include <algorithm>

namespace kesh
{
namespace
{
constexpr float clickScroll = 72.0f;  // three item rows per click on a scroll arrow
constexpr float wheelScroll = 192.0f; // eight item rows per wheel step of 1.0
constexpr float trackInset = 14.0f;   // a value track runs from panel x + 14 to x + width - 14

/** The event's position in the window: the menu lies over the whole window. */
juce::Point<float> windowPointOf (const juce::Component& menu, const juce::MouseEvent& e)
{
    return e.position + menu.getPosition().toFloat();
}
} // namespace

int MachineMenu::activePanel() const
{
    for (int k = (int) panels.size() - 1; k > 0; --k)
        if (! panels[(size_t) k].closing)
            return k;
    return panels.empty() ? -1 : 0;
}

void MachineMenu::mouseMove (const juce::MouseEvent& e)
{
    lastMouse = toCanvas (windowPointOf (*this, e));
    const auto [p, r] = rowUnder (lastMouse);
    selectItem (p, r);

    const auto [arrowPanel, arrowDir] = scrollArrowAt (lastMouse);
    if (arrowPanel != hoverArrowPanel || arrowDir != hoverArrowDir)
    {
        hoverArrowPanel = arrowPanel;
        hoverArrowDir = arrowDir;
        arrowTime = clockMs();
        if (arrowPanel >= 0)
            startAnimationTimer();
        repaintAndWake();
    }
}

void MachineMenu::mouseExit (const juce::MouseEvent&)
{
    // Rows whose submenu is open keep their highlight.
    for (auto& panel : panels)
    {
        const int h = panel.highlighted;
        if (h >= 0 && h < (int) panel.rows.size() && panel.rows[(size_t) h].subMenu == nullptr)
        {
            panel.highlighted = -1;
            repaintAndWake();
        }
    }
}

void MachineMenu::mouseDown (const juce::MouseEvent& e)
{
    shiftHeld = e.mods.isShiftDown();
    keepKeyboardFocus();
    if (dismissing || flashUntil > 0.0)
        return; // a pick cannot be made twice
    const auto window = windowPointOf (*this, e);
    const auto pos = toCanvas (window);

    if (const auto [arrowPanel, arrowDir] = scrollArrowAt (pos); arrowPanel >= 0)
    {
        scrollBy (arrowPanel, (float) arrowDir * clickScroll);
        return;
    }

    const auto [p, r] = rowUnder (pos);
    if (p < 0)
    {
        // A value-item menu stays while the screen cannot place the press yet.
        juce::Point<float> cell;
        if (hasValues && callbacks.mapToScreen && ! callbacks.mapToScreen (window, cell))
            return;
        dismiss (0);
        return;
    }
    if (r < 0 || e.mods.isRightButtonDown())
        return;

    const auto& row = panels[(size_t) p].rows[(size_t) r];
    if (const auto* item = valueItemOf (row); item != nullptr && row.enabled)
    {
        const int id = row.itemId;
        selectItem (p, r);
        const auto& panel = panels[(size_t) p];
        const float track = std::max (1.0f, panel.width - 2.0f * trackInset);
        dragX = pos.x;
        gestureItemId = id;
        trackWidth = track;
        dragValue = item->getValue();
        if (item->setGesture)
            item->setGesture (true);
        if (! e.mods.isCtrlDown())
        {
            // The value jumps to the pointer; with Ctrl a fine drag starts where it is.
            item->setValue (juce::jlimit (0.0, 1.0, (double) ((pos.x - (panel.x + trackInset)) / track)));
            dragValue = item->getValue();
        }
        repaintAndWake();
        return;
    }
    activateItem (p, r);
}

void MachineMenu::mouseDrag (const juce::MouseEvent& e)
{
    if (gestureItemId == 0)
    {
        mouseMove (e); // the highlight follows the pointer while the button is held
        return;
    }
    const auto it = valueItems.find (gestureItemId);
    if (it == valueItems.end() || ! it->second.setValue)
        return;
    // Relative: the value follows the pointer's movement, a tenth of it with Ctrl.
    const auto pos = toCanvas (windowPointOf (*this, e));
    const double v =
        juce::jlimit (0.0, 1.0, dragValue + (pos.x - dragX) * (e.mods.isCtrlDown() ? 0.1 : 1.0) / trackWidth);
    dragX = pos.x;
    dragValue = v;
    it->second.setValue (v);
    repaintAndWake();
}

void MachineMenu::mouseUp (const juce::MouseEvent&)
{
    endValueGesture(); // a release never picks anything
}

void MachineMenu::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (dismissing)
        return;
    lastMouse = toCanvas (windowPointOf (*this, e));
    const auto [p, r] = rowUnder (lastMouse);
    juce::ignoreUnused (r);

    // The panel under the pointer when it scrolls, else the deepest scrolling panel.
    int a = -1;
    if (p >= 0 && panels[(size_t) p].scrollable)
        a = p;
    else
    {
        for (int k = (int) panels.size() - 1; k >= 0 && a < 0; --k)
            if (panels[(size_t) k].scrollable && ! panels[(size_t) k].closing)
                a = k;
        if (a < 0)
            a = p;
    }
    if (a < 0 || ! panels[(size_t) a].scrollable)
        return;

    scrollBy (a, (wheel.isReversed ? -1.0f : 1.0f) * wheel.deltaY * -wheelScroll);
    // The highlight stays on the row now under the pointer.
    const auto [p2, r2] = rowUnder (lastMouse);
    if (p2 == a)
        selectItem (p2, r2);
}

bool MachineMenu::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    shiftHeld = mods.isShiftDown();
    const int code = key.getKeyCode();
    const bool isReturn = code == juce::KeyPress::returnKey;
    const bool shift = mods.isShiftDown(), ctrl = mods.isCtrlDown(), alt = mods.isAltDown();
    // Without modifiers: none of Shift, Ctrl and Alt; Shift+Return counts as Return.
    const bool plain = ! ctrl && ! alt && (! shift || isReturn);

    const bool up = code == juce::KeyPress::upKey, down = code == juce::KeyPress::downKey;
    const bool left = code == juce::KeyPress::leftKey, right = code == juce::KeyPress::rightKey;

    if (code == juce::KeyPress::escapeKey && plain)
    {
        // A value-item menu closes an open submenu first; everything else closes the menu.
        if (hasValues && panels.size() >= 2 && ! panels.back().closing)
        {
            startClosing (panels.back());
            startAnimationTimer();
            repaintAndWake();
        }
        else
            dismiss (0);
        return true;
    }

    const bool byDefault = plain && (up || down || left || right || isReturn);
    if (dismissing || flashUntil > 0.0 || panels.empty())
        return byDefault;

    const int a = activePanel();
    int h = panels[(size_t) a].highlighted;
    const int n = (int) panels[(size_t) a].rows.size();
    if (h >= n)
        h = -1;

    if (h >= 0)
    {
        const auto& row = panels[(size_t) a].rows[(size_t) h];
        if (const auto* item = valueItemOf (row); item != nullptr && row.enabled)
        {
            if (isReturn && plain)
                return true;
            const bool ctrlAlone = ctrl && ! shift && ! alt;
            if ((left || right) && (plain || ctrlAlone))
            {
                stepValue (*item, right ? 1 : -1, ctrlAlone);
                return true;
            }
        }
    }

    if ((up || down) && plain)
    {
        if (n == 0)
            return true;
        // Over enabled items only, with wrap-around; a panel without any stops after n steps.
        const int direction = up ? -1 : 1;
        for (int step = 0; step < n; ++step)
        {
            h = h < 0 ? (up ? n - 1 : 0) : (h + n + direction) % n;
            const auto& row = panels[(size_t) a].rows[(size_t) h];
            if (row.kind == MenuRowKind::item && row.enabled)
                break;
        }
        selectItem (a, h);
        scrollIntoView (a, h);
        return true;
    }

    if ((right || isReturn) && plain)
    {
        if (h < 0)
            return true;
        const auto& row = panels[(size_t) a].rows[(size_t) h];
        if (row.subMenu != nullptr && row.enabled)
        {
            selectItem (a, h);
            if (a + 1 < (int) panels.size())
            {
                auto& sub = panels[(size_t) a + 1];
                for (size_t i = 0; i < sub.rows.size(); ++i)
                    if (sub.rows[i].kind == MenuRowKind::item && sub.rows[i].enabled)
                    {
                        sub.highlighted = (int) i;
                        scrollIntoView (a + 1, (int) i);
                        break;
                    }
            }
            repaintAndWake();
        }
        else if (isReturn)
            activateItem (a, h);
        return true;
    }

    if (left && plain)
    {
        if (a > 0)
        {
            startClosing (panels[(size_t) a]);
            startAnimationTimer();
            repaintAndWake();
        }
        return true;
    }
    return byDefault;
}
} // namespace kesh
