// The phosphor menu's model: rows from a PopupMenu, panel layout, the opening and closing
// animation, selection, activation, value items and the close sequence.

#include "MenuFixture.h"

using namespace kesh;
using namespace kesh::test;

namespace
{
using MenuModelTest = MenuTest;

/** The echo menu of the examples: a header and four types, CLOCK ticked, SPLICE optionally with
    a submenu. */
juce::PopupMenu echoMenu (bool spliceHasSubmenu)
{
    // The tests index rows in this order: the header at 0, TAPE at 1, CLOCK at 2, SPLICE at 3 and
    // SHIMMER at 4.
    juce::PopupMenu m;
    m.addSectionHeader ("ECHO 1");
    m.addItem (1, "TAPE");
    m.addItem (2, "CLOCK", true, true);
    if (spliceHasSubmenu)
        m.addSubMenu ("SPLICE", plainMenu ({ "TAPE", "CLOCK", "SPLICE", "SHIMMER" }));
    else
        m.addItem (3, "SPLICE");
    m.addItem (4, "SHIMMER");
    return m;
}

// Builds one letter per row: 'i' for an item, 'h' for a header, and '-' for any other kind, so a
// separator shows as '-'. The tests compare these strings whole.
std::string kinds (const MenuPanel& panel)
{
    std::string s;
    for (const auto& row : panel.rows)
        s += row.kind == MenuRowKind::item ? 'i' : (row.kind == MenuRowKind::header ? 'h' : '-');
    return s;
}

// Gives 'x' for each row whose showsMark is set and '.' otherwise. A row can show a mark without
// being ticked itself.
std::string marks (const MenuPanel& panel)
{
    std::string s;
    for (const auto& row : panel.rows)
        s += row.showsMark ? 'x' : '.';
    return s;
}
} // namespace

TEST_F (MenuModelTest, PanelsOpenCompletelyIn200MsAndSubmenusIn80Ms)
{
    juce::PopupMenu m = plainMenu ({ "ONE", "TWO" });
    m.addSubMenu ("SUB", plainMenu ({ "A", "B", "C" }));
    auto menu = open (m, 40.0f, 40.0f);
    const auto top = menu->getPanels()[0];
    // The open distance works out to 210 plus 11 per row: three rows give 210 + 33 = 243. The
    // speed spreads that distance over 200 ms, so progress grows by 1.215 per ms.
    EXPECT_DOUBLE_EQ (menu->openDistance (top), 243.0);
    EXPECT_DOUBLE_EQ (top.speed, 243.0 / 200.0);
    EXPECT_DOUBLE_EQ (top.openStart, nowMs());

    // Fully open (with the last row's fade) when the progress passes 243 + 24: 220 ms later.
    advanceMs (219.0);
    // At 219 ms the progress is 219 × 1.215 = 266.085, still under 243 + 24 = 267. At 220 ms it is
    // 267.3, and the animation has ended.
    EXPECT_TRUE (menu->isAnimating (nowMs()));
    advanceMs (1.0);
    EXPECT_FALSE (menu->isAnimating (nowMs()));

    // Row 2 is SUB, so selecting it opens a second panel. That panel has the same three-row
    // distance but covers it in 80 ms.
    menu->selectItem (0, 2);
    ASSERT_EQ (menu->getPanels().size(), 2u);
    const auto& sub = menu->getPanels()[1];
    EXPECT_DOUBLE_EQ (menu->openDistance (sub), 243.0);
    EXPECT_DOUBLE_EQ (sub.speed, 243.0 / 80.0);
    advanceMs (80.0);
    // After 80 ms the progress is 80 × 243 / 80 = 243, so the submenu has reached its full
    // distance.
    EXPECT_NEAR (menu->progress (sub, nowMs()), 243.0, 1e-6);

    // Closing runs at 1/0.65 of the opening speed, from where the panel is.
    menu->dismiss (0);
    const auto closing = menu->getPanels()[1];
    EXPECT_TRUE (closing.closing);
    EXPECT_NEAR (closing.closeFrom, 243.0, 1e-6);
    advanceMs (40.0);
    // The closing speed is 243 / 80 / 0.65 ≈ 4.673 per ms. After 40 ms that leaves 243 − 186.9 ≈
    // 56.1.
    EXPECT_NEAR (menu->progress (closing, nowMs()), 243.0 - 40.0 * (243.0 / 80.0) / 0.65, 1e-6);
    advanceMs (40.0);
    // After 80 ms the formula would give 243 − 373.8, which is below zero. The exact comparison
    // shows that progress stops at 0.0.
    EXPECT_EQ (menu->progress (closing, nowMs()), 0.0);
}

TEST_F (MenuModelTest, HeaderWithFourTypesLaysOutAsTheExample)
{
    auto menu = open (echoMenu (false), 40.0f, 40.0f);
    const auto& panel = menu->getPanels()[0];
    EXPECT_EQ (kinds (panel), "hiiii");
    EXPECT_EQ (marks (panel), ".xxxx"); // CLOCK is ticked: the whole group draws tick boxes
    // The width is 12 per character of the longest text (SHIMMER has 7), plus 20 for the mark
    // column, plus 28. That gives 84 + 20 + 28 = 132.
    EXPECT_FLOAT_EQ (panel.width, 7 * 12 + 20 + 28.0f);
    // The header takes 30 (the row tops go from 44 to 74) and the four items take 24 each: 30 + 96
    // = 126. The panel height adds 12 more.
    EXPECT_FLOAT_EQ (panel.contentHeight, 126.0f);
    EXPECT_FLOAT_EQ (panel.height, 138.0f);
    // Five rows give 210 + 11 × 5 = 265.
    EXPECT_DOUBLE_EQ (menu->openDistance (panel), 265.0);
    EXPECT_FLOAT_EQ (panel.x, 40.0f);
    EXPECT_FLOAT_EQ (panel.y, 40.0f);
    // The first row starts 4 below the panel's y of 40. After that, each top adds the height of
    // the row above it.
    const float tops[] = { 44.0f, 74.0f, 98.0f, 122.0f, 146.0f };
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (panel.rows[(size_t) i].top, tops[i]) << i;
    EXPECT_FALSE (panel.scrollable);
    EXPECT_EQ (panel.rows[0].text, "ECHO 1");
    EXPECT_TRUE (panel.rows[0].enabled);
    EXPECT_EQ (panel.rows[2].itemId, 2);
    EXPECT_TRUE (panel.rows[2].ticked);
}

TEST_F (MenuModelTest, SubmenusOpenLevelWithTheirRowOrLeftOfTheParentAtTheRightEdge)
{
    // The parent at x 40 with width 132; SPLICE's row top is 100.
    auto menu = open (echoMenu (true), 40.0f, 18.0f);
    const auto& parent = menu->getPanels()[0];
    ASSERT_FLOAT_EQ (parent.width, 132.0f);
    ASSERT_FLOAT_EQ (parent.rows[3].top, 100.0f);
    ASSERT_NE (parent.rows[3].subMenu, nullptr);
    menu->selectItem (0, 3);
    ASSERT_EQ (menu->getPanels().size(), 2u);
    // The submenu overlaps its parent by 6: 40 + 132 − 6 = 166. Its y is 4 above SPLICE's row top
    // of 100, so its first row lines up with SPLICE.
    EXPECT_FLOAT_EQ (menu->getPanels()[1].x, 166.0f);
    EXPECT_FLOAT_EQ (menu->getPanels()[1].y, 96.0f);
    EXPECT_EQ (menu->getPanels()[1].parentRow, 3);
    EXPECT_FLOAT_EQ (menu->getPanels()[1].rows[0].top, 100.0f);

    // Near the right edge the submenu (width 112) would cross 506: it opens on the left,
    // overlapping the parent by 6.
    auto right = open (echoMenu (true), 380.0f, 18.0f);
    right->selectItem (0, 3);
    const auto& p = right->getPanels()[0];
    const auto& s = right->getPanels()[1];
    ASSERT_FLOAT_EQ (p.x, 374.0f); // 506 - 132
    EXPECT_FLOAT_EQ (s.width, 112.0f);
    // On the right, the panel would start at 374 + 132 − 6 = 500 and end at 612, past 506. It
    // opens on the left instead, at 374 − 112 + 6 = 268.
    EXPECT_FLOAT_EQ (s.x, p.x - s.width + 6.0f);

    // Hovering a disabled row with a submenu closes deeper panels and opens nothing.
    juce::PopupMenu m;
    m.addSubMenu ("OPEN", plainMenu ({ "A" }));
    m.addSubMenu ("SHUT", plainMenu ({ "B" }), false);
    auto third = open (m, 40.0f, 40.0f);
    third->selectItem (0, 0);
    ASSERT_EQ (third->getPanels().size(), 2u);
    // Row 1 is the disabled SHUT. Selecting it highlights it and closes the open panel, but it
    // opens no panel of its own.
    third->selectItem (0, 1);
    ASSERT_EQ (third->getPanels().size(), 2u);
    EXPECT_TRUE (third->getPanels()[1].closing);
    EXPECT_EQ (third->getPanels()[0].highlighted, 1);
}

TEST_F (MenuModelTest, LongMenusScrollAndOpenWithTheTickedItemInTheMiddle)
{
    // 20 items: 492 units > 356, so the panel scrolls at height 356 and moves up to y = 6.
    auto twenty = open (numberedMenu (20), 30.0f, 200.0f);
    const auto& p20 = twenty->getPanels()[0];
    EXPECT_TRUE (p20.scrollable);
    EXPECT_FLOAT_EQ (p20.height, 356.0f);
    EXPECT_FLOAT_EQ (p20.y, 6.0f);
    // The panel is 356 high and its list is 316 units, so 316 / 24 = 13.2 rows fit. Only the 13
    // whole rows count toward the open distance.
    EXPECT_FLOAT_EQ (twenty->listTop (p20), 24.0f);
    EXPECT_FLOAT_EQ (p20.scroll, 0.0f);
    EXPECT_EQ (p20.visibleCount, 13); // 316 units of list hold 13 whole rows
    // 210 + 11 × 13 = 353: a scrolling panel opens as far as its visible rows, not all 20.
    EXPECT_DOUBLE_EQ (twenty->openDistance (p20), 210.0 + 11.0 * 13);

    const struct
    {
        int ticked;
        float scroll;
    } cases[] = {
        { 19, 310.0f }, // the 20th item: 480 + 12 - (24 + 316 / 2)
        { 38, 644.0f }, // near the end: as far as maxScroll, 960 - 316
        { 5, 0.0f },    // already in view
    };
    for (const auto& c : cases)
    {
        auto forty = open (numberedMenu (40, c.ticked), 30.0f, 6.0f);
        const auto& p = forty->getPanels()[0];
        // Forty rows of 24 make 960 units of list. 960 − 316 = 644 is the largest scroll.
        EXPECT_FLOAT_EQ (forty->maxScroll (p), 644.0f);
        EXPECT_FLOAT_EQ (p.scroll, c.scroll) << "ticked " << c.ticked;
    }
}

TEST_F (MenuModelTest, SeparatorsAtTheEndsOrDoubledFoldAway)
{
    const struct
    {
        std::vector<int> layout; // 0 separator, else an item id
        const char* kinds;
    } cases[] = {
        { { 0, 1, 2 }, "ii" }, { { 1, 2, 0 }, "ii" }, { { 1, 0, 0, 2 }, "i-i" }, { { 0, 0, 1, 0, 2, 0, 0 }, "i-i" },
        { { 0 }, "" },
    };
    for (const auto& c : cases)
    {
        juce::PopupMenu m;
        for (int id : c.layout)
            if (id == 0)
                m.addSeparator();
            else
                m.addItem (id, "ITEM");
        auto menu = open (m, 40.0f, 40.0f);
        const auto& panel = menu->getPanels()[0];
        EXPECT_EQ (kinds (panel), c.kinds);
        // The height starts at 12 and adds 11 per separator and 24 per item. For example, "i-i"
        // gives 12 + 24 + 11 + 24 = 71.
        float expectedHeight = 12.0f;
        for (const auto& row : panel.rows)
            expectedHeight += row.kind == MenuRowKind::separator ? 11.0f : 24.0f;
        EXPECT_FLOAT_EQ (panel.height, expectedHeight) << c.kinds;
    }
}

TEST_F (MenuModelTest, TickBoxesByGroupAndByMark)
{
    // A shortcut text of "[]" marks a single row. The cases show that, once a group has such a
    // row, only its marked and ticked rows draw boxes. A group with no "[]" row but a ticked item
    // draws boxes on every row.
    const auto item = [] (int id, const char* text, bool ticked, bool marked) {
        juce::PopupMenu::Item i (text);
        i.itemID = id;
        i.isTicked = ticked;
        if (marked)
            i.shortcutKeyDescription = "[]";
        return i;
    };
    const struct
    {
        std::vector<juce::PopupMenu::Item> group1;
        const char* marks;
    } cases[] = {
        { { item (1, "A", false, false), item (2, "B", true, false), item (3, "C", false, false) }, "xxx-.." },
        { { item (1, "A", false, true), item (2, "B", true, false), item (3, "C", false, false) }, "xx.-.." },
        { { item (1, "A", false, true), item (2, "B", false, false), item (3, "C", false, false) }, "x..-.." },
        { { item (1, "A", false, false), item (2, "B", false, false), item (3, "C", false, false) }, "...-.." },
    };
    for (const auto& c : cases)
    {
        juce::PopupMenu m;
        for (const auto& i : c.group1)
            m.addItem (i);
        m.addSeparator();
        // A second group without a ticked item; a ticked submenu row does not count.
        m.addItem (7, "D");
        m.addSubMenu ("E", plainMenu ({ "F" }), true, std::unique_ptr<juce::Drawable>(), true);
        auto menu = open (m, 40.0f, 40.0f);
        auto got = marks (menu->getPanels()[0]);
        // Index 3 is the separator. Its mark character is overwritten so that only the item rows
        // are compared.
        got[3] = '-';
        EXPECT_EQ (got, c.marks);
    }
}

TEST_F (MenuModelTest, APlainPickFlashesThenClosesAndCallsBackOnce)
{
    int actionRuns = 0;
    std::vector<std::string> order;
    juce::PopupMenu m;
    m.addItem (juce::PopupMenu::Item ("FIRST").setID (5).setAction ([&] {
        ++actionRuns;
        order.push_back ("action");
    }));
    m.addItem ("NO ID", [&] { order.push_back ("no id"); });
    auto menu = std::make_unique<MachineMenu> (m, callbacks(), [&] (int id) {
        results.push_back (id);
        order.push_back ("result");
    });
    menu->openAt (at (40, 40));
    menu->activateItem (0, 0);
    EXPECT_TRUE (menu->isAnimating (nowMs()));
    EXPECT_FALSE (menu->isDismissing());

    // The activated row flashes for 60 ms. At 59 ms the menu is not yet dismissing; the timer
    // callback at 60 ms starts the close.
    advanceMs (59.0);
    menu->timerCallback();
    EXPECT_FALSE (menu->isDismissing()); // still flashing
    advanceMs (1.0);
    menu->timerCallback();
    EXPECT_TRUE (menu->isDismissing());
    // Nothing is reported while the menu is closing. The item's action runs first and the result
    // callback follows, each only once, after the close completes.
    EXPECT_TRUE (results.empty());

    tick (*menu, clock, 400.0);
    EXPECT_TRUE (menu->isClosed());
    EXPECT_TRUE (menu->getPanels().empty());
    EXPECT_EQ (results, std::vector<int> { 5 });
    EXPECT_EQ (actionRuns, 1);
    EXPECT_EQ (order, (std::vector<std::string> { "action", "result" }));

    menu->cancel(); // already closed: nothing
    menu->close();
    EXPECT_EQ (results.size(), 1u);

    // An item made with only an action has the id -1: it reports -1 and runs its action.
    order.clear();
    results.clear();
    auto second = std::make_unique<MachineMenu> (m, callbacks(), [&] (int id) {
        results.push_back (id);
        order.push_back ("result");
    });
    second->openAt (at (40, 40));
    // Row 1 was added with only an action. It reports the id −1 and still runs its action before
    // the result callback.
    second->activateItem (0, 1);
    tick (*second, clock, 400.0);
    EXPECT_TRUE (second->isClosed());
    EXPECT_EQ (results, std::vector<int> { -1 });
    EXPECT_EQ (order, (std::vector<std::string> { "no id", "result" }));
}

TEST_F (MenuModelTest, CancelOrDismissDuringTheFlashCallsBackOnceWithZeroAndDropsThePick)
{
    for (bool useCancel : { true, false })
    {
        results.clear();
        int actionRuns = 0;
        juce::PopupMenu m;
        m.addItem ("FIRST", [&] { ++actionRuns; });
        auto menu = open (m, 40, 40);
        menu->activateItem (0, 0);
        // Cancelling or dismissing 30 ms in, during the 60 ms flash, reports 0. The flashing
        // item's action never runs.
        advanceMs (30.0);
        if (useCancel)
            menu->cancel();
        else
            menu->dismiss (0);
        tick (*menu, clock, 400.0);
        EXPECT_TRUE (menu->isClosed());
        EXPECT_EQ (results, std::vector<int> { 0 }) << (useCancel ? "cancel" : "dismiss");
        EXPECT_EQ (actionRuns, 0);
    }

    // The destructor never calls back.
    results.clear();
    {
        auto menu = open (plainMenu ({ "A" }), 40, 40);
        menu->activateItem (0, 0);
    }
    // The menu left the scope while it was flashing, and its result callback was never called.
    EXPECT_TRUE (results.empty());
}

TEST_F (MenuModelTest, OnlyEnabledPlainRowsActivateAndPickImmediatelySkipsTheAnimation)
{
    juce::PopupMenu m;
    m.addSectionHeader ("HEAD");
    m.addItem (2, "OFF", false);
    m.addSubMenu ("SUB", plainMenu ({ "A" }));
    m.addItem (4, "ON");
    auto menu = open (m, 40, 40);
    for (int row : { 0, 1, 2 })
    {
        menu->activateItem (0, row);
        // A time 1000 ms ahead is past the opening animation, so a true result could only come
        // from a flash started by activating the row. The header, the disabled row and the submenu
        // row each start none.
        EXPECT_FALSE (menu->isAnimating (nowMs() + 1000.0)) << row;
        menu->pickImmediately (0, row);
        EXPECT_FALSE (menu->isClosed()) << row;
    }
    menu->pickImmediately (0, 3);
    EXPECT_TRUE (menu->isClosed());
    EXPECT_EQ (results, std::vector<int> { 4 });
}

TEST_F (MenuModelTest, FindItemByTextLooksInTheLastOpenPanel)
{
    juce::PopupMenu m = plainMenu ({ "TAPE", "CLOCK" });
    m.addSubMenu ("TYPE", plainMenu ({ "SPLICE", "SHIMMER", "SHIM" }));
    auto menu = open (m, 40, 40);
    int panel = -2;
    // The search matches the start of each row's text. "CL" finds CLOCK at row 1 of the top panel.
    EXPECT_EQ (menu->findItemByText ("CL", panel), 1);
    EXPECT_EQ (panel, 0);
    // None of TAPE, CLOCK or TYPE begins with "SH", and the submenu is not open yet.
    EXPECT_EQ (menu->findItemByText ("SH", panel), -1);
    menu->selectItem (0, 2);
    // In the submenu, SHIMMER at row 1 comes before SHIM at row 2, so it is found first.
    EXPECT_EQ (menu->findItemByText ("SH", panel), 1);
    EXPECT_EQ (panel, 1);
    // The typed text must be a prefix of the row's text. No row begins with the longer
    // "SHIMMERING", so the search gives −1.
    EXPECT_EQ (menu->findItemByText ("SHIMMERING", panel), -1);
    menu->selectItem (0, 0); // the submenu starts closing: the top panel is searched again
    EXPECT_EQ (menu->findItemByText ("TYPE", panel), 2);
    EXPECT_EQ (panel, 0);
}

TEST_F (MenuModelTest, ValueItemMenusStayOpenAndCallBackOncePerActivation)
{
    double depth = 0.25;
    bool sync = false;
    juce::String label = "SYNC";
    auto build = [&] {
        juce::PopupMenu m;
        m.addItem (1, "DEPTH");
        m.addItem (2, label, true, sync);
        m.addItem (3, "DELETE");
        return m;
    };
    std::vector<int> got;
    auto menu = std::make_unique<MachineMenu> (build(), callbacks(), [&] (int id) {
        got.push_back (id);
        if (id == 2)
            sync = ! sync;
    });
    menu->openAt (at (40, 40));
    MenuValueItem depthItem;
    depthItem.getValue = [&] { return depth; };
    depthItem.setValue = [&] (double v) { depth = v; };
    depthItem.getText = [&] { return juce::String (juce::roundToInt (depth * 100)) + "%"; };
    // Item 1 becomes a value item, and build is kept for rebuilding the rows. The value items keep
    // the timer running.
    menu->setValueItems ({ { 1, depthItem } }, build);
    EXPECT_TRUE (menu->hasValueItems());
    EXPECT_TRUE (menu->isTimerRunning());
    const float width = menu->getPanels()[0].width;

    // Each activation of SYNC reports 2 at once, and the callback flips sync. The menu neither
    // flashes nor closes.
    menu->activateItem (0, 1);
    menu->activateItem (0, 1);
    EXPECT_EQ (got, (std::vector<int> { 2, 2 }));
    EXPECT_FALSE (menu->isDismissing());
    // The third flip makes sync true. The rows are rebuilt right away, so row 1 is ticked without
    // waiting for the timer.
    menu->activateItem (0, 1);
    EXPECT_TRUE (menu->getPanels()[0].rows[1].ticked); // the rows follow at once

    // The same rows with a longer text keep the panel's width.
    label = "SYNC TO THE SONG'S TEMPO";
    menu->timerCallback();
    EXPECT_EQ (menu->getPanels()[0].rows[1].text, label);
    // The rows are the same ones as before, so the longer text does not widen the panel.
    EXPECT_FLOAT_EQ (menu->getPanels()[0].width, width);
    EXPECT_TRUE (menu->isTimerRunning()); // the timer keeps the value texts current

    menu->cancel();
    EXPECT_EQ (got, (std::vector<int> { 2, 2, 2, 0 }));
}

TEST_F (MenuModelTest, ARebuildWithOtherRowsLaysThePanelOutAgainAndKeepsTheHighlightedId)
{
    int rows = 3;
    auto build = [&] {
        juce::PopupMenu m;
        if (rows > 3)
            m.addItem (9, "NEW FIRST ROW");
        m.addItem (1, "A");
        m.addItem (2, "B");
        m.addSubMenu ("C", plainMenu ({ "X", "Y" }));
        return m;
    };
    std::vector<bool> gestures;
    double value = 0.5;
    auto menu = open (build(), 40, 40);
    MenuValueItem item;
    item.getValue = [&] { return value; };
    item.setValue = [&] (double v) { value = v; };
    item.setGesture = [&] (bool begin) { gestures.push_back (begin); };
    menu->setValueItems ({ { 2, item } }, build);

    menu->selectItem (0, 2);
    ASSERT_EQ (menu->getPanels().size(), 2u);
    // A value drag is running on B when the rows change.
    mouseDown (*menu, rowPoint (menu->getPanels()[0], 1));
    // Pressing on B, a value item, begins a gesture. A later rebuild that changes the rows ends
    // it, which shows as the false that follows.
    EXPECT_EQ (gestures, std::vector<bool> { true });

    rows = 4;
    menu->timerCallback();
    const auto& panel = menu->getPanels()[0];
    EXPECT_EQ (panel.rows.size(), 4u);
    EXPECT_EQ (panel.highlighted, 2); // B, now one further down
    // The rows changed, so the panel is laid out again. It is as wide as "NEW FIRST ROW": 13 × 12
    // + 28 = 184, with no mark column.
    EXPECT_FLOAT_EQ (panel.width, 13 * 12 + 28.0f);
    EXPECT_EQ (menu->getPanels().size(), 1u); // deeper panels go with the old rows
    EXPECT_EQ (gestures, (std::vector<bool> { true, false }));

    // A submenu that is no longer there drops its panel.
    menu->selectItem (0, 3);
    ASSERT_EQ (menu->getPanels().size(), 2u);
    auto noSub = [] {
        juce::PopupMenu m = plainMenu ({ "NEW FIRST ROW", "A", "B", "C" });
        return m;
    };
    // The new builder makes C a plain item. The next timer callback rebuilds, and since row 3 no
    // longer has a submenu, its panel is dropped.
    menu->setValueItems ({ { 2, item } }, noSub);
    menu->timerCallback();
    EXPECT_EQ (menu->getPanels().size(), 1u);
}
