/*
 * Checks how musicFolder() chooses the user's music folder. With HOME pointed at an empty
 * temporary folder it is Music under that folder. Once .config/user-dirs.dirs names another music
 * folder, it follows that entry with $HOME expanded. While an override is set it returns the
 * override's second folder, and after clearPlatformFoldersOverride it reads the desktop's file
 * again. TemporaryHome swaps HOME for the test's lifetime and puts it back afterwards.
 */
#include "machine/PlatformFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kesh;

namespace
{
/** HOME pointed at a fresh temporary folder for the lifetime of a test. */
struct TemporaryHome
{
    TemporaryHome()
    {
        // previous stays empty when HOME was unset, so the destructor unsets HOME rather than
        // setting it to an empty value.
        if (const char* home = std::getenv ("HOME"))
            previous = home;
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryHome()
    {
        if (previous.isNotEmpty())
            setenv ("HOME", previous.toRawUTF8(), 1);
        else
            unsetenv ("HOME");
        folder.deleteRecursively();
    }
    juce::String previous;
    // With the last argument false, the child name is made unique without adding brackets, so
    // createDirectory always makes a folder that did not exist before.
    juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("hallwick-home", "", false);
};
} // namespace

TEST (PlatformFolders, TheMusicFolderIsTheDesktopsOwnElseMusicInTheHomeFolder)
{
    TemporaryHome home;
    EXPECT_EQ (musicFolder(), home.folder.getChildFile ("Music"));

    // The desktop names another music folder (in the user's own language, say).
    ASSERT_TRUE (home.folder.getChildFile ("Musik").createDirectory());
    ASSERT_TRUE (home.folder.getChildFile (".config").createDirectory());
    // Only the XDG_MUSIC_DIR entry should matter here; the desktop entry names a folder that is
    // never created.
    ASSERT_TRUE (home.folder.getChildFile (".config/user-dirs.dirs")
                     .replaceWithText ("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n"));
    EXPECT_EQ (musicFolder(), home.folder.getChildFile ("Musik"));

    // Tests point it elsewhere.
    const juce::File elsewhere = home.folder.getChildFile ("elsewhere");
    setPlatformFoldersOverride (home.folder.getChildFile ("config"), elsewhere);
    EXPECT_EQ (musicFolder(), elsewhere);
    clearPlatformFoldersOverride();
    EXPECT_EQ (musicFolder(), home.folder.getChildFile ("Musik"));
}
