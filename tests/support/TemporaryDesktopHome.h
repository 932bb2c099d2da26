#pragma once

#include <juce_core/juce_core.h>

namespace kesh::test
{
/**
    A test process's own desktop home. Missions go to the desktop's trash through GLib, which
    reads HOME and the XDG folders once per process: the main of a suite that trashes makes one
    of these before anything can reach GLib, and HOME and XDG_DATA_HOME then point at fresh temporary folders for
    the rest of the process (on the temporary folder's file system, like the tests' missions
    folders, so the trash of the data home is theirs). Nothing is made inside them: the trash
    folder exists only once a deletion has made it.
*/
class TemporaryDesktopHome
{
public:
    TemporaryDesktopHome();
    ~TemporaryDesktopHome();

    /** The desktop's trash: "Trash" in $XDG_DATA_HOME, with "files" and "info" below it. */
    static juce::File trashFolder();

private:
    juce::File root;
};
} // namespace kesh::test
