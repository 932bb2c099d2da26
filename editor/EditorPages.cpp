// The screen's keyboard pages: opening, closing and rebuilding a page, selection and scrolling by
// keys, wheel and pointer, Enter on a row, and the keys an open page takes.

#include "editor/MachineEditor.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
namespace
{
/** The integer nearest to v, halves away from zero. */
int nearestInt (double v)
{
    // Used for drags and jumps, so moves of the same size up or down change the scroll by the same
    // number of rows.
    return (int) std::lround (v);
}

int maxScroll (const ScreenPage& page)
{
    // scroll is the index of the first row shown below the pinned rows. With 3 pinned, 20 rows and
    // 6 visible, the maximum is 14; a list that fits gives the pinned count.
    return std::max (page.pinnedCount(), page.rowCount() - page.visibleRows());
}

int clampScroll (const ScreenPage& page, int scroll)
{
    const int low = page.pinnedCount();
    // The range [pinnedCount, maxScroll] is never empty, because maxScroll is at least
    // pinnedCount.
    return scroll < low ? low : std::min (maxScroll (page), scroll);
}

/** The rows below the pinned ones do not all fit in the visible window. */
bool listScrolls (const ScreenPage& page)
{
    // With 2 pinned, 9 rows and 7 visible, nothing scrolls; with 10 rows it does.
    return page.visibleRows() < page.rowCount() - page.pinnedCount();
}

/** Height of the scrolling window in cells, and the length of the scroll bar's track. */
int visibleHeight (const ScreenPage& page)
{
    const int p = page.pinnedCount();
    // With no pinned rows the height is 121; each pinned row takes its height away, plus 3 more
    // cells once any are pinned.
    return 121 - ScreenPage::rowHeight * p - (p > 0 ? 3 : 0);
}

int trackLength (const ScreenPage& page)
{
    return visibleHeight (page) - 1;
}

bool withoutModifiers (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Any of Shift, Ctrl, Alt or Command disqualifies a key, so Ctrl+Z and similar chords are not
    // taken as page keys.
    return ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown() && ! mods.isCommandDown();
}

bool isKey (const juce::KeyPress& key, int code)
{
    return key.getKeyCode() == code && withoutModifiers (key);
}

/** The characters a mission name may hold (after upper-casing). */
bool isNameCharacter (juce::juce_wchar c)
{
    // Callers upper-case the character first, so typed lower-case letters pass and are stored as
    // capitals.
    return c == ' ' || c == '!' || c == '&' || c == '\'' || c == '-' || (c >= '0' && c <= '9')
        || (c >= 'A' && c <= 'Z');
}
} // namespace

//==============================================================================
// Opening, closing, rebuilding

void MachineEditor::openScreenPage (int page)
{
    // The page, the drag state and the wheel remainder are all reset before the rebuild, so no
    // selection, scroll or partial wheel movement carries over from the previous page.
    screenPageNumber = page;
    screenPage = ScreenPage();
    screenPage.open = true;
    listDragState = 0;
    listWheelRemainder = 0.0;
    rebuildScreenPage();

    // Selection starts at the row the fill marked current, but never on a pinned row (currentRow
    // is -1 when none was marked); an inert row there moves the selection on to the next usable
    // one.
    screenPage.selected = std::max (screenPage.pinnedCount(), screenPage.currentRow);
    if (screenPage.selected < screenPage.rowCount() && screenPage.isRowInert (screenPage.selected))
        moveScreenSelection (+1);
    // The selected row sits about in the middle of the window (5 rows above it when possible).
    screenPage.scroll =
        std::max (screenPage.pinnedCount(),
                  std::min (maxScroll (screenPage), screenPage.selected - visibleHeight (screenPage) / 22));

    screen.clearPointerInField();
    wake();
}

void MachineEditor::closeScreenPage()
{
    listDragState = 0;
    // Clearing the hint returns the status line to the toast, drive and scene texts.
    panelHintText = {};
    screenPageNumber = 0;
    screenPage = ScreenPage();
    screen.repaint();
    wake();
}

void MachineEditor::rebuildScreenPage()
{
    // Rows, codes and missions are cleared together so the fill functions append to them in step;
    // a row index then indexes all of them.
    screenPage.rows.clear();
    pageRowCodes.clear();
    pageRowMissions.clear();
    screenPage.inert.clear();
    screenPage.separators.clear();
    screenPage.values.clear();
    screenPage.currentRow = -1;
    screenPage.pinnedRows = 0;

    if (screenPageNumber == 1)
    {
        fillTypeSelectPage();
        screenPage.layout = typeListLayout;
    }
    else
    {
        screenPage.layout = 2;
        switch (screenPageNumber)
        {
            case 2: fillMissionSelectPage(); break;
            case 3: fillSetupPage(); break;
            case 4: fillNameEntryPage(); break;
            case 5: fillReplacePage(); break;
            default: break;
        }
    }
    // A rebuild keeps the scroll where it can, clamped to the new row count.
    screenPage.scroll = clampScroll (screenPage, screenPage.scroll);
}

//==============================================================================
// Selection and scrolling

void MachineEditor::moveScreenSelection (int direction)
{
    const int n = screenPage.rowCount();
    if (n == 0)
        return;
    // One step up or down wraps around: with 5 rows, down from row 4 reaches row 0.
    const int d = direction < 0 ? -1 : 1;
    int i = screenPage.selected;
    // At most n steps, so if every row is inert the loop comes back to the row it started on.
    for (int step = 0; step < n; ++step)
    {
        i = ((i + d) % n + n) % n;
        if (! screenPage.isRowInert (i))
            break;
    }
    screenPage.selected = i;
    // Pinned rows are always on screen, so selecting one leaves the scroll alone.
    if (i < screenPage.pinnedCount())
        return;
    if (i < screenPage.scroll)
        screenPage.scroll = i;
    // The window scrolls just far enough to show the row, at its top or at its bottom edge.
    if (i >= screenPage.scroll + screenPage.visibleRows())
        screenPage.scroll = i - screenPage.visibleRows() + 1;
    screenPage.scroll = clampScroll (screenPage, screenPage.scroll);
}

void MachineEditor::scrollScreenPage (int rows)
{
    screenPage.scroll = clampScroll (screenPage, screenPage.scroll + rows);
}

void MachineEditor::selectScreenRowAt (double y)
{
    // While the list or its scroll bar is being dragged (states 2 and 3), the pointer does not
    // change the selection.
    if (listDragState == 2 || listDragState == 3)
        return;
    const int r = screenPage.rowAtY (y);
    if (r >= 0 && ! screenPage.isRowInert (r))
        screenPage.selected = r;
}

void MachineEditor::activateScreenRow (int row)
{
    // Bounds are checked against pageRowCodes, since the code is read from it below.
    if (row < 0 || row >= (int) pageRowCodes.size() || screenPage.isRowInert (row))
        return;
    const int code = pageRowCodes[(size_t) row];
    switch (screenPageNumber)
    {
        // On the type page the row code is the type value itself; code 1 on page 5 saves and any
        // other code declines. Pages without a case, the name entry page among them, just close.
        case 1:
            setParameterValue ("source", (float) code);
            closeScreenPage();
            break;
        case 2: runMissionRow (code); break;
        case 3: runSetupAction (code); break;
        case 5:
            if (code == 1)
                savePendingMission();
            else
                declineReplace();
            break;
        default: closeScreenPage(); break;
    }
}

//==============================================================================
// The pointer on an open page

void MachineEditor::pressScreenList (double x, double y, const juce::MouseEvent& e)
{
    if (screenPage.nameEntry)
        return;
    listDragState = 0;
    // A press outside this area closes the page.
    if (x < 10.0 || x > 248.0 || y < 21.0 || y >= 158.0)
    {
        closeScreenPage();
        return;
    }

    auto& page = screenPage;
    const int p = page.pinnedCount();
    // Only a list that scrolls has a scroll bar to press.
    if (x > 242.0 && listScrolls (page))
    {
        int top = 0, bottom = 0, thumbTop = 0, thumbBottom = 0;
        page.scrollBarGeometry (top, bottom, thumbTop, thumbBottom);
        if (y >= top - 2 && y <= 156.0)
        {
            const int thumb = thumbBottom - thumbTop + 1;
            const double cell = std::floor (y);
            if (cell < thumbTop || cell > thumbBottom)
            {
                // A jump centres the thumb on the pointer.
                const double along = (y - top - (thumb - 1) / 2.0) / std::max (1, trackLength (page) - thumb);
                // Example: top 30, a thumb of 10, a track of 100, y 75 give (75 - 30 - 4.5) / 90 =
                // 0.45; with 20 rows, none pinned and 6 visible, the scroll becomes round(14 ×
                // 0.45) = 6.
                page.scroll = clampScroll (page, p + nearestInt ((page.rowCount() - p - page.visibleRows()) * along));
            }
            // The drag that follows moves from this press point and scroll, so the thumb keeps its
            // offset under the pointer.
            listDragState = 3;
            listPressY = y;
            listPressScroll = page.scroll;
            return;
        }
    }

    const int r = page.rowAtY (y);
    if (r < 0)
        return;
    if (! e.mods.isRightButtonDown())
    {
        // State 1 is a press that is still a click: a drag can turn it into a scroll (state 2),
        // and a release activates the row.
        listDragState = 1;
        listPressedRow = r;
        listPressY = y;
        listPressScroll = page.scroll;
        if (! page.isRowInert (r))
            page.selected = r;
        return;
    }

    // Only the mission page has a row menu, and a menu holding nothing but separators is not
    // shown.
    if (screenPageNumber != 2)
        return;
    const auto menu = buildMissionMenu (r);
    bool hasItem = false;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        hasItem = hasItem || ! it.getItem().isSeparator;
    if (! hasItem)
        return;
    page.selected = r;
    // The safe pointer drops the result if the editor is gone before the menu returns; a result of
    // 0 or below is a dismissed menu.
    showMenuAtMouse (menu, [safe = juce::Component::SafePointer<MachineEditor> (this), r] (int result) {
        if (safe != nullptr && result > 0)
            safe->runMissionMenuResult (result, r);
    });
}

void MachineEditor::dragScreenList (double y)
{
    auto& page = screenPage;
    const int p = page.pinnedCount();
    if (listDragState == 1)
    {
        // Movement of up to 3 cells still counts as a click.
        if (std::abs (y - listPressY) <= 3.0)
            return; // still a click
        if (! listScrolls (page) || listPressedRow < p)
            return; // presses on pinned rows and on lists that fit stay clicks
        listDragState = 2;
    }
    if (listDragState == 2)
    {
        // Scroll is subtracted, so the rows follow the pointer: dragging down by two row heights
        // lowers the scroll by 2.
        page.scroll = clampScroll (page, listPressScroll - nearestInt ((y - listPressY) / ScreenPage::rowHeight));
    }
    else if (listDragState == 3)
    {
        int top = 0, bottom = 0, thumbTop = 0, thumbBottom = 0;
        page.scrollBarGeometry (top, bottom, thumbTop, thumbBottom);
        const int thumb = thumbBottom - thumbTop + 1;
        // Converts pointer movement along the track into rows: 14 scrollable rows over 90 free
        // cells gives about 0.16 rows per cell.
        const double rowsPerCell =
            (double) std::max (1, page.rowCount() - page.visibleRows() - p) / std::max (1, trackLength (page) - thumb);
        page.scroll = clampScroll (page, listPressScroll + nearestInt (rowsPerCell * (y - listPressY)));
    }
}

void MachineEditor::releaseScreenList()
{
    const int state = listDragState;
    // Reset before activating, because activation can close or rebuild the page.
    listDragState = 0;
    // Only a press that stayed a click activates its row; drags and scroll bar presses end here.
    if (state == 1 && listPressedRow >= 0 && listPressedRow < screenPage.rowCount())
        activateScreenRow (listPressedRow);
}

void MachineEditor::wheelScreenList (double deltaY, double y)
{
    if (! listScrolls (screenPage) || screenPage.nameEntry)
        return;
    // A delta of 0.1 is one row. The sign is flipped, so a delta of -0.1 scrolls one row down.
    listWheelRemainder -= deltaY / 0.1;
    // The tiny nudge keeps float error from losing a row, so 0.3 / 0.1 (about 2.9999999) gives 3;
    // trunc keeps the fraction in the remainder for the next event.
    const double nudged = listWheelRemainder + (listWheelRemainder > 0.0 ? 1.0e-6 : -1.0e-6);
    const int rows = (int) std::trunc (nudged);
    if (rows == 0)
        return;
    listWheelRemainder -= rows;
    scrollScreenPage (rows);
    // The row under the pointer is reselected after the scroll.
    selectScreenRowAt (y);
}

//==============================================================================
// Keys on an open page

bool MachineEditor::pageKeyPressed (const juce::KeyPress& key)
{
    if (screenPageNumber == 4)
    {
        if (isKey (key, juce::KeyPress::escapeKey))
        {
            // Escape leaves name entry for the mission page rather than closing.
            openScreenPage (2);
            return true;
        }
        if (isKey (key, juce::KeyPress::returnKey))
        {
            confirmNameEntry();
            return true;
        }
        if (isKey (key, juce::KeyPress::backspaceKey) || isKey (key, juce::KeyPress::deleteKey))
        {
            if (! screenPage.nameText.empty())
                screenPage.nameText.pop_back();
            return true;
        }
        const auto c = juce::CharacterFunctions::toUpperCase (key.getTextCharacter());
        if (isNameCharacter (c))
        {
            // Names stop at 32 characters.
            if (screenPage.nameText.size() < 32)
                screenPage.nameText += (char) c;
            return true; // a full name still takes the key
        }
        // Other keys fall through to the list keys, for moving the selection and paging.
        return listKeyPressed (key);
    }

    if (screenPageNumber == 5)
    {
        // Keys this page does not handle return false, so the caller knows they were not taken.
        if (isKey (key, juce::KeyPress::escapeKey))
            declineReplace();
        else if (isKey (key, juce::KeyPress::returnKey))
            activateScreenRow (screenPage.selected);
        else if (isKey (key, juce::KeyPress::upKey))
            moveScreenSelection (-1);
        else if (isKey (key, juce::KeyPress::downKey))
            moveScreenSelection (+1);
        else
            return false;
        return true;
    }

    return listKeyPressed (key);
}

bool MachineEditor::listKeyPressed (const juce::KeyPress& key)
{
    if (isKey (key, juce::KeyPress::escapeKey))
        closeScreenPage();
    else if (isKey (key, juce::KeyPress::upKey))
        moveScreenSelection (-1);
    else if (isKey (key, juce::KeyPress::downKey))
        moveScreenSelection (+1);
    else if (isKey (key, juce::KeyPress::returnKey))
        activateScreenRow (screenPage.selected);
    else if (screenPageNumber == 2
             && (isKey (key, juce::KeyPress::backspaceKey) || isKey (key, juce::KeyPress::deleteKey)))
        deleteMissionAtRow (screenPage.selected);
    else if (isKey (key, juce::KeyPress::pageUpKey))
        scrollScreenPage (-screenPage.visibleRows());
    else if (isKey (key, juce::KeyPress::pageDownKey))
        scrollScreenPage (screenPage.visibleRows());
    else
        return false;
    return true;
}
} // namespace kesh
