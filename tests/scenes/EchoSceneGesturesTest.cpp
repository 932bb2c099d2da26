// The pointer on the echo field through the window of the real processor: dropping and removing
// echoes, the ghost, selecting, the band, dragging, throwing, the wheel's band, right clicks, undo,
// and what a host sees of it all.

#include "EchoGestureFixture.h"

#include "echo/EchoTime.h"
#include "scenes/EchoDivisions.h"

#include <algorithm>
#include <functional>
#include <vector>

using namespace kesh;
using namespace kesh::test;

namespace
{
constexpr double ghostX = 5.0 / 14.0;
constexpr double ghostHeight = 0.55;
} // namespace

TEST_F (EchoGestureTest, ADoubleClickDropsAnEchoOnTheNearestDivisionInTheFirstFreeSlot)
{
    processor.setCurrentProgram (0); // NEW MISSION: echoes 1 and 2
    step (1.0);
    ASSERT_TRUE (scene().isEchoLive (0));
    ASSERT_TRUE (scene().isEchoLive (1));
    ASSERT_FALSE (scene().isEchoLive (2));
    setObject (2, "on", 0.0); // a slot switched off before still gives an echo that sounds
    setGlobal ("source", 2.0);
    step();

    // (150, 94): 1.707 beats from the left edge, nearest on the log scale to 1/4 dotted (1.5 beats).
    const int64_t pushed = processor.getMotion().pushedCount();
    pointer.doubleClick (150.0, 94.0);
    EXPECT_NEAR (plain (2, "focus"), 0.56092375, 1.0e-6);
    EXPECT_EQ (nearestBeatLabel (echo::positionToDelay (plain (2, "focus"), 6)).label, "1/4D");
    EXPECT_NEAR (plain (2, "db"), 0.5, 1.0e-5);
    EXPECT_EQ (plain (2, "width"), 1.0);
    EXPECT_EQ (plain (2, "on"), 1.0);
    EXPECT_EQ (global ("type3"), 3.0) << "the type the machine plays now";
    EXPECT_EQ (processor.getMotion().pushedCount(), pushed + 1) << "one hand-over to the motion";
    EXPECT_EQ (scene().lastClickIndex, 2);
    EXPECT_FALSE (scene().selected[2]);
    ASSERT_FALSE (scene().ripples.empty());
    EXPECT_NEAR (scene().ripples.back().x, 150.0, 1.0e-3);

    // The hand-over is a throw without velocity: the motion holds the echo where it was dropped.
    step();
    EXPECT_TRUE (model (2).driven);
    EXPECT_EQ (model (2).vx, 0.0);
    EXPECT_EQ (model (2).vy, 0.0);
    EXPECT_NEAR (model (2).x, 0.56092375, 1.0e-6);
    EXPECT_NEAR (model (2).level, 0.5, 1.0e-6);
    EXPECT_TRUE (scene().isEchoLive (2));

    // Further drops fill the next free slots; left of cell 47.2 (position 0.1) the exact place stays.
    const struct
    {
        double x, y;
        int slot;
        double position;
    } drops[] = {
        { 40.0, 60.0, 3, 14.0 / 212.0 },     // the flange zone
        { 45.0, 150.0, 4, 19.0 / 212.0 },    // still left of 0.1
        { 230.0, 40.0, 5, 0.946638035807 },  // 13.05 beats: 2 BARS dotted (12)
        { 200.0, 140.0, 6, 0.818066607236 }, // 6.09 beats: 1 BAR dotted (6)
        { 60.0, 130.0, 7, 0.153361964193 },  // 0.173 beats: 1/16 triplet (1/6)
    };
    for (const auto& d : drops)
    {
        pointer.doubleClick (d.x, d.y);
        EXPECT_NEAR (plain (d.slot, "focus"), d.position, 1.0e-5) << d.x;
        EXPECT_NEAR (plain (d.slot, "db"), (157.0 - d.y) / 126.0, 1.0e-5) << d.x;
        step();
    }

    // The field is full: the ninth says so and changes nothing.
    quiet();
    HostView host (processor);
    pointer.doubleClick (110.0, 40.0);
    EXPECT_EQ (toast(), "8 ECHOES MAX");
    EXPECT_TRUE (host.changes.empty());

    // Outside the field's inner area a double click drops nothing.
    setObject (7, "db", 0.0);
    step();
    pointer.doubleClick (17.0, 90.0);
    pointer.doubleClick (120.0, 167.0);
    EXPECT_EQ (plain (7, "db"), 0.0);
}

TEST_F (EchoGestureTest, ADoubleClickRemovesAnEchoButNotWhileFrozenAndATripleClickGrabsTheEchoItDropped)
{
    onlyEchoes ({ { 1, 0.3, 0.6 }, { 4, 0.7, -0.4 } });
    step (1.0);

    setGlobal ("freeze", 1.0);
    step();
    pointer.doubleClick (cellX (0.3), cellY (0.6));
    pointer.doubleClick (120.0, 60.0);
    EXPECT_NEAR (plain (1, "db"), 0.6, 1.0e-6) << "frozen: nothing is removed";
    EXPECT_EQ (plain (0, "db"), 0.0) << "frozen: nothing is dropped";
    setGlobal ("freeze", 0.0);
    step();
    HostView host (processor);

    const int64_t pushed = processor.getMotion().pushedCount();
    pointer.doubleClick (cellX (0.7), cellY (0.4));
    EXPECT_EQ (plain (4, "db"), 0.0);
    EXPECT_NEAR (plain (4, "focus"), 0.7, 1.0e-6) << "the slot keeps where it was";
    EXPECT_FALSE (scene().isEchoLive (4));
    EXPECT_FALSE (scene().selected[4]);
    EXPECT_GE (processor.getMotion().pushedCount(), pushed + 1) << "taken out of the motion";
    step();
    EXPECT_FALSE (model (4).driven);

    // Dropped with a double click, the third click of the same run grabs the new echo.
    pointer.click (120.0, 60.0, 1);
    pointer.click (120.0, 60.0, 2);
    const int dropped = scene().lastClickIndex;
    ASSERT_EQ (dropped, 0);
    pointer.press (120.0, 60.0, 3);
    EXPECT_EQ (scene().dragMode, 1);
    EXPECT_EQ (scene().dragIndex, dropped);
    pointer.release();
    EXPECT_GT (plain (dropped, "db"), 0.0);

    // A new run of clicks on it removes it.
    step (0.5);
    pointer.doubleClick (cellX (scene().echoes[0].x), cellY (scene().echoes[0].height));
    EXPECT_EQ (plain (0, "db"), 0.0);

    EXPECT_TRUE (host.outsideGestures.empty());
    EXPECT_EQ (host.openGestures(), 0);
}

TEST_F (EchoGestureTest, PressingTheGhostMakesEchoOneOnAndOfTheCurrentTypeAndDragsIt)
{
    onlyEchoes ({});
    setObject (0, "on", 0.0);
    setGlobal ("type1", 4.0); // the slot played SHIMMER of its own before
    setGlobal ("source", 1.0);
    step (1.0);
    ASSERT_TRUE (scene().isFieldEmpty());
    const double gx = cellX (ghostX), gy = cellY (ghostHeight);
    EXPECT_NEAR (gx, 101.71428571428572, 1.0e-9);
    EXPECT_NEAR (gy, 87.7, 1.0e-9);
    EXPECT_EQ (scene().echoAt (gx + 11.0, gy), EchoScene::ghostEcho);
    EXPECT_EQ (scene().echoAt (gx + 12.0, gy), -1);

    HostView host (processor);
    pointer.press (gx, gy);
    EXPECT_NEAR (plain (0, "focus"), ghostX, 1.0e-6);
    EXPECT_NEAR (plain (0, "db"), ghostHeight, 1.0e-6);
    EXPECT_EQ (plain (0, "on"), 1.0) << "exactly as a dropped echo";
    EXPECT_EQ (global ("type1"), 2.0) << "exactly as a dropped echo: the type \"source\" selects";
    EXPECT_EQ (scene().dragMode, 1);
    EXPECT_EQ (scene().dragIndex, 0);
    EXPECT_TRUE (scene().selected[0]);

    // The press goes on as a drag of the new echo.
    step();
    pointer.drag (gx + 10.0, gy - 20.0);
    EXPECT_NEAR (plain (0, "focus"), ghostX + 10.0 / 212.0, 1.0e-6);
    EXPECT_NEAR (plain (0, "db"), ghostHeight + 20.0 / 126.0, 1.0e-6);
    step (0.2);
    pointer.release();
    EXPECT_TRUE (host.outsideGestures.empty());
    EXPECT_EQ (host.openGestures(), 0);

    // With an echo on the field there is no ghost to press.
    step();
    onlyEchoes ({ { 3, 0.9, 0.2 } });
    step();
    EXPECT_EQ (scene().echoAt (gx, gy), -1);
}

TEST_F (EchoGestureTest, ShiftClicksAndTheBandSelectAndAGroupDragsTogether)
{
    onlyEchoes ({ { 0, 0.2, 0.3 }, { 2, 0.4, 0.5 }, { 5, 0.8, 0.7 } });
    step (1.0);
    const EchoScene& s = scene();

    // A band from the empty field over two echoes selects them (edges included).
    pointer.press (cellX (0.1), cellY (0.8));
    pointer.drag (cellX (0.1) + 2.0, cellY (0.8) + 2.0); // not past 3 cells yet
    EXPECT_FALSE (s.bandActive);
    pointer.drag (cellX (0.4), cellY (0.25));
    EXPECT_TRUE (s.bandActive);
    EXPECT_EQ (s.holdState, 3);
    EXPECT_TRUE (s.selected[0]);
    EXPECT_TRUE (s.selected[2]);
    EXPECT_FALSE (s.selected[5]);
    pointer.drag (cellX (0.3), cellY (0.25)); // the band shrinks: echo 2 drops out
    EXPECT_FALSE (s.selected[2]);
    EXPECT_TRUE (s.selected[0]);
    pointer.drag (cellX (0.45), cellY (0.25));
    pointer.release();
    EXPECT_FALSE (s.bandActive);

    // A shift band adds to the selection; a shift click toggles one echo.
    pointer.press (cellX (0.9), cellY (0.9), 1,
                   juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    pointer.drag (cellX (0.7), cellY (0.6));
    pointer.release();
    EXPECT_TRUE (s.selected[0] && s.selected[2] && s.selected[5]);
    pointer.click (cellX (0.4), cellY (0.5), 1,
                   juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    EXPECT_FALSE (s.selected[2]);
    EXPECT_EQ (s.dragMode, 0);
    pointer.click (cellX (0.4), cellY (0.5), 1,
                   juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE (s.selected[2]);

    // Dragging one of the selected echoes moves the others by the same offset.
    step (1.0);
    pointer.press (cellX (0.4), cellY (0.5));
    EXPECT_TRUE (s.groupDrag);
    step();
    pointer.drag (cellX (0.4) - 10.6, cellY (0.5) + 12.6); // 0.05 left, 0.1 down
    EXPECT_NEAR (plain (2, "focus"), 0.35, 1.0e-6);
    EXPECT_NEAR (plain (2, "db"), 0.4, 1.0e-6);
    EXPECT_NEAR (plain (0, "focus"), 0.15, 1.0e-6);
    EXPECT_NEAR (plain (0, "db"), 0.2, 1.0e-6);
    EXPECT_NEAR (plain (5, "focus"), 0.75, 1.0e-6);
    EXPECT_NEAR (plain (5, "db"), 0.6, 1.0e-6);
    step (0.5);
    pointer.release();

    // A plain press on an echo outside the selection selects it alone; one on the empty field clears.
    step (1.0);
    const auto shiftClick = juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier;
    pointer.click (cellX (0.8) - 10.6, cellY (0.7) + 12.6, 1, shiftClick);
    ASSERT_FALSE (s.selected[5]);
    pointer.click (cellX (0.8) - 10.6, cellY (0.7) + 12.6);
    EXPECT_TRUE (s.selected[5]);
    EXPECT_FALSE (s.selected[0] || s.selected[2]);
    pointer.click (128.0, 40.0);
    EXPECT_EQ (s.countSelectedLive(), 0);
}

TEST_F (EchoGestureTest, AReleaseThrowsWithTheRecentVelocityOrHandsTheEchoBackAtRest)
{
    const struct
    {
        const char* what;
        double vx, vy;         // cells per second of the pointer
        double wait;           // seconds between the last drag and the release
        double throwX, throwY; // what the motion takes, field units per second
        const char* toast;
    } cases[] = {
        // Up on the screen is up on the field.
        { "a flick", 300.0, 0.0, 0.0, 300.0 / 212.0, 0.0, "THROWN" },
        { "a flick up and right", 150.0, -60.0, 0.0, 150.0 / 212.0, 60.0 / 126.0, "THROWN" },
        { "a release just after the last drag", 300.0, 0.0, 0.059, 300.0 / 212.0, 0.0, "THROWN" },
        { "a slow drag", 30.0, 0.0, 0.0, 30.0 / 212.0, 0.0, "" },
        { "a release 0.06 s after the last drag", 300.0, 0.0, 0.0600001, 0.0, 0.0, "" },
    };
    for (const auto& c : cases)
    {
        processor.getMotion().pushMotionEvent (clearAllMotionEvent());
        onlyEchoes ({ { 3, 0.2, 0.5 } });
        step (1.0);
        quiet();
        pressAndDrag (3, c.vx, c.vy, 0.2);
        clock.advance (c.wait);
        pointer.release();
        EXPECT_EQ (toast(), c.toast) << c.what;
        step();
        EXPECT_TRUE (model (3).driven) << c.what;
        EXPECT_NEAR (perSecond (model (3).vx), c.throwX, 1.0e-5) << c.what;
        EXPECT_NEAR (perSecond (model (3).vy), c.throwY, 1.0e-5) << c.what;
        EXPECT_NEAR (model (3).x, 0.2 + c.vx * 0.2 / 212.0, 1.0e-5) << c.what << ": thrown from where it was let go";
    }
}

TEST_F (EchoGestureTest, AGroupFlickThrowsEveryMemberAlikeOnceAndTheyFlyInThePublishedMotion)
{
    onlyEchoes ({ { 1, 0.2, 0.3 }, { 6, 0.25, 0.6 } });
    step (1.0);
    sendKey (*editor, juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a'));
    ASSERT_EQ (scene().countSelectedLive(), 2);
    quiet();
    pressAndDrag (1, 120.0, -90.0, 0.2);
    pointer.release();
    EXPECT_EQ (toast(), "SQUAD THROWN");
    step();
    for (int i : { 1, 6 })
    {
        EXPECT_NEAR (perSecond (model (i).vx), 120.0 / 212.0, 1.0e-5) << i;
        EXPECT_NEAR (perSecond (model (i).vy), 90.0 / 126.0, 1.0e-5) << i;
    }

    // The thrown echoes fly in the published motion, and the field follows them.
    const double shownBefore = scene().echoes[1].x;
    for (int i = 0; i < 6; ++i)
        step();
    const auto& published = processor.getPublishedMotion().objects[1];
    EXPECT_NE (published.flags.load() & MotionPublished::flyingFlag, 0);
    EXPECT_GT (published.x.load(), shownBefore + 0.05);
    EXPECT_EQ ((float) scene().echoes[1].x, published.shownX.load());
    EXPECT_TRUE (scene().hasMovingObjects());
}

TEST_F (EchoGestureTest, AnEchoOnAMoveIsDraggedWithoutLeavingItAndThrownOnlyByAFlick)
{
    for (const bool flick : { false, true })
    {
        onlyEchoes ({ { 2, 0.5, 0.5 } });
        step (1.0);
        MotionEvent move;
        move.type = MotionEvent::giveMove;
        move.object = 2;
        move.moveKind = 1; // sweep
        processor.postMotionEvent (move);
        step();
        step();
        ASSERT_TRUE (scene().isOnMove (2));

        const int64_t pushed = processor.getMotion().pushedCount();
        // The echo is drawn where its move has taken it; its resting place is where the motion holds it.
        const double px = cellX (scene().echoes[2].x), py = cellY (scene().echoes[2].height);
        const double restX = cellX (scene().liveX[2]), restHeight = scene().liveHeight[2];
        pointer.press (px, py);
        ASSERT_EQ (scene().dragIndex, 2);
        EXPECT_TRUE (scene().grabbedOnMove[2]);
        const double dx = flick ? 5.0 : 3.0; // cells per frame: 150 or 90 cells per second
        for (int k = 1; k <= 3; ++k)
        {
            step();
            pointer.drag (px + dx * k, py);
        }
        // Its resting place follows the pointer: "focus" and reposition events, never a throw.
        EXPECT_NEAR (plain (2, "focus"), (restX + 3.0 * dx - 26.0) / 212.0, 1.0e-5);
        EXPECT_NEAR (plain (2, "db"), restHeight, 1.0e-5);
        EXPECT_EQ (processor.getMotion().pushedCount(), pushed + 3);
        if (! flick)
            clock.advance (0.1); // let go after the pointer stopped
        pointer.release();
        step();
        if (flick)
        {
            EXPECT_EQ (model (2).moveKind, 0) << "thrown: the move ends";
            EXPECT_NEAR (perSecond (model (2).vx), 150.0 / 212.0, 1.0e-5);
        }
        else
        {
            EXPECT_EQ (model (2).moveKind, 1) << "the move goes on";
            EXPECT_NEAR (model (2).x, (restX + 3.0 * dx - 26.0) / 212.0, 1.0e-5);
            EXPECT_EQ (processor.getMotion().pushedCount(), pushed + 3) << "nothing posted on release";
        }
    }
}

TEST_F (EchoGestureTest, TheWheelOverAnEchoSetsItsBand)
{
    onlyEchoes ({ { 5, 0.5, 0.5 } });
    setObject (5, "width", 0.4);
    step (1.0);
    HostView host (processor);
    const double x = cellX (0.5) + 5.0, y = cellY (0.5) - 5.0;
    const struct
    {
        float delta;
        bool shift;
        double width;
        const char* toast;
    } turns[] = {
        { 1.0f, false, 0.5, "BAND: 5.5 OCT" },     { -0.5f, true, 0.49, "BAND: 5.4 OCT" },
        { 4.2f, false, 0.91, "BAND: 9.2 OCT" },    { 0.3f, false, 0.94, "BAND: 9.5 OCT" },
        { 0.2f, false, 0.96, "BAND: FULL RANGE" }, { 5.0f, false, 1.0, "BAND: FULL RANGE" },
        { 2.0f, false, 1.0, "BAND: FULL RANGE" }, // at its limit: still taken
        { -20.0f, false, 0.0, "BAND: 1.0 OCT" },
    };
    for (const auto& t : turns)
    {
        pointer.wheel (x, y, t.delta, t.shift);
        EXPECT_NEAR (plain (5, "width"), t.width, 1.0e-6) << t.delta;
        EXPECT_EQ (toast(), t.toast) << t.delta;
    }
    EXPECT_EQ (host.beginsOf ("z6_width"), (int) std::size (turns));
    EXPECT_EQ (host.endsOf ("z6_width"), (int) std::size (turns));
    EXPECT_TRUE (host.outsideGestures.empty());

    // Over the empty field the wheel changes nothing.
    quiet();
    pointer.wheel (60.0, 60.0, 1.0f);
    EXPECT_EQ (plain (5, "width"), 0.0);
    EXPECT_EQ (toast(), "");
}

TEST_F (EchoGestureTest, OneDragIsOneUndoStepAndUndoPutsTheEchoBack)
{
    onlyEchoes ({ { 4, 0.3, 0.4 } });
    step (1.0);
    auto& history = processor.getUndoHistory();
    ASSERT_FALSE (history.canUndo());

    // A drag of a second and a half with a frame every 1/30 s, released slowly.
    pressAndDrag (4, 40.0, -20.0, 1.5);
    clock.advance (0.1);
    pointer.release();
    for (int i = 0; i < 12; ++i)
    {
        step (0.05);
        history.timerCallback();
    }
    EXPECT_FALSE (history.isStepPending());
    EXPECT_NEAR (plain (4, "focus"), 0.3 + 60.0 / 212.0, 1.0e-5);

    EXPECT_NE (history.undo(), "");
    EXPECT_FALSE (history.canUndo()) << "the whole drag was one step";
    step();
    EXPECT_NEAR (plain (4, "focus"), 0.3, 1.0e-6);
    EXPECT_NEAR (plain (4, "db"), 0.4, 1.0e-6);
    step (1.0);
    EXPECT_NEAR (scene().echoes[4].x, 0.3, 1.0e-6);
    EXPECT_NEAR (scene().echoes[4].height, 0.4, 1.0e-6);
}

TEST_F (EchoGestureTest, RightClicksOpenTheMenuOfTheEchoUnderThePointerElseOfTheSelection)
{
    // A right click on an echo opens its menu and changes nothing on the field: it neither grabs,
    // selects nor drops; one on the empty field without a selection opens nothing.
    onlyEchoes ({ { 2, 0.4, 0.5 } });
    step (1.0);
    pointer.rightClick (60.0, 60.0);
    EXPECT_FALSE (editor->isMenuOpen());
    pointer.rightClick (cellX (0.4), cellY (0.5));
    EXPECT_TRUE (editor->isMenuOpen());
    EXPECT_EQ (scene().menuEcho, 2);
    EXPECT_EQ (scene().dragMode, 0);
    EXPECT_FALSE (scene().selected[2]);
    EXPECT_EQ (plain (0, "db"), 0.0);
}

TEST_F (EchoGestureTest, EveryChangeIsInsideAGestureAndClosingTheWindowEndsTheDubThrow)
{
    processor.setCurrentProgram (0);
    step (1.0);
    HostView host (processor);

    // Drop, drag, throw, band, wheel, remove.
    pointer.doubleClick (190.0, 60.0);
    step();
    pressAndDrag (0, 200.0, 50.0, 0.2);
    clock.advance (0.1);
    pointer.release();
    step (0.5);
    pointer.wheel (cellX (scene().echoes[2].x), cellY (scene().echoes[2].height), -1.0f);
    ASSERT_EQ (scene().echoAt (30.0, 30.0), -1);
    pointer.press (30.0, 30.0);
    pointer.drag (250.0, 160.0);
    pointer.release();
    sendKey (*editor, juce::KeyPress (juce::KeyPress::deleteKey));
    step();
    EXPECT_TRUE (host.outsideGestures.empty()) << host.outsideGestures.front();
    EXPECT_EQ (host.openGestures(), 0);
    EXPECT_GT (host.beginsOf ("z3_focus"), 0);

    // A press held still on the empty field raises "dubthrow" inside one open gesture ...
    quiet();
    pointer.press (120.0, 40.0);
    for (int i = 0; i < 12; ++i)
        step();
    EXPECT_GT (global ("dubthrow"), 0.5);
    EXPECT_EQ (host.beginsOf ("dubthrow"), 1);
    EXPECT_EQ (host.openGestures(), 1);
    EXPECT_EQ (statusLine(), "DUB THROW");

    // ... which the window, closed in the middle of it, ends: undo can commit again by itself.
    editor.reset();
    EXPECT_EQ (global ("dubthrow"), 0.0);
    EXPECT_EQ (host.endsOf ("dubthrow"), 1);
    EXPECT_EQ (host.openGestures(), 0);
    EXPECT_EQ (processor.getUndoHistory().getOpenGestures(), 0);
    EXPECT_TRUE (host.outsideGestures.empty());
}

TEST_F (EchoGestureTest, ADubThrowWhoseValueTheHostTookToZeroStillEndsItsGesture)
{
    step (1.0);
    HostView host (processor);
    pointer.press (120.0, 40.0);
    for (int i = 0; i < 10; ++i)
        step();
    pointer.release();
    ASSERT_EQ (host.openGestures(), 1);
    // The level falls; just before it lands on 0 the host's automation writes 0 itself.
    for (int i = 0; i < 200 && scene().dubThrowLevel > 0.0044; ++i)
        step();
    ASSERT_GT (scene().dubThrowLevel, 0.0);
    setGlobal ("dubthrow", 0.0);
    step();
    EXPECT_EQ (scene().dubThrowLevel, 0.0);
    EXPECT_EQ (host.openGestures(), 0);
    EXPECT_EQ (processor.getUndoHistory().getOpenGestures(), 0);
}

TEST_F (EchoGestureTest, TheHostsDubThrowStandsAndTheFieldsOwnDubThrowEndsWithASingleZero)
{
    step (1.0);
    HostView host (processor);

    // The host's automation sets "dubthrow": frames of a window whose field throws no dub leave it be.
    setGlobal ("dubthrow", 0.6);
    for (int i = 0; i < 30; ++i)
        step();
    EXPECT_NEAR (global ("dubthrow"), 0.6, 1.0e-6);
    EXPECT_EQ (host.changesOf ("dubthrow"), 1) << "only the host's own change";
    EXPECT_EQ (host.beginsOf ("dubthrow"), 0);

    // A press held still on the empty field throws the field's dub: the window takes "dubthrow" over in
    // one gesture, and once released the level falls and the gesture ends with a single write of 0.
    pointer.press (120.0, 40.0);
    for (int i = 0; i < 12; ++i)
        step();
    EXPECT_GT (global ("dubthrow"), 0.6);
    pointer.release();
    for (int i = 0; i < 200 && scene().dubThrowLevel > 0.0; ++i)
        step();
    EXPECT_EQ (global ("dubthrow"), 0.0);
    EXPECT_EQ (host.beginsOf ("dubthrow"), 1);
    EXPECT_EQ (host.endsOf ("dubthrow"), 1);
    const auto written = host.valuesOf ("dubthrow");
    ASSERT_FALSE (written.empty());
    EXPECT_EQ (written.back(), 0.0f);
    EXPECT_EQ (std::count (written.begin(), written.end(), 0.0f), 1);

    // Afterwards the host's value stands again.
    setGlobal ("dubthrow", 0.3);
    for (int i = 0; i < 30; ++i)
        step();
    EXPECT_NEAR (global ("dubthrow"), 0.3, 1.0e-6);
    EXPECT_EQ (host.beginsOf ("dubthrow"), 1);
    EXPECT_EQ (host.openGestures(), 0);
}

TEST_F (EchoGestureTest, APressHoldsOneGesturePerParameterItTouchesFromThePressToTheRelease)
{
    const struct
    {
        const char* what;
        std::function<void()> setUp;
        std::vector<juce::String> touched;
        bool onMove = false;
    } cases[] = {
        { "one resting echo",
          [this] {
              onlyEchoes ({ { 3, 0.3, 0.4 } });
          },
          { "z4_focus", "z4_width", "z4_source", "z4_db" } },
        { "a selected group",
          [this] {
              onlyEchoes ({ { 3, 0.3, 0.4 }, { 5, 0.6, 0.7 } });
              step (1.0);
              sendKey (*editor, juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a'));
          },
          { "z4_focus", "z4_width", "z4_source", "z4_db", "z6_focus", "z6_width", "z6_source", "z6_db" } },
        { "an echo on a move",
          [this] {
              onlyEchoes ({ { 3, 0.3, 0.4 } });
              step (1.0);
              MotionEvent move;
              move.type = MotionEvent::giveMove;
              move.object = 3;
              move.moveKind = 1; // sweep
              processor.postMotionEvent (move);
          },
          { "z4_focus", "z4_db" },
          true },
        { "the ghost, which becomes echo 1",
          [this] {
              onlyEchoes ({});
              setObject (0, "on", 0.0);
          },
          { "z1_focus", "z1_on", "z1_width", "z1_source", "z1_db", "type1" } },
    };
    for (const auto& c : cases)
    {
        c.setUp();
        step (1.0);
        // The ball under the press: echo 4, where it is shown now, or else the ghost.
        const bool ghost = scene().isFieldEmpty();
        const double x = ghost ? cellX (ghostX) : cellX (scene().echoes[3].x);
        const double y = ghost ? cellY (ghostHeight) : cellY (scene().echoes[3].height);
        HostView host (processor);
        pointer.press (x, y);
        ASSERT_EQ (scene().dragIndex, ghost ? 0 : 3) << c.what;
        EXPECT_EQ (scene().grabbedOnMove[(size_t) scene().dragIndex], c.onMove) << c.what;
        for (int k = 1; k <= 8; ++k)
        {
            step();
            pointer.drag (x + 3.0 * k, y - 2.0 * k);
        }
        for (const auto& id : c.touched)
        {
            EXPECT_EQ (host.beginsOf (id), 1) << c.what << ": " << id;
            EXPECT_EQ (host.endsOf (id), 0) << c.what << ": " << id << " is held while the button is";
        }
        EXPECT_EQ (host.openGestures(), (int) c.touched.size()) << c.what;
        step (0.2);
        pointer.release();
        for (const auto& id : c.touched)
        {
            EXPECT_EQ (host.beginsOf (id), 1) << c.what << ": " << id;
            EXPECT_EQ (host.endsOf (id), 1) << c.what << ": " << id;
        }
        EXPECT_EQ (host.openGestures(), 0) << c.what;
        EXPECT_TRUE (host.outsideGestures.empty()) << c.what;
        EXPECT_GE (host.changesOf (c.touched.front()), 8) << c.what << ": every drag wrote";
        step (1.0);
    }
}

TEST_F (EchoGestureTest, APressOverWhichAPageOpensStillEndsItsGesturesOnItsRelease)
{
    onlyEchoes ({ { 3, 0.3, 0.4 } });
    step (1.0);
    const double x = cellX (0.3), y = cellY (0.4);
    HostView host (processor);
    pointer.press (x, y);
    for (int k = 1; k <= 4; ++k)
    {
        step();
        pointer.drag (x + 3.0 * k, y - 2.0 * k);
    }
    ASSERT_EQ (host.openGestures(), 4);

    editor->openScreenPage (3); // SETUP, while the button is still held on the echo
    step();
    pointer.drag (x + 15.0, y - 10.0);
    step (0.2);
    pointer.release();

    EXPECT_TRUE (editor->isScreenPageOpen());
    for (const char* id : { "z4_focus", "z4_width", "z4_source", "z4_db" })
    {
        EXPECT_EQ (host.beginsOf (id), 1) << id;
        EXPECT_EQ (host.endsOf (id), 1) << id;
    }
    EXPECT_EQ (host.openGestures(), 0);
    EXPECT_TRUE (host.outsideGestures.empty());
    EXPECT_EQ (scene().dragMode, 0) << "the press is over";
    EXPECT_EQ (scene().dragIndex, -1);
}

TEST_F (EchoGestureTest, ADoubleClickOnTheGhostMakesOneEchoAndKeepsIt)
{
    onlyEchoes ({});
    step (1.0);
    ASSERT_TRUE (scene().isFieldEmpty());
    const double gx = cellX (ghostX), gy = cellY (ghostHeight);
    HostView host (processor);

    pointer.doubleClick (gx, gy);
    EXPECT_NEAR (plain (0, "db"), ghostHeight, 1.0e-6);
    EXPECT_NEAR (plain (0, "focus"), ghostX, 1.0e-6);
    EXPECT_TRUE (scene().isEchoLive (0));
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ (plain (i, "db"), 0.0) << i;

    // A third click of the same run grabs the new echo too.
    pointer.press (gx, gy, 3);
    EXPECT_EQ (scene().dragMode, 1);
    EXPECT_EQ (scene().dragIndex, 0);
    pointer.release();
    step();
    EXPECT_TRUE (scene().isEchoLive (0));
    EXPECT_EQ (host.openGestures(), 0);
    EXPECT_TRUE (host.outsideGestures.empty());

    // The undo step the clicks leave puts the field back as it was: empty.
    auto& history = processor.getUndoHistory();
    for (int i = 0; i < 12; ++i)
    {
        step (0.05);
        history.timerCallback();
    }
    EXPECT_NE (history.undo(), "");
    step();
    EXPECT_EQ (plain (0, "db"), 0.0);

    // On an echo, a new run of clicks removes it as ever.
    EXPECT_NE (history.redo(), "");
    step (1.0);
    ASSERT_TRUE (scene().isEchoLive (0));
    pointer.doubleClick (cellX (scene().echoes[0].x), cellY (scene().echoes[0].height));
    EXPECT_EQ (plain (0, "db"), 0.0);
}

TEST_F (EchoGestureTest, SelectionBracketsSettleOnTheFrameClockWithoutFurtherMouseEvents)
{
    // Whether the brackets of the echo at cell (132, 94) stand h cells from it in the window's raster.
    const auto bracketShown = [this] (int h) {
        const auto& raster = editor->getScreen().getRaster();
        float least = 1.0e9f;
        for (int sx : { -1, 1 })
            for (int sy : { -1, 1 })
                for (int t = 0; t <= 2; ++t)
                {
                    least = std::min (least, raster.intensity[(size_t) (132 + sx * (h - t) + 256 * (94 + sy * h))]);
                    least = std::min (least, raster.intensity[(size_t) (132 + sx * h + 256 * (94 + sy * (h - t)))]);
                }
        return least >= 0.85f;
    };
    const struct
    {
        const char* what;
        std::function<void()> select;
    } selections[] = {
        { "a click", [this] { pointer.click (132.0, 94.0); } },
        { "a band",
          [this] {
              pointer.press (100.0, 60.0);
              pointer.drag (160.0, 120.0);
              pointer.release();
          } },
        { "Ctrl+A", [this] { sendKey (*editor, juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a')); } },
    };
    for (const auto& selection : selections)
    {
        onlyEchoes ({ { 2, 0.5, 0.5 } });
        step (1.0);
        pointer.click (200.0, 40.0); // nothing selected
        step (1.0);
        ASSERT_FALSE (bracketShown (12)) << selection.what;

        selection.select();
        ASSERT_TRUE (scene().selected[2]) << selection.what;
        // No mouse event from here on: a frame 1/30 s later shows them popped in to 17 cells, and the
        // frames of the next 0.15 s bring them to 12.
        step();
        EXPECT_TRUE (bracketShown (17)) << selection.what;
        EXPECT_FALSE (bracketShown (12)) << selection.what;
        for (int i = 0; i < 5; ++i)
            step();
        EXPECT_TRUE (bracketShown (12)) << selection.what;
        for (int h = 13; h <= 18; ++h)
            EXPECT_FALSE (bracketShown (h)) << selection.what << ": " << h;
    }
}

TEST_F (EchoGestureTest, AThrownEchoIsHeardWhereItFlies)
{
    // One short echo, heard alone: the time from a click to its first echo is the echo's delay.
    setGlobal ("mix", 100.0);
    onlyEchoes ({ { 1, 0.3, 0.15 } });
    for (int i = 0; i < 60; ++i)
        step();
    auto secondsToFirstEcho = [this] {
        juce::MidiBuffer midi;
        for (int b = 0; b < 90; ++b)
        {
            juce::AudioBuffer<float> block (2, frameSamples);
            block.clear();
            if (b == 0)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, 0, 1.0f);
            processor.processBlock (block, midi);
            for (int i = 0; i < frameSamples; ++i)
                if (std::abs (block.getSample (0, i)) > 0.02f)
                    return (b * frameSamples + i) / rate;
            frame();
        }
        return -1.0;
    };
    // At rest at 0.3: half of positionToDelay (the clock at 1X) in beats, at 120 BPM.
    const double atRest = 0.5 * echo::positionToDelay (0.3, 6) * 60.0 / bpm;
    EXPECT_NEAR (secondsToFirstEcho(), atRest, 0.002);

    // Thrown to the right it flies on towards longer delays: a click's first echo comes later than the
    // delay of the place the echo had reached when the click came.
    for (int i = 0; i < 60; ++i)
        step();
    pressAndDrag (1, 200.0, 0.0, 0.1);
    pointer.release();
    for (int i = 0; i < 6; ++i)
        step();
    const double reached = processor.getPublishedMotion().objects[1].x.load();
    ASSERT_GT (reached, 0.45);
    const double thrown = secondsToFirstEcho();
    EXPECT_GT (thrown, 0.5 * echo::positionToDelay (reached, 6) * 60.0 / bpm);
    EXPECT_GT (processor.getPublishedMotion().objects[1].x.load(), reached + 0.1) << "still flying";
}

TEST_F (EchoGestureTest, CancellingAHeldEchoStopsItsDubAndLeavesTheSelection)
{
    onlyEchoes ({ { 2, 0.4, 0.5 }, { 6, 0.7, 0.3 } });
    step (1.0);
    pointer.press (cellX (0.4), cellY (0.5));
    for (int i = 0; i < 15; ++i)
        step();
    EchoScene& s = scene();
    ASSERT_EQ (s.holdState, 2);
    EXPECT_GT (s.echoDubLevel[2], 0.5) << "held still, the echo dubs";

    s.cancelGestures();
    EXPECT_EQ (s.echoDubLevel[2], 0.0);
    EXPECT_EQ (s.dragMode, 0);
    EXPECT_EQ (s.dragIndex, -1);
    EXPECT_TRUE (s.dragSamples.empty());
    EXPECT_TRUE (s.selected[2]);

    // The pointer, still down, no longer moves the echo; its release throws nothing.
    pointer.drag (cellX (0.4) + 30.0, cellY (0.5));
    pointer.release();
    step();
    EXPECT_NEAR (plain (2, "focus"), 0.4, 1.0e-6);
    EXPECT_EQ (s.echoDubLevel[2], 0.0);
}
