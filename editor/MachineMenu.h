#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

namespace kesh
{
/** What a menu row is: a pickable item, a section header or a separator. */
enum class MenuRowKind : int
{
    item = 0,
    header = 1,
    separator = 2
};

/** One row of an open panel, built from an item of the juce::PopupMenu. Geometry in menu units
    (half a screen cell). */
struct MenuRow
{
    MenuRowKind kind = MenuRowKind::item;
    juce::String text;
    int itemId = 0;
    bool ticked = false;
    bool enabled = true;
    /** The row draws a tick box in front of its text. */
    bool showsMark = false;
    /** The item's submenu, pointing into the menu's own copy of the PopupMenu; null for none. */
    const juce::PopupMenu* subMenu = nullptr;
    std::function<void()> action;
    /** Top before scrolling, and height (24 item, 30 header, 11 separator). */
    float top = 0.0f;
    float height = 24.0f;
};

/** One open panel: the top panel or a submenu. Geometry in menu units, times in clock ms. */
struct MenuPanel
{
    std::vector<MenuRow> rows;
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    double openStart = 0.0, closeStart = 0.0;
    /** Opening progress at the moment closing began. */
    double closeFrom = 0.0;
    /** Menu units of opening progress per ms. */
    double speed = 1.0;
    bool closing = false;
    int highlighted = -1;
    /** The row of the panel before this one whose submenu this panel shows; -1 for the top panel. */
    int parentRow = -1;
    bool scrollable = false;
    float scroll = 0.0f;
    float contentHeight = 0.0f;
    /** Rows other than separators that lay wholly inside the visible list at layout time. */
    int visibleCount = 0;
};

/** A value item of a menu row, keyed by the row's item id: the arrow keys and the mouse change its
    value while the menu stays open. getValue and setValue are required. */
struct MenuValueItem
{
    std::function<double()> getValue;
    /** The arrow-key step; 0.02 when empty. */
    std::function<double()> getStep;
    std::function<juce::String()> getText;
    /** Called with values clamped to 0..1. */
    std::function<void (double)> setValue;
    /** Brackets each change: true before, false after. May be empty. */
    std::function<void (bool)> setGesture;
};

/** What the window hands a menu: how a window point maps to screen cells and how to wake the
    frame loop. */
struct MenuCallbacks
{
    /** A window point in screen cells; false while the screen cannot map yet. */
    std::function<bool (juce::Point<float>, juce::Point<float>&)> mapToScreen;
    std::function<void()> wake;
    float screenWidth = 256.0f;
    float screenHeight = 184.0f;
};

/**
    The phosphor pop-up menu: shows a juce::PopupMenu built by its caller as a stack of animated
    panels (the top panel and one per open submenu) drawn into the screen raster by the window's
    frame loop. It tracks the highlighted row of each panel, opens and closes submenus, changes
    value items inline while it stays open, and hands the picked item id to its result callback
    exactly once when it closes (a value-item menu also once per activation).

    The window creates it over its whole area, gives it keyboard focus and deletes it; once closed
    the menu takes itself out of the window and is deleted asynchronously.

    Members live in four files: MachineMenu.cpp (animation, selection, value items, timer and
    closing), MachineMenuLayout.cpp (rows, panels, scrolling, hit tests), MachineMenuInput.cpp
    (mouse and keys) and MachineMenuDrawing.cpp (drawing into the raster).
*/
class MachineMenu : public juce::Component, public juce::Timer
{
public:
    using Plot = std::function<void (int cellX, int cellY, float value, int mode)>;

    MachineMenu (const juce::PopupMenu& menu, MenuCallbacks callbacks, std::function<void (int)> onResult);
    /** Ends a value gesture; never calls the result callback. */
    ~MachineMenu() override;

    // juce::Component
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    /** Draws nothing: the menu is seen only through the screen raster. */
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

    // juce::Timer: every 16 ms while something moves (always while a value-item menu is open).
    void timerCallback() override;

    //==========================================================================
    /** Opens the top panel at a window point and starts the animation timer. */
    void openAt (juce::Point<float> windowPoint);
    /** Value items keyed by item id, and the function that builds the menu afresh. The next timer
        tick rebuilds. */
    void setValueItems (std::map<int, MenuValueItem> items, std::function<juce::PopupMenu()> rebuild);

    /** Highlights a row (its submenu opens, deeper panels close); p < 0 falls back to the chain of
        open submenus. Ignored while dismissing. */
    void selectItem (int panel, int row);
    /** Picks an enabled plain row: a plain menu flashes for 60 ms and then closes with its id; a
        value-item menu runs the action and the result callback and stays open. */
    void activateItem (int panel, int row);
    /** The first item of the last panel not closing whose text starts with `prefix`; -1 for none. */
    int findItemByText (const juce::String& prefix, int& panelOut) const;
    /** Picks at once, without flash or closing animation. */
    void pickImmediately (int panel, int row);
    /** Animated close with a result code; 0 drops a pending pick's action. */
    void dismiss (int result);
    /** Closes at once with 0. */
    void cancel();
    /** Runs once: hides the menu, hands the focus back, then runs the pending action and calls
        back with the result. */
    void close();

    /** Whether anything still moves (the window then keeps 60 frames per second). */
    bool isAnimating (double nowMs) const;
    /** Draws every visible panel into the raster through the plot function. */
    void drawOnScreen (const Plot& plot) const;

    const std::vector<MenuPanel>& getPanels() const noexcept { return panels; }
    bool wasShiftHeld() const noexcept { return shiftHeld; }
    bool isDismissing() const noexcept { return dismissing; }
    bool isClosed() const noexcept { return closed; }
    bool hasValueItems() const noexcept { return hasValues; }

    /** Opening progress of a panel at a clock time, in menu units (0 once closed). */
    double progress (const MenuPanel& panel, double nowMs) const;
    /** Progress at which a panel is completely open: 210 + 11 per visible row. */
    double openDistance (const MenuPanel& panel) const;
    float listTop (const MenuPanel& panel) const;
    float maxScroll (const MenuPanel& panel) const;
    /** The canvas in menu units: 512 x 368 on the screen. */
    juce::Point<float> canvasSize() const;
    /** A window point in menu units; (-10000, -10000) while the screen cannot map it. */
    juce::Point<float> toCanvas (juce::Point<float> windowPoint) const;

    /** The menu's clock: the interface clock in milliseconds. */
    static double clockMs();

private:
    // Rows, layout, scrolling and hit tests (MachineMenuLayout.cpp)
    std::vector<MenuRow> buildRows (const juce::PopupMenu& popupMenu) const;
    void layoutPanel (MenuPanel& panel, const juce::PopupMenu& popupMenu, float x, float y,
                      const MenuPanel* parent) const;
    void pushPanel (const juce::PopupMenu& popupMenu, float x, float y, int parentRow, const MenuPanel* parent);
    void startClosing (MenuPanel& panel);
    void scrollBy (int panel, float delta);
    void scrollIntoView (int panel, int row);
    /** The scroll arrow under a point: {panel, -1 up / +1 down}, or {-1, 0}. */
    std::pair<int, int> scrollArrowAt (juce::Point<float> p) const;
    /** The panel and row under a point ({-1, -1} outside every panel). */
    std::pair<int, int> rowUnder (juce::Point<float> p) const;

    // Animation, value items and the timer (MachineMenu.cpp)
    void endValueGesture();
    void refreshItems();
    void startAnimationTimer();
    void repaintAndWake();
    /** Takes the keyboard focus back from the window when a late focus event gave it there. */
    void keepKeyboardFocus();
    const MenuValueItem* valueItemOf (const MenuRow& row) const;
    void stepValue (const MenuValueItem& item, int direction, bool fine);

    // Input helpers (MachineMenuInput.cpp)
    int activePanel() const;

    // Drawing (MachineMenuDrawing.cpp)
    void drawPanelOnScreen (const Plot& plot, const MenuPanel& panel, int index, double nowMs) const;

    //==========================================================================
    // Tuning (menu units of opening progress, ms)
    const double lineSpan = 55.0, unfoldSpan = 71.0, contentDelay = 40.0, rowStagger = 11.0, rowFade = 44.0;
    const double closeRate = 0.65;
    const double flashMs = 60.0;
    const double openMs = 200.0, subOpenMs = 80.0;

    std::map<int, MenuValueItem> valueItems;
    std::function<juce::PopupMenu()> rebuild;
    bool hasValues = false;
    int gestureItemId = 0;
    float dragX = 0.0f;
    float trackWidth = 1.0f;
    double dragValue = 0.0;
    bool shiftHeld = false;

    juce::PopupMenu menu;
    std::function<void (int)> onResult;
    float scale = 1.0f;
    MenuCallbacks callbacks;
    std::vector<MenuPanel> panels;
    bool dismissing = false;
    bool closed = false;
    int result = 0;
    std::function<void()> pendingAction;
    double flashUntil = 0.0;
    int pickedId = 0;
    juce::Point<float> lastMouse { -10000.0f, -10000.0f };
    int hoverArrowPanel = -1;
    int hoverArrowDir = 0;
    double arrowTime = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MachineMenu)
};
} // namespace kesh
