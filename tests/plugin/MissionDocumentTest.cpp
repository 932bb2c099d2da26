#include "ParameterAccess.h"
#include "TempFolders.h"

#include "machine/MachineProcessor.h"
#include "machine/MissionStore.h"
#include "machine/ParameterLayout.h"
#include "machine/core/SyncDivision.h"
#include "machine/product/EchoMachineDefinition.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace kesh;

namespace
{
void runBlocks (MachineProcessor& p, int blocks)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }
}

int indexOf (MachineProcessor& p, const juce::String& name)
{
    const auto list = p.listMissions();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return (int) i;
    return -1;
}

struct MissionFixture : ::testing::Test
{
    test::TempFolders folders;
    std::unique_ptr<MachineProcessor> p = createMachineProcessor();

    MissionFixture() { p->prepareToPlay (48000.0, 512); }

    juce::File writeUserMission (const juce::String& fileName, const juce::String& text)
    {
        const auto folder = p->getMissionFolder().folder;
        folder.createDirectory();
        auto file = folder.getChildFile (fileName + ".mission");
        file.replaceWithText (text);
        return file;
    }
};
} // namespace

TEST_F (MissionFixture, ProgramsAreTheFactoryMissions)
{
    EXPECT_EQ (p->getNumPrograms(), 15);
    EXPECT_EQ (p->getProgramName (0), "New Mission");
    EXPECT_EQ (p->getProgramName (1), "DARK BBD");
    EXPECT_EQ (p->getProgramName (14), "EXTREME COLOR VARIETY");
    EXPECT_EQ (p->getProgramName (15), "");
    EXPECT_EQ (p->getCurrentProgram(), 0);

    p->setCurrentProgram (1);
    EXPECT_EQ (p->getCurrentProgram(), 1);
    EXPECT_NEAR (plain (*p, "mix"), 33.8f, 0.01f);
    EXPECT_EQ ((int) plain (*p, "source"), 2); // CLOCK
    EXPECT_NEAR (plain (*p, "z1_db"), -0.37f, 0.01f);
    EXPECT_EQ (p->getMissionDisplayName(), "DARK BBD");
    EXPECT_EQ (p->getCurrentMissionIndex(), 0);
    EXPECT_FALSE (p->isMissionModified());

    p->setCurrentProgram (15); // out of range: nothing
    EXPECT_EQ (p->getCurrentProgram(), 1);

    p->setCurrentProgram (0); // a new mission: defaults, no current mission
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_NEAR (plain (*p, "mix"), 50.0f, 1.0e-4);
    EXPECT_EQ (p->getMissionDisplayName(), "");
    EXPECT_EQ (p->getCurrentMissionIndex(), -1);
}

TEST_F (MissionFixture, HazeTakesItsMovesThroughTheMotion)
{
    const auto pushedBefore = p->getMotion().pushedCount();
    ASSERT_TRUE (p->loadMission (indexOf (*p, "HAZE")));
    EXPECT_EQ (p->getMotion().pushedCount() - pushedBefore, 4); // clear-all and three moves
    EXPECT_NEAR (plain (*p, "z2_movedepth"), 55.7f, 0.05f);     // the document's own value stands
    EXPECT_FALSE (p->isMissionModified());                      // moves not yet taken over

    runBlocks (*p, 4);
    EXPECT_EQ (p->getMotion().published().objects[0].moveKind.load(), 2);
    EXPECT_EQ (p->getMotion().published().objects[2].moveKind.load(), 1);
    EXPECT_FALSE (p->isMissionModified());

    setPlain (*p, "feedback", 0.8f);
    EXPECT_TRUE (p->isMissionModified());
}

TEST_F (MissionFixture, MixLockKeepsMix)
{
    setPlain (*p, "mixlock", 1.0f);
    setPlain (*p, "mix", 77.0f);
    ASSERT_TRUE (p->loadMission (indexOf (*p, "DARK BBD")));
    EXPECT_NEAR (plain (*p, "mix"), 77.0f, 1.0e-3);
    EXPECT_EQ (plain (*p, "mixlock"), 1.0f); // never part of a mission
    setPlain (*p, "mix", 10.0f);
    EXPECT_FALSE (p->isMissionModified());
}

TEST_F (MissionFixture, SaveWritesTheDocumentAndTheNewSpellingWins)
{
    setPlain (*p, "mix", 61.25f);
    ASSERT_TRUE (p->saveMission ("  my mission  "));
    const auto folder = p->getMissionFolder().folder;
    const auto first = folder.getChildFile ("my mission.mission");
    ASSERT_TRUE (first.existsAsFile());
    const auto text = first.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VELDMACHINEMISSION"))
        << text.substring (0, 80);
    auto xml = juce::XmlDocument::parse (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("name"), "my mission");
    EXPECT_EQ (xml->getStringAttribute ("machine"), "Hallwick");
    EXPECT_EQ (xml->getChildByAttribute ("id", "mix")->getStringAttribute ("v"), "61.25");
    EXPECT_EQ (xml->getChildByAttribute ("id", "z1_movenote")->getStringAttribute ("v"), "7");
    EXPECT_EQ (xml->getChildByAttribute ("id", "bypass"), nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "mixlock"), nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 99);

    EXPECT_EQ (p->getMissionDisplayName(), "MY");
    EXPECT_FALSE (p->isMissionModified());

    ASSERT_TRUE (p->saveMission ("MY MISSION"));
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.mission");
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].getFileName(), "MY MISSION.mission");

    EXPECT_FALSE (p->saveMission ("   "));
    // A name that looks like a path stays a file name inside the missions folder.
    ASSERT_TRUE (p->saveMission ("../../escape"));
    EXPECT_FALSE (folder.getParentDirectory().getChildFile ("escape.mission").exists());
    EXPECT_FALSE (folder.getParentDirectory().getParentDirectory().getChildFile ("escape.mission").exists());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.mission").size(), 2);
    ASSERT_TRUE (p->saveMission ("MY MISSION"));

    // Loading it back gives its values.
    setPlain (*p, "mix", 5.0f);
    ASSERT_TRUE (p->loadMission (indexOf (*p, "MY MISSION")));
    EXPECT_NEAR (plain (*p, "mix"), 61.25f, 1.0e-4);
}

// A save may be cut short at any moment: every name that appears in the missions folder while it
// writes must be one the mission list never shows, so whatever a crash leaves behind is no mission.
TEST_F (MissionFixture, NoOtherMissionAppearsWhileSaving)
{
    const auto folder = p->getMissionFolder().folder;
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto listed = p->listMissions().size();

    const int watch = inotify_init1 (IN_NONBLOCK);
    ASSERT_GE (watch, 0);
    ASSERT_GE (inotify_add_watch (watch, folder.getFullPathName().toRawUTF8(), IN_CREATE | IN_MOVED_TO), 0);
    ASSERT_TRUE (p->saveMission ("Moody"));
    ASSERT_TRUE (p->saveMission ("Moody")); // and once more, replacing it
    juce::StringArray appeared;
    alignas (inotify_event) char events[16384];
    for (ssize_t n; (n = read (watch, events, sizeof (events))) > 0;)
        for (ssize_t at = 0; at < n;)
        {
            const auto* e = reinterpret_cast<const inotify_event*> (events + at);
            if (e->len > 0)
                appeared.addIfNotAlreadyThere (juce::String::fromUTF8 (e->name));
            at += (ssize_t) (sizeof (inotify_event) + e->len);
        }
    close (watch);
    ASSERT_TRUE (appeared.contains ("Moody.mission"));

    // Left behind as they were at that moment, none of them is listed.
    appeared.removeString ("Moody.mission");
    for (const auto& name : appeared)
        EXPECT_TRUE (folder.getChildFile (name).replaceWithText ("<VELDMACHINEMISSION/>")) << name;
    const auto missions = p->listMissions();
    ASSERT_EQ (missions.size(), listed + 1) << appeared.joinIntoString (", ");
    EXPECT_EQ (missions.back().name, "Moody");
}

// A save whose writing fails (the disk is full) keeps the mission as it was, and one that dies
// while writing (by the file-size limit here, as by a crash or a power cut) leaves only a hidden
// temporary file, which listing the missions sweeps once it is stale, and nothing else.
TEST_F (MissionFixture, ASaveCutShortLosesNothingAndItsLeftoverIsSwept)
{
    ASSERT_TRUE (p->saveMission ("Moody"));
    const auto folder = p->getMissionFolder().folder;
    const auto moody = folder.getChildFile ("Moody.mission");
    const auto saved = moody.loadFileAsString();
    const auto listed = p->listMissions().size();
    setPlain (*p, "mix", 33.0f);

    // With room for 64 bytes the document's write falls short; with none at all the first write
    // kills the process while the signal is left at its default.
    auto saveWithoutRoom = [this] (bool dieOnTheWrite) {
        rlimit limit {};
        limit.rlim_cur = limit.rlim_max = dieOnTheWrite ? 0 : 64;
        setrlimit (RLIMIT_FSIZE, &limit);
        std::signal (SIGXFSZ, dieOnTheWrite ? SIG_DFL : SIG_IGN);
        std::_Exit (p->saveMission ("Moody") ? 1 : 0);
    };
    EXPECT_EXIT (saveWithoutRoom (false), ::testing::ExitedWithCode (0), "") << "the save reports its failure";
    EXPECT_EQ (moody.loadFileAsString(), saved);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    EXPECT_EXIT (saveWithoutRoom (true), ::testing::KilledBySignal (SIGXFSZ), "");
    EXPECT_EQ (moody.loadFileAsString(), saved);
    juce::Array<juce::File> leftovers;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (f != moody)
            leftovers.add (f);
    ASSERT_EQ (leftovers.size(), 1);
    const auto leftover = leftovers[0];
    EXPECT_EQ (p->listMissions().size(), listed);
    EXPECT_TRUE (leftover.existsAsFile()) << "a young one may belong to a save still running";

    // Others stay, however old: a file of another kind, a hidden one, one of that name in a
    // subfolder, and a folder named like a temporary file.
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1.0);
    juce::Array<juce::File> kept { folder.getChildFile ("notes.saving"), folder.getChildFile (".keep"),
                                   folder.getChildFile ("sub").getChildFile (leftover.getFileName()), moody };
    for (const auto& f : kept)
    {
        ASSERT_TRUE (f.create().wasOk()) << f.getFullPathName();
        f.setLastModificationTime (old);
    }
    const auto savingFolder = folder.getChildFile (".Other.mission.0123abcd.saving");
    ASSERT_TRUE (savingFolder.createDirectory().wasOk());
    savingFolder.setLastModificationTime (old);

    ASSERT_TRUE (leftover.setLastModificationTime (old));
    EXPECT_EQ (p->listMissions().size(), listed);
    EXPECT_FALSE (leftover.exists());
    for (const auto& f : kept)
        EXPECT_TRUE (f.existsAsFile()) << f.getFileName();
    EXPECT_TRUE (savingFolder.isDirectory());
}

TEST_F (MissionFixture, HostileNamesAreSavedAsPlainFilesInsideTheFolder)
{
    const juce::String longName = juce::String::repeatedString ("abcdefghij", 30); // 300 characters
    const struct
    {
        juce::String name;
        const char* file; // the expected file name without extension; empty when the save is refused
    } cases[] = {
        { "", "" },
        { "..", "" },
        { "....", "" },
        { ". .", "" },
        { "~", "" },
        { "\n..", "" },
        { "../x", "x" },
        { "a/b", "ab" },
        { "x/..", "x.." },
        { "a/../../b", "a....b" },
        { "..\\..\\b", "b" },
        { "../../../../tmp/evil", "tmpevil" },
        { "/tmp/evil", "tmpevil" },
        { "~/evil", "evil" },
        { "~root/evil", "rootevil" },
        { "CON", "CON" },
        { "con", "con" },
        { "default.txt", "default.txt" },
        { longName, "abcdefghijabcdefghijabcdefghijab" },
        { "say \"hi\"", "say hi" },
        { "What? A <dub>: \"take\" | 2*", "What A dub take  2" },
        { "tab\there\x7f\x01", "tabhere" },
    };

    const auto store = p->getMissionFolder();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "name \"" << c.name << "\"");
        ASSERT_TRUE (store.folder.deleteRecursively());
        ASSERT_TRUE (p->saveMission ("Before")); // the current mission a refused save keeps
        ASSERT_TRUE (store.folder.getChildFile ("Before.mission").deleteFile());

        const juce::String expected (c.file);
        ASSERT_EQ (p->saveMission (c.name), expected.isNotEmpty());
        const auto written = store.folder.findChildFiles (juce::File::findFiles, false, "*");
        if (expected.isEmpty())
        {
            EXPECT_EQ (written.size(), 0);
            EXPECT_EQ (p->getMissionName(), "Before");
            continue;
        }
        ASSERT_EQ (written.size(), 1) << "no temporary file is left behind";
        EXPECT_EQ (written[0].getFileName(), expected + ".mission");
        EXPECT_EQ (written[0], missionFileIn (store, c.name)) << "the store's own file for the name";
        EXPECT_EQ (p->getMissionName(), expected);
        const int index = p->getCurrentMissionIndex();
        ASSERT_GE (index, 0);
        EXPECT_EQ (p->listMissions()[(size_t) index].file, written[0]);
        EXPECT_TRUE (p->loadMission (index));
    }
    // Nothing was ever written outside the missions folder.
    for (const auto& f : folders.root.findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_TRUE (f.isAChildOf (store.folder)) << f.getFullPathName();
}

TEST_F (MissionFixture, DocumentsOfEveryKind)
{
    setPlain (*p, "feedback", 0.9f);
    setPlain (*p, "mix", 12.0f);

    // Another root word fails and changes nothing.
    writeUserMission ("wrong", "<SOMETHING><P id=\"mix\" v=\"90\"/></SOMETHING>");
    EXPECT_FALSE (p->loadMission (indexOf (*p, "wrong")));
    EXPECT_NEAR (plain (*p, "mix"), 12.0f, 1.0e-4);
    writeUserMission ("broken", "<VELDMACHINEMISSION><P id=");
    EXPECT_FALSE (p->loadMission (indexOf (*p, "broken")));
    EXPECT_FALSE (p->loadMission (-1));
    EXPECT_FALSE (p->loadMission (1000));

    // A lower-case root loads; unknown ids are ignored; what is missing returns to its default.
    writeUserMission ("lower",
                      "<veldmachinemission><P id=\"mix\" v=\"30\"/><P id=\"nothing\" v=\"3\"/>"
                      "<P id=\"duck\" v=\"abc\"/><P id=\"wear\" v=\"1e9\"/></veldmachinemission>");
    ASSERT_TRUE (p->loadMission (indexOf (*p, "lower")));
    EXPECT_NEAR (plain (*p, "mix"), 30.0f, 1.0e-4);
    EXPECT_NEAR (plain (*p, "feedback"), 0.5f, 1.0e-5);
    EXPECT_NEAR (plain (*p, "duck"), 0.0f, 1.0e-5); // "abc" reads as 0
    EXPECT_NEAR (plain (*p, "wear"), 1.0f, 1.0e-5); // out of range: the default

    // The older kind: moves only as "M" elements.
    writeUserMission ("older",
                      "<VELDMACHINEMISSION><M z=\"2\" move=\"1\" rate=\"7\" depth=\"0\"/></VELDMACHINEMISSION>");
    ASSERT_TRUE (p->loadMission (indexOf (*p, "older")));
    EXPECT_NEAR (plain (*p, "z3_movedepth"), 25.0f, 1.0e-4);
    EXPECT_NEAR (plain (*p, "z3_moverate"), 0.4f, 1.0e-4);
    EXPECT_EQ (plain (*p, "z3_movesync"), 0.0f);
    EXPECT_EQ ((int) plain (*p, "z3_movenote"), nearestSyncDivision (5.0));
    for (int i : { 0, 1, 3, 7 })
    {
        EXPECT_NEAR (plain (*p, objectParamId (i, "movedepth")), 50.0f, 1.0e-4);
        EXPECT_EQ (plain (*p, objectParamId (i, "movesync")), 1.0f);
        EXPECT_EQ ((int) plain (*p, objectParamId (i, "movenote")), nearestSyncDivision (4.0));
    }
}

TEST_F (MissionFixture, RenameAndDeleteFollowTheCurrentMission)
{
    ASSERT_TRUE (p->saveMission ("Moody"));
    const auto folder = p->getMissionFolder();
    ASSERT_EQ (renameUserMission (folder, "Moody", "Moody Blues"), 0);
    p->renameCurrentMission ("moody", "Moody Blues");
    EXPECT_EQ (p->getMissionName(), "Moody Blues");
    EXPECT_EQ (p->getMissionDisplayName(), "MOODY");
    EXPECT_EQ (p->getCurrentMissionIndex(), 14);
    EXPECT_FALSE (p->isMissionModified());

    ASSERT_TRUE (findMissionFile (folder, "Moody Blues").deleteFile());
    p->markMissionGone ("MOODY BLUES");
    EXPECT_TRUE (p->isMissionModified());
    EXPECT_EQ (p->getCurrentMissionIndex(), -1);
}

TEST_F (MissionFixture, NewInstancesStartWithTheDefaultMissionInRealHosts)
{
    // A processor the program builds itself (as the sandbox is) never loads it.
    ASSERT_TRUE (writeDefaultMissionFile (p->getMissionFolder(), "factory:HAZE"));
    EXPECT_EQ (createMachineProcessor()->getMissionName(), "");

    // One that a plug-in wrapper creates does, unless the host is a validator or scanner.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto hosted = createMachineProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_EQ (hosted->getMissionName(), "HAZE");
    EXPECT_FALSE (hosted->getUndoHistory().canUndo()); // the start-up load is no undo step

    ASSERT_TRUE (p->saveMission ("Mine"));
    ASSERT_TRUE (writeDefaultMissionFile (p->getMissionFolder(), "user:Mine"));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto second = createMachineProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_EQ (second->getMissionName(), "Mine");

    ASSERT_TRUE (writeDefaultMissionFile (p->getMissionFolder(), "user:Nobody"));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto third = createMachineProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_EQ (third->getMissionName(), "");
}
