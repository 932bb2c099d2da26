#pragma once

#include <juce_core/juce_core.h>

namespace kesh
{
/**
    The user's folders, behind one seam so tests can point them at a temporary place.
    On Linux the application-data folder is the XDG config folder ($XDG_CONFIG_HOME, else
    ~/.config) and the music folder is the XDG music folder (XDG_MUSIC_DIR of the desktop's
    user-dirs.dirs, else ~/Music). Neither is created here.
*/
juce::File applicationDataFolder();
juce::File musicFolder();

/** Redirects both folders (tests); an empty path restores the real ones. */
void setPlatformFoldersOverride (const juce::File& applicationData, const juce::File& music);
void clearPlatformFoldersOverride();

/** The file name (not the path) of the running host program. */
juce::String hostProgramFileName();
} // namespace kesh
