// The echo's object menu through the window of the real processor: opened by a right click or by
// Return, its rows for one echo or a selection, the picks (type, move, sync, rate, depth, on, delete),
// their undo steps and change gestures, and the menu closing when the machine changes under it.

#include "EchoGestureFixture.h"

#include "editor/MachineMenu.h"
#include "machine/core/SyncDivision.h"

#include <cmath>
#include <string>
#include <vector>

using namespace kesh;
using namespace kesh::test;

namespace
{
constexpr int rateItem = 61;
constexpr int depthItem = 62;

class EchoMenuTest : public EchoGestureTest
{
protected:
    /** Only the listed echoes, resting, without moves and with their move parameters as new. */
    void freshEchoes (std::initializer_list<std::array<double, 3>> echoes)
    {
        processor.getMotion().pushMotionEvent (clearAllMotionEvent());
        onlyEchoes (echoes);
        for (int i = 0; i < 8; ++i)
            for (const char* name : { "movedepth", "moverate", "movesync", "movenote" })
            {
                auto& p = objectParameter (i, name);
                p.setValueNotifyingHost (p.getDefaultValue());
            }
        step (1.0);
    }

    /** The window's open menu while it is open, else null. */
    MachineMenu* menu()
    {
        auto* m = MachineEditor::findOpenMenu (editor->getOpenMenu());
        return m != nullptr && ! m->isClosed() && ! m->isDismissing() ? m : nullptr;
    }

    /** The texts of the open menu's rows, separators left out. */
    std::vector<std::string> rows()
    {
        std::vector<std::string> texts;
        if (auto* m = menu())
            for (const auto& row : m->getPanels().front().rows)
                if (row.kind != MenuRowKind::separator)
                    texts.push_back (row.text.toStdString());
        return texts;
    }

    const MenuRow* row (const char* prefix)
    {
        int panel = -1;
        const int r = menu() != nullptr ? menu()->findItemByText (prefix, panel) : -1;
        return r >= 0 ? &menu()->getPanels()[(size_t) panel].rows[(size_t) r] : nullptr;
    }

    /** A pick that closes the menu, as the demonstration makes them. */
    void pick (const char* prefix)
    {
        ASSERT_NE (menu(), nullptr) << prefix;
        int panel = -1;
        const int r = menu()->findItemByText (prefix, panel);
        ASSERT_GE (r, 0) << prefix;
        menu()->pickImmediately (panel, r);
    }

    /** A pick with Return on the highlighted row (Shift held when asked): the menu stays open. */
    void pickWithReturn (const char* prefix, bool shift = false)
    {
        ASSERT_NE (menu(), nullptr) << prefix;
        int panel = -1;
        const int r = menu()->findItemByText (prefix, panel);
        ASSERT_GE (r, 0) << prefix;
        menu()->selectItem (panel, r);
        menu()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey,
                                            shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys(), 0));
    }

    /** Left or Right on a row of the open menu. */
    void arrow (const char* prefix, int key)
    {
        int panel = -1;
        const int r = menu()->findItemByText (prefix, panel);
        ASSERT_GE (r, 0) << prefix;
        menu()->selectItem (panel, r);
        menu()->keyPressed (juce::KeyPress (key));
    }

    /** The audio takes what the menu posted, and the menu rebuilds its rows on its next tick. */
    void settleMenu()
    {
        step();
        if (auto* m = menu())
            m->timerCallback();
    }

    /** The value text a value row shows now. */
    std::string valueText (int item)
    {
        return scene().makeMenuValueItems (scene().menuTargets)[item].getText().toStdString();
    }

    /** Quiet long enough for the undo history to close its step. */
    juce::String undoStepName()
    {
        auto& history = processor.getUndoHistory();
        for (int i = 0; i < 12; ++i)
        {
            step (0.05);
            history.timerCallback();
        }
        return history.getUndoName();
    }
};
} // namespace

TEST_F (EchoMenuTest, ARightClickOnOneOfSeveralSelectedEchoesOpensTheirMenuAndPicksChangeThemAll)
{
    freshEchoes ({ { 1, 0.3, 0.5 }, { 4, 0.5, 0.7 }, { 6, 0.7, 0.4 } });
    setGlobal ("type5", 2.0); // echo 4 plays SPLICE
    step();
    ASSERT_TRUE (sendKey (*editor, juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a')));

    // The right click reaches the screen as a person's mouse does: the echo under it gets the menu.
    pointer.rightClick (cellX (0.5) + 3.0, cellY (0.7) - 2.0);
    ASSERT_NE (menu(), nullptr);
    EXPECT_EQ (scene().menuEcho, 4);
    EXPECT_EQ (scene().menuTargets, (std::vector<int> { 4, 1, 6 }));
    EXPECT_EQ (rows(),
               (std::vector<std::string> { "3 ECHOES", "TAPE", "CLOCK", "SPLICE", "SHIMMER", "FLIP: DENSE", "MOVE: OFF",
                                           "ECHO ON", "DELETE 3 ECHOES" }));
    EXPECT_TRUE (row ("SPLICE")->ticked);
    EXPECT_FALSE (row ("TAPE")->ticked);
    EXPECT_TRUE (row ("TAPE")->showsMark) << "the type rows show tick boxes";
    EXPECT_TRUE (row ("ECHO ON")->ticked);
    EXPECT_FALSE (row ("FLIP")->ticked);
    EXPECT_EQ (scene().dragMode, 0) << "a right click grabs nothing";

    // A type picked for all three: each echo's type parameter, and a flash where the type changed.
    HostView host (processor);
    pick ("SHIMMER");
    EXPECT_EQ (menu(), nullptr);
    EXPECT_EQ (scene().menuEcho, -1);
    for (const char* id : { "type2", "type5", "type7" })
        EXPECT_EQ (global (id), 4.0) << id;
    for (int i : { 1, 4, 6 })
        EXPECT_EQ (scene().typeFlash[(size_t) i], 1.0) << i;
    EXPECT_TRUE (host.outsideGestures.empty());

    // An unselected echo's menu acts on it alone, whatever else is selected.
    sendKey (*editor, juce::KeyPress (juce::KeyPress::escapeKey));
    pointer.click (cellX (0.3), cellY (0.5));
    pointer.click (cellX (0.5), cellY (0.7), 1,
                   juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    ASSERT_EQ (scene().countSelectedLive(), 2);
    pointer.rightClick (cellX (0.7), cellY (0.4));
    EXPECT_EQ (scene().menuTargets, (std::vector<int> { 6 }));
    EXPECT_EQ (rows().front(), "ECHO 7");
    EXPECT_EQ (rows().back(), "DELETE ECHO");

    // ECHO ON switches every target off, then on again.
    pointer.rightClick (cellX (0.3), cellY (0.5));
    EXPECT_EQ (scene().menuTargets, (std::vector<int> { 1, 4 }));
    pickWithReturn ("ECHO ON");
    EXPECT_EQ (plain (1, "on"), 0.0);
    EXPECT_EQ (plain (4, "on"), 0.0);
    EXPECT_EQ (toast(), "ECHOES OFF");
    ASSERT_NE (menu(), nullptr) << "the menu stays open";
    EXPECT_FALSE (row ("ECHO ON")->ticked);
    auto& on4 = objectParameter (4, "on"); // one on, one off: both on
    on4.beginChangeGesture();
    on4.setValueNotifyingHost (1.0f);
    on4.endChangeGesture();
    pickWithReturn ("ECHO ON");
    EXPECT_EQ (plain (1, "on"), 1.0);
    EXPECT_EQ (toast(), "ECHOES ON");

    // DELETE removes them together and closes the menu.
    pickWithReturn ("DELETE 2 ECHOES");
    EXPECT_EQ (plain (1, "db"), 0.0);
    EXPECT_EQ (plain (4, "db"), 0.0);
    EXPECT_NEAR (plain (6, "db"), 0.4, 1.0e-6);
    EXPECT_EQ (toast(), "ECHOES DELETED");
    EXPECT_EQ (menu(), nullptr);
    EXPECT_EQ (scene().menuEcho, -1);

    // Off the echoes a right click opens the selection's menu, and without one nothing.
    scene().setEchoSelected (6, true);
    pointer.rightClick (60.0, 40.0);
    EXPECT_EQ (scene().menuTargets, (std::vector<int> { 6 }));
    ASSERT_NE (menu(), nullptr);
    menu()->cancel();
    scene().selected.fill (false);
    pointer.rightClick (60.0, 40.0);
    EXPECT_EQ (menu(), nullptr);
    EXPECT_TRUE (host.outsideGestures.empty());
    EXPECT_EQ (host.openGestures(), 0);
}

TEST_F (EchoMenuTest, MoveStartsASweepSyncedToOneBarAndShiftStepsBackToKick)
{
    freshEchoes ({ { 2, 0.4, 0.5 }, { 5, 0.7, 0.6 } });
    ASSERT_TRUE (scene().showObjectMenu (2));
    EXPECT_EQ (rows(),
               (std::vector<std::string> { "ECHO 3", "TAPE", "CLOCK", "SPLICE", "SHIMMER", "FLIP: REVERSE", "MOVE: OFF",
                                           "ECHO ON", "DELETE ECHO" }));

    HostView host (processor);
    pickWithReturn ("MOVE");
    EXPECT_EQ (toast(), "MOVE: SWEEP");
    settleMenu();
    EXPECT_EQ (model (2).moveKind, 1);
    EXPECT_EQ (plain (2, "movesync"), 1.0);
    EXPECT_EQ (syncDivisions[(int) plain (2, "movenote")].label, std::string ("1 BAR"));
    EXPECT_NEAR (plain (2, "movedepth"), 50.0, 1.0e-4);
    // The open menu now offers the move's controls.
    EXPECT_EQ (rows(),
               (std::vector<std::string> { "ECHO 3", "TAPE", "CLOCK", "SPLICE", "SHIMMER", "FLIP: REVERSE",
                                           "MOVE: SWEEP", "RATE", "SYNC", "DEPTH", "ECHO ON", "DELETE ECHO" }));
    EXPECT_TRUE (row ("SYNC")->ticked);
    EXPECT_EQ (valueText (rateItem), "1 BAR");
    EXPECT_EQ (valueText (depthItem), "50 %");
    EXPECT_TRUE (host.outsideGestures.empty());
    EXPECT_EQ (host.openGestures(), 0);
    EXPECT_EQ (undoStepName(), "MOVE");

    // The next kind keeps the rate the move runs at.
    arrow ("RATE", juce::KeyPress::rightKey); // one division shorter: 1/2 dotted
    pickWithReturn ("MOVE");
    settleMenu();
    EXPECT_EQ (toast(), "MOVE: SWELL");
    EXPECT_EQ (model (2).moveKind, 2);
    EXPECT_EQ (valueText (rateItem), "1/2.");

    // With Shift the cycle runs backwards: from OFF to KICK, which starts at 1/8.
    menu()->cancel();
    ASSERT_TRUE (scene().showObjectMenu (5));
    pickWithReturn ("MOVE", true);
    settleMenu();
    EXPECT_EQ (toast(), "MOVE: KICK");
    EXPECT_EQ (model (5).moveKind, 4);
    EXPECT_EQ (valueText (rateItem), "1/8");

    // Two echoes of different kinds: MIXED, and a pick moves both to the kind after the first's.
    menu()->cancel();
    scene().setEchoSelected (2, true);
    scene().setEchoSelected (5, true);
    ASSERT_TRUE (scene().showObjectMenu (5));
    EXPECT_NE (row ("MOVE: MIXED"), nullptr);
    pickWithReturn ("MOVE");
    settleMenu();
    EXPECT_EQ (model (2).moveKind, 0);
    EXPECT_EQ (model (5).moveKind, 0);
    EXPECT_EQ (toast(), "MOVE: OFF");
    EXPECT_EQ (row ("RATE"), nullptr) << "no move: no move controls";
}

TEST_F (EchoMenuTest, SyncOnMixedEchoesSyncsBothAndRateAndDepthFollowTheKeys)
{
    freshEchoes ({ { 1, 0.3, 0.5 }, { 3, 0.6, 0.6 } });
    scene().setEchoSelected (1, true);
    scene().setEchoSelected (3, true);
    ASSERT_TRUE (scene().showObjectMenu (1));
    pickWithReturn ("MOVE");
    settleMenu();
    ASSERT_EQ (model (3).moveKind, 1);
    setObject (3, "movesync", 0.0); // echo 3 runs free at 0.9 Hz, nearest to 1/2 at 120 BPM (1 Hz)
    setObject (3, "moverate", 0.9);
    undoStepName();
    settleMenu();
    EXPECT_FALSE (row ("SYNC")->ticked);

    HostView host (processor);
    pickWithReturn ("SYNC");
    EXPECT_EQ (plain (1, "movesync"), 1.0);
    EXPECT_EQ (plain (3, "movesync"), 1.0);
    EXPECT_EQ (plain (1, "movenote"), 7.0) << "the synced echo keeps its division";
    EXPECT_EQ (plain (3, "movenote"), 10.0);
    EXPECT_EQ (host.changesOf ("z2_movenote"), 0);
    EXPECT_EQ (toast(), "RATE: 1 BAR");
    EXPECT_EQ (undoStepName(), "SYNC");

    // Synced: one division per key press, on every echo of the menu.
    arrow ("RATE", juce::KeyPress::rightKey);
    EXPECT_EQ (plain (1, "movenote"), 8.0);
    EXPECT_EQ (plain (3, "movenote"), 8.0);
    EXPECT_EQ (valueText (rateItem), "1/2.");
    arrow ("RATE", juce::KeyPress::leftKey);
    EXPECT_EQ (valueText (rateItem), "1 BAR");
    EXPECT_EQ (undoStepName(), "RATE");

    // SYNC again frees both at the rate of their division: 1 BAR is 0.5 Hz at 120 BPM.
    settleMenu();
    pickWithReturn ("SYNC");
    EXPECT_NEAR (plain (1, "moverate"), 0.5, 1.0e-4);
    EXPECT_NEAR (plain (3, "moverate"), 0.5, 1.0e-4);
    EXPECT_EQ (plain (3, "movesync"), 0.0);
    EXPECT_EQ (toast(), "RATE: 0.50 HZ");
    EXPECT_TRUE (host.outsideGestures.empty());
    EXPECT_EQ (host.openGestures(), 0);

    // Free: 2 % of the logarithmic range from 0.05 to 20 Hz per key press; two decimals below 1 Hz.
    const struct
    {
        double hz;
        const char* text;
    } rates[] = { { 0.05, "0.05 HZ" }, { 0.4, "0.40 HZ" }, { 1.5, "1.5 HZ" }, { 12.34, "12.3 HZ" } };
    for (const auto& r : rates)
    {
        setObject (1, "moverate", r.hz);
        EXPECT_EQ (valueText (rateItem), r.text);
    }
    setObject (1, "moverate", 1.0); // the middle of the range
    HostView keys (processor);
    arrow ("RATE", juce::KeyPress::rightKey);
    EXPECT_NEAR (plain (1, "moverate"), 0.05 * std::pow (400.0, 0.52), 1.0e-3);
    EXPECT_NEAR (plain (3, "moverate"), plain (1, "moverate"), 1.0e-6);

    // DEPTH: 2 % a press, on both.
    arrow ("DEPTH", juce::KeyPress::leftKey);
    EXPECT_NEAR (plain (1, "movedepth"), 48.0, 1.0e-3);
    EXPECT_NEAR (plain (3, "movedepth"), 48.0, 1.0e-3);
    EXPECT_EQ (valueText (depthItem), "48 %");
    EXPECT_EQ (undoStepName(), "DEPTH");
    EXPECT_TRUE (keys.outsideGestures.empty());
    EXPECT_EQ (keys.openGestures(), 0);
}

TEST_F (EchoMenuTest, FlipChangesTheSignOfTheFeedbackAndLeavesAThrownEchoToTheMotion)
{
    freshEchoes ({ { 0, 0.35, 0.6 } });
    ASSERT_TRUE (scene().showObjectMenu (0));
    pickWithReturn ("FLIP");
    EXPECT_NEAR (plain (0, "db"), -0.6, 1.0e-6);
    EXPECT_NEAR (plain (0, "focus"), 0.35, 1.0e-6);
    step();
    EXPECT_TRUE (scene().echoes[0].flipped);
    EXPECT_NEAR (scene().echoes[0].x, 0.35, 1.0e-6) << "it stays where it is";
    menu()->timerCallback();
    EXPECT_TRUE (row ("FLIP")->ticked);
    pickWithReturn ("FLIP");
    EXPECT_NEAR (plain (0, "db"), 0.6, 1.0e-6);
    menu()->cancel();

    // Thrown, it flies on: only the sign changes, and its place stays the simulation's.
    pressAndDrag (0, 300.0, -90.0, 0.2);
    pointer.release();
    step();
    ASSERT_NE (processor.getPublishedMotion().objects[0].flags.load() & MotionPublished::flyingFlag, 0);
    HostView host (processor);
    ASSERT_TRUE (scene().showObjectMenu (0));
    pickWithReturn ("FLIP");
    EXPECT_EQ (host.changesOf ("z1_focus"), 0);
    EXPECT_EQ (host.changesOf ("z1_db"), 1);
    EXPECT_LT (plain (0, "db"), 0.0);
    EXPECT_TRUE (host.outsideGestures.empty());
}

TEST_F (EchoMenuTest, TheMenuClosesWhenTheMissionChangesOrItsEchoGoes)
{
    freshEchoes ({ { 2, 0.4, 0.5 } });

    // Another mission name: the next frame closes it.
    ASSERT_TRUE (scene().showObjectMenu (2));
    ASSERT_TRUE (processor.saveMission ("Menu Watch"));
    ASSERT_NE (menu(), nullptr);
    step();
    EXPECT_EQ (menu(), nullptr);
    EXPECT_EQ (scene().menuEcho, -1);

    // Its echo removed by the host: the same.
    ASSERT_TRUE (scene().showObjectMenu (2));
    step();
    ASSERT_NE (menu(), nullptr) << "nothing changed: it stays";
    setObject (2, "db", 0.0);
    step();
    EXPECT_EQ (menu(), nullptr);

    // A reload (the window loads a mission) closes it at once.
    setObject (2, "db", 0.5);
    step();
    ASSERT_TRUE (scene().showObjectMenu (2));
    scene().reloadFromHost();
    EXPECT_EQ (menu(), nullptr);

    // No menu for an empty slot, an index out of range or the ghost; picking finds the live echoes.
    EXPECT_FALSE (scene().showObjectMenu (5));
    EXPECT_FALSE (scene().showObjectMenu (8));
    EXPECT_FALSE (scene().showObjectMenu (-1));
    const auto targets = scene().getHitTargets();
    ASSERT_EQ (targets.size(), 1u);
    EXPECT_EQ (targets[0].index, 2);
    EXPECT_NEAR (targets[0].x, cellX (0.4), 1.0e-4);
    EXPECT_NEAR (targets[0].y, cellY (0.5), 1.0e-4);
    EXPECT_EQ (targets[0].radiusX, 11.5);
    EXPECT_EQ (targets[0].radiusY, 11.5);
}

TEST_F (EchoMenuTest, ReturnOpensTheSelectionsMenuAtTheEcho)
{
    // High on the left, where the menu fits below and right of the echo.
    freshEchoes ({ { 3, 0.2, 0.95 }, { 5, 0.6, 0.3 } });
    pointer.click (cellX (0.2), cellY (0.95));
    ASSERT_TRUE (scene().selected[3]);
    pointer.move (200.0, 150.0); // the mouse elsewhere

    EXPECT_TRUE (sendKey (*editor, juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_NE (menu(), nullptr);
    EXPECT_EQ (scene().menuEcho, 3);
    EXPECT_FALSE (scene().menuAnchored);
    EXPECT_NEAR (scene().menuAnchorX, cellX (0.2), 1.0e-4);
    EXPECT_NEAR (scene().menuAnchorY, cellY (0.95), 1.0e-4);
    // The top panel opens at the echo's cell (menu units are half cells), through the screen's
    // curvature and back to within a pixel.
    const auto& panel = menu()->getPanels().front();
    EXPECT_NEAR (panel.x, 2.0 * cellX (0.2), 1.0);
    EXPECT_NEAR (panel.y, 2.0 * cellY (0.95), 1.0);

    // Not while an echo is held.
    menu()->cancel();
    pointer.press (cellX (0.2), cellY (0.95));
    EXPECT_FALSE (sendKey (*editor, juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (menu(), nullptr);
    pointer.release();
}
