/*
 * Points HOME and XDG_DATA_HOME at two new folders below a randomly named root in the temporary
 * directory, and removes that root and everything in it when the instance is destroyed.
 * trashFolder works from the environment variable rather than the member, which is why it can be
 * static.
 */
#include "TemporaryDesktopHome.h"

#include <cstdlib>

namespace kesh::test
{
TemporaryDesktopHome::TemporaryDesktopHome()
    : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getChildFile ("hallwick-desktop-"
                               + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
{
    const auto home = root.getChildFile ("home");
    const auto data = root.getChildFile ("data");
    home.createDirectory();
    data.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    // Not below HOME: the trash must follow $XDG_DATA_HOME, not a fixed place in the home folder.
    setenv ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
}

TemporaryDesktopHome::~TemporaryDesktopHome()
{
    // The environment variables are not reset here.
    root.deleteRecursively();
}

juce::File TemporaryDesktopHome::trashFolder()
{
    const char* data = std::getenv ("XDG_DATA_HOME");
    // An unset or relative XDG_DATA_HOME gives an empty File, because a relative value is not a
    // valid data home.
    return data != nullptr && juce::File::isAbsolutePath (data) ? juce::File (data).getChildFile ("Trash")
                                                                : juce::File();
}
} // namespace kesh::test
