/*
 * Tests the free functions that keep user missions on disk: where the missions folder lies, how a
 * typed name becomes a file name inside it, how missions are listed and found, how the one-line
 * default.txt is read and written, and how a user mission is renamed. Each fixture test gets its
 * own temporary root, and SetUp points the MissionFolder below it, so nothing exists until a test
 * writes something. The helpers create the folder before writing, and folderContent lists every
 * entry, not only missions. The rename cases run as a parameterised suite that builds files and an
 * optional default line, renames, then checks folder content, default and file contents.
 */
#include "TempFolders.h"

#include "machine/MissionStore.h"
#include "machine/PlatformFolders.h"
#include "resources/FactoryMissions.h"

#include <gtest/gtest.h>

using namespace kesh;

namespace
{
/** Points the application-data folder at a fresh temporary folder for each test. */
class MissionStoreTest : public ::testing::Test
{
protected:
    // SetUp runs after the members are built, so the folder resolves below folders.root
    // (FolderLiesBelowTheApplicationDataFolder checks the exact path); the extension is what
    // listing and lookup filter by.
    void SetUp() override { store = { userMissionsFolder ("Hallwick"), ".mission" }; }

    // The folder is created first because looking it up creates nothing; the default content is a
    // minimal XML root element, and the file is returned so tests can compare it with lookup
    // results.
    juce::File makeMission (const juce::String& fileName, const juce::String& content = "<VELDMACHINEMISSION/>")
    {
        EXPECT_TRUE (store.folder.createDirectory().wasOk());
        auto file = store.folder.getChildFile (fileName);
        EXPECT_TRUE (file.replaceWithText (content));
        return file;
    }

    void writeDefault (const juce::String& bytes)
    {
        ASSERT_TRUE (store.folder.createDirectory().wasOk());
        // A null line-ending argument writes the bytes unchanged, so "\r\n", a bare "\n" and a
        // missing line end each reach the reader as given; an ASSERT here only leaves this helper.
        ASSERT_TRUE (store.folder.getChildFile ("default.txt").replaceWithText (bytes, false, false, nullptr));
    }

    juce::StringArray listedNames() const
    {
        juce::StringArray names;
        // Names are kept in the order listMissionFiles returns, so the caller's comparison also
        // checks the sort.
        for (const auto& f : listMissionFiles (store))
            names.add (f.getFileNameWithoutExtension());
        return names;
    }

    /** Every file in the folder, so tests can see that nothing else was touched. */
    juce::StringArray folderContent() const
    {
        juce::StringArray names;
        for (const auto& f : store.folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                          juce::File::FollowSymlinks::no))
            names.add (f.getFileName());
        // The sort is case-sensitive; the rename test sorts its expected list the same way, so
        // both sides line up.
        names.sort (false);
        return names;
    }

    // Declared before store so the temporary root exists when SetUp resolves the missions folder.
    test::TempFolders folders; // a folder of its own, even when test processes run side by side
    const juce::File& root = folders.root;
    MissionFolder store;
};
} // namespace

TEST_F (MissionStoreTest, FolderLiesBelowTheApplicationDataFolder)
{
    const auto expected = root.getChildFile ("config/Application Support/Quorvane/Hallwick Missions");
    EXPECT_EQ (store.folder.getFullPathName(), expected.getFullPathName());
    EXPECT_EQ (store.extension, ".mission");
    EXPECT_FALSE (store.folder.exists()) << "looking up the folder creates nothing";
}

// Worked case: "abcdefghijklmnopqrstuvwxyz01234 6789" is cut to 32 characters, whose last is the
// blank, and the trailing blank is trimmed, giving 31. Inner blanks are not collapsed: removing
// the quotes, "|" and "*" from "\"take\" | 2*" leaves "take  2" with two blanks.
TEST (MissionFileName, NamesBecomeSafeFileNames)
{
    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {
        { "MOODY", "MOODY" },
        { "", "" },
        { "     ", "" },
        { "  my mission  ", "my mission" },
        { "abcdefghijklmnopqrstuvwxyz0123456789ABCD", "abcdefghijklmnopqrstuvwxyz012345" }, // 40 -> 32
        { "abcdefghijklmnopqrstuvwxyz01234 6789", "abcdefghijklmnopqrstuvwxyz01234" },      // cut lands on a blank
        { "What? A <dub>: \"take\" | 2*", "What A dub take  2" },
        { "tape/send\\two", "tapesendtwo" },
        { "..", "" },
        { ".", "" },
        { "../../etc/passwd", "etcpasswd" },
        { "/absolute", "absolute" },
        { "~", "" },
        { "~root", "root" },
        { ".hidden", "hidden" },
        { "line\nbreak\ttab", "linebreaktab" },
        { "dub 1.5", "dub 1.5" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (missionFileName (c.name), juce::String (c.expected)) << c.name;
}

// missionFileIn either returns an empty File or a file directly inside the folder ending in
// ".mission"; every file it returns is really written, then the whole root is scanned so any
// escape would show up outside the folder.
TEST_F (MissionStoreTest, NoNameReachesOutsideTheFolder)
{
    const char* hostile[] = { "..",         "../x",      "../../../../tmp/evil",
                              "/tmp/evil",  "~",         "~/evil",
                              "~root/evil", "a/../../b", "..\\..\\b",
                              "....",       ". .",       "x/..",
                              "\n..",       "con",       "default.txt" };
    ASSERT_TRUE (store.folder.createDirectory().wasOk());
    for (const auto* name : hostile)
    {
        const auto file = missionFileIn (store, name);
        // An empty File means the name had no usable file-name form, so there is nothing to write
        // or check.
        if (file == juce::File())
            continue;
        EXPECT_EQ (file.getParentDirectory(), store.folder) << name;
        // Even "default.txt" must come back with the mission extension, so no name can land on the
        // default file.
        EXPECT_TRUE (file.getFileName().endsWith (".mission")) << name;
        EXPECT_TRUE (writeStoreFile (file, "x")) << name;
    }
    // Everything written stayed inside the missions folder.
    for (const auto& f : root.findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_TRUE (f.isAChildOf (store.folder)) << f.getFullPathName();
    // A blank name and a MissionFolder with no folder both give an empty File rather than a path.
    EXPECT_EQ (missionFileIn (store, "   "), juce::File());
    EXPECT_EQ (missionFileIn (MissionFolder {}, "MOODY"), juce::File());
}

// Names are uppercased, blanks collapsed, and whole words kept while they fit in nine characters;
// "A B C D E" is exactly nine, and adding " F" would make eleven. A first word longer than nine
// keeps eight characters and a dot, so "TAPESPACES" becomes "TAPESPAC.".
TEST (ShortMissionName, WholeWordsWithinNineCharacters)
{
    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {
        { "DARK BBD", "DARK BBD" },
        { "GUITAR SLAP", "GUITAR" },
        { "DEEGEETAL", "DEEGEETAL" },
        { "TAPESPACE", "TAPESPACE" },
        { "TAPESPACES", "TAPESPAC." },
        { "EXTREME COLOR VARIETY", "EXTREME" },
        { "TAPE SEND", "TAPE SEND" },
        { "moody drift", "MOODY" },
        { "  tape    send  ", "TAPE SEND" },
        { "A B C D E F", "A B C D E" },
        { "OVERLONGWORD SHORT", "OVERLONG." },
        { "", "" },
        { "   ", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (shortMissionName (c.name), juce::String (c.expected)) << c.name;
}

TEST_F (MissionStoreTest, ListingHoldsMissionFilesSortedWithoutCase)
{
    EXPECT_TRUE (listMissionFiles (store).isEmpty()) << "a missing folder lists nothing";
    EXPECT_EQ (findMissionFile (store, "anything"), juce::File());

    // Only regular files named "<something>.mission" count: ".mission", ".hidden.mission", the
    // .txt files and the folder.mission directory are all left out.
    for (const char* name : { "charlie.mission", "Beta.mission", "alpha.mission", "BRAVO.mission", "notes.txt",
                              "default.txt", ".mission", ".hidden.mission" })
        makeMission (name);
    ASSERT_TRUE (store.folder.getChildFile ("folder.mission").createDirectory().wasOk());

    // Case is ignored when sorting: a case-sensitive order would put "BRAVO" and "Beta" before
    // "alpha".
    EXPECT_EQ (listedNames(), juce::StringArray ({ "alpha", "Beta", "BRAVO", "charlie" }));
}

// Only the whole trimmed name matches ("moo" finds nothing), and the file comes back with its name
// as on disk, so "haze" yields "Haze.mission".
TEST_F (MissionStoreTest, FindIgnoresCaseAndSurroundingBlanks)
{
    const auto moody = makeMission ("MOODY.mission");
    makeMission ("Haze.mission");

    EXPECT_EQ (findMissionFile (store, "moody"), moody);
    EXPECT_EQ (findMissionFile (store, "  Moody "), moody);
    EXPECT_EQ (findMissionFile (store, "haze").getFileName(), "Haze.mission");
    EXPECT_EQ (findMissionFile (store, "moo"), juce::File());
    EXPECT_EQ (findMissionFile (store, ""), juce::File());
}

TEST_F (MissionStoreTest, MissionListHasFactoryThenUserMissions)
{
    for (const char* name : { "zed.mission", "Alpha.mission", "mid tempo dub.mission" })
        makeMission (name);

    // The bank is copied from the factory resources as plain name and XML pairs, the form
    // listMissionEntries takes.
    std::vector<FactoryMission> bank;
    for (const auto& mission : hallwickFactoryMissions())
        bank.push_back ({ mission.name, mission.xml });
    const auto entries = listMissionEntries (bank, store);
    // Fourteen factory entries come first, numbered from 1 and without a file, then the three user
    // files in case-ignoring order: 14 + 3 = 17.
    ASSERT_EQ (entries.size(), 17u);
    for (int i = 0; i < 14; ++i)
    {
        EXPECT_FALSE (entries[(size_t) i].isUser);
        EXPECT_EQ (entries[(size_t) i].factoryNumber, i + 1);
        EXPECT_EQ (entries[(size_t) i].file, juce::File());
    }
    // Index 7 is factory number 8; its short name keeps only the first word because "GUITAR SLAP"
    // is eleven characters.
    EXPECT_EQ (entries[7].name, "GUITAR SLAP");
    EXPECT_EQ (entries[7].shortName, "GUITAR");

    const char* userNames[] = { "Alpha", "mid tempo dub", "zed" };
    for (int i = 0; i < 3; ++i)
    {
        const auto& e = entries[(size_t) (14 + i)];
        EXPECT_TRUE (e.isUser);
        EXPECT_EQ (e.factoryNumber, 0);
        EXPECT_EQ (e.name, userNames[i]);
        EXPECT_EQ (e.file.getFileNameWithoutExtension(), userNames[i]);
    }
    // "mid tempo dub" keeps two words: "MID TEMPO" is exactly nine characters.
    EXPECT_EQ (entries[15].shortName, "MID TEMPO");
}

// readDefaultMission returns the first line trimmed; defaultUserMission returns a name only when
// that line starts with lowercase "user:" and a non-empty name follows, so "factory:", "USER:" and
// a bare "user:" all give "".
TEST_F (MissionStoreTest, DefaultFileReadsItsFirstLine)
{
    EXPECT_TRUE (readDefaultMission (store).isEmpty());

    const struct
    {
        const char* bytes;
        const char* line;
        const char* user;
    } cases[] = {
        { "user:Moody\r\n", "user:Moody", "Moody" },
        { "user:Moody", "user:Moody", "Moody" },
        { "  user:Moody Drift  \nuser:Other\n", "user:Moody Drift", "Moody Drift" },
        { "factory:HAZE\r\n", "factory:HAZE", "" },
        { "USER:Moody\r\n", "USER:Moody", "" },
        { "", "", "" },
        { "\r\n", "", "" },
        { "user:\r\n", "user:", "" },
    };
    for (const auto& c : cases)
    {
        // Each case overwrites the same default.txt, so no earlier case's bytes remain.
        writeDefault (c.bytes);
        EXPECT_EQ (readDefaultMission (store), juce::String (c.line)) << c.bytes;
        EXPECT_EQ (defaultUserMission (store), juce::String (c.user)) << c.bytes;
    }
}

// A directory named default.txt is neither read nor replaced; clearing still reports success since
// there is no file to remove, and the directory stays.
TEST_F (MissionStoreTest, FolderNamedDefaultTxtIsNoDefault)
{
    ASSERT_TRUE (store.folder.getChildFile ("default.txt").createDirectory().wasOk());
    EXPECT_TRUE (readDefaultMission (store).isEmpty());
    EXPECT_FALSE (writeDefaultMissionFile (store, "user:Moody"));
    EXPECT_TRUE (writeDefaultMissionFile (store, {})) << "nothing to remove";
    EXPECT_TRUE (store.folder.getChildFile ("default.txt").isDirectory());
}

// The written line always ends in CRLF, whichever default is stored, and the missions folder is
// created on the way.
TEST_F (MissionStoreTest, WritingTheDefaultCreatesTheFolderAndWritesOneCrLfLine)
{
    ASSERT_TRUE (writeDefaultMissionFile (store, "user:Moody"));
    const auto file = store.folder.getChildFile ("default.txt");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "user:Moody\r\n");
    EXPECT_EQ (defaultUserMission (store), "Moody");

    ASSERT_TRUE (writeDefaultMissionFile (store, "factory:HAZE"));
    bytes.reset();
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "factory:HAZE\r\n");
    EXPECT_EQ (folderContent(), juce::StringArray ({ "default.txt" })) << "no temporary file is left";

    // An empty line removes default.txt; removing it again still succeeds.
    EXPECT_TRUE (writeDefaultMissionFile (store, {}));
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (writeDefaultMissionFile (store, {}));
}

// The new content is shorter than the old, so a size of 6 bytes ("new " plus the two-byte é) also
// proves no tail of the old content survives.
TEST_F (MissionStoreTest, StoreFileWritesReplaceWholeFiles)
{
    const auto file = makeMission ("Moody.mission", "old content that is longer");
    ASSERT_TRUE (writeStoreFile (file, juce::String::fromUTF8 ("new \xc3\xa9")));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.getSize(), 6u) << "UTF-8 without a byte-order mark";
    EXPECT_EQ (folderContent(), juce::StringArray ({ "Moody.mission" }));

    // A target that cannot be replaced leaves everything as it was.
    const auto blocked = store.folder.getChildFile ("Blocked.mission");
    ASSERT_TRUE (blocked.createDirectory().wasOk());
    ASSERT_TRUE (blocked.getChildFile ("inside").replaceWithText ("keep"));
    // A directory standing at the target path is not replaced, and what it holds stays untouched.
    EXPECT_FALSE (writeStoreFile (blocked, "x"));
    EXPECT_EQ (blocked.getChildFile ("inside").loadFileAsString(), "keep");
    EXPECT_EQ (folderContent(), juce::StringArray ({ "Blocked.mission", "Moody.mission" }));
    EXPECT_FALSE (writeStoreFile (juce::File(), "x"));
}

namespace
{
struct RenameCase
{
    const char* what;
    // An entry ending in '/' is created as a folder of that name instead of a file.
    std::vector<const char*> files; // created with their own name as content
    // An empty default line means no default.txt is written; an empty defaultAfter means
    // default.txt must not exist afterwards.
    const char* defaultLine;
    const char* oldName;
    const char* newName;
    int result;
    std::vector<const char*> filesAfter;
    const char* defaultAfter;
};

// Reuses MissionStoreTest's SetUp, so each case starts from an empty, not yet created missions
// folder.
class RenameUserMission : public MissionStoreTest, public ::testing::WithParamInterface<RenameCase>
{
};

// The case-only renames change only letter case; the second one already holds "rename.mission",
// which must survive untouched beside the renamed file.
const RenameCase renameCases[] = {
    { "plain rename",
      { "Moody.mission", "Haze.mission" },
      "",
      "Moody",
      "Calm",
      renameDone,
      { "Calm.mission", "Haze.mission" },
      "" },
    { "old name found ignoring case, default follows",
      { "Moody.mission" },
      "user:Moody",
      "moody",
      "  Calm  ",
      renameDone,
      { "Calm.mission" },
      "user:Calm" },
    { "default naming another mission stays",
      { "Moody.mission", "Haze.mission" },
      "user:Haze",
      "Moody",
      "Calm",
      renameDone,
      { "Calm.mission", "Haze.mission" },
      "user:Haze" },
    { "factory default stays",
      { "Moody.mission" },
      "factory:MOODY",
      "Moody",
      "Calm",
      renameDone,
      { "Calm.mission" },
      "factory:MOODY" },
    { "name of another file is taken",
      { "Moody.mission", "Haze.mission" },
      "user:Moody",
      "Moody",
      "HAZE",
      renameNameTaken,
      { "Haze.mission", "Moody.mission" },
      "user:Moody" },
    { "missing mission", { "Moody.mission" }, "", "Haze", "Calm", renameNotFound, { "Moody.mission" }, "" },
    { "blank new name", { "Moody.mission" }, "", "Moody", "   ", renameFailed, { "Moody.mission" }, "" },
    { "same name is done and changes nothing",
      { "Moody.mission" },
      "user:Moody",
      "Moody",
      "Moody",
      renameDone,
      { "Moody.mission" },
      "user:Moody" },
    { "case-only change goes through the temporary name",
      { "Moody.mission" },
      "user:Moody",
      "Moody",
      "MOODY",
      renameDone,
      { "MOODY.mission" },
      "user:MOODY" },
    { "case-only change skips a taken temporary name",
      { "Moody.mission", "rename.mission" },
      "",
      "Moody",
      "MOODY",
      renameDone,
      { "MOODY.mission", "rename.mission" },
      "" },
    { "exact new name beside a case twin is not overwritten",
      { "Moody.mission", "MOODY.mission" },
      "",
      "MOODY",
      "Moody",
      renameNameTaken,
      { "MOODY.mission", "Moody.mission" },
      "" },
    { "a folder of the new name is not replaced",
      { "Moody.mission", "Calm.mission/" },
      "",
      "Moody",
      "Calm",
      renameNameTaken,
      { "Calm.mission", "Moody.mission" },
      "" },
    { "new name cannot leave the folder",
      { "Moody.mission" },
      "",
      "Moody",
      "../../Escape",
      renameDone,
      { "Escape.mission" },
      "" },
};
} // namespace

TEST_P (RenameUserMission, ResultsAndFiles)
{
    const auto& c = GetParam();
    ASSERT_TRUE (store.folder.createDirectory().wasOk());
    for (const auto* name : c.files)
    {
        const juce::String n (name);
        if (n.endsWithChar ('/'))
        {
            ASSERT_TRUE (store.folder.getChildFile (n.dropLastCharacters (1)).createDirectory().wasOk());
        }
        else
        {
            // Each file holds its own name as content, so the checks below can tell which original
            // a file on disk came from.
            makeMission (n, n);
        }
    }
    if (*c.defaultLine != 0)
    {
        ASSERT_TRUE (writeDefaultMissionFile (store, c.defaultLine));
    }

    EXPECT_EQ (renameUserMission (store, c.oldName, c.newName), c.result);

    juce::StringArray expected;
    for (const auto* name : c.filesAfter)
        expected.add (name);
    // filesAfter never lists default.txt; it is expected only when a default line should remain.
    if (*c.defaultAfter != 0)
        expected.add ("default.txt");
    expected.sort (false);
    EXPECT_EQ (folderContent(), expected);
    EXPECT_EQ (readDefaultMission (store), juce::String (c.defaultAfter));

    // Every file that stayed keeps its content; a renamed file carries the old one.
    for (const auto* name : c.files)
    {
        // On a case-insensitive file system an old name can still resolve to the renamed file,
        // whose content is then that old name, so the check holds either way.
        const auto f = store.folder.getChildFile (name);
        if (f.existsAsFile())
        {
            EXPECT_EQ (f.loadFileAsString(), juce::String (name));
        }
    }
    // Skipped when the names are equal, since nothing moved; the renamed file is found through the
    // new name's file-name form.
    if (c.result == renameDone && juce::String (c.oldName) != juce::String (c.newName))
    {
        const auto renamed = findMissionFile (store, missionFileName (c.newName));
        ASSERT_NE (renamed, juce::File());
        // Compared ignoring case because oldName may differ in case from the file it found
        // ("moody" against "Moody.mission").
        EXPECT_TRUE (renamed.loadFileAsString().equalsIgnoreCase (juce::String (c.oldName) + ".mission"));
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, RenameUserMission, ::testing::ValuesIn (renameCases),
                          [] (const ::testing::TestParamInfo<RenameCase>& param) {
                              // Cases are named by index because their descriptions contain
                              // blanks, which test names may not hold.
                              return "Case" + std::to_string (param.index);
                          });
