// hallwick_window_png: a picture of the plug-in window in a given state.
//
//   hallwick_window_png OUT.png [--width W] [--scheme S] [--mission N] [--frames N] [--zoom]
//                               [--tone HZ | --silent] [--page setup|type|missions|replace] [--menu]
//                               [--echo-menu] [--throw SPEED] [--sequence K]
//
// Builds Hallwick's processor and opens its window (on the desktop when a display is set, with a
// window manager started when none runs), loads mission N of the mission list (default: none),
// sets the colour scheme (0..11) and the width, then runs N frames (default 60) of the window at
// 30 frames per second while a test tone (default 220 Hz at half scale) plays through
// processBlock, and writes the whole window as a PNG. --page opens a keyboard page (SETUP or TYPE
// SELECT) before the frames run; "missions" and "replace" first save a few user missions into the
// temporary missions folder and make one of them current, then show MISSION SELECT, or the REPLACE
// question that saving under that mission's name again (typed in other letter case) asks. With
// --menu a sample pop-up menu is open on the screen at the end: an echo's menu with its type
// submenu open and two value rows. --echo-menu opens the real object menu of the first echo on the
// field 30 frames before the end, anchored at the echo as the Return key opens it, picks MOVE in it
// (the echo starts a sweep, so RATE, SYNC and DEPTH show) and highlights RATE. --throw throws the first echo on the field 10 frames in, up and to
// the right at SPEED field widths per second, with the throw event the scene posts for a flung echo.
// --sequence K also writes every K-th frame as OUT-NNN.png (NNN the frame number), for animations.
// The pointer is moved off the window so that the field shows no pointer cross. The user's own
// settings and missions are never touched: the folders point at a temporary folder while it runs.

#include "editor/MachineEditor.h"
#include "editor/MachineMenu.h"
#include "editor/harness/EditorHarness.h"
#include "machine/MachineProcessor.h"
#include "machine/PlatformFolders.h"
#include "machine/product/EchoMachineDefinition.h"
#include "scenes/EchoScene.h"
#include "support/DesktopSession.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
bool parseNumber (const char* text, double& value)
{
    const char* end = text + std::strlen (text);
    const auto result = std::from_chars (text, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

struct Options
{
    juce::File out;
    int width = 0;
    int scheme = -1;
    int mission = -1;
    int frames = 60;
    bool zoom = false;
    bool menu = false;
    bool echoMenu = false;
    double tone = 220.0;
    double throwSpeed = 0.0; // field widths per second; 0: no throw
    int sequence = 0;        // write every K-th frame too; 0: only the last
    int page = 0;            // the keyboard page to open: 3 SETUP, 1 TYPE SELECT, 2 MISSION SELECT, 5 REPLACE
};

bool parse (int argc, char** argv, Options& o)
{
    if (argc < 2)
        return false;
    o.out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        double v = 0.0;
        const bool hasValue = i + 1 < argc && parseNumber (argv[i + 1], v);
        if (arg == "--zoom")
            o.zoom = true;
        else if (arg == "--page" && i + 1 < argc)
        {
            const std::string page = argv[++i];
            if (page == "setup")
                o.page = 3;
            else if (page == "type")
                o.page = 1;
            else if (page == "missions")
                o.page = 2;
            else if (page == "replace")
                o.page = 5;
            else
                return false;
        }
        else if (arg == "--menu")
            o.menu = true;
        else if (arg == "--echo-menu")
            o.echoMenu = true;
        else if (arg == "--silent")
            o.tone = 0.0;
        else if (! hasValue)
            return false;
        else
        {
            ++i;
            if (arg == "--width")
                o.width = (int) v;
            else if (arg == "--scheme")
                o.scheme = (int) v;
            else if (arg == "--mission")
                o.mission = (int) v;
            else if (arg == "--frames")
                o.frames = (int) v;
            else if (arg == "--tone")
                o.tone = v;
            else if (arg == "--throw")
                o.throwSpeed = v;
            else if (arg == "--sequence")
                o.sequence = (int) v;
            else
                return false;
        }
    }
    return o.frames >= 0 && o.sequence >= 0;
}

/** Throws the first echo on the field up and to the right, as a flung echo is thrown. */
void throwFirstEcho (kesh::MachineEditor& editor, double speed)
{
    auto* scene = dynamic_cast<kesh::EchoScene*> (editor.getScene());
    if (scene == nullptr)
        return;
    for (int i = 0; i < kesh::EchoScene::numEchoes; ++i)
        if (scene->isEchoLive (i))
        {
            const double angle = 0.6; // radians above the horizontal
            scene->postThrow (i, speed * std::cos (angle), speed * std::sin (angle));
            return;
        }
    std::fprintf (stderr, "note: no echo on the field to throw\n");
}

/** The first echo's object menu, anchored at the echo as Return opens it, with MOVE picked in it. */
void openEchoMenu (kesh::MachineEditor& editor)
{
    auto* scene = dynamic_cast<kesh::EchoScene*> (editor.getScene());
    int echo = 0;
    while (scene != nullptr && echo < kesh::EchoScene::numEchoes && ! scene->isEchoLive (echo))
        ++echo;
    if (scene == nullptr || echo == kesh::EchoScene::numEchoes)
    {
        std::fprintf (stderr, "note: no echo on the field for a menu\n");
        return;
    }
    scene->menuAnchored = true;
    scene->showObjectMenu (echo);
    scene->menuAnchored = false;
    auto* menu = kesh::MachineEditor::findOpenMenu (editor.getOpenMenu());
    int panel = -1;
    const int row = menu != nullptr ? menu->findItemByText ("MOVE: OFF", panel) : -1;
    if (row >= 0)
    {
        menu->selectItem (panel, row);
        menu->activateItem (panel, row);
    }
}

/** Keeps the open menu's rows current (its timer does this in a running window) and highlights a row. */
void tendEchoMenu (kesh::MachineEditor& editor, const char* highlight)
{
    auto* menu = kesh::MachineEditor::findOpenMenu (editor.getOpenMenu());
    if (menu == nullptr || menu->isClosed())
        return;
    menu->timerCallback();
    int panel = -1;
    const int row = highlight != nullptr ? menu->findItemByText (highlight, panel) : -1;
    if (row >= 0)
        menu->selectItem (panel, row);
}

juce::File sequenceFile (const juce::File& out, int frame)
{
    const auto number = juce::String (frame).paddedLeft ('0', 3);
    return out.getSiblingFile (out.getFileNameWithoutExtension() + "-" + number + out.getFileExtension());
}

/** The values the sample menu's value rows change. */
struct SampleValues
{
    double rate = 0.375;
    double depth = 0.7;
};

juce::PopupMenu sampleMenu()
{
    juce::PopupMenu types;
    types.addItem (11, "TAPE");
    types.addItem (12, "SPLICE");
    types.addItem (13, "CLOCK", true, true);
    types.addItem (14, "SHIMMER");

    juce::PopupMenu m;
    m.addSectionHeader ("ECHO 2");
    m.addSubMenu ("TYPE", types);
    // Value rows leave room for their value text at the right.
    m.addItem (2, "RATE        ");
    m.addItem (3, "DEPTH       ");
    m.addSeparator();
    m.addItem (4, "SYNC", true, true);
    m.addItem (5, "FLIP");
    m.addItem (6, "FREEZE", false);
    m.addSeparator();
    m.addItem (7, "DELETE");
    return m;
}

/** Opens the sample menu on the screen, opens its type submenu and highlights CLOCK there. */
void openSampleMenu (kesh::MachineEditor& editor, SampleValues& values)
{
    auto& screen = editor.getScreen();
    const auto anchor = screen.getPosition().toFloat() + kesh::test::screenPointAtCell (screen, 34.0, 30.0);
    const auto global = editor.localPointToGlobal (anchor).roundToInt();
    editor.showMenu (sampleMenu(), juce::PopupMenu::Options().withTargetScreenArea ({ global.x, global.y, 1, 1 }),
                     [] (int) {});
    auto* menu = kesh::MachineEditor::findOpenMenu (editor.getOpenMenu());
    if (menu == nullptr)
        return;

    const auto valueItem = [] (double& value, std::function<juce::String (double)> text) {
        kesh::MenuValueItem item;
        item.getValue = [&value] { return value; };
        item.getText = [&value, text] { return text (value); };
        item.setValue = [&value] (double v) { value = v; };
        return item;
    };
    menu->setValueItems (
        { { 2,
            valueItem (values.rate, [] (double v) { return "1/" + juce::String (1 << (int) std::lround (v * 8)); }) },
          { 3, valueItem (values.depth, [] (double v) { return juce::String (juce::roundToInt (v * 100)) + "%"; }) } },
        sampleMenu);
    menu->selectItem (0, 1);
    if (menu->getPanels().size() > 1)
        menu->selectItem (1, 2);
}

/** A few user missions in the (temporary) missions folder, each saved from a factory mission;
    the one the pictures centre on, "Dub Chamber", is left current. */
bool saveUserMissions (kesh::MachineProcessor& processor)
{
    const struct
    {
        int factoryIndex;
        const char* name;
    } missions[] = { { 2, "Slow Wash" }, { 7, "Night Drive" }, { 12, "Attic" }, { 1, "Dub Chamber" } };
    for (const auto& m : missions)
        if (! processor.loadMission (m.factoryIndex) || ! processor.saveMission (m.name))
            return false;
    return true;
}

/** SAVE MISSION from MISSION SELECT, the current mission's name typed in capitals, Return: the
    REPLACE question, titled with the stored spelling. */
void askToReplace (kesh::MachineEditor& editor)
{
    editor.openScreenPage (2);
    editor.activateScreenRow (editor.getScreenPage().rowCount() - 1); // SAVE MISSION
    while (! editor.getScreenPage().nameText.empty())
        editor.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    const auto typed = editor.getHost().getMissionName().toUpperCase();
    for (auto c : typed)
        editor.keyPressed (juce::KeyPress (c, juce::ModifierKeys(), c));
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr,
                      "usage: %s OUT.png [--width W] [--scheme 0..11] [--mission N] [--frames N] [--zoom]"
                      " [--tone HZ | --silent] [--page setup|type|missions|replace] [--menu]"
                      " [--echo-menu] [--throw SPEED] [--sequence K]\n",
                      argv[0]);
        return 2;
    }

    hallwick::test::ensureWindowManager(); // before JUCE first talks to the display
    juce::ScopedJuceInitialiser_GUI juce;
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("hallwick-window-png", "", false);
    temp.createDirectory();
    kesh::setPlatformFoldersOverride (temp.getChildFile ("config"), temp.getChildFile ("Music"));

    int status = 0;
    {
        constexpr double sampleRate = 48000.0;
        constexpr int blockSize = 512;
        kesh::MachineProcessor processor (kesh::buildMachineDefinition());
        processor.prepareToPlay (sampleRate, blockSize);
        const bool showMissions = options.page == 2 || options.page == 5;
        if (showMissions && ! saveUserMissions (processor))
            std::fprintf (stderr, "note: the user missions could not be saved\n");
        if (options.mission >= 0 && ! processor.loadMission (options.mission))
            std::fprintf (stderr, "note: mission %d could not be loaded\n", options.mission);

        kesh::test::FakeInterfaceClock clock;
        auto editor = std::make_unique<kesh::MachineEditor> (processor);
        if (options.width > 0)
            editor->setSize (options.width, juce::roundToInt (options.width / 1.5));
        if (options.scheme >= 0)
            editor->setScreenScheme (options.scheme);
        editor->setZoom (options.zoom);
        const bool onDesktop = kesh::test::openOnDesktop (*editor);
        if (onDesktop) // no pointer over the field
        {
            const auto corner = juce::Desktop::getInstance().getDisplays().getTotalBounds (true).getBottomRight();
            juce::Desktop::setMousePosition (corner - juce::Point<int> (1, 1));
            kesh::test::pumpMessages (200);
        }
        kesh::test::mouseExit (editor->getScreen(), { -10.0f, -10.0f });
        if (options.page == 5)
            askToReplace (*editor);
        else if (options.page != 0)
            editor->openScreenPage (options.page);

        double phase = 0.0;
        SampleValues values;
        const int menuFrame = options.menu ? std::max (0, options.frames - 15) : -1;
        const int echoMenuFrame = options.echoMenu ? std::max (0, options.frames - 30) : -1;
        for (int f = 0; f < options.frames; ++f)
        {
            if (f == menuFrame)
                openSampleMenu (*editor, values);
            if (f == echoMenuFrame)
                openEchoMenu (*editor);
            else if (echoMenuFrame >= 0 && f > echoMenuFrame)
                tendEchoMenu (*editor, f >= options.frames - 10 ? "RATE" : nullptr);
            if (f == 10 && options.throwSpeed > 0.0)
                throwFirstEcho (*editor, options.throwSpeed);
            if (options.tone > 0.0)
                kesh::test::processSine (processor, sampleRate, blockSize, options.tone, 1.0 / 30.0, phase);
            kesh::test::runFrame (*editor, clock);
            if (options.sequence > 0 && (f + 1) % options.sequence == 0
                && ! kesh::test::writePng (*editor, sequenceFile (options.out, f + 1)))
                status = 1;
        }
        if (! kesh::test::writePng (*editor, options.out))
        {
            std::fprintf (stderr, "could not write %s\n", options.out.getFullPathName().toRawUTF8());
            status = 1;
        }
        else
            std::printf ("%s: %d x %d, %d frames%s\n", options.out.getFullPathName().toRawUTF8(), editor->getWidth(),
                         editor->getHeight(), options.frames, onDesktop ? "" : " (off the desktop)");
        if (onDesktop)
            kesh::test::closeFromDesktop (*editor);
        editor.reset();
        processor.releaseResources();
    }
    kesh::clearPlatformFoldersOverride();
    temp.deleteRecursively();
    return status;
}
