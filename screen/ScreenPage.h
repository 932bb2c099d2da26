#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kesh
{
/** A keyboard page of the screen (TYPE SELECT, MISSION SELECT, SETUP, name entry, REPLACE):
    a titled list of rows, or a line of typed text. Copied whole into every frame. */
struct ScreenPage
{
    bool open = false;
    std::string title;
    std::string hint;
    std::vector<std::string> rows;
    int selected = -1;
    int currentRow = -1; // the row drawn with a "*"
    int scroll = 0;      // first row of the scrolling list
    int pinnedRows = 0;  // leading rows that stay above the scrolling list
    std::vector<uint8_t> separators;
    std::vector<uint8_t> inert; // rows that cannot be selected: the headings (may be shorter than rows)
    std::vector<std::string> values;
    int layout = 2; // 1 = rows with a value column, 2 = one text per row
    bool nameEntry = false;
    std::string nameText;

    // List geometry in screen cells: 11-cell rows, pinned rows from y 35, the scrolling list
    // below them (after a 3-cell gap when there are pinned rows), ending at y 154.
    static constexpr int rowHeight = 11;
    static constexpr int listTop = 35;
    static constexpr int listBottom = 154;

    int rowCount() const { return static_cast<int> (rows.size()); }
    int pinnedCount() const { return pinnedRows > 0 ? pinnedRows : 0; }
    int scrollTop() const { return listTop + rowHeight * pinnedCount() + (pinnedCount() > 0 ? 3 : 0); }
    int visibleRows() const
    {
        const int p = pinnedCount();
        const int v = (121 - rowHeight * p - (p > 0 ? 3 : 0)) / rowHeight;
        return v > 0 ? v : 0;
    }
    int firstShownRow() const { return scroll > pinnedCount() ? scroll : pinnedCount(); }

    /** The row's value text; one shared empty text when the row has none. */
    const std::string& rowText (int row) const
    {
        static const std::string empty;
        if (row >= 0 && row < static_cast<int> (values.size()))
            return values[static_cast<size_t> (row)];
        return empty;
    }

    /** A row that can never be selected: flagged (a heading), or empty. What a row says does not
        make it a heading: a mission or type whose name begins with "-" is picked like any other. */
    bool isRowInert (int row) const
    {
        if (row < 0 || row >= rowCount())
            return false;
        if (row < static_cast<int> (inert.size()) && inert[static_cast<size_t> (row)] != 0)
            return true;
        return rows[static_cast<size_t> (row)].empty();
    }

    /** Appends a heading: a row drawn dim that keys, pointer and wheel pass over. */
    void addHeading (const std::string& text)
    {
        inert.resize (rows.size(), 0);
        rows.push_back (text);
        inert.push_back (1);
    }

    /** The row under a screen y (cells), or -1 (outside the list, in the gap, on a separator line). */
    int rowAtY (double y) const
    {
        if (! std::isfinite (y))
            return -1;
        const int n = rowCount();
        const int p = pinnedCount();
        if (y >= listTop && y < listTop + rowHeight * p)
        {
            const int r = static_cast<int> (std::floor ((y - listTop) / rowHeight));
            return r < n - 1 ? r : n - 1;
        }
        const int top = scrollTop();
        if (y < top)
            return -1;
        const double dd = std::floor ((y - top) / rowHeight);
        if (dd >= visibleRows())
            return -1;
        const int d = static_cast<int> (dd);
        const int r = d + firstShownRow();
        if (r >= 0 && r < n && r < static_cast<int> (separators.size()) && separators[static_cast<size_t> (r)] != 0
            && std::floor (y) == top + rowHeight * d + 9)
            return -1;
        return r < n ? r : -1;
    }

    /** Rows of the scroll bar's track and thumb. */
    void scrollBarGeometry (int& top, int& bottom, int& thumbTop, int& thumbBottom) const
    {
        const auto nearest = [] (double v) { return static_cast<int> (std::round (v)); };
        const int p = pinnedCount();
        const int visible = visibleRows();
        top = scrollTop();
        bottom = listBottom;
        const int track = 155 - top;
        const int m = rowCount() - p;
        int thumbLen = nearest (static_cast<double> (track) * visible / (m > 1 ? m : 1));
        if (thumbLen < 5)
            thumbLen = 5;
        const int span = m - visible > 1 ? m - visible : 1;
        thumbTop = top + nearest (static_cast<double> (firstShownRow() - p) * (track - thumbLen) / span);
        thumbBottom = thumbTop + thumbLen - 1;
    }
};
} // namespace kesh
