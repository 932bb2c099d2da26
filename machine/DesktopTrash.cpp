/*
 * Moves a file into the desktop trash through GIO, freeing the GFile and any GError before it
 * returns whether the move succeeded.
 */
#include "machine/DesktopTrash.h"

#include <gio/gio.h>

namespace kesh
{
bool moveToDesktopTrash (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return false;
    // A dangling symbolic link is still trashed, not counted as already gone.
    if (! file.exists() && ! file.isSymbolicLink())
        return true;

    GFile* location = g_file_new_for_path (path.toRawUTF8());
    GError* error = nullptr;
    const bool moved = g_file_trash (location, nullptr, &error) != FALSE;
    if (error != nullptr)
        g_error_free (error);
    g_object_unref (location);
    return moved;
}
} // namespace kesh
