// The phosphor menu in the window: opened by showMenu over the whole window, answering real
// mouse events on the menu component and key presses, drawn by the frame loop, cancelled and
// deleted by the window.

#include "EditorFixture.h"
#include "MenuFixture.h"

#include "screen/ScreenScheme.h"

using namespace kesh;
using namespace kesh::test;

namespace
{
class MenuWindowTest : public EditorTest
{
protected:
    void SetUp() override
    {
        giveHostAScene (host);
        editor = std::make_unique<MachineEditor> (host);
    }

    void TearDown() override
    {
        editor.reset();
        pumpMessages (5); // closed menus' deletes
    }

    /** The window point over a point of the menu canvas (menu units, half cells). */
    juce::Point<float> at (float u, float v)
    {
        auto& screen = editor->getScreen();
        return screen.getPosition().toFloat() + screenPointAtCell (screen, u / 2.0, v / 2.0);
    }

    juce::Point<float> rowPoint (int panel, int row)
    {
        const auto& p = menu().getPanels()[(size_t) panel];
        const auto& r = p.rows[(size_t) row];
        return at (p.x + p.width / 2.0f, r.top - p.scroll + r.height / 2.0f);
    }

    /** Opens a menu through the window with its top left at (u, v) menu units. */
    MachineMenu& show (const juce::PopupMenu& m, float u = 60.0f, float v = 40.0f)
    {
        const auto global = editor->localPointToGlobal (at (u, v)).roundToInt();
        editor->showMenu (m, juce::PopupMenu::Options().withTargetScreenArea ({ global.x, global.y, 1, 1 }),
                          [this] (int id) { results.push_back (id); });
        return menu();
    }

    MachineMenu& menu()
    {
        auto* m = MachineEditor::findOpenMenu (editor->getOpenMenu());
        EXPECT_NE (m, nullptr);
        return *m;
    }

    /** Time passes in 16 ms steps: the menu's timer while it runs, and the window's frames. */
    void run (double ms)
    {
        for (double t = 0.0; t < ms; t += 16.0)
        {
            clock.advance (0.016);
            if (auto* m = MachineEditor::findOpenMenu (editor->getOpenMenu()); m != nullptr && m->isTimerRunning())
                m->timerCallback();
            editor->timerCallback();
        }
    }

    bool key (int code, juce::ModifierKeys mods = {}) { return sendKey (menu(), juce::KeyPress (code, mods, 0)); }

    int highlighted (int panel) { return menu().getPanels()[(size_t) panel].highlighted; }

    FakeMachineHost host;
    std::unique_ptr<MachineEditor> editor;
    std::vector<int> results;
};

struct ValueProbe
{
    double value = 0.5;
    double step = 0.02;
    std::vector<bool> gestures;

    MenuValueItem item()
    {
        MenuValueItem i;
        i.getValue = [this] { return value; };
        i.getStep = [this] { return step; };
        i.getText = [this] { return juce::String (juce::roundToInt (value * 100)); };
        i.setValue = [this] (double v) { value = v; };
        i.setGesture = [this] (bool begin) { gestures.push_back (begin); };
        return i;
    }
};
} // namespace

TEST_F (MenuWindowTest, APressPicksAtOnceAndTheReleaseDoesNothing)
{
    auto& m = show (plainMenu ({ "TAPE", "CLOCK", "SPLICE" }));
    EXPECT_TRUE (editor->isMenuOpen());
    EXPECT_EQ (m.getBounds(), editor->getLocalBounds());
    run (250.0);

    mouseMove (m, rowPoint (0, 1));
    EXPECT_EQ (highlighted (0), 1);
    mouseDown (m, rowPoint (0, 1));
    EXPECT_TRUE (m.isAnimating (MachineMenu::clockMs())); // the flash
    mouseUp (m, rowPoint (0, 1));
    mouseDown (m, rowPoint (0, 2)); // ignored while flashing
    mouseUp (m, rowPoint (0, 2));
    EXPECT_TRUE (results.empty());

    run (60.0);
    EXPECT_TRUE (m.isDismissing());
    EXPECT_FALSE (editor->isMenuOpen());
    run (300.0);
    EXPECT_EQ (results, std::vector<int> { 2 });
    EXPECT_TRUE (m.isClosed());
    EXPECT_EQ (m.getParentComponent(), nullptr);
    pumpMessages (5);
    EXPECT_EQ (MachineEditor::findOpenMenu (editor->getOpenMenu()), nullptr); // deleted
}

TEST_F (MenuWindowTest, RightPressesOnRowsAreIgnoredAndOutsideTheyDismissWithZero)
{
    auto& m = show (plainMenu ({ "TAPE", "CLOCK" }));
    run (250.0);
    mouseDown (m, rowPoint (0, 0), juce::ModifierKeys::rightButtonModifier);
    EXPECT_FALSE (m.isAnimating (MachineMenu::clockMs()));

    const auto& panel = m.getPanels()[0];
    mouseDown (m, at (panel.x + panel.width + 40.0f, panel.y + 20.0f), juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE (m.isDismissing());
    run (300.0);
    EXPECT_EQ (results, std::vector<int> { 0 });
}

TEST_F (MenuWindowTest, UpAndDownVisitEnabledItemsWithWrapAround)
{
    juce::PopupMenu menuWithHeader;
    menuWithHeader.addSectionHeader ("HEAD");
    menuWithHeader.addItem (1, "A");
    menuWithHeader.addItem (2, "B", false);
    menuWithHeader.addSeparator();
    menuWithHeader.addItem (3, "C");
    const struct
    {
        std::vector<int> keys;
        int highlighted;
    } cases[] = {
        { { juce::KeyPress::downKey }, 1 },                          // first item
        { { juce::KeyPress::upKey }, 4 },                            // last enabled
        { { juce::KeyPress::downKey, juce::KeyPress::downKey }, 4 }, // over B and the separator
        { { juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::downKey }, 1 }, // wraps
        { { juce::KeyPress::downKey, juce::KeyPress::upKey }, 4 },                            // wraps back
    };
    for (const auto& c : cases)
    {
        auto& m = show (menuWithHeader);
        for (int k : c.keys)
            EXPECT_TRUE (key (k));
        EXPECT_EQ (m.getPanels()[0].highlighted, c.highlighted);
        m.cancel();
    }

    // All disabled: after n steps the highlight rests on a disabled row; Return picks nothing.
    juce::PopupMenu off;
    off.addItem (1, "A", false);
    off.addItem (2, "B", false);
    auto& m = show (off);
    EXPECT_TRUE (key (juce::KeyPress::downKey));
    EXPECT_EQ (highlighted (0), 1);
    EXPECT_TRUE (key (juce::KeyPress::returnKey));
    run (300.0);
    EXPECT_FALSE (m.isDismissing());

    // Other keys go on to the window.
    EXPECT_FALSE (key ('a'));
    EXPECT_FALSE (key (juce::KeyPress::downKey, juce::ModifierKeys::altModifier));
}

TEST_F (MenuWindowTest, SubmenusOpenWithRightAndReturnAndCloseWithLeft)
{
    juce::PopupMenu sub;
    sub.addItem (10, "OFF", false);
    sub.addItem (11, "X");
    sub.addItem (12, "Y");
    juce::PopupMenu top = plainMenu ({ "A" });
    top.addSubMenu ("MORE", sub);
    for (int opener : { (int) juce::KeyPress::rightKey, (int) juce::KeyPress::returnKey })
    {
        auto& m = show (top);
        run (250.0);
        key (juce::KeyPress::downKey);
        key (juce::KeyPress::downKey); // onto MORE: its submenu opens, and the keys act in it
        ASSERT_EQ (m.getPanels().size(), 2u);
        EXPECT_TRUE (key (opener)); // nothing highlighted there yet: nothing happens
        EXPECT_EQ (highlighted (1), -1);
        EXPECT_FALSE (m.isDismissing());

        // Left closes the submenu; MORE stays highlighted and the keys act on the top panel.
        EXPECT_TRUE (key (juce::KeyPress::leftKey));
        EXPECT_TRUE (m.getPanels()[1].closing);
        EXPECT_EQ (highlighted (0), 1);

        // Right or Return on MORE opens it again with its first enabled item highlighted.
        EXPECT_TRUE (key (opener));
        ASSERT_EQ (m.getPanels().size(), 2u);
        EXPECT_FALSE (m.getPanels()[1].closing);
        EXPECT_EQ (highlighted (1), 1);

        EXPECT_TRUE (key (juce::KeyPress::leftKey));
        EXPECT_TRUE (key (juce::KeyPress::leftKey)); // on the top panel: nothing
        EXPECT_FALSE (m.isDismissing());
        run (200.0);
        EXPECT_EQ (m.getPanels().size(), 1u);
        key (juce::KeyPress::upKey);
        EXPECT_EQ (highlighted (0), 0);
        EXPECT_TRUE (key (juce::KeyPress::rightKey)); // on a plain row: nothing
        EXPECT_FALSE (m.isAnimating (MachineMenu::clockMs()));
        m.cancel();
    }
    EXPECT_EQ (results, (std::vector<int> { 0, 0 }));
}

TEST_F (MenuWindowTest, EscapeClosesAPlainMenuButFirstTheSubmenuOfAValueItemMenu)
{
    juce::PopupMenu top;
    top.addSubMenu ("MORE", plainMenu ({ "X" }));
    top.addItem (2, "DEPTH");

    auto& plainOne = show (top);
    plainOne.selectItem (0, 0);
    ASSERT_EQ (plainOne.getPanels().size(), 2u);
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_TRUE (plainOne.isDismissing());
    run (300.0);
    EXPECT_EQ (results, std::vector<int> { 0 });

    ValueProbe probe;
    auto& valueOne = show (top);
    valueOne.setValueItems ({ { 2, probe.item() } }, [top] { return top; });
    valueOne.selectItem (0, 0);
    ASSERT_EQ (valueOne.getPanels().size(), 2u);
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (valueOne.isDismissing());
    EXPECT_TRUE (valueOne.getPanels()[1].closing);
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_TRUE (valueOne.isDismissing());
    run (300.0);
    EXPECT_EQ (results, (std::vector<int> { 0, 0 }));
}

TEST_F (MenuWindowTest, ShiftReturnPicksLikeReturnAndIsRemembered)
{
    auto& m = show (plainMenu ({ "A", "B" }));
    key (juce::KeyPress::downKey);
    EXPECT_FALSE (m.wasShiftHeld());
    EXPECT_TRUE (key (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (m.wasShiftHeld());
    EXPECT_FALSE (key (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier)); // not a Return
    run (400.0);
    EXPECT_EQ (results, std::vector<int> { 1 });
}

TEST_F (MenuWindowTest, TheWheelAndTheArrowsScrollALongMenu)
{
    auto& m = show (numberedMenu (40), 60.0f, 6.0f);
    run (250.0);
    const auto scroll = [&m] { return m.getPanels()[0].scroll; };
    ASSERT_TRUE (m.getPanels()[0].scrollable);
    const auto middle = rowPoint (0, 3);

    mouseWheel (m, middle, -1.0f); // wheel down: towards the end
    EXPECT_FLOAT_EQ (scroll(), 192.0f);
    mouseWheel (m, middle, 0.5f);
    EXPECT_FLOAT_EQ (scroll(), 96.0f);
    mouseWheel (m, middle, 1.0f); // clamped at the top
    EXPECT_FLOAT_EQ (scroll(), 0.0f);

    // A reversed wheel scrolls the other way.
    juce::MouseWheelDetails reversed {};
    reversed.deltaY = 1.0f;
    reversed.isReversed = true;
    m.mouseWheelMove (makeMouseEvent (m, middle), reversed);
    EXPECT_FLOAT_EQ (scroll(), 192.0f);

    // The highlight stays on the row under the pointer.
    const int under = highlighted (0);
    EXPECT_GE (under, 0);
    EXPECT_LT (m.getPanels()[0].rows[(size_t) under].top - scroll(), m.listTop (m.getPanels()[0]) + 316.0f);

    // A click on an arrow band scrolls three rows; resting on it scrolls eight rows a second.
    const auto& panel = m.getPanels()[0];
    const auto downBand = at (panel.x + panel.width / 2.0f, panel.y + panel.height - 10.0f);
    mouseDown (m, downBand);
    EXPECT_FLOAT_EQ (scroll(), 264.0f);
    mouseMove (m, downBand);
    EXPECT_TRUE (m.isAnimating (MachineMenu::clockMs()));
    run (500.0);
    EXPECT_NEAR (scroll(), 264.0f + 0.512f * 192.0f, 0.01f);
    run (5000.0);
    EXPECT_FLOAT_EQ (scroll(), m.maxScroll (panel)); // stops at the end
    EXPECT_FALSE (m.isAnimating (MachineMenu::clockMs()));

    // Keys scroll the highlighted row into view.
    key (juce::KeyPress::downKey); // wraps to the first row
    EXPECT_EQ (highlighted (0), 0);
    EXPECT_FLOAT_EQ (scroll(), 0.0f);
}

TEST_F (MenuWindowTest, ValueRowsFollowPressDragAndKeys)
{
    ValueProbe probe;
    juce::PopupMenu m;
    m.addItem (1, "DEPTH OF THE ECHO");
    m.addItem (2, "SYNC");
    auto& menuRef = show (m);
    menuRef.setValueItems ({ { 1, probe.item() } }, [m] { return m; });
    run (250.0);
    const auto& panel = menuRef.getPanels()[0];
    const float rowY = panel.rows[0].top + 12.0f;

    // A press jumps to the track: its ends give 0 and 1.
    mouseDown (menuRef, at (panel.x + 14.0f, rowY));
    EXPECT_NEAR (probe.value, 0.0, 0.01);
    EXPECT_EQ (highlighted (0), 0);
    mouseUp (menuRef, at (panel.x + 14.0f, rowY));
    mouseDown (menuRef, at (panel.x + panel.width - 14.0f, rowY));
    EXPECT_NEAR (probe.value, 1.0, 0.01);
    mouseUp (menuRef, at (panel.x + panel.width - 14.0f, rowY));
    EXPECT_EQ (probe.gestures, (std::vector<bool> { true, false, true, false }));

    // The drag is relative; with Ctrl a press does not jump and the drag runs at a tenth.
    probe.value = 0.5;
    probe.gestures.clear();
    const float track = panel.width - 28.0f;
    const float x0 = panel.x + 30.0f;
    mouseDown (menuRef, at (x0, rowY), juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    EXPECT_DOUBLE_EQ (probe.value, 0.5);
    mouseDrag (menuRef, at (x0 + track / 2.0f, rowY),
               juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    EXPECT_NEAR (probe.value, 0.55, 0.002);
    mouseDrag (menuRef, at (x0 + track / 2.0f - track / 4.0f, rowY));
    EXPECT_NEAR (probe.value, 0.30, 0.004);
    mouseUp (menuRef, at (x0, rowY));
    EXPECT_EQ (probe.gestures, (std::vector<bool> { true, false }));
    EXPECT_FALSE (menuRef.isDismissing());

    // Keys step the highlighted value row; Return on it does nothing.
    const struct
    {
        int key;
        juce::ModifierKeys mods;
        double step, from, to;
    } steps[] = {
        { juce::KeyPress::rightKey, {}, 0.02, 0.5, 0.52 },
        { juce::KeyPress::leftKey, {}, 0.02, 0.5, 0.48 },
        { juce::KeyPress::rightKey, juce::ModifierKeys::ctrlModifier, 0.02, 0.5, 0.502 },
        { juce::KeyPress::rightKey, juce::ModifierKeys::ctrlModifier, 0.05, 0.5, 0.55 },
        { juce::KeyPress::rightKey, {}, 0.25, 0.9, 1.0 },
        { juce::KeyPress::leftKey, {}, 0.25, 0.1, 0.0 },
    };
    for (const auto& s : steps)
    {
        probe.value = s.from;
        probe.step = s.step;
        probe.gestures.clear();
        EXPECT_TRUE (key (s.key, s.mods));
        EXPECT_NEAR (probe.value, s.to, 1e-12) << s.step << " from " << s.from;
        EXPECT_EQ (probe.gestures, (std::vector<bool> { true, false }));
    }
    EXPECT_TRUE (key (juce::KeyPress::returnKey));
    EXPECT_TRUE (results.empty());

    // A pick in a value-item menu calls back at once and the menu stays.
    key (juce::KeyPress::downKey);
    key (juce::KeyPress::returnKey);
    mouseDown (menuRef, rowPoint (0, 1));
    EXPECT_EQ (results, (std::vector<int> { 2, 2 }));
    EXPECT_FALSE (menuRef.isDismissing());

    // A press outside closes it.
    mouseDown (menuRef, at (panel.x + panel.width + 30.0f, rowY));
    EXPECT_TRUE (menuRef.isDismissing());
    run (300.0);
    EXPECT_EQ (results, (std::vector<int> { 2, 2, 0 }));
}

TEST_F (MenuWindowTest, OpeningAnotherMenuOrResizingCancelsTheOpenOne)
{
    std::vector<int> first;
    editor->showMenu (plainMenu ({ "A" }), juce::PopupMenu::Options(), [&first] (int id) { first.push_back (id); });
    auto* firstMenu = &menu();
    auto& second = show (plainMenu ({ "B" }));
    EXPECT_NE (&second, firstMenu);
    EXPECT_EQ (first, std::vector<int> { 0 });
    EXPECT_TRUE (editor->isMenuOpen());
    int menus = 0;
    for (auto* child : editor->getChildren())
        menus += dynamic_cast<MachineMenu*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (menus, 1);                                 // the cancelled menu has left the window
    EXPECT_EQ (editor->getChildren().getLast(), &second); // on top

    editor->setSize (900, 600);
    EXPECT_EQ (results, std::vector<int> { 0 });
    EXPECT_FALSE (editor->isMenuOpen());
    pumpMessages (5);
    EXPECT_EQ (editor->getOpenMenu().getComponent(), nullptr);
}

TEST_F (MenuWindowTest, AValueDragEndsWhenTheMenuIsCancelledOrDeletedWithTheWindow)
{
    ValueProbe probe;
    juce::PopupMenu m = plainMenu ({ "DEPTH" });
    const auto startDrag = [&] {
        auto& menuRef = show (m);
        menuRef.setValueItems ({ { 1, probe.item() } }, [m] { return m; });
        mouseDown (menuRef, rowPoint (0, 0));
        EXPECT_EQ (probe.gestures, std::vector<bool> { true });
    };

    // Cancelled (the window is resized): the gesture ends at once, the callback gets 0.
    startDrag();
    editor->setSize (900, 600);
    EXPECT_EQ (probe.gestures, (std::vector<bool> { true, false }));
    EXPECT_EQ (results, std::vector<int> { 0 });

    // Deleted with the window: the gesture ends and nothing calls back.
    probe.gestures.clear();
    startDrag();
    editor.reset();
    EXPECT_EQ (probe.gestures, (std::vector<bool> { true, false }));
    EXPECT_EQ (results, std::vector<int> { 0 });
}

TEST_F (MenuWindowTest, TheFrameLoopDrawsTheMenuInTheSchemesColourAt60FpsWhileItMoves)
{
    editor->setScreenScheme (3);
    runFrames (*editor, clock, 25);
    ASSERT_TRUE (editor->isIdle());
    auto& raster = editor->getScreen().getRaster();
    const auto& phosphor = screenSchemeAt (3).phosphor;

    auto& m = show (plainMenu ({ "TAPE", "CLOCK" }), 80.0f, 60.0f);
    EXPECT_FALSE (editor->isIdle());
    run (16.0);
    EXPECT_EQ (editor->getTimerInterval(), 16); // animating
    run (250.0);
    EXPECT_EQ (editor->getTimerInterval(), 33); // open and still

    // The outline's left column at the middle of the panel.
    const auto& panel = m.getPanels()[0];
    const int c = (int) std::floor (panel.x / 2.0f), r = (int) ((panel.y + panel.height / 2.0f) / 2.0f);
    const size_t cell = (size_t) (r * ScreenBuffers::width + c);
    EXPECT_FLOAT_EQ (raster.intensity[cell], 0.9f);
    EXPECT_FLOAT_EQ (raster.colour[3 * cell], phosphor.r);
    EXPECT_FLOAT_EQ (raster.colour[3 * cell + 1], phosphor.g);
    EXPECT_FLOAT_EQ (raster.colour[3 * cell + 2], phosphor.b);

    // Closed: the panel's cells are the scene's again.
    m.cancel();
    runFrame (*editor, clock);
    EXPECT_EQ (raster.intensity[cell], 0.0f);
}

TEST_F (MenuWindowTest, OnTheDesktopTheMenuTakesTheKeysAndTheClicksOfTheWindow)
{
    MachineEditor::setDisplayQueryForTests ({});
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    ASSERT_TRUE (openOnDesktop (*editor));
    editor->toFront (true); // the window the user works in has the focus
    for (int waited = 0; waited < 2000 && ! editor->getPeer()->isFocused(); waited += 20)
        pumpMessages (20);
    ASSERT_TRUE (editor->getPeer()->isFocused());

    auto& m = show (plainMenu ({ "TAPE", "CLOCK", "SPLICE" }));
    pumpMessages (50); // late focus events may hand the focus to the window itself ...
    run (32.0);        // ... and the opening menu takes it back
    EXPECT_TRUE (m.hasKeyboardFocus (false));
    EXPECT_TRUE (peerKey (*editor, juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (peerKey (*editor, juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (highlighted (0), 1);
    EXPECT_TRUE (peerKey (*editor, juce::KeyPress (juce::KeyPress::returnKey)));
    run (400.0);
    EXPECT_EQ (results, std::vector<int> { 2 });
    EXPECT_TRUE (editor->hasKeyboardFocus (false)); // handed back

    // A click through the window's peer reaches the menu over the screen.
    auto& second = show (plainMenu ({ "TAPE", "CLOCK" }));
    run (250.0);
    ASSERT_TRUE (peerMouseMove (*editor, rowPoint (0, 0)));
    ASSERT_TRUE (peerMouseDown (*editor, rowPoint (0, 0)));
    ASSERT_TRUE (peerMouseUp (*editor, rowPoint (0, 0)));
    EXPECT_TRUE (second.isAnimating (MachineMenu::clockMs()));
    run (400.0);
    EXPECT_EQ (results, (std::vector<int> { 2, 1 }));
    closeFromDesktop (*editor);
}

TEST_F (MenuWindowTest, AMenuThatOpensClosesAnOpenScreenPage)
{
    editor->openScreenPage (3); // SETUP
    ASSERT_TRUE (editor->isScreenPageOpen());
    juce::PopupMenu m;
    m.addItem (1, "ONE");
    show (m);
    EXPECT_FALSE (editor->isScreenPageOpen());
    EXPECT_TRUE (editor->isMenuOpen());
}
