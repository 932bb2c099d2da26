// SETUP and TYPE SELECT: the echo machine's SETUP rows, groups and separators as its definition
// yields them, values that follow automation, the SCREEN cycle, rows that need a missing parameter
// or a scene, the TUTORIAL row, and the TYPE SELECT rows.

#include "PageTestSupport.h"

#include "machine/MachineProcessor.h"
#include "machine/product/EchoMachineDefinition.h"
#include "screen/ScreenScheme.h"

#include <algorithm>

using namespace kesh;
using namespace kesh::test;

namespace
{
class SetupPagesTest : public EditorTest
{
protected:
    /** The echo machine with a KeyScene in place of its own scene. */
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

    void setPlain (MachineEditor& editor, const char* id, float value)
    {
        auto* p = editor.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** The index of the row with a code. */
    static int rowOf (const MachineEditor& editor, int code)
    {
        const auto& codes = editor.getPageRowCodes();
        const auto it = std::find (codes.begin(), codes.end(), code);
        return it == codes.end() ? -1 : (int) (it - codes.begin());
    }

    KeyScene* keyScene = nullptr;
};
} // namespace

TEST_F (SetupPagesTest, EchoMachineRowsFollowTheMachineEveryFrame)
{
    auto processor = makeEchoMachine();
    MachineEditor editor (*processor);
    auto& screen = editor.getScreen();
    runFrame (editor, clock);

    // The settings icon sits in the header (display option 4) after the 7-letter type label.
    clickCell (screen, 141.5, 8.5);
    ASSERT_EQ (editor.getScreenPageNumber(), 3);
    const auto& page = editor.getScreenPage();
    EXPECT_EQ (page.title, "SETUP");
    EXPECT_EQ (page.hint, "ENTER: CHANGE  ESC: BACK");
    EXPECT_EQ (
        page.rows,
        (std::vector<std::string> { "MIX LOCK: OFF", "COLLIDE: EXPLODE", "BLOW UP: ON", "RESPAWN: ON",
                                    "FRICTION: FLOATY", "SONG LOCK: OFF", "SCREEN: HALLWICK BLUE", "TUTORIAL" }));
    EXPECT_EQ (page.separators, (std::vector<uint8_t> { 1, 0, 0, 0, 0, 1, 0, 0 }));
    EXPECT_EQ (page.selected, 0);
    runFrame (editor, clock);
    EXPECT_EQ (keyScene->lastFrame.page.rows, page.rows);
    EXPECT_EQ (keyScene->lastFrame.statusText, "ENTER: CHANGE  ESC: BACK");

    // The host changes values (automation): the rows read them at the next frame, and the
    // selection stays where it was.
    sendKey (editor, plainKey (juce::KeyPress::downKey));
    setPlain (editor, "friction", 2.0f);
    setPlain (editor, "mixlock", 1.0f);
    EXPECT_EQ (page.rows[4], "FRICTION: FLOATY");
    runFrame (editor, clock);
    EXPECT_EQ (page.rows[0], "MIX LOCK: ON");
    EXPECT_EQ (page.rows[4], "FRICTION: FOREVER");
    EXPECT_EQ (page.selected, 1);

    // Enter steps the row's setting: FRICTION wraps to STICKY, BLOW UP (a setup control of the
    // machine) switches off, MIX LOCK back off; the text follows at once.
    const struct
    {
        int row;
        const char* id;
        float plain;
        const char* text;
    } steps[] = {
        { 4, "friction", 0.0f, "FRICTION: STICKY" },
        { 2, "blowup", 0.0f, "BLOW UP: OFF" },
        { 0, "mixlock", 0.0f, "MIX LOCK: OFF" },
    };
    for (const auto& step : steps)
    {
        while (page.selected != step.row)
            sendKey (editor, plainKey (juce::KeyPress::upKey));
        EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::returnKey)));
        EXPECT_EQ (editor.getParameterValue (step.id), step.plain) << step.id;
        EXPECT_EQ (page.rows[(size_t) step.row], step.text);
        EXPECT_EQ (page.selected, step.row);
        EXPECT_TRUE (page.open);
    }

    // The settings icon closes SETUP again.
    clickCell (screen, 141.5, 8.5);
    EXPECT_FALSE (editor.isScreenPageOpen());
}

TEST_F (SetupPagesTest, FreezeAllComesAndGoesWithTheMovingObjects)
{
    auto processor = makeEchoMachine();
    MachineEditor editor (*processor);
    keyScene->freezable = true;
    keyScene->moving = true;
    editor.openScreenPage (3);
    const auto& page = editor.getScreenPage();
    const int freezeRow = rowOf (editor, 11);
    ASSERT_EQ (freezeRow, 1); // the first row of the second group
    EXPECT_EQ (page.rows[1], "FREEZE ALL");
    EXPECT_EQ (page.separators[0], 1);

    sendKey (editor, plainKey (juce::KeyPress::downKey));
    ASSERT_EQ (page.selected, 1);
    sendKey (editor, plainKey (juce::KeyPress::returnKey));
    EXPECT_EQ (keyScene->freezes, 1);
    // Nothing moves any more: the row is gone (already in the rebuild after the action) and the
    // selection keeps its index.
    EXPECT_EQ (rowOf (editor, 11), -1);
    runFrame (editor, clock);
    EXPECT_EQ (rowOf (editor, 11), -1);
    EXPECT_EQ (page.selected, 1);
    EXPECT_EQ (page.rows[1], "COLLIDE: EXPLODE");

    // A scene with a pause button, or one that cannot freeze, never offers it.
    keyScene->moving = true;
    keyScene->pauseButton = true;
    runFrame (editor, clock);
    EXPECT_EQ (rowOf (editor, 11), -1);
    keyScene->pauseButton = false;
    keyScene->freezable = false;
    runFrame (editor, clock);
    EXPECT_EQ (rowOf (editor, 11), -1);
}

TEST_F (SetupPagesTest, ScreenCyclesTheBasicSchemesAndTheMachinesOwn)
{
    const struct
    {
        int defaultScheme;
        std::vector<int> cycle;
    } cases[] = {
        { 11, { 0, 1, 2, 3, 4, 11, 0 } },
        { 11, { 7, 11 } },
        { 3, { 0, 1, 2, 3, 4, 0 } },
        { 3, { 7, 3 } },
    };
    for (const auto& c : cases)
    {
        FakeMachineHost host;
        host.definition.defaultScreenScheme = c.defaultScheme;
        MachineEditor editor (host);
        editor.setScreenScheme (c.cycle.front());
        editor.openScreenPage (3);
        const int row = rowOf (editor, 4);
        ASSERT_GE (row, 0);
        while (editor.getScreenPage().selected != row)
            sendKey (editor, plainKey (juce::KeyPress::downKey));
        for (size_t i = 1; i < c.cycle.size(); ++i)
        {
            sendKey (editor, plainKey (juce::KeyPress::returnKey));
            EXPECT_EQ (editor.getSchemeIndex(), c.cycle[i]) << "default " << c.defaultScheme << ", step " << i;
        }
        EXPECT_EQ (editor.getScreenPage().rows[(size_t) row],
                   "SCREEN: " + juce::String (screenSchemeAt (c.cycle.back()).name).toUpperCase().toStdString());
        EXPECT_EQ (editor.getSettings().getIntValue ("screenScheme"), c.cycle.back());
    }
}

TEST_F (SetupPagesTest, RowsOfMissingParametersAreLeftOut)
{
    // The fake machine offers AUTO LEVEL and LIMIT but has neither parameter, nor "friction",
    // "hitgrit", "stereo", "oversample", tutorial steps or a demonstration script.
    FakeMachineHost host;
    KeyScene* heard = nullptr;
    giveKeyScene (host, heard);
    MachineEditor editor (host);
    editor.openScreenPage (3);
    const auto& page = editor.getScreenPage();
    EXPECT_EQ (page.rows, (std::vector<std::string> { "AUTO LEVEL: OFF", "LIMIT: OFF", "SCREEN: HALLWICK BLUE" }));
    EXPECT_EQ (editor.getPageRowCodes(), (std::vector<int> { 0, 8, 4 }));
    EXPECT_EQ (page.separators, (std::vector<uint8_t> { 0, 1, 0 })); // the empty second group leaves no line

    // Their writes do nothing; AUTO LEVEL still says what it switched.
    sendKey (editor, plainKey (juce::KeyPress::returnKey));
    EXPECT_EQ (editor.getScreen().getToastText(), "AUTO LEVEL ON");
    EXPECT_EQ (page.rows[0], "AUTO LEVEL: OFF");
    EXPECT_TRUE (page.open);
}

TEST_F (SetupPagesTest, TutorialRowClosesThePageAndNothingElse)
{
    auto processor = makeEchoMachine();
    MachineEditor editor (*processor);
    runFrame (editor, clock);
    juce::MemoryBlock before;
    processor->getStateInformation (before);
    editor.openScreenPage (3);
    const int row = rowOf (editor, 12);
    ASSERT_EQ (row, editor.getScreenPage().rowCount() - 1);
    sendKey (editor, plainKey (juce::KeyPress::upKey)); // wraps to the last row
    ASSERT_EQ (editor.getScreenPage().selected, row);
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::returnKey)));
    EXPECT_FALSE (editor.isScreenPageOpen());
    runFrame (editor, clock);
    EXPECT_TRUE (editor.getScreen().getToastText().isEmpty());
    juce::MemoryBlock after;
    processor->getStateInformation (after);
    EXPECT_TRUE (before == after);
}

TEST_F (SetupPagesTest, TypeSelectListsTheTypesWithTheirDescriptions)
{
    ListHost host;
    host.types = { { 0, "TAPE", "WARM AND WORN", "LOOPS" },
                   { 1, "SPLICE", "CUT INTO SLICES" },
                   { 2, "CLOCKWORK", "NINE LETTERS", "MACHINES" },
                   { 3, "SHIMMER", "" } };
    MachineEditor editor (host);
    editor.setParameterValue ("source", 2.0f);
    auto& screen = editor.getScreen();

    // The type name in the header opens the page (no display options: the type box starts at
    // x 2 x (96 - 3 x 9) = 138 for the 9-letter name, its arrow 12 cells wide).
    clickCell (screen, 170.0, 8.5);
    ASSERT_EQ (editor.getScreenPageNumber(), 1);
    const auto& page = editor.getScreenPage();
    EXPECT_EQ (page.title, "TYPE SELECT");
    EXPECT_EQ (page.hint, "ENTER: PICK  ESC: BACK");
    EXPECT_EQ (page.layout, 2);
    EXPECT_EQ (page.rows,
               (std::vector<std::string> { "- LOOPS -", "TAPE   WARM AND WORN", "SPLICE CUT INTO SLICES",
                                           "- MACHINES -", "CLOCKWONINE LETTERS", "SHIMMER" }));
    EXPECT_EQ (editor.getPageRowCodes(), (std::vector<int> { -1, 0, 1, -1, 2, 3 }));
    EXPECT_EQ (page.currentRow, 4);
    EXPECT_EQ (page.selected, 4);

    // The rows follow the type while the page shows.
    editor.setParameterValue ("source", 3.0f);
    runFrame (editor, clock);
    EXPECT_EQ (page.currentRow, 5);
    EXPECT_EQ (page.selected, 4);

    // Enter picks the type and closes.
    sendKey (editor, plainKey (juce::KeyPress::upKey));
    sendKey (editor, plainKey (juce::KeyPress::upKey)); // over the heading
    ASSERT_EQ (page.selected, 1);
    sendKey (editor, plainKey (juce::KeyPress::returnKey));
    EXPECT_FALSE (editor.isScreenPageOpen());
    EXPECT_EQ (editor.getParameterValue ("source"), 0.0f);
}
