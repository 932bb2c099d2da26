// MISSION SELECT and the mission actions on the real machine with a real missions folder: the rows,
// loading, saving with its name entry and REPLACE, renaming, deleting to the trash, the default
// mission and the context menu of a row. Every action must act on the mission its row showed,
// even when the folder changed under the page, and through the row's own file.

#include "PageTestSupport.h"
#include "editor/MachineMenu.h"
#include "support/ImmutableFile.h"
#include "support/TemporaryDesktopHome.h"

#include "machine/MachineProcessor.h"
#include "machine/MissionStore.h"
#include "machine/product/EchoMachineDefinition.h"

#include <functional>
#include <ostream>

namespace juce
{
// Readable failures for the file lists and files compared below.
inline void PrintTo (const StringArray& names, std::ostream* os)
{
    *os << "{ " << names.joinIntoString (", ") << " }";
}
inline void PrintTo (const File& file, std::ostream* os)
{
    *os << file.getFullPathName();
}
} // namespace juce

using namespace kesh;
using namespace kesh::test;

namespace
{
/** The window on Hallwick's own processor. The desktop's trash is the suite's own
    (TemporaryDesktopHome); every test starts without a trash folder, as a new account has none. */
class MissionPagesTest : public EditorTest
{
protected:
    MissionPagesTest() { clearTrash(); }
    ~MissionPagesTest() override { clearTrash(); }

    static void clearTrash() { TemporaryDesktopHome::trashFolder().deleteRecursively(); }

    /** Where the trash keeps the files, and the info entry of each. */
    static juce::File trash() { return TemporaryDesktopHome::trashFolder().getChildFile ("files"); }
    static juce::File trashInfo (const juce::String& fileName)
    {
        return TemporaryDesktopHome::trashFolder().getChildFile ("info").getChildFile (fileName + ".trashinfo");
    }

    /** The original path that the trash's info entry of a trashed file names (empty without one). */
    static juce::String trashedFrom (const juce::String& fileName)
    {
        juce::StringArray lines;
        lines.addLines (trashInfo (fileName).loadFileAsString());
        if (lines[0] != "[Trash Info]")
            return {};
        for (const auto& line : lines)
            if (line.startsWith ("Path="))
                return juce::URL::removeEscapeChars (line.fromFirstOccurrenceOf ("Path=", false, false));
        return {};
    }

    /** Puts a trashed file back where its info entry says it came from, as the desktop's file
        manager does; false when the entry or the file is missing. */
    static bool restoreFromTrash (const juce::String& fileName)
    {
        const auto from = trashedFrom (fileName);
        if (from.isEmpty() || ! juce::File::isAbsolutePath (from))
            return false;
        return trash().getChildFile (fileName).moveFileTo (juce::File (from)) && trashInfo (fileName).deleteFile();
    }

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

    /** Saves the present settings as user missions of these names, then starts a new mission. */
    static void addUserMissions (MachineProcessor& processor, std::initializer_list<const char*> names)
    {
        for (const auto* name : names)
            ASSERT_TRUE (processor.saveMission (name)) << name;
        processor.setCurrentProgram (0);
    }

    /** A mission file that appears from outside (another instance, the file manager). */
    static juce::File copyMission (const MissionFolder& folder, const juce::String& from, const juce::String& to)
    {
        // Built as a path, not through getChildFile, which would read a leading "~" as a home.
        const juce::File target (juce::File::addTrailingSeparator (folder.folder.getFullPathName()) + to + ".mission");
        EXPECT_TRUE (folder.folder.getChildFile (from + ".mission").copyFileTo (target)) << to;
        return target;
    }

    static juce::StringArray fileNames (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.mission"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    static int rowOf (const MachineEditor& editor, const std::string& text)
    {
        const auto& rows = editor.getScreenPage().rows;
        const auto at = std::find (rows.begin(), rows.end(), text);
        return at == rows.end() ? -1 : (int) (at - rows.begin());
    }

    static void typeName (MachineEditor& editor, const std::string& text)
    {
        while (! editor.getScreenPage().nameText.empty())
            sendKey (editor, plainKey (juce::KeyPress::backspaceKey));
        for (char c : text)
            sendKey (editor, typedKey (c));
    }

    static std::vector<std::pair<int, std::string>> menuItems (const juce::PopupMenu& menu, std::vector<int>* ticked)
    {
        std::vector<std::pair<int, std::string>> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            items.emplace_back (item.itemID, item.text.toStdString());
            if (ticked != nullptr && item.isTicked)
                ticked->push_back (item.itemID);
        }
        return items;
    }

    KeyScene* keyScene = nullptr;
};

/** The header's mission name: a press opens MISSION SELECT. */
void pressMissionName (MachineEditor& editor)
{
    clickCell (editor.getScreen(), 70.0, 8.5);
}

const std::vector<std::string> factoryRows { "DARK BBD", "MOODY",     "HAZE",      "SLAPAWAY", "TAPESPACE",
                                             "SHIMMY",   "DEEGEETAL", "GUITAR",    "DRUMSLAP", "TAPE SEND",
                                             "MOODY",    "TAPE BEND", "CLOCKGRIT", "EXTREME" };
} // namespace

TEST_F (MissionPagesTest, RowsShowFactoryAndUserMissionsAndOpenAtTheCurrentOne)
{
    auto processor = makeEchoMachine();
    addUserMissions (*processor, { "beta", "Alpha", "gamma ray" });
    const auto folder = processor->getMissionFolder().folder;
    MachineEditor editor (*processor);
    const auto& page = editor.getScreenPage();

    pressMissionName (editor);
    ASSERT_EQ (editor.getScreenPageNumber(), 2);
    EXPECT_EQ (page.title, "MISSION SELECT");
    EXPECT_EQ (page.hint, "ENTER: GO  R-CLICK: MORE");

    // 14 factory missions and 3 user missions: 20 rows.
    auto rows = std::vector<std::string> { "NEW MISSION" };
    rows.insert (rows.end(), factoryRows.begin(), factoryRows.end());
    rows.insert (rows.end(), { "- YOUR MISSIONS -", "ALPHA", "BETA", "GAMMA RAY", "SAVE MISSION" });
    EXPECT_EQ (page.rows, rows);
    std::vector<int> codes { -2 };
    for (int i = 0; i < 14; ++i)
        codes.push_back (i);
    codes.insert (codes.end(), { -3, 14, 15, 16, -4 });
    EXPECT_EQ (editor.getPageRowCodes(), codes);
    EXPECT_TRUE (page.isRowInert (15));
    ASSERT_EQ (editor.getPageRowMissions().size(), 20u);
    EXPECT_EQ (editor.getPageRowMissions()[16].file, folder.getChildFile ("Alpha.mission"));
    EXPECT_EQ (editor.getPageRowMissions()[18].file, folder.getChildFile ("gamma ray.mission"));

    // No mission: NEW MISSION stands for the unnamed state. Up wraps to SAVE MISSION; the keys
    // step over the heading.
    EXPECT_EQ (page.currentRow, 0);
    EXPECT_EQ (page.selected, 0);
    const struct
    {
        int key, selected;
    } walk[] = { { juce::KeyPress::upKey, 19 }, { juce::KeyPress::upKey, 18 }, { juce::KeyPress::upKey, 17 },
                 { juce::KeyPress::upKey, 16 }, { juce::KeyPress::upKey, 14 }, { juce::KeyPress::downKey, 16 } };
    for (const auto& step : walk)
    {
        EXPECT_TRUE (sendKey (editor, plainKey (step.key)));
        EXPECT_EQ (page.selected, step.selected);
    }

    // A user mission that is current is marked and the page opens on it.
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (processor->loadMission (15)); // beta
    pressMissionName (editor);
    EXPECT_EQ (page.currentRow, 17);
    EXPECT_EQ (page.selected, 17);
    EXPECT_EQ (page.scroll, 9); // 12 would put 5 rows above it; the list ends at 9
}

TEST_F (MissionPagesTest, AMissionWhoseNameBeginsWithADashIsPickedLikeAnyOther)
{
    auto processor = makeEchoMachine();
    addUserMissions (*processor, { "Zed" });
    MachineEditor editor (*processor);
    const auto& page = editor.getScreenPage();
    auto& screen = editor.getScreen();

    // Saved through the name entry, which takes the "-".
    editor.openScreenPage (2);
    sendKey (editor, plainKey (juce::KeyPress::upKey)); // wraps to SAVE MISSION
    sendKey (editor, plainKey (juce::KeyPress::returnKey));
    typeName (editor, "-loud");
    sendKey (editor, plainKey (juce::KeyPress::returnKey));
    EXPECT_EQ (screen.getToastText(), "MISSION SAVED");
    processor->setCurrentProgram (0);

    // Only the heading above it is passed over.
    editor.openScreenPage (2);
    const int heading = rowOf (editor, "- YOUR MISSIONS -");
    const int dash = rowOf (editor, "-LOUD");
    ASSERT_EQ (heading, 15);
    ASSERT_EQ (dash, 16);
    EXPECT_TRUE (page.isRowInert (heading));
    EXPECT_FALSE (page.isRowInert (dash));
    const struct
    {
        int key, selected;
    } walk[] = { { juce::KeyPress::upKey, 18 },
                 { juce::KeyPress::upKey, 17 },
                 { juce::KeyPress::upKey, dash },
                 { juce::KeyPress::upKey, 14 },
                 { juce::KeyPress::downKey, dash } };
    for (const auto& step : walk)
    {
        sendKey (editor, plainKey (step.key));
        EXPECT_EQ (page.selected, step.selected);
    }

    // Return loads it.
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::returnKey)));
    EXPECT_FALSE (editor.isScreenPageOpen());
    EXPECT_EQ (processor->getMissionName(), "-LOUD");

    // So does a click on its row, which the pointer's hover selects on the way.
    processor->setCurrentProgram (0);
    editor.openScreenPage (2);
    sendKey (editor, plainKey (juce::KeyPress::upKey)); // the list shows its end
    double y = -1.0;
    for (double probe = 30.0; probe < 160.0 && y < 0.0; probe += 1.0)
        if (page.rowAtY (probe) == dash)
            y = probe + 0.5;
    ASSERT_GT (y, 0.0) << "the row is on the page";
    mouseMove (screen, screenPointAtCell (screen, 120.0, y));
    EXPECT_EQ (page.selected, dash);
    clickCell (screen, 120.0, y);
    EXPECT_FALSE (editor.isScreenPageOpen());
    EXPECT_EQ (processor->getMissionName(), "-LOUD");
    EXPECT_EQ (editor.missionLabel(), "-LOUD");
}

TEST_F (MissionPagesTest, EnterOnARowLoadsItThroughTheMachineAsOneUndoStep)
{
    auto processor = makeEchoMachine();
    MachineEditor editor (*processor);
    auto& screen = editor.getScreen();
    juce::MemoryBlock before;
    processor->getStateInformation (before);

    pressMissionName (editor);
    sendKey (editor, plainKey (juce::KeyPress::downKey));
    sendKey (editor, plainKey (juce::KeyPress::downKey));
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::returnKey)));
    EXPECT_FALSE (editor.isScreenPageOpen());
    EXPECT_EQ (processor->getCurrentProgram(), 2); // MOODY is the host's program 2
    EXPECT_EQ (processor->getCurrentMissionIndex(), 1);
    EXPECT_EQ (keyScene->reloads, 1);
    EXPECT_EQ (editor.missionLabel(), "MOODY");

    EXPECT_TRUE (sendKey (editor, ctrlZ()));
    EXPECT_EQ (screen.getToastText(), "UNDO: MISSION");
    juce::MemoryBlock after;
    processor->getStateInformation (after);
    EXPECT_TRUE (after == before);
    EXPECT_TRUE (sendKey (editor, ctrlZ()));
    EXPECT_EQ (screen.getToastText(), "NOTHING TO UNDO");

    // A click on a row picks it; NEW MISSION is program 0 and leaves the mission unnamed.
    ASSERT_TRUE (processor->loadMission (3));
    pressMissionName (editor);
    ASSERT_EQ (editor.getScreenPage().scroll, 0);
    clickCell (screen, 120.0, rowY (2));
    EXPECT_EQ (processor->getCurrentProgram(), 2);
    pressMissionName (editor);
    clickCell (screen, 120.0, rowY (0));
    EXPECT_FALSE (editor.isScreenPageOpen());
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (screen.getToastText(), "NEW MISSION");
    EXPECT_EQ (editor.missionLabel(), "NEW");
}

TEST_F (MissionPagesTest, SaveOffersTheFullNameOnlyWhileTheMissionIsUnchanged)
{
    auto processor = makeEchoMachine();
    const auto folder = processor->getMissionFolder().folder;
    ASSERT_TRUE (processor->loadMission (13)); // EXTREME COLOR VARIETY
    MachineEditor editor (*processor);
    const auto& page = editor.getScreenPage();
    const auto saveMission = [&editor] {
        editor.openScreenPage (2);
        sendKey (editor, plainKey (juce::KeyPress::downKey));
        ASSERT_EQ (editor.getScreenPage().rows[(size_t) editor.getScreenPage().selected], "SAVE MISSION");
        sendKey (editor, plainKey (juce::KeyPress::returnKey));
        ASSERT_EQ (editor.getScreenPageNumber(), 4);
    };

    saveMission();
    EXPECT_EQ (page.title, "SAVE MISSION");
    EXPECT_EQ (page.nameText, "EXTREME COLOR VARIETY"); // the full name, not the label's

    editor.setParameterValue ("mix", editor.getParameterValue ("mix") > 50.0f ? 10.0f : 90.0f);
    EXPECT_EQ (editor.missionLabel(), "EXTREME*");
    saveMission();
    EXPECT_EQ (page.nameText, "");

    // Blanks around the typed name are dropped.
    typeName (editor, "  night drive ");
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::returnKey)));
    EXPECT_FALSE (editor.isScreenPageOpen());
    EXPECT_EQ (editor.getScreen().getToastText(), "MISSION SAVED");
    EXPECT_EQ (fileNames (folder), juce::StringArray ("NIGHT DRIVE.mission"));
    EXPECT_EQ (editor.missionLabel(), "NIGHT");

    // A user mission's own spelling is offered as it stands.
    ASSERT_TRUE (processor->saveMission ("Night drive"));
    saveMission();
    EXPECT_EQ (page.nameText, "Night drive");

    // A machine that cannot save says so and closes the page.
    FakeMachineHost failing;
    MachineEditor other (failing);
    other.openScreenPage (4);
    typeName (other, "x");
    sendKey (other, plainKey (juce::KeyPress::returnKey));
    EXPECT_FALSE (other.isScreenPageOpen());
    EXPECT_EQ (other.getScreen().getToastText(), "COULD NOT SAVE");
}

TEST_F (MissionPagesTest, ReplaceAsksWithTheStoredSpellingAndNoKeepsTheTypedName)
{
    auto processor = makeEchoMachine();
    addUserMissions (*processor, { "Echo" });
    const auto folder = processor->getMissionFolder().folder;
    MachineEditor editor (*processor);
    const auto& page = editor.getScreenPage();

    pressMissionName (editor);
    sendKey (editor, plainKey (juce::KeyPress::upKey)); // wraps to SAVE MISSION
    sendKey (editor, plainKey (juce::KeyPress::returnKey));
    ASSERT_EQ (editor.getScreenPageNumber(), 4);
    typeName (editor, "echo");
    EXPECT_EQ (page.nameText, "ECHO");

    const auto confirm = [&] {
        sendKey (editor, plainKey (juce::KeyPress::returnKey));
        ASSERT_EQ (editor.getScreenPageNumber(), 5);
        EXPECT_EQ (page.title, "REPLACE Echo?");
        EXPECT_EQ (page.hint, "ENTER: YES  ESC: NO");
        EXPECT_EQ (page.selected, 0);
    };
    const juce::KeyPress noAnswers[][2] = {
        { plainKey (juce::KeyPress::escapeKey), {} },
        { plainKey (juce::KeyPress::downKey), plainKey (juce::KeyPress::returnKey) },
    };
    for (const auto& keys : noAnswers)
    {
        confirm();
        for (const auto& key : keys)
            if (key.isValid())
                sendKey (editor, key);
        EXPECT_EQ (editor.getScreenPageNumber(), 4);
        EXPECT_EQ (page.title, "SAVE MISSION");
        EXPECT_EQ (page.nameText, "ECHO");
    }

    confirm();
    sendKey (editor, plainKey (juce::KeyPress::returnKey)); // YES
    EXPECT_FALSE (editor.isScreenPageOpen());
    EXPECT_EQ (editor.getScreen().getToastText(), "MISSION SAVED");
    EXPECT_EQ (fileNames (folder), juce::StringArray ("Echo.mission"));
    EXPECT_EQ (processor->getMissionName(), "Echo");
}

TEST_F (MissionPagesTest, RenameGivesTheRowsFileItsNewName)
{
    auto processor = makeEchoMachine();
    addUserMissions (*processor, { "Alpha", "Beta" });
    const auto missions = processor->getMissionFolder();
    ASSERT_TRUE (processor->loadMission (14)); // Alpha, also the default
    ASSERT_TRUE (writeDefaultMissionFile (missions, "user:Alpha"));
    MachineEditor editor (*processor);
    const auto& page = editor.getScreenPage();
    auto& screen = editor.getScreen();

    editor.openScreenPage (2);
    int row = rowOf (editor, "ALPHA");
    std::vector<int> ticked;
    EXPECT_EQ (menuItems (editor.buildMissionMenu (row), &ticked),
               (std::vector<std::pair<int, std::string>> {
                   { 1, "RENAME" }, { 2, "DELETE" }, { 3, "SHOW IN FOLDER" }, { 4, "SET AS DEFAULT" } }));
    EXPECT_EQ (ticked, std::vector<int> { 4 });

    editor.runMissionMenuResult (1, row);
    ASSERT_EQ (editor.getScreenPageNumber(), 4);
    EXPECT_EQ (page.title, "RENAME MISSION");
    EXPECT_EQ (page.nameText, "ALPHA");

    // Another mission's name, in any case, is taken: the entry stays with the text.
    typeName (editor, "beta");
    sendKey (editor, plainKey (juce::KeyPress::returnKey));
    EXPECT_EQ (screen.getToastText(), "NAME TAKEN");
    EXPECT_EQ (editor.getScreenPageNumber(), 4);
    EXPECT_EQ (page.nameText, "BETA");

    typeName (editor, "alpha 2");
    sendKey (editor, plainKey (juce::KeyPress::returnKey));
    EXPECT_EQ (screen.getToastText(), "RENAMED");
    EXPECT_EQ (editor.getScreenPageNumber(), 2);
    EXPECT_EQ (fileNames (missions.folder), juce::StringArray ("ALPHA 2.mission", "Beta.mission"));
    EXPECT_EQ (processor->getMissionName(), "ALPHA 2");        // the current mission follows
    EXPECT_EQ (readDefaultMission (missions), "user:ALPHA 2"); // so does the default
    EXPECT_GE (rowOf (editor, "ALPHA 2"), 0);

    // The file went away while its new name was typed.
    row = rowOf (editor, "BETA");
    editor.runMissionMenuResult (1, row);
    missions.folder.getChildFile ("Beta.mission").deleteFile();
    typeName (editor, "gamma");
    sendKey (editor, plainKey (juce::KeyPress::returnKey));
    EXPECT_EQ (screen.getToastText(), "MISSION NOT FOUND");
    EXPECT_EQ (editor.getScreenPageNumber(), 2);

    // A name with no file-name form ("~" alone) cannot be given.
    copyMission (missions, "ALPHA 2", "~");
    editor.openScreenPage (2);
    editor.runMissionMenuResult (1, rowOf (editor, "~"));
    EXPECT_EQ (page.nameText, "~");
    sendKey (editor, plainKey (juce::KeyPress::returnKey));
    EXPECT_EQ (screen.getToastText(), "COULD NOT RENAME");
    EXPECT_EQ (editor.getScreenPageNumber(), 2);
}

TEST_F (MissionPagesTest, DeleteMovesTheFileToTheTrashAndClearsItsDefault)
{
    auto processor = makeEchoMachine();
    addUserMissions (*processor, { "Solo" });
    const auto missions = processor->getMissionFolder();
    const auto solo = missions.folder.getChildFile ("Solo.mission");
    ASSERT_TRUE (processor->loadMission (14));
    ASSERT_TRUE (writeDefaultMissionFile (missions, "user:Solo"));
    MachineEditor editor (*processor);
    const auto& page = editor.getScreenPage();
    auto& screen = editor.getScreen();

    // Factory rows and NEW MISSION are not deleted.
    editor.openScreenPage (2);
    EXPECT_FALSE (editor.deleteMissionAtRow (0));
    EXPECT_FALSE (editor.deleteMissionAtRow (3));
    EXPECT_EQ (page.rowCount(), 18);
    EXPECT_TRUE (screen.getToastText().isEmpty());

    // The current row is the only user mission; Delete sends it to the trash, which a new account
    // does not have yet.
    ASSERT_FALSE (TemporaryDesktopHome::trashFolder().exists());
    ASSERT_EQ (page.selected, 16);
    EXPECT_TRUE (sendKey (editor, plainKey (juce::KeyPress::deleteKey)));
    EXPECT_EQ (screen.getToastText(), "MOVED TO TRASH");
    EXPECT_TRUE (fileNames (missions.folder).isEmpty());
    EXPECT_TRUE (trash().getChildFile ("Solo.mission").existsAsFile());
    EXPECT_EQ (trashedFrom ("Solo.mission"), solo.getFullPathName()); // the trash can put it back
    EXPECT_EQ (readDefaultMission (missions), "");                    // new instances start empty
    EXPECT_EQ (editor.missionLabel(), "SOLO*");                       // the mission is no longer stored

    // The heading went with it; SAVE MISSION moved up into the deleted row's place.
    EXPECT_EQ (page.rowCount(), 16);
    EXPECT_EQ (rowOf (editor, "- YOUR MISSIONS -"), -1);
    EXPECT_EQ (page.selected, 15);
    EXPECT_EQ (page.rows[15], "SAVE MISSION");

    // Put back from the trash, it is a mission again.
    ASSERT_TRUE (restoreFromTrash ("Solo.mission"));
    editor.openScreenPage (2);
    EXPECT_EQ (rowOf (editor, "SOLO"), 16);
    EXPECT_EQ (editor.getPageRowMissions()[16].file, solo);
}

TEST_F (MissionPagesTest, WithoutATrashDeleteMovesNothingAndKeepsTheDefault)
{
    auto processor = makeEchoMachine();
    addUserMissions (*processor, { "Kept" });
    const auto missions = processor->getMissionFolder();
    // Written by hand (a line feed alone): it must come back exactly as it was.
    const auto defaultTxt = missions.folder.getChildFile ("default.txt");
    ASSERT_TRUE (defaultTxt.replaceWithText ("user:Kept\n", false, false, "\n"));
    // No trash can be made where a plain file holds its name.
    ASSERT_TRUE (TemporaryDesktopHome::trashFolder().replaceWithText ("not a folder"));
    MachineEditor editor (*processor);
    editor.openScreenPage (2);
    const int row = rowOf (editor, "KEPT");

    EXPECT_FALSE (editor.deleteMissionAtRow (row));
    EXPECT_EQ (editor.getScreen().getToastText(), "COULD NOT DELETE");
    EXPECT_EQ (fileNames (missions.folder), juce::StringArray ("Kept.mission"));
    EXPECT_EQ (defaultTxt.loadFileAsString(), "user:Kept\n");
    EXPECT_EQ (editor.getScreenPage().selected, row);
}

TEST_F (MissionPagesTest, DeleteAndRenameChangeNothingWhenTheDefaultOrTheMoveFails)
{
    // The default follows a deleted or renamed mission before its file moves: when the default
    // cannot change, the file stays; when the file cannot move, the default is put back.
    const struct
    {
        const char* what;
        bool rename;
        const char* lockedFile; // made immutable
        const char* message;
    } cases[] = {
        { "DELETE, default.txt cannot be removed", false, "default.txt", "COULD NOT DELETE" },
        { "DELETE, the mission cannot be moved", false, "Kept.mission", "COULD NOT DELETE" },
        { "RENAME, default.txt cannot be rewritten", true, "default.txt", "COULD NOT RENAME" },
        { "RENAME, the mission cannot be moved", true, "Kept.mission", "COULD NOT RENAME" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clearTrash();
        auto processor = makeEchoMachine();
        const auto missions = processor->getMissionFolder();
        missions.folder.deleteRecursively();
        addUserMissions (*processor, { "Kept" });
        ASSERT_TRUE (processor->loadMission (14));
        const auto defaultTxt = missions.folder.getChildFile ("default.txt");
        ASSERT_TRUE (defaultTxt.replaceWithText ("user:Kept\n", false, false, "\n"));
        MachineEditor editor (*processor);
        editor.openScreenPage (2);
        const int row = rowOf (editor, "KEPT");
        ASSERT_GE (row, 0);

        const ImmutableFile locked (missions.folder.getChildFile (c.lockedFile));
        if (! locked.isSet)
            GTEST_SKIP() << "files cannot be made immutable here";
        if (c.rename)
        {
            editor.runMissionMenuResult (1, row);
            typeName (editor, "moved");
            sendKey (editor, plainKey (juce::KeyPress::returnKey));
            EXPECT_EQ (editor.getScreenPageNumber(), 2);
        }
        else
        {
            EXPECT_FALSE (editor.deleteMissionAtRow (row));
        }
        EXPECT_EQ (editor.getScreen().getToastText(), c.message);
        EXPECT_EQ (fileNames (missions.folder), juce::StringArray ("Kept.mission"));
        EXPECT_EQ (defaultTxt.loadFileAsString(), "user:Kept\n");
        EXPECT_EQ (processor->getMissionName(), "Kept");
        EXPECT_FALSE (processor->isMissionModified()); // not marked as gone
        EXPECT_TRUE (trash().findChildFiles (juce::File::findFiles, false).isEmpty());
    }
}

TEST_F (MissionPagesTest, AFileAddedMeanwhileDoesNotRedirectAnAction)
{
    // Each action is chosen on the Delta row; then "Charlie" appears, which takes Delta's list
    // index and, once the page is rebuilt, its row.
    struct Case
    {
        const char* what;
        bool pageClosedByMenu;
        std::function<void (MachineEditor&, int row)> act;
        std::function<void (MachineProcessor&, const MissionFolder&, MachineEditor&)> check;
    };
    std::vector<juce::File> revealed;
    const auto deleteChecks = [this] (MachineProcessor&, const MissionFolder& missions, MachineEditor& editor) {
        EXPECT_EQ (editor.getScreen().getToastText(), "MOVED TO TRASH");
        EXPECT_EQ (fileNames (missions.folder), juce::StringArray ("Bravo.mission", "Charlie.mission"));
        EXPECT_TRUE (trash().getChildFile ("Delta.mission").existsAsFile());
    };
    const Case cases[] = {
        { "Delete key", false, [] (MachineEditor& e, int) { sendKey (e, plainKey (juce::KeyPress::backspaceKey)); },
          deleteChecks },
        { "DELETE from the menu", true, [] (MachineEditor& e, int row) { e.runMissionMenuResult (2, row); },
          deleteChecks },
        { "SET AS DEFAULT", true, [] (MachineEditor& e, int row) { e.runMissionMenuResult (4, row); },
          [] (MachineProcessor&, const MissionFolder& missions, MachineEditor& editor) {
              EXPECT_EQ (editor.getScreen().getToastText(), "SET AS DEFAULT");
              EXPECT_EQ (readDefaultMission (missions), "user:Delta");
          } },
        { "RENAME", true,
          [] (MachineEditor& e, int row) {
              e.runMissionMenuResult (1, row);
              EXPECT_EQ (e.getScreenPage().nameText, "DELTA");
              typeName (e, "zulu");
              sendKey (e, plainKey (juce::KeyPress::returnKey));
          },
          [] (MachineProcessor&, const MissionFolder& missions, MachineEditor& editor) {
              EXPECT_EQ (editor.getScreen().getToastText(), "RENAMED");
              EXPECT_EQ (fileNames (missions.folder),
                         juce::StringArray ("Bravo.mission", "Charlie.mission", "ZULU.mission"));
          } },
        { "SHOW IN FOLDER", true, [] (MachineEditor& e, int row) { e.runMissionMenuResult (3, row); },
          [&revealed] (MachineProcessor&, const MissionFolder& missions, MachineEditor&) {
              EXPECT_EQ (revealed, std::vector<juce::File> { missions.folder.getChildFile ("Delta.mission") });
          } },
        { "Enter", false, [] (MachineEditor& e, int) { sendKey (e, plainKey (juce::KeyPress::returnKey)); },
          [] (MachineProcessor& processor, const MissionFolder&, MachineEditor&) {
              EXPECT_EQ (processor.getMissionName(), "Delta");
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = makeEchoMachine();
        const auto missions = processor->getMissionFolder();
        missions.folder.deleteRecursively();
        clearTrash();
        addUserMissions (*processor, { "Bravo", "Delta" });
        MachineEditor editor (*processor);
        revealed.clear();
        editor.revealInFileManager = [&revealed] (const juce::File& f) { revealed.push_back (f); };

        editor.openScreenPage (2);
        const int row = rowOf (editor, "DELTA");
        ASSERT_EQ (row, 17);
        while (editor.getScreenPage().selected != row)
            sendKey (editor, plainKey (juce::KeyPress::downKey));
        editor.buildMissionMenu (row);
        if (c.pageClosedByMenu)
            editor.closeScreenPage(); // what showing the menu does
        copyMission (missions, "Bravo", "Charlie");

        c.act (editor, row);
        c.check (*processor, missions, editor);
        EXPECT_TRUE (missions.folder.getChildFile ("Bravo.mission").existsAsFile());
        EXPECT_TRUE (missions.folder.getChildFile ("Charlie.mission").existsAsFile());
    }
}

TEST_F (MissionPagesTest, AMissionGoneMeanwhileIsReportedAndNothingElseIsTouched)
{
    const struct
    {
        const char* what;
        int menuResult; // 0: a key instead
        int key;
        const char* message;
    } cases[] = {
        { "DELETE", 2, 0, "COULD NOT DELETE" },
        { "Delete key", 0, juce::KeyPress::deleteKey, "COULD NOT DELETE" },
        { "SET AS DEFAULT", 4, 0, "COULD NOT SET" },
        { "RENAME", 1, 0, "MISSION NOT FOUND" },
        { "SHOW IN FOLDER", 3, 0, "MISSION NOT FOUND" },
        { "Enter", 0, juce::KeyPress::returnKey, "COULD NOT LOAD" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = makeEchoMachine();
        const auto missions = processor->getMissionFolder();
        missions.folder.deleteRecursively();
        addUserMissions (*processor, { "Bravo", "Delta" });
        MachineEditor editor (*processor);
        int reveals = 0;
        editor.revealInFileManager = [&reveals] (const juce::File&) { ++reveals; };

        editor.openScreenPage (2);
        const int row = rowOf (editor, "BRAVO");
        while (editor.getScreenPage().selected != row)
            sendKey (editor, plainKey (juce::KeyPress::downKey));
        editor.buildMissionMenu (row);
        ASSERT_TRUE (missions.folder.getChildFile ("Bravo.mission").deleteFile());
        if (c.menuResult > 0)
        {
            editor.closeScreenPage();
            editor.runMissionMenuResult (c.menuResult, row);
        }
        else
        {
            sendKey (editor, plainKey (c.key));
        }
        EXPECT_EQ (editor.getScreen().getToastText(), c.message);
        EXPECT_EQ (fileNames (missions.folder), juce::StringArray ("Delta.mission"));
        EXPECT_EQ (readDefaultMission (missions), "");
        EXPECT_EQ (processor->getMissionName(), "");
        EXPECT_EQ (reveals, 0);
        EXPECT_TRUE (trash().findChildFiles (juce::File::findFiles, false).isEmpty());
    }
}

TEST_F (MissionPagesTest, FilesWhoseNamesDifferOnlyInCaseAreTwoMissions)
{
    if (! juce::File::areFileNamesCaseSensitive())
        GTEST_SKIP() << "the file system ignores letter case";
    auto processor = makeEchoMachine();
    addUserMissions (*processor, { "ECHO" });
    const auto missions = processor->getMissionFolder();
    copyMission (missions, "ECHO", "echo");
    ASSERT_TRUE (writeDefaultMissionFile (missions, "user:echo"));
    MachineEditor editor (*processor);
    const auto& rows = editor.getScreenPage().rows;

    editor.openScreenPage (2);
    ASSERT_EQ (rows[16], "ECHO");
    ASSERT_EQ (rows[17], "ECHO");
    EXPECT_EQ (editor.getPageRowMissions()[17].file.getFileName(), "echo.mission");
    std::vector<int> ticked16, ticked17;
    menuItems (editor.buildMissionMenu (16), &ticked16);
    menuItems (editor.buildMissionMenu (17), &ticked17);
    EXPECT_TRUE (ticked16.empty()); // the default is the exact spelling only
    EXPECT_EQ (ticked17, std::vector<int> { 4 });

    // Renaming the second renames that file, not the first of the same name ignoring case.
    editor.runMissionMenuResult (1, 17);
    typeName (editor, "other");
    sendKey (editor, plainKey (juce::KeyPress::returnKey));
    EXPECT_EQ (editor.getScreen().getToastText(), "RENAMED");
    EXPECT_EQ (fileNames (missions.folder), juce::StringArray ("ECHO.mission", "OTHER.mission"));
    EXPECT_EQ (readDefaultMission (missions), "user:OTHER");

    // Deleted one at a time, the second first; a default naming the other spelling stays.
    copyMission (missions, "ECHO", "echo");
    ASSERT_TRUE (writeDefaultMissionFile (missions, "user:ECHO"));
    editor.openScreenPage (2);
    ASSERT_EQ (editor.getPageRowMissions()[17].file.getFileName(), "echo.mission");
    EXPECT_TRUE (editor.deleteMissionAtRow (17));
    EXPECT_EQ (fileNames (missions.folder), juce::StringArray ("ECHO.mission", "OTHER.mission"));
    EXPECT_TRUE (trash().getChildFile ("echo.mission").existsAsFile());
    EXPECT_EQ (readDefaultMission (missions), "user:ECHO");
    ASSERT_EQ (editor.getPageRowMissions()[16].file.getFileName(), "ECHO.mission");
    EXPECT_TRUE (editor.deleteMissionAtRow (16));
    EXPECT_EQ (fileNames (missions.folder), juce::StringArray ("OTHER.mission"));
    EXPECT_EQ (readDefaultMission (missions), "");
    EXPECT_EQ (trash().findChildFiles (juce::File::findFiles, false).size(), 2);
}

TEST_F (MissionPagesTest, SetAsDefaultAndTheMenusOfTheRows)
{
    auto processor = makeEchoMachine();
    addUserMissions (*processor, { "Mine" });
    const auto missions = processor->getMissionFolder();
    MachineEditor editor (*processor);
    auto& screen = editor.getScreen();
    std::vector<juce::File> revealed;
    editor.revealInFileManager = [&revealed] (const juce::File& f) { revealed.push_back (f); };
    editor.openScreenPage (2);
    const int mine = rowOf (editor, "MINE");

    const auto menuOf = [&editor] (int row, std::vector<int>& ticked) {
        ticked.clear();
        return menuItems (editor.buildMissionMenu (row), &ticked);
    };
    const std::vector<std::pair<int, std::string>> setOnly { { 4, "SET AS DEFAULT" } };
    std::vector<int> ticked;
    EXPECT_EQ (menuOf (0, ticked), setOnly); // NEW MISSION, ticked while there is no default
    EXPECT_EQ (ticked, std::vector<int> { 4 });
    EXPECT_EQ (menuOf (2, ticked), setOnly); // a factory mission offers only this
    EXPECT_TRUE (ticked.empty());
    EXPECT_TRUE (menuOf (15, ticked).empty()); // the heading
    EXPECT_TRUE (menuOf (17, ticked).empty()); // SAVE MISSION

    const struct
    {
        int row;
        const char* message;
        const char* line;
    } choices[] = { { 2, "SET AS DEFAULT", "factory:MOODY" },
                    { mine, "SET AS DEFAULT", "user:Mine" },
                    { 0, "NEW INSTANCES START EMPTY", "" } };
    for (const auto& c : choices)
    {
        editor.runMissionMenuResult (4, c.row);
        EXPECT_EQ (screen.getToastText(), c.message);
        EXPECT_EQ (readDefaultMission (missions), c.line);
        for (int row : { 0, 2, mine })
        {
            menuOf (row, ticked);
            EXPECT_EQ (! ticked.empty(), row == c.row) << c.line << " row " << row;
        }
    }
    EXPECT_FALSE (missions.folder.getChildFile ("default.txt").exists());
    ASSERT_TRUE (writeDefaultMissionFile (missions, "user:MINE")); // another spelling still names it
    menuOf (mine, ticked);
    EXPECT_EQ (ticked, std::vector<int> { 4 });

    // The menu closed the page: a dismissal leaves it closed, a pick reopens it.
    editor.buildMissionMenu (2);
    editor.closeScreenPage();
    editor.runMissionMenuResult (0, 2);
    EXPECT_FALSE (editor.isScreenPageOpen());
    editor.runMissionMenuResult (4, 2);
    EXPECT_EQ (editor.getScreenPageNumber(), 2);
    EXPECT_EQ (readDefaultMission (missions), "factory:MOODY");

    // RENAME, DELETE and SHOW IN FOLDER do nothing for a factory mission.
    screen.showToast ({});
    for (int result : { 1, 2, 3 })
        editor.runMissionMenuResult (result, 2);
    EXPECT_EQ (editor.getScreenPageNumber(), 2);
    EXPECT_TRUE (screen.getToastText().isEmpty());
    EXPECT_TRUE (revealed.empty());

    // SHOW IN FOLDER hands the row's own file to the file manager.
    editor.runMissionMenuResult (3, mine);
    EXPECT_EQ (revealed, std::vector<juce::File> { missions.folder.getChildFile ("Mine.mission") });

    // A default that cannot be written.
    ASSERT_TRUE (missions.folder.getChildFile ("default.txt").deleteFile());
    ASSERT_TRUE (missions.folder.getChildFile ("default.txt").createDirectory());
    editor.runMissionMenuResult (4, mine);
    EXPECT_EQ (screen.getToastText(), "COULD NOT SET");

    // Without a missions folder there is no menu.
    FakeMachineHost folderless;
    MachineEditor plain (folderless);
    plain.openScreenPage (2);
    EXPECT_TRUE (menuItems (plain.buildMissionMenu (0), nullptr).empty());
}

TEST_F (MissionPagesTest, SavingThroughTheWindowOnTheDesktop)
{
    MachineEditor::setDisplayQueryForTests ({});
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    auto processor = makeEchoMachine();
    const auto folder = processor->getMissionFolder().folder;
    MachineEditor editor (*processor);
    ASSERT_TRUE (openOnDesktop (editor));
    auto& screen = editor.getScreen();

    const auto name = screenPointAtCell (screen, 70.0, 8.5);
    ASSERT_TRUE (peerMouseDown (screen, name));
    ASSERT_TRUE (peerMouseUp (screen, name));
    ASSERT_EQ (editor.getScreenPageNumber(), 2);
    EXPECT_TRUE (peerKey (editor, plainKey (juce::KeyPress::upKey)));
    EXPECT_TRUE (peerKey (editor, plainKey (juce::KeyPress::returnKey)));
    ASSERT_EQ (editor.getScreenPageNumber(), 4);
    for (char c : std::string ("dub"))
        EXPECT_TRUE (peerKey (editor, typedKey (c)));
    EXPECT_TRUE (peerKey (editor, plainKey (juce::KeyPress::returnKey)));
    EXPECT_FALSE (editor.isScreenPageOpen());
    EXPECT_EQ (fileNames (folder), juce::StringArray ("DUB.mission"));
    EXPECT_EQ (editor.missionLabel(), "DUB");
    closeFromDesktop (editor);
}

TEST_F (MissionPagesTest, ARightClickOnAUserMissionOpensItsMenuOnTheScreen)
{
    auto processor = makeEchoMachine();
    addUserMissions (*processor, { "Solo" });
    const auto missions = processor->getMissionFolder();
    MachineEditor editor (*processor);
    auto& screen = editor.getScreen();
    editor.openScreenPage (2);
    const int row = rowOf (editor, "SOLO");
    ASSERT_GE (row, 0);
    sendKey (editor, plainKey (juce::KeyPress::upKey)); // wraps to SAVE MISSION: the list shows its end
    double y = -1.0;
    for (double probe = 30.0; probe < 160.0 && y < 0.0; probe += 1.0)
        if (editor.getScreenPage().rowAtY (probe) == row)
            y = probe + 0.5;
    ASSERT_GT (y, 0.0) << "the row is on the page";

    // A right press on the row: the page gives way to the phosphor menu of that mission.
    const auto point = screenPointAtCell (screen, 80.0, y);
    mouseDown (screen, point, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    mouseUp (screen, point, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    auto* menu = MachineEditor::findOpenMenu (editor.getOpenMenu());
    ASSERT_NE (menu, nullptr);
    for (const char* item : { "RENAME", "DELETE", "SHOW IN FOLDER", "SET AS DEFAULT" })
    {
        int panel = -1;
        EXPECT_GE (menu->findItemByText (item, panel), 0) << item;
    }

    // DELETE picked in the menu sends the row's file to the trash.
    int panel = -1;
    const int deleteRow = menu->findItemByText ("DELETE", panel);
    ASSERT_GE (deleteRow, 0);
    menu->pickImmediately (panel, deleteRow);
    pumpMessages (20);
    EXPECT_EQ (screen.getToastText(), "MOVED TO TRASH");
    EXPECT_TRUE (fileNames (missions.folder).isEmpty());
    EXPECT_TRUE (trash().getChildFile ("Solo.mission").existsAsFile());
}
