// The mission files beyond loading and saving, as the window reaches them through the machine's host
// interface: renaming a user mission, moving one to the desktop's trash, and the default mission
// that new instances start with. The current mission and the default follow a renamed or trashed
// file; when the default cannot follow, the file stays; when the file cannot move, the default is
// put back as it was.

#include "TempFolders.h"
#include "support/ImmutableFile.h"
#include "support/TemporaryDesktopHome.h"

#include "machine/MachineHost.h"
#include "machine/MachineProcessor.h"
#include "machine/product/EchoMachineDefinition.h"

#include <gtest/gtest.h>

#include <ostream>

namespace juce
{
inline void PrintTo (const StringArray& names, std::ostream* os)
{
    *os << "{ " << names.joinIntoString (", ") << " }";
}
} // namespace juce

using namespace kesh;
using namespace kesh::test;

namespace
{
/** Hallwick's processor, seen as the window sees it, with a missions folder of its own. The
    desktop's trash is the suite's own (TemporaryDesktopHome); every test starts without one, as
    a new account has none. */
class MissionFileOperationsTest : public ::testing::Test
{
protected:
    MissionFileOperationsTest()
    {
        clearTrash();
        processor->prepareToPlay (48000.0, 512);
    }
    ~MissionFileOperationsTest() override { clearTrash(); }

    static void clearTrash() { TemporaryDesktopHome::trashFolder().deleteRecursively(); }
    static juce::File trashed (const juce::String& fileName)
    {
        return TemporaryDesktopHome::trashFolder().getChildFile ("files").getChildFile (fileName);
    }
    static juce::Array<juce::File> trashContent()
    {
        return TemporaryDesktopHome::trashFolder().getChildFile ("files").findChildFiles (juce::File::findFiles, false);
    }

    /** Saves the present settings as user missions of these names; the last becomes current. */
    void saveMissions (std::initializer_list<const char*> names)
    {
        for (const auto* name : names)
            ASSERT_TRUE (host.saveMission (name)) << name;
    }

    /** The entry the mission list shows for a mission of this exact name. */
    MissionEntry listed (const juce::String& name) const
    {
        for (const auto& m : host.listMissions())
            if (m.name == name)
                return m;
        ADD_FAILURE() << "no mission " << name;
        return {};
    }

    juce::StringArray missionFiles() const
    {
        juce::StringArray names;
        for (const auto& f : missions.folder.findChildFiles (juce::File::findFiles, false, "*.mission"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    juce::File defaultTxt() const { return missions.folder.getChildFile ("default.txt"); }

    TempFolders folders; // first: the processor's missions folder lies below it
    std::unique_ptr<MachineProcessor> processor = createMachineProcessor();
    MachineHost& host = *processor;
    const MissionFolder missions = host.getMissionFolder();
};
} // namespace

TEST_F (MissionFileOperationsTest, RenameGivesTheFileItsNewNameAndTheCurrentMissionAndDefaultFollow)
{
    saveMissions ({ "Beta", "Alpha" });
    ASSERT_TRUE (host.setDefaultMission (listed ("Alpha")));
    ASSERT_EQ (host.readDefaultMission(), "user:Alpha");

    // The new name in its file-name form: trimmed, as typed otherwise.
    EXPECT_EQ (host.renameUserMission (listed ("Alpha"), "  Alpha Centauri 2 "), renameDone);
    EXPECT_EQ (missionFiles(), juce::StringArray ("Alpha Centauri 2.mission", "Beta.mission"));
    EXPECT_EQ (host.readDefaultMission(), "user:Alpha Centauri 2");
    EXPECT_EQ (host.getMissionName(), "Alpha Centauri 2");
    EXPECT_EQ (host.getMissionDisplayName(), "ALPHA");
    EXPECT_EQ (host.getCurrentMissionIndex(), 14);
    EXPECT_FALSE (host.isMissionModified());

    // Another mission: neither the current mission nor the default follow it.
    EXPECT_EQ (host.renameUserMission (listed ("Beta"), "Gamma"), renameDone);
    EXPECT_EQ (missionFiles(), juce::StringArray ("Alpha Centauri 2.mission", "Gamma.mission"));
    EXPECT_EQ (host.readDefaultMission(), "user:Alpha Centauri 2");
    EXPECT_EQ (host.getMissionName(), "Alpha Centauri 2");
}

TEST_F (MissionFileOperationsTest, ARenameThatCannotBeDoneChangesNothing)
{
    saveMissions ({ "Beta", "Alpha" });
    ASSERT_TRUE (host.setDefaultMission (listed ("Alpha")));
    const auto alpha = listed ("Alpha");
    auto gone = listed ("Beta");
    gone.file = missions.folder.getChildFile ("Gone.mission"); // a file that is not there any more

    const struct
    {
        const char* what;
        MissionEntry mission;
        const char* newName;
        int result;
    } cases[] = {
        { "another mission's name, in any case", alpha, "BETA", renameNameTaken },
        { "a name without a file-name form", alpha, " ~ ", renameFailed },
        { "a file that is gone", gone, "Delta", renameNotFound },
        { "a factory mission", listed ("DARK BBD"), "Delta", renameNotFound },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (host.renameUserMission (c.mission, c.newName), c.result);
        EXPECT_EQ (missionFiles(), juce::StringArray ("Alpha.mission", "Beta.mission"));
        EXPECT_EQ (host.readDefaultMission(), "user:Alpha");
        EXPECT_EQ (host.getMissionName(), "Alpha");
    }
}

TEST_F (MissionFileOperationsTest, TrashMovesTheFileToTheDesktopsTrashAndClearsItsDefault)
{
    saveMissions ({ "Other", "Solo" });
    const auto solo = listed ("Solo");
    ASSERT_TRUE (host.setDefaultMission (solo));
    ASSERT_FALSE (TemporaryDesktopHome::trashFolder().exists());

    // Another mission first: the current mission and the default stay.
    EXPECT_TRUE (host.trashUserMission (listed ("Other")));
    EXPECT_EQ (host.readDefaultMission(), "user:Solo");
    EXPECT_FALSE (host.isMissionModified());

    // The current and default one: the trash (made for it) holds the file and knows where it was,
    // new instances start empty, and the current mission is no longer stored.
    EXPECT_TRUE (host.trashUserMission (solo));
    EXPECT_TRUE (missionFiles().isEmpty());
    EXPECT_TRUE (trashed ("Solo.mission").existsAsFile());
    EXPECT_TRUE (trashed ("Other.mission").existsAsFile());
    EXPECT_TRUE (TemporaryDesktopHome::trashFolder().getChildFile ("info/Solo.mission.trashinfo").existsAsFile());
    EXPECT_FALSE (defaultTxt().exists());
    EXPECT_EQ (host.readDefaultMission(), "");
    EXPECT_EQ (host.getMissionName(), "Solo");
    EXPECT_TRUE (host.isMissionModified());
    EXPECT_EQ (host.getCurrentMissionIndex(), -1);

    // A factory mission has no file to trash.
    EXPECT_FALSE (host.trashUserMission (listed ("DARK BBD")));
}

TEST_F (MissionFileOperationsTest, WithoutATrashNothingMovesAndTheDefaultStays)
{
    saveMissions ({ "Kept" });
    // Written by hand (a line feed alone): it must stay exactly as it is.
    ASSERT_TRUE (defaultTxt().replaceWithText ("user:Kept\n", false, false, "\n"));
    // No trash can be made where a plain file holds its name.
    ASSERT_TRUE (TemporaryDesktopHome::trashFolder().replaceWithText ("not a folder"));

    EXPECT_FALSE (host.trashUserMission (listed ("Kept")));
    EXPECT_EQ (missionFiles(), juce::StringArray ("Kept.mission"));
    EXPECT_EQ (defaultTxt().loadFileAsString(), "user:Kept\n");
    EXPECT_FALSE (host.isMissionModified());
}

TEST_F (MissionFileOperationsTest, ADefaultThatCannotFollowStopsTheMoveAndAFailedMovePutsTheDefaultBack)
{
    const struct
    {
        const char* what;
        bool rename;
        const char* lockedFile; // made immutable
    } cases[] = {
        { "trash, default.txt cannot be removed", false, "default.txt" },
        { "trash, the mission cannot be moved", false, "Kept.mission" },
        { "rename, default.txt cannot be rewritten", true, "default.txt" },
        { "rename, the mission cannot be moved", true, "Kept.mission" },
    };
    saveMissions ({ "Kept" });
    ASSERT_TRUE (defaultTxt().replaceWithText ("user:Kept\n", false, false, "\n"));
    const auto kept = listed ("Kept");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const ImmutableFile locked (missions.folder.getChildFile (c.lockedFile));
        if (! locked.isSet)
            GTEST_SKIP() << "files cannot be made immutable here";

        if (c.rename)
            EXPECT_EQ (host.renameUserMission (kept, "Moved"), renameFailed);
        else
            EXPECT_FALSE (host.trashUserMission (kept));
        EXPECT_EQ (missionFiles(), juce::StringArray ("Kept.mission"));
        EXPECT_EQ (defaultTxt().loadFileAsString(), "user:Kept\n");
        EXPECT_EQ (host.getMissionName(), "Kept");
        EXPECT_FALSE (host.isMissionModified()); // neither renamed nor marked as gone
        EXPECT_TRUE (trashContent().isEmpty());
    }
}

TEST_F (MissionFileOperationsTest, TheDefaultNamesAUserOrFactoryMissionOrNone)
{
    saveMissions ({ "Mine" });

    EXPECT_TRUE (host.setDefaultMission (listed ("DARK BBD")));
    EXPECT_EQ (defaultTxt().loadFileAsString(), "factory:DARK BBD\r\n");
    EXPECT_EQ (host.readDefaultMission(), "factory:DARK BBD");

    EXPECT_TRUE (host.setDefaultMission (listed ("Mine")));
    EXPECT_EQ (host.readDefaultMission(), "user:Mine");

    EXPECT_TRUE (host.clearDefaultMission());
    EXPECT_FALSE (defaultTxt().exists());
    EXPECT_EQ (host.readDefaultMission(), "");
    EXPECT_TRUE (host.clearDefaultMission()); // nothing to remove

    // A default that cannot be stored is reported, and the old one stands.
    ASSERT_TRUE (host.setDefaultMission (listed ("Mine")));
    {
        const ImmutableFile locked (defaultTxt());
        if (locked.isSet)
        {
            EXPECT_FALSE (host.setDefaultMission (listed ("DARK BBD")));
            EXPECT_FALSE (host.clearDefaultMission());
            EXPECT_EQ (host.readDefaultMission(), "user:Mine");
        }
    }
    // Where the missions folder cannot be made, no default can be set.
    ASSERT_TRUE (missions.folder.deleteRecursively());
    ASSERT_TRUE (missions.folder.replaceWithText ("not a folder"));
    EXPECT_FALSE (host.setDefaultMission (listed ("DARK BBD")));
    EXPECT_EQ (host.readDefaultMission(), "");
}
