// What lies where on the screen's header and bottom bar.

#include "EditorFixture.h"

using namespace kesh;
using namespace kesh::test;

namespace
{
using ScreenBarTest = EditorTest;

const std::vector<SceneButton> echoButtons {
    { "PRINT", false, 4 }, { "FB-", false, 2 }, { "FB+", false, 3 }, { "DUCK", false, 1 }
};
} // namespace

TEST_F (ScreenBarTest, EchoMachineHeaderAndBottomButtons)
{
    FakeMachineHost host; // type names of 4 to 7 letters, padded to 7 (display option 2)
    host.displayOptions.flags = { { false, false, true, true, true, true } };
    host.enableUndo();
    giveHostAScene (host);
    MachineEditor editor (host);
    scene->buttons = echoButtons;
    ASSERT_EQ (editor.typeLabel().size(), 7u);
    EXPECT_EQ (editor.sceneButtonsRight(), 224);
    EXPECT_EQ (editor.sceneButtonsWidth(), 0);

    const struct
    {
        double x, y;
        int item;
    } cases[] = {
        // Header: mission arrows and name (10 characters), type box from 150.
        { 11.0, 8.0, 1 },
        { 21.0, 8.0, 1 },
        { 21.5, 8.0, 2 },
        { 124.9, 8.0, 2 },
        { 125.0, 8.0, 3 },
        { 135.0, 8.0, 3 },
        { 140.0, 8.0, 0 },
        { 150.0, 8.0, 8 },
        { 162.0, 8.0, 8 },
        { 163.0, 8.0, 5 },
        { 229.0, 8.0, 5 },
        { 230.0, 8.0, 9 },
        { 242.0, 8.0, 9 },
        { 243.0, 8.0, 0 },
        { 60.0, 0.5, 0 },
        { 60.0, 16.0, 2 },
        { 60.0, 17.0, 0 },
        // Between the bars nothing.
        { 170.0, 100.0, 0 },
        { 170.0, 168.0, 0 },
        // Bottom bar: four 11-cell icon buttons ending 5 cells left of 224, 3 cells apart.
        { 165.0, 169.0, 16 },
        { 177.0, 175.0, 16 },
        { 179.0, 175.0, 17 },
        { 200.0, 180.0, 18 },
        { 219.0, 175.0, 19 },
        { 220.0, 175.0, 0 },
        { 170.0, 181.0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (editor.hitTestScreenBar (c.x, c.y), c.item) << c.x << ", " << c.y;

    // Without an undo history the buttons end further right.
    FakeMachineHost plain;
    plain.displayOptions = host.displayOptions;
    giveHostAScene (plain);
    MachineEditor noUndo (plain);
    scene->buttons = echoButtons;
    EXPECT_EQ (noUndo.sceneButtonsRight(), 243);
    EXPECT_EQ (noUndo.hitTestScreenBar (237.0, 175.0), 19);
}

TEST_F (ScreenBarTest, ButtonsInTheHeaderShortenTheMissionName)
{
    FakeMachineHost host;
    host.displayOptions.flags = { { false, false, true, true, false, false } };
    giveHostAScene (host);
    MachineEditor editor (host);
    scene->buttons = { { "AB", false, 0 }, { "", false, 2 } }; // 15 and 11 cells wide
    EXPECT_EQ (editor.sceneButtonsWidth(), 18 + 14 + 1);

    const struct
    {
        double x, y;
        int item;
    } cases[] = {
        { 116.0, 8.0, 16 }, // text button: 117..132
        { 132.0, 8.0, 16 }, // (from one cell before a button to its right edge)
        { 134.0, 8.0, 17 }, // icon button: 135..146
        { 110.0, 8.0, 3 },  // seven characters of mission name: next arrow at 107..117
        { 100.0, 8.0, 2 },  { 150.0, 8.0, 8 }, { 130.0, 175.0, 0 }, // nothing on the bottom bar
    };
    for (const auto& c : cases)
        EXPECT_EQ (editor.hitTestScreenBar (c.x, c.y), c.item) << c.x << ", " << c.y;
    EXPECT_EQ (editor.sceneButtonsRight(), 234);
}

TEST_F (ScreenBarTest, IconsOfTheBars)
{
    const struct
    {
        bool settingsInHeader, undo, pause;
        std::vector<std::string> types;
        double x, y;
        int icon;
    } cases[] = {
        // Settings icon in the header, after a type label of 5 characters: x 142..153, y 3..14.
        { true, false, false, { "ALPHA", "BRAVO" }, 142.0, 3.0, 1 },
        { true, false, false, { "ALPHA", "BRAVO" }, 153.0, 14.0, 1 },
        { true, false, false, { "ALPHA", "BRAVO" }, 154.0, 8.0, 0 },
        { true, false, false, { "ALPHA", "BRAVO" }, 145.0, 15.0, 0 },
        // Of 7 characters: x 136..147.
        { true, false, false, { "TAPE", "SHIMMER" }, 136.0, 8.0, 1 },
        { true, false, false, { "TAPE", "SHIMMER" }, 148.0, 8.0, 0 },
        // Bottom right without display option 4.
        { false, false, false, { "TAPE" }, 233.0, 169.0, 1 },
        { false, false, false, { "TAPE" }, 244.0, 180.0, 1 },
        { false, false, false, { "TAPE" }, 240.0, 8.0, 0 },
        // Pause button of a scene that has one.
        { false, false, true, { "TAPE" }, 12.0, 181.0, 2 },
        { false, false, false, { "TAPE" }, 12.0, 181.0, 0 },
        // Undo and redo arrows with a history.
        { true, true, false, { "TAPE" }, 222.0, 174.0, 3 },
        { true, true, false, { "TAPE" }, 234.0, 174.0, 4 },
        { true, true, false, { "TAPE" }, 233.0, 174.0, 0 },
        { false, true, false, { "TAPE" }, 219.0, 174.0, 3 },
        { false, true, false, { "TAPE" }, 221.0, 174.0, 4 },
        { false, true, false, { "TAPE" }, 231.0, 181.0, 0 },
    };
    for (const auto& c : cases)
    {
        FakeMachineHost host;
        host.displayOptions.flags = { { false, false, true, true, c.settingsInHeader, true } };
        host.typeNames = c.types;
        if (c.undo)
            host.enableUndo();
        giveHostAScene (host);
        MachineEditor editor (host);
        scene->pauseButton = c.pause;
        EXPECT_EQ (editor.hitTestScreenIcons (c.x, c.y), c.icon)
            << c.x << ", " << c.y << (c.settingsInHeader ? " header" : " bottom") << (c.undo ? " undo" : "");
    }
}
