#pragma once

namespace kesh
{
/** What renaming a user mission came to; the window turns each into its message. */
enum RenameResult
{
    renameDone = 0,      // renamed, or the file had that name already
    renameNameTaken = 1, // another mission file has the new name
    renameNotFound = 2,  // the mission's file is not one of the folder's missions any more
    renameFailed = 3     // no usable file name, or the default or the file could not change
};
} // namespace kesh
