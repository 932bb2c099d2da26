// The frame record: time step, labels, type change, status line priority and the undo arrows.

#include "EditorFixture.h"

#include "machine/MachineProcessor.h"
#include "machine/product/EchoMachineDefinition.h"

using namespace kesh;
using namespace kesh::test;

namespace
{
using FrameStateTest = EditorTest;

// Sets a parameter by its plain value, converted to 0..1 and sent through the host path, as
// automation would. A failed ASSERT returns only from this helper.
void setPlain (MachineEditor& editor, const char* id, float value)
{
    auto* p = editor.getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}
} // namespace

// The scene's time step is the clock delta clamped into 0..0.25 s. A stall gives 0.25, and a clock
// that went back gives 0.
TEST_F (FrameStateTest, TimeStepIsClampedToAQuarterSecond)
{
    FakeMachineHost host;
    giveHostAScene (host);
    MachineEditor editor (host);
    runFrame (editor, clock, 0.02);
    EXPECT_NEAR (scene->lastFrame.timeStep, 0.02, 1.0e-9);
    runFrame (editor, clock, 1.0); // a stall
    EXPECT_DOUBLE_EQ (scene->lastFrame.timeStep, 0.25);
    runFrame (editor, clock, -0.5); // the clock went back
    EXPECT_DOUBLE_EQ (scene->lastFrame.timeStep, 0.0);
    // Even after the clamped steps, the scene clock is expected to equal the editor's current
    // time, not a sum of clamped steps.
    EXPECT_NEAR (scene->lastFrame.sceneClock, editor.nowSeconds(), 1.0e-12);
}

TEST_F (FrameStateTest, LabelsAndOptionsOfTheEchoMachine)
{
    FakeMachineHost host;
    giveHostAScene (host);
    // Flag 0 is false and the rest are true. Flag 2 is turned off further down and changes the
    // type label.
    host.displayOptions.flags = { { false, true, true, true, true, true } };
    MachineEditor editor (host);
    // The second button is lit, which the frame record must carry through as sceneButtons[1].lit.
    scene->buttons = { { "PRINT", false, 4 }, { "DUCK", true, 1 } };

    runFrame (editor, clock);
    const auto& f = scene->lastFrame;
    EXPECT_EQ (f.missionLabel, "NEW");
    EXPECT_TRUE (f.missionUnnamed);
    EXPECT_EQ (f.typeLabel, " TAPE  "); // centred among names of 4 to 7 letters: odd blank right
    ASSERT_EQ (f.sceneButtons.size(), 2u);
    EXPECT_TRUE (f.sceneButtons[1].lit);
    EXPECT_TRUE (f.sceneButtonsOnBottomBar);
    EXPECT_FALSE (f.displayOption0);
    EXPECT_TRUE (f.displayOption1);
    EXPECT_TRUE (f.showTypeInHeader);
    EXPECT_TRUE (f.settingsIconInHeader);
    EXPECT_FALSE (f.settingsIconBottomRight);
    EXPECT_EQ (f.schemeIndex, 11);

    host.missionName = "DUB CHAMBER";
    runFrame (editor, clock);
    EXPECT_EQ (scene->lastFrame.missionLabel, "DUB CHAMBER");
    EXPECT_FALSE (scene->lastFrame.missionUnnamed);
    host.missionModified = true;
    // The modified mark is read straight from the label method, with no new frame run.
    EXPECT_EQ (editor.missionLabel(), "DUB CHAMBER*");

    const struct
    {
        float type;
        const char* label;
    } types[] = { { 1.0f, "SPLICE " }, { 2.0f, " CLOCK " }, { 3.0f, "SHIMMER" } };
    for (const auto& t : types)
    {
        setPlain (editor, "source", t.type);
        EXPECT_EQ (editor.typeLabel(), t.label);
    }
    host.displayOptions.flags[2] = false;
    // A new window is built after turning flag 2 off. Its labels come out unpadded.
    MachineEditor plain (host);
    EXPECT_EQ (plain.typeLabel(), "SHIMMER");
    setPlain (plain, "source", 0.0f);
    EXPECT_EQ (plain.typeLabel(), "TAPE");
}

// A type change reports its age for two seconds; -1 means no sparkle. The first frame's type
// counts as a change and gives -1.
TEST_F (FrameStateTest, TypeChangeSparklesForTwoSecondsButNotOnTheFirstFrame)
{
    FakeMachineHost host;
    giveHostAScene (host);
    MachineEditor editor (host);
    setPlain (editor, "source", 2.0f);
    runFrame (editor, clock);
    EXPECT_DOUBLE_EQ (scene->lastFrame.typeChangeAge, -1.0);

    setPlain (editor, "source", 1.0f);
    runFrame (editor, clock);
    // The first frame after the change reports age 0. At 1.5 s it still shows; at 2.0 s it is
    // gone.
    EXPECT_DOUBLE_EQ (scene->lastFrame.typeChangeAge, 0.0);
    runFrame (editor, clock, 1.5);
    EXPECT_NEAR (scene->lastFrame.typeChangeAge, 1.5, 1.0e-9);
    runFrame (editor, clock, 0.5);
    EXPECT_DOUBLE_EQ (scene->lastFrame.typeChangeAge, -1.0);
}

// Status priority: a live message comes first, then the panel hint, then the drive readout, and
// the scene's own status last.
TEST_F (FrameStateTest, StatusLineTakesTheFirstThatApplies)
{
    FakeMachineHost host;
    giveHostAScene (host);
    MachineEditor editor (host);
    scene->status = "1/8  250MS";
    runFrame (editor, clock);
    EXPECT_EQ (scene->lastFrame.statusText, "1/8  250MS");
    EXPECT_FALSE (scene->lastFrame.statusIsMessage);

    // A drive change shows the drive readout for 0.9 s.
    setPlain (editor, "drive", 3.0f);
    runFrame (editor, clock);
    EXPECT_EQ (scene->lastFrame.statusText, "TIME +3.0DB");
    EXPECT_TRUE (scene->lastFrame.statusIsMessage);
    runFrame (editor, clock, 0.85);
    EXPECT_EQ (scene->lastFrame.statusText, "TIME +3.0DB");
    // After 0.95 s in total, past the 0.9 s readout, the scene's status returns.
    runFrame (editor, clock, 0.1);
    EXPECT_EQ (scene->lastFrame.statusText, "1/8  250MS");

    // A status message hides the panel hint and the drive readout until it expires.
    editor.panelHintText = "MIX 40%";
    runFrame (editor, clock);
    EXPECT_EQ (scene->lastFrame.statusText, "MIX 40%");
    EXPECT_TRUE (scene->lastFrame.statusIsMessage);
    editor.getScreen().showToast ("FROZEN");
    // Drag mode 1 marks the drive knob as dragged. This keeps the drive readout eligible after its
    // 0.9 s has passed.
    editor.panelDragMode = 1;
    // The message is still showing after 1.1 s and gone by 1.25 s. Once it is gone, the hint wins
    // again.
    runFrame (editor, clock, 1.1);
    EXPECT_EQ (scene->lastFrame.statusText, "FROZEN");
    runFrame (editor, clock, 0.15);
    EXPECT_EQ (scene->lastFrame.statusText, "MIX 40%");
    editor.panelHintText = {};
    runFrame (editor, clock);
    // The drive change is long past 0.9 s, but the drag keeps its readout ahead of the scene
    // status.
    EXPECT_EQ (scene->lastFrame.statusText, "TIME +3.0DB"); // the drive knob is dragged
}

// Uses the real processor with a fake scene, so undo state comes from the processor's own history
// while frames can still be inspected.
TEST_F (FrameStateTest, UndoArrowsAndTheirHoverTexts)
{
    MachineDefinition definition = buildMachineDefinition();
    FakeScene* echoScene = nullptr;
    // The scene factory is replaced to capture a pointer to the scene the editor creates; the
    // editor owns that scene.
    definition.makeScene = [&echoScene] (MachineEditor&, MachineProcessor&) {
        auto s = std::make_unique<FakeScene>();
        echoScene = s.get();
        return s;
    };
    MachineProcessor processor (definition);
    MachineEditor editor (processor);
    ASSERT_NE (echoScene, nullptr);
    auto& screen = editor.getScreen();
    runFrame (editor, clock);

    // Hover the undo arrow of the bottom bar (settings icon in the header: undo at x 222..232).
    const auto pointAtCell = [&] (double x, double y) { return screenPointAtCell (screen, x, y); };
    // Cell x 226.5 lies inside the undo arrow's 222..232, so the hovered icon is 3.
    mouseMove (screen, pointAtCell (226.5, 174.5));
    ASSERT_EQ (screen.getHoveredScreenIcon(), 3);
    runFrame (editor, clock);
    auto f = echoScene->lastFrame;
    EXPECT_TRUE (f.showUndoRedo);
    EXPECT_FALSE (f.canUndo);
    EXPECT_EQ (f.hoveredIcon, 3);
    EXPECT_EQ (f.statusText, "NOTHING TO UNDO");
    EXPECT_TRUE (f.statusIsHint);

    // A noted change gives the undo hint its name, and there is still nothing to redo.
    processor.getUndo()->noteChange ("DEPTH");
    runFrame (editor, clock);
    f = echoScene->lastFrame;
    EXPECT_TRUE (f.canUndo);
    EXPECT_FALSE (f.canRedo);
    EXPECT_EQ (f.statusText, "UNDO: DEPTH");

    // Cell x 238.5 is over the redo arrow, which is icon 4.
    mouseMove (screen, pointAtCell (238.5, 174.5));
    ASSERT_EQ (screen.getHoveredScreenIcon(), 4);
    runFrame (editor, clock);
    EXPECT_EQ (echoScene->lastFrame.statusText, "NOTHING TO REDO");

    // Hovering never replaces a status message.
    screen.showToast ("SAVED");
    runFrame (editor, clock);
    EXPECT_EQ (echoScene->lastFrame.statusText, "SAVED");
    EXPECT_FALSE (echoScene->lastFrame.statusIsHint);

    // A click on the arrow flashes it for 180 ms.
    mouseDown (screen, pointAtCell (226.5, 174.5));
    // 0.1 s after the click the arrow still shows pressed. At 0.2 s, past 180 ms, it shows none.
    runFrame (editor, clock, 0.1);
    EXPECT_EQ (echoScene->lastFrame.pressedIcon, 3);
    runFrame (editor, clock, 0.1);
    EXPECT_EQ (echoScene->lastFrame.pressedIcon, 0);
}

TEST_F (FrameStateTest, NoUndoHistoryShowsNoArrows)
{
    FakeMachineHost host;
    giveHostAScene (host);
    MachineEditor editor (host);
    // Both flags start true, so only the call's answer is checked here. A false return means there
    // is no undo history, and then no arrows are drawn or hit.
    bool canUndo = true, canRedo = true;
    std::string undoName, redoName;
    EXPECT_FALSE (editor.getUndoRedoState (canUndo, canRedo, undoName, redoName));
    runFrame (editor, clock);
    EXPECT_FALSE (scene->lastFrame.showUndoRedo);
    EXPECT_EQ (editor.hitTestScreenIcons (226.0, 174.0), 0);
}
