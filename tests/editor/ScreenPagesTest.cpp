// The screen's keyboard pages: opening at the current row, scrolling and its limits, selection
// that wraps over headings, the pointer on rows and on the scroll bar, the wheel, the name entry
// and the keys a page takes. TYPE SELECT serves as the list: its rows are the host's types.

#include "PageTestSupport.h"

using namespace kesh;
using namespace kesh::test;

namespace
{
using ScreenPagesTest = EditorTest;

/** 30 types laid out so that type 0 (the current one: "source" is 0) stands on row 20. */
void thirtyRowsCurrentAt20 (ListHost& host)
{
    host.numberedTypes (30);
    for (int p = 0; p < 30; ++p)
        host.types[(size_t) p].id = (p + 10) % 30;
}
} // namespace

TEST_F (ScreenPagesTest, OpensAtTheCurrentRowAndScrollsWithinItsLimits)
{
    ListHost host;
    thirtyRowsCurrentAt20 (host);
    MachineEditor editor (host);
    editor.openScreenPage (1);
    const auto& page = editor.getScreenPage();
    ASSERT_TRUE (page.open);
    ASSERT_EQ (page.rowCount(), 30);
    EXPECT_EQ (page.currentRow, 20);
    EXPECT_EQ (page.selected, 20);
    EXPECT_EQ (page.scroll, 15); // 5 rows above the selection

    // Page Down from 15 stops at maxScroll 19; Page Up from 3 stops at 0; the selection stays.
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::pageDownKey)));
    EXPECT_EQ (page.scroll, 19);
    editor.scrollScreenPage (3 - 19);
    ASSERT_EQ (page.scroll, 3);
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::pageUpKey)));
    EXPECT_EQ (page.scroll, 0);
    EXPECT_EQ (page.selected, 20);

    // Keys move the selection and scroll just enough to show it.
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::downKey)));
    EXPECT_EQ (page.selected, 21);
    EXPECT_EQ (page.scroll, 11);
    for (int i = 0; i < 8; ++i)
        sendKey (editor, plainKey (juce::KeyPress::downKey));
    ASSERT_EQ (page.selected, 29);
    EXPECT_EQ (page.scroll, 19);
    sendKey (editor, plainKey (juce::KeyPress::downKey)); // wraps to the top
    EXPECT_EQ (page.selected, 0);
    EXPECT_EQ (page.scroll, 0);
    sendKey (editor, plainKey (juce::KeyPress::upKey)); // and back to the bottom
    EXPECT_EQ (page.selected, 29);
    EXPECT_EQ (page.scroll, 19);

    // Reopening starts afresh at the current row.
    editor.closeScreenPage();
    EXPECT_FALSE (page.open);
    EXPECT_TRUE (page.rows.empty());
    editor.openScreenPage (1);
    EXPECT_EQ (page.selected, 20);
    EXPECT_EQ (page.scroll, 15);
}

TEST_F (ScreenPagesTest, HeadingsAreNeverSelected)
{
    ListHost host;
    // The headings are the rows the page marks as such; a type whose name begins with "-" is an
    // ordinary row.
    host.types = { { 5, "A", "", "FIRST" }, { 6, "-B", "" }, { 7, "C", "", "SECOND" }, { 8, "D", "" } };
    MachineEditor editor (host);
    editor.openScreenPage (1);
    const auto& page = editor.getScreenPage();
    ASSERT_EQ (page.rows,
               (std::vector<std::string> { "- FIRST -", "A      ", "-B     ", "- SECOND -", "C      ", "D      " }));
    EXPECT_EQ (editor.getPageRowCodes(), (std::vector<int> { -1, 5, 6, -1, 7, 8 }));
    EXPECT_EQ (page.currentRow, -1); // no type is the current one
    EXPECT_EQ (page.selected, 1);    // row 0 is a heading: the first selectable row after it

    const struct
    {
        int key, selected;
    } walk[] = { { juce::KeyPress::upKey, 5 },   { juce::KeyPress::upKey, 4 },   { juce::KeyPress::upKey, 2 },
                 { juce::KeyPress::downKey, 4 }, { juce::KeyPress::downKey, 5 }, { juce::KeyPress::downKey, 1 } };
    for (const auto& step : walk)
    {
        sendKey (editor, plainKey (step.key));
        EXPECT_EQ (page.selected, step.selected);
    }

    // Enter on a heading does nothing; hovering it keeps the selection.
    editor.activateScreenRow (3);
    EXPECT_TRUE (page.open);
    editor.selectScreenRowAt (rowY (3));
    EXPECT_EQ (page.selected, 1);

    // The "-B" row is hovered and picked like any other.
    editor.selectScreenRowAt (rowY (2));
    EXPECT_EQ (page.selected, 2);
    editor.activateScreenRow (2);
    EXPECT_FALSE (page.open);
}

TEST_F (ScreenPagesTest, ClicksDragsAndTheScrollBar)
{
    ListHost host;
    host.numberedTypes (30, 100); // none current: the page opens at the top
    MachineEditor editor (host);
    auto& screen = editor.getScreen();
    auto* source = editor.getParameter ("source");
    const auto at = [&] (double x, double y) { return screenPointAtCell (screen, x, y); };
    const auto& page = editor.getScreenPage();

    // Hover selects the row under the pointer.
    editor.openScreenPage (1);
    mouseMove (screen, at (120.0, rowY (4)));
    EXPECT_EQ (page.selected, 4);

    // A drag of more than 3 cells scrolls the list by rows of 11 cells and activates nothing.
    mouseDown (screen, at (120.0, rowY (5)));
    EXPECT_EQ (editor.getListDragState(), 1);
    mouseDrag (screen, at (120.0, rowY (5) - 3.0)); // still a click
    EXPECT_EQ (editor.getListDragState(), 1);
    mouseDrag (screen, at (120.0, rowY (5) - 25.0)); // 25 / 11 rounds to 2 rows
    EXPECT_EQ (editor.getListDragState(), 2);
    EXPECT_EQ (page.scroll, 2);
    editor.selectScreenRowAt (rowY (8)); // no hover selection while the list is dragged
    EXPECT_EQ (page.selected, 5);
    mouseUp (screen, at (120.0, rowY (5) - 25.0));
    EXPECT_TRUE (page.open);
    EXPECT_EQ (editor.getListDragState(), 0);

    // Scroll bar (30 rows: thumb 44 cells on a 120-cell track from y 35). A press below the
    // thumb centres it on the pointer: 19 x (120 - 35 - 21.5) / 76 = 15.9, so row 16 is first.
    editor.openScreenPage (1);
    mouseDown (screen, at (245.0, 120.0));
    EXPECT_EQ (editor.getListDragState(), 3);
    EXPECT_EQ (page.scroll, 16);
    mouseDrag (screen, at (245.0, 100.0)); // 20 cells up at 19 / 76 rows per cell
    EXPECT_EQ (page.scroll, 11);
    mouseUp (screen, at (245.0, 100.0));
    EXPECT_TRUE (page.open);
    EXPECT_EQ (source->getValue(), 0.0f);

    // A press on the thumb only takes it.
    int top = 0, bottom = 0, thumbTop = 0, thumbBottom = 0;
    page.scrollBarGeometry (top, bottom, thumbTop, thumbBottom);
    mouseDown (screen, at (245.0, (thumbTop + thumbBottom) / 2.0 + 0.5));
    EXPECT_EQ (page.scroll, 11);
    EXPECT_EQ (editor.getListDragState(), 3);
    mouseUp (screen, at (245.0, (thumbTop + thumbBottom) / 2.0 + 0.5));

    // A click (press and release within 3 cells) picks the row: TYPE SELECT sets the type and
    // closes.
    editor.openScreenPage (1);
    mouseDown (screen, at (120.0, rowY (3)));
    mouseDrag (screen, at (120.0, rowY (3) + 2.5));
    mouseUp (screen, at (120.0, rowY (3) + 2.5));
    EXPECT_FALSE (page.open);
    EXPECT_EQ (editor.getParameterValue ("source"), 3.0f); // type 103, clamped by the parameter

    // On a list that fits, a long drag is still a click.
    host.numberedTypes (4);
    editor.openScreenPage (1);
    mouseDown (screen, at (120.0, rowY (1)));
    mouseDrag (screen, at (120.0, rowY (1) + 20.0));
    EXPECT_EQ (editor.getListDragState(), 1);
    mouseUp (screen, at (120.0, rowY (1) + 20.0));
    EXPECT_FALSE (page.open);
    EXPECT_EQ (editor.getParameterValue ("source"), 1.0f);
}

TEST_F (ScreenPagesTest, APressOutsideThePageAreaClosesIt)
{
    ListHost host;
    host.numberedTypes (30);
    MachineEditor editor (host);
    auto& screen = editor.getScreen();
    for (const auto& cell : { juce::Point<double> (250.0, 90.0), juce::Point<double> (120.0, 158.0),
                              juce::Point<double> (9.5, 90.0), juce::Point<double> (120.0, 20.5) })
    {
        editor.openScreenPage (1);
        clickCell (screen, cell.x, cell.y);
        EXPECT_FALSE (editor.isScreenPageOpen()) << cell.x << ", " << cell.y;
        EXPECT_EQ (editor.getParameterValue ("source"), 0.0f);
    }
    // Just inside the edges the page stays.
    for (const auto& cell : { juce::Point<double> (247.5, 30.0), juce::Point<double> (120.0, 157.5) })
    {
        editor.openScreenPage (1);
        mouseDown (screen, screenPointAtCell (screen, cell.x, cell.y));
        EXPECT_TRUE (editor.isScreenPageOpen()) << cell.x << ", " << cell.y;
        editor.releaseScreenList();
    }
}

TEST_F (ScreenPagesTest, TheWheelScrollsWholeRowsAndKeepsTheRest)
{
    ListHost host;
    thirtyRowsCurrentAt20 (host);
    MachineEditor editor (host);
    auto& screen = editor.getScreen();
    editor.openScreenPage (1);
    const auto& page = editor.getScreenPage();
    ASSERT_EQ (page.scroll, 15);
    const auto point = screenPointAtCell (screen, 120.0, rowY (2));

    mouseWheel (screen, point, 0.25f); // wheel up: 2.5 rows up
    EXPECT_EQ (page.scroll, 13);
    EXPECT_NEAR (editor.getListWheelRemainder(), -0.5, 1.0e-6);
    EXPECT_EQ (page.selected, 15);      // the row now under the pointer
    mouseWheel (screen, point, -0.05f); // half a row back: nothing
    EXPECT_EQ (page.scroll, 13);
    mouseWheel (screen, point, -0.1f);
    EXPECT_EQ (page.scroll, 14);

    // A list that fits does not scroll.
    host.numberedTypes (5);
    editor.openScreenPage (1);
    mouseWheel (screen, point, -0.5f);
    EXPECT_EQ (page.scroll, 0);
    EXPECT_EQ (editor.getListWheelRemainder(), 0.0);
}

TEST_F (ScreenPagesTest, NameEntryTakesLegalCharactersInUpperCase)
{
    FakeMachineHost host;
    KeyScene* heard = nullptr;
    giveKeyScene (host, heard);
    MachineEditor editor (host);
    editor.openScreenPage (4);
    const auto& page = editor.getScreenPage();
    EXPECT_TRUE (page.nameEntry);
    EXPECT_EQ (page.title, "SAVE MISSION");
    EXPECT_EQ (page.hint, "TYPE A NAME");

    for (char c : std::string ("dub 1!&'-z"))
        EXPECT_TRUE (sendKey (editor, typedKey (c))) << c;
    EXPECT_EQ (page.nameText, "DUB 1!&'-Z");
    for (char c : std::string (".,_/*"))
        EXPECT_FALSE (sendKey (editor, typedKey (c))) << c;
    EXPECT_EQ (page.nameText, "DUB 1!&'-Z");

    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::backspaceKey)));
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::deleteKey)));
    EXPECT_EQ (page.nameText, "DUB 1!&'");

    // At 32 characters the name is full: a 33rd is dropped but the key is still taken.
    while (page.nameText.size() < 32)
        sendKey (editor, typedKey ('x'));
    EXPECT_TRUE (sendKey (editor, typedKey ('y')));
    EXPECT_EQ (page.nameText, "DUB 1!&'" + std::string (24, 'X'));

    // Up and Down are taken on the empty list; nothing reaches the scene; a press is ignored.
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::upKey)));
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::pageDownKey)));
    EXPECT_FALSE (sendKey (editor, plainKey (juce::KeyPress::F1Key)));
    EXPECT_TRUE (heard->keys.empty());
    clickCell (editor.getScreen(), 250.0, 170.0);
    EXPECT_EQ (editor.getScreenPageNumber(), 4);

    // Escape goes back to MISSION SELECT, without the typed name.
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::escapeKey)));
    EXPECT_EQ (editor.getScreenPageNumber(), 2);
    EXPECT_EQ (page.title, "MISSION SELECT");
    EXPECT_TRUE (page.nameText.empty());
    EXPECT_FALSE (page.nameEntry);
}

TEST_F (ScreenPagesTest, ReplaceAsksYesOrNo)
{
    FakeMachineHost host;
    MachineEditor editor (host);
    editor.openScreenPage (5);
    const auto& page = editor.getScreenPage();
    EXPECT_EQ (page.rows, (std::vector<std::string> { "YES", "NO" }));
    EXPECT_EQ (editor.getPageRowCodes(), (std::vector<int> { 1, 0 }));
    EXPECT_EQ (page.selected, 0);
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::downKey)));
    EXPECT_EQ (page.selected, 1);
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::upKey)));
    EXPECT_EQ (page.selected, 0);
    EXPECT_FALSE (sendKey (editor, plainKey (juce::KeyPress::pageDownKey)));
    EXPECT_FALSE (sendKey (editor, typedKey ('y')));
}

TEST_F (ScreenPagesTest, APageKeepsTheKeysItDoesNotUse)
{
    ListHost host;
    host.numberedTypes (4);
    KeyScene* heard = nullptr;
    giveKeyScene (host, heard);
    MachineEditor editor (host);
    editor.openScreenPage (1);

    const juce::KeyPress unused[] = {
        typedKey ('a'),
        plainKey (juce::KeyPress::spaceKey),
        plainKey (juce::KeyPress::backspaceKey), // only MISSION SELECT deletes
        juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0),
        juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::altModifier, 0),
        juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0),
    };
    for (const auto& key : unused)
        EXPECT_FALSE (sendKey (editor, key)) << key.getTextDescription();
    EXPECT_TRUE (heard->keys.empty());
    EXPECT_TRUE (editor.isScreenPageOpen());
    EXPECT_EQ (editor.getScreenPage().selected, 0);

    // Return picks the selected row; Escape closes.
    sendKey (editor, plainKey (juce::KeyPress::downKey));
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::returnKey)));
    EXPECT_FALSE (editor.isScreenPageOpen());
    EXPECT_EQ (editor.getParameterValue ("source"), 1.0f);
    editor.openScreenPage (1);
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (editor.isScreenPageOpen());
    EXPECT_EQ (editor.getParameterValue ("source"), 1.0f);

    // Without a page, the scene hears them.
    EXPECT_TRUE (sendKey (editor, typedKey ('a')));
    ASSERT_EQ (heard->keys.size(), 1u);
}
