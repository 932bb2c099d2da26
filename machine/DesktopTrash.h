#pragma once

#include <juce_core/juce_core.h>

namespace kesh
{
/**
    The desktop's trash, behind one seam. Moves a file into the user's trash as the desktop's
    file manager does: on Linux through GIO, which follows the freedesktop.org trash (the trash
    of the data home, $XDG_DATA_HOME or ~/.local/share, made when it is missing, or the trash
    of the file's own mount), and writes the info entry that names the file's original path, so
    the file manager can put it back. A file that does not exist any more counts as moved.
    False when no trash can be had or the move fails; the file then stays where it was.
    Message thread only (it blocks until the file has moved).
*/
bool moveToDesktopTrash (const juce::File& file);
} // namespace kesh
