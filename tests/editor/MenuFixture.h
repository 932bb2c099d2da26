#pragma once

// The phosphor menu on its own: a menu whose window points are screen cells (so a point of
// menu units (u, v) is the window point (u / 2, v / 2)), the interface clock in the test's hand,
// the results it hands back, and a raster that records what the menu plots.

#include "editor/MachineMenu.h"
#include "editor/harness/EditorHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kesh::test
{
/** The 256 x 184 intensity plane as the screen's overlay plot treats it: mode 1 writes, any
    other mode only raises; cells outside are ignored. */
struct RecordedRaster
{
    static constexpr int width = 256, height = 184;
    std::vector<float> value = std::vector<float> (width * height, 0.0f);

    float at (int c, int r) const
    {
        return c < 0 || c >= width || r < 0 || r >= height ? 0.0f : value[(size_t) (r * width + c)];
    }

    MachineMenu::Plot plot()
    {
        return [this] (int c, int r, float v, int mode) {
            if (c < 0 || c >= width || r < 0 || r >= height)
                return;
            float& cell = value[(size_t) (r * width + c)];
            if (mode == 1 || v >= cell)
                cell = v;
        };
    }

    /** The brightest cell of a block of cells (both ends included). */
    float maxIn (int c0, int r0, int c1, int r1) const
    {
        float m = 0.0f;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                m = std::max (m, at (c, r));
        return m;
    }

    int litCount (float above = 0.0f) const
    {
        int n = 0;
        for (float v : value)
            n += v > above ? 1 : 0;
        return n;
    }
};

/** Item texts as a PopupMenu of plain items with ids 1, 2, 3, ... */
inline juce::PopupMenu plainMenu (std::initializer_list<const char*> texts)
{
    juce::PopupMenu m;
    int id = 1;
    for (const char* t : texts)
        m.addItem (id++, t);
    return m;
}

inline juce::PopupMenu numberedMenu (int count, int tickedIndex = -1)
{
    juce::PopupMenu m;
    for (int i = 0; i < count; ++i)
        m.addItem (i + 1, "ITEM " + juce::String (i + 1), true, i == tickedIndex);
    return m;
}

class MenuTest : public ::testing::Test
{
protected:
    FakeInterfaceClock clock;
    std::vector<int> results;
    int wakes = 0;

    MenuCallbacks callbacks()
    {
        MenuCallbacks c;
        c.mapToScreen = [] (juce::Point<float> p, juce::Point<float>& cell) {
            cell = p;
            return true;
        };
        c.wake = [this] { ++wakes; };
        return c;
    }

    /** A menu with its top panel opened at (u, v) menu units. */
    std::unique_ptr<MachineMenu> open (const juce::PopupMenu& m, float u, float v)
    {
        auto menu = std::make_unique<MachineMenu> (m, callbacks(), [this] (int id) { results.push_back (id); });
        menu->setSize (1134, 756);
        menu->openAt ({ u / 2.0f, v / 2.0f });
        return menu;
    }

    double nowMs() const { return clock.seconds() * 1000.0; }
    void advanceMs (double ms) { clock.advance (ms / 1000.0); }

    /** Sets the clock so that a panel's opening progress is P menu units. */
    void setProgress (const MenuPanel& panel, double P) { clock.set ((panel.openStart + P / panel.speed) / 1000.0); }

    /** Timer ticks every 16 ms for a while (the menu's own timer, run by hand). */
    static void tick (MachineMenu& menu, FakeInterfaceClock& c, double forMs)
    {
        for (double t = 0.0; t < forMs; t += 16.0)
        {
            c.advance (0.016);
            menu.timerCallback();
        }
    }

    /** Window point of a point in menu units (the menu's points are cells here). */
    static juce::Point<float> at (float u, float v) { return { u / 2.0f, v / 2.0f }; }

    /** The window point in the middle of a row's text. */
    static juce::Point<float> rowPoint (const MenuPanel& panel, int row)
    {
        const auto& r = panel.rows[(size_t) row];
        return at (panel.x + panel.width / 2.0f, r.top - panel.scroll + r.height / 2.0f);
    }
};
} // namespace kesh::test
