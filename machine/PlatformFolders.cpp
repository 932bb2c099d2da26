/*
 * Resolves the user's application-data and music folders, with a process-wide override that can
 * replace either one. Both getters check the override under its mutex first and fall back to the
 * environment or the framework's special locations only when the stored path is empty. Setting and
 * clearing write both paths together under the same mutex.
 */
#include "machine/PlatformFolders.h"

#include <cstdlib>
#include <mutex>

namespace kesh
{
namespace
{
struct FolderOverride
{
    std::mutex lock;
    juce::String applicationData;
    juce::String music;
};

FolderOverride& folderOverride()
{
    // A function-local static is built on first use, so the override exists before any caller
    // reads it, whatever the order of static initialisation.
    static FolderOverride instance;
    return instance;
}

juce::File homeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
} // namespace

juce::File applicationDataFolder()
{
    {
        auto& o = folderOverride();
        const std::lock_guard<std::mutex> guard (o.lock);
        // An empty path means no override. clearPlatformFoldersOverride stores the full paths of
        // two default-constructed files, which are empty.
        if (o.applicationData.isNotEmpty())
            return juce::File (o.applicationData);
    }

    // Only an absolute XDG_CONFIG_HOME counts; anything else falls back to ~/.config.
    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"))
    {
        const juce::String path = juce::String::fromUTF8 (xdg);
        if (juce::File::isAbsolutePath (path))
            return juce::File (path);
    }
    return homeFolder().getChildFile (".config");
}

juce::File musicFolder()
{
    {
        auto& o = folderOverride();
        const std::lock_guard<std::mutex> guard (o.lock);
        if (o.music.isNotEmpty())
            return juce::File (o.music);
    }
    // The desktop's music folder (XDG_MUSIC_DIR of ~/.config/user-dirs.dirs when it names a folder
    // that exists), else ~/Music.
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

void setPlatformFoldersOverride (const juce::File& applicationData, const juce::File& music)
{
    auto& o = folderOverride();
    const std::lock_guard<std::mutex> guard (o.lock);
    o.applicationData = applicationData.getFullPathName();
    o.music = music.getFullPathName();
}

void clearPlatformFoldersOverride()
{
    setPlatformFoldersOverride ({}, {});
}

juce::String hostProgramFileName()
{
    return juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();
}
} // namespace kesh
