// Keys in their order (page, undo and redo, scene), undo and redo from the keys and the bar's
// arrows on the real machine, the header's mission and type controls, and the type wheel.

#include "PageTestSupport.h"

#include "machine/MachineProcessor.h"
#include "machine/product/EchoMachineDefinition.h"

using namespace kesh;
using namespace kesh::test;

namespace
{
class EditorKeysTest : public EditorTest
{
protected:
    std::unique_ptr<MachineProcessor> makeEchoMachine()
    {
        auto definition = buildMachineDefinition();
        definition.makeScene = [this] (MachineEditor&, MachineProcessor&) {
            auto s = std::make_unique<KeyScene>();
            keyScene = s.get();
            return s;
        };
        return std::make_unique<MachineProcessor> (definition);
    }

    static juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }

    KeyScene* keyScene = nullptr;
};

/** A host with missions that never load. */
class BrokenMissionsHost : public FakeMachineHost
{
public:
    std::vector<MissionEntry> listMissions() const override
    {
        MissionEntry entry;
        entry.name = entry.shortName = "A";
        return { entry, entry };
    }
};
} // namespace

TEST_F (EditorKeysTest, UndoAndRedoFromKeysAndArrowsRestoreTheMachine)
{
    auto processor = makeEchoMachine();
    MachineEditor editor (*processor);
    auto& screen = editor.getScreen();
    runFrame (editor, clock);

    EXPECT_TRUE (sendKey (editor, ctrlZ()));
    EXPECT_EQ (screen.getToastText(), "NOTHING TO UNDO");
    EXPECT_TRUE (sendKey (editor, ctrlZ (true)));
    EXPECT_EQ (screen.getToastText(), "NOTHING TO REDO");

    // A parameter change.
    auto* mix = editor.getParameter ("mix");
    const juce::String mixLabel = processor->getUndo()->labelForParameter (mix);
    ASSERT_TRUE (mixLabel.isNotEmpty());
    editor.setParameterValue ("mix", 20.0f);
    EXPECT_TRUE (sendKey (editor, ctrlZ()));
    EXPECT_FLOAT_EQ (editor.getParameterValue ("mix"), 50.0f);
    EXPECT_EQ (screen.getToastText(), "UNDO: " + mixLabel);
    EXPECT_TRUE (sendKey (editor, ctrlZ (true)));
    EXPECT_FLOAT_EQ (editor.getParameterValue ("mix"), 20.0f);
    EXPECT_EQ (screen.getToastText(), "REDO: " + mixLabel);

    // The arrows on the bottom bar (settings icon in the header: undo x 222..232, redo 234..244)
    // do the same and flash for 180 ms.
    clickCell (screen, 227.0, 174.5);
    EXPECT_FLOAT_EQ (editor.getParameterValue ("mix"), 50.0f);
    runFrame (editor, clock, 0.1);
    EXPECT_EQ (keyScene->lastFrame.pressedIcon, 3);
    EXPECT_EQ (keyScene->lastFrame.statusText, "UNDO: " + mixLabel);
    runFrame (editor, clock, 0.1);
    EXPECT_EQ (keyScene->lastFrame.pressedIcon, 0);
    clickCell (screen, 239.0, 174.5);
    EXPECT_FLOAT_EQ (editor.getParameterValue ("mix"), 20.0f);
    EXPECT_EQ (screen.getToastText(), "REDO: " + mixLabel);

    // A mission load from the header's next-mission arrow, taken back: the whole machine returns.
    const auto beforeLoad = stateOf (*processor);
    ASSERT_EQ (processor->getCurrentMissionIndex(), -1);
    clickCell (screen, 130.0, 8.5);
    EXPECT_EQ (processor->getCurrentMissionIndex(), 0); // no current mission: the first
    EXPECT_EQ (keyScene->reloads, 1);
    EXPECT_FALSE (stateOf (*processor) == beforeLoad);
    runFrame (editor, clock);
    clock.advance (2.0); // the last message and the changed knob's readout have gone
    mouseMove (screen, screenPointAtCell (screen, 227.0, 174.5));
    runFrame (editor, clock);
    EXPECT_EQ (keyScene->lastFrame.statusText, "UNDO: MISSION");
    EXPECT_TRUE (sendKey (editor, ctrlZ()));
    EXPECT_EQ (screen.getToastText(), "UNDO: MISSION");
    EXPECT_TRUE (stateOf (*processor) == beforeLoad);
    EXPECT_FLOAT_EQ (editor.getParameterValue ("mix"), 20.0f);
    EXPECT_TRUE (sendKey (editor, ctrlZ (true)));
    EXPECT_EQ (processor->getCurrentMissionIndex(), 0);
}

TEST_F (EditorKeysTest, KeysReachThePageThenUndoThenTheScene)
{
    FakeMachineHost host;
    host.enableUndo();
    KeyScene* heard = nullptr;
    giveKeyScene (host, heard);
    MachineEditor editor (host);
    auto& screen = editor.getScreen();

    // The mission name in the header opens MISSION SELECT; Ctrl+Z there does nothing at all.
    clickCell (screen, 60.0, 8.5);
    ASSERT_EQ (editor.getScreenPageNumber(), 2);
    editor.setParameterValue ("mix", 20.0f);
    EXPECT_FALSE (sendKey (editor, ctrlZ()));
    EXPECT_FALSE (sendKey (editor, typedKey ('q')));
    EXPECT_FLOAT_EQ (editor.getParameterValue ("mix"), 20.0f);
    EXPECT_TRUE (screen.getToastText().isEmpty());
    EXPECT_TRUE (heard->keys.empty());

    // Escape goes to the page, not to the scene.
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (editor.isScreenPageOpen());
    EXPECT_TRUE (heard->keys.empty());

    // Without a page: Ctrl+Z undoes (with alt too), Ctrl+Shift+Z redoes, the rest is the scene's.
    EXPECT_TRUE (
        sendKey (editor, juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier, 0)));
    EXPECT_FLOAT_EQ (editor.getParameterValue ("mix"), 50.0f);
    EXPECT_TRUE (sendKey (editor, ctrlZ (true)));
    EXPECT_FLOAT_EQ (editor.getParameterValue ("mix"), 20.0f);
    EXPECT_TRUE (heard->keys.empty());

    EXPECT_TRUE (sendKey (editor, typedKey ('q')));
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::escapeKey)));
    heard->takesKeys = false;
    EXPECT_FALSE (sendKey (editor, typedKey ('z'))); // a plain z is the scene's too
    ASSERT_EQ (heard->keys.size(), 3u);
    EXPECT_EQ (heard->keys[1].getKeyCode(), juce::KeyPress::escapeKey);
    EXPECT_FLOAT_EQ (editor.getParameterValue ("mix"), 20.0f);

    // Without a scene nothing takes the rest.
    FakeMachineHost bare;
    MachineEditor plain (bare);
    EXPECT_FALSE (sendKey (plain, typedKey ('q')));
    EXPECT_TRUE (sendKey (plain, ctrlZ()));
    EXPECT_EQ (plain.getScreen().getToastText(), "NOTHING TO UNDO"); // no history at all
}

TEST_F (EditorKeysTest, TypeArrowsWrapAndTheLabelIsCentred)
{
    FakeMachineHost host; // TAPE, SPLICE, CLOCK, SHIMMER
    host.displayOptions.flags = { { false, false, true, false, false, false } };
    MachineEditor editor (host);
    auto& screen = editor.getScreen();
    EXPECT_EQ (editor.typeLabel(), " TAPE  ");

    // With the 7-wide label the type box starts at x 150: previous arrow 150..162, next 230..242.
    const struct
    {
        double x;
        int type;
        const char* label;
    } clicks[] = { { 156.0, 3, "SHIMMER" },
                   { 236.0, 0, " TAPE  " },
                   { 236.0, 1, "SPLICE " },
                   { 236.0, 2, " CLOCK " },
                   { 156.0, 1, "SPLICE " } };
    for (const auto& c : clicks)
    {
        clickCell (screen, c.x, 8.5);
        EXPECT_EQ (editor.getParameterValue ("source"), (float) c.type);
        EXPECT_EQ (editor.typeLabel(), c.label);
    }
}

TEST_F (EditorKeysTest, TheTypeWheelForgetsPausesAndStepsAtMostEvery90Ms)
{
    const struct
    {
        const char* what;
        std::vector<std::pair<double, float>> wheel; // seconds since the previous event, movement
        int type;                                    // from SPLICE (1)
    } cases[] = {
        { "two small movements within 0.4 s", { { 0.0, 0.05f }, { 0.1, 0.05f } }, 0 },
        { "the same 0.5 s apart", { { 0.0, 0.05f }, { 0.5, 0.05f } }, 1 },
        { "wheel down", { { 0.0, -0.1f } }, 2 },
        { "fast: once per 90 ms", { { 0.0, -0.3f }, { 0.05, -0.3f }, { 0.05, -0.05f } }, 3 },
        { "a large movement is one step", { { 0.0, 3.0f } }, 0 },
    };
    for (const auto& c : cases)
    {
        FakeMachineHost host;
        MachineEditor editor (host);
        auto& screen = editor.getScreen();
        editor.setParameterValue ("source", 1.0f);
        const auto typeName = screenPointAtCell (screen, 200.0, 8.5);
        ASSERT_EQ (editor.hitTestScreenBar (200.0, 8.5), 5);
        for (const auto& [seconds, movement] : c.wheel)
        {
            clock.advance (seconds);
            mouseWheel (screen, typeName, movement);
        }
        EXPECT_EQ (editor.getParameterValue ("source"), (float) c.type) << c.what;
        clock.advance (1.0);
    }
}

TEST_F (EditorKeysTest, MissionArrowsWrapBothWays)
{
    auto processor = makeEchoMachine();
    MachineEditor editor (*processor);
    auto& screen = editor.getScreen();
    const int count = (int) processor->listMissions().size();
    ASSERT_GE (count, 2);

    // Header with the 7-wide type label: previous arrow x 11..21, next 125..135.
    const struct
    {
        double x;
        int mission;
    } clicks[] = { { 16.0, count - 1 }, { 130.0, 0 }, { 16.0, count - 1 }, { 16.0, count - 2 }, { 130.0, count - 1 } };
    for (const auto& c : clicks)
    {
        clickCell (screen, c.x, 8.5);
        EXPECT_EQ (processor->getCurrentMissionIndex(), c.mission) << c.x;
    }
    EXPECT_EQ (keyScene->reloads, 5);

    // A mission that will not load says so and leaves everything as it was.
    BrokenMissionsHost broken;
    MachineEditor brokenEditor (broken);
    brokenEditor.stepMission (+1);
    EXPECT_EQ (brokenEditor.getScreen().getToastText(), "COULD NOT LOAD");
}

TEST_F (EditorKeysTest, KeysThroughTheWindowOnTheDesktop)
{
    MachineEditor::setDisplayQueryForTests ({});
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    auto processor = makeEchoMachine();
    MachineEditor editor (*processor);
    ASSERT_TRUE (openOnDesktop (editor));
    auto& screen = editor.getScreen();

    // A press on the type name opens TYPE SELECT and gives the window the keyboard.
    ASSERT_TRUE (peerMouseDown (screen, screenPointAtCell (screen, 200.0, 8.5)));
    ASSERT_TRUE (peerMouseUp (screen, screenPointAtCell (screen, 200.0, 8.5)));
    ASSERT_EQ (editor.getScreenPageNumber(), 1);
    EXPECT_TRUE (peerKey (editor, plainKey (juce::KeyPress::downKey)));
    EXPECT_TRUE (peerKey (editor, plainKey (juce::KeyPress::returnKey)));
    EXPECT_FALSE (editor.isScreenPageOpen());
    EXPECT_EQ (editor.getParameterValue ("source"), 1.0f);

    EXPECT_TRUE (peerKey (editor, ctrlZ()));
    EXPECT_EQ (editor.getParameterValue ("source"), 0.0f);
    EXPECT_TRUE (screen.getToastText().startsWith ("UNDO: "));
    closeFromDesktop (editor);
}
