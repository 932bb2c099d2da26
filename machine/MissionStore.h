#pragma once

#include "machine/MachineDefinition.h"
#include "machine/MissionEntry.h"
#include "machine/MissionFolder.h"
#include "machine/MissionName.h"
#include "machine/MissionRenameResult.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kesh
{
/**
    The store of user missions: one file per mission in a missions folder below the user's
    application-data folder, and "default.txt" beside them naming the mission that new
    instances start with ("user:NAME" or "factory:NAME"). Mission names compare without regard
    to letter case. Everything here runs on the message thread (or the thread constructing a
    processor), and nothing reports an error beyond its result.
*/

/** The missions folder of a machine: ".../Application Support/Quorvane/<machine> Missions"
    below the application-data folder; the empty file when there is no such folder. */
juce::File userMissionsFolder (const juce::String& machineName);

/** The mission files of the folder (plain files ending in the extension, no recursion),
    sorted by name without extension, ignoring case. */
juce::Array<juce::File> listMissionFiles (const MissionFolder& folder);

/** The listed file whose name without extension equals the trimmed name ignoring case, or
    the empty file. */
juce::File findMissionFile (const MissionFolder& folder, const juce::String& name);

/** The file a mission of this name is written to: missionFileName + extension in the folder;
    the empty file when the name has no usable file-name form or there is no folder. */
juce::File missionFileIn (const MissionFolder& folder, const juce::String& name);

/** The trimmed first line of "default.txt", or empty. */
juce::String readDefaultMission (const MissionFolder& folder);

/** The user mission named by "default.txt" ("user:" prefix), or empty. */
juce::String defaultUserMission (const MissionFolder& folder);

/** Writes the one line of "default.txt" (CR LF line end), or removes the file for empty text. */
bool writeDefaultMissionFile (const MissionFolder& folder, const juce::String& text);

/** Replaces the file's content with the text (UTF-8, no byte-order mark, as it stands) through a
    temporary file ".<file name>.<random hex>.saving" in the same folder that then replaces the
    target, so a failed write leaves the old content in place and reports false, and what a crash
    leaves behind is never listed as a mission. */
bool writeStoreFile (const juce::File& file, const juce::String& text);

/** Renames a user mission file; 0 done, 1 name taken, 2 not found, 3 failed. The default
    follows the renamed mission. */
int renameUserMission (const MissionFolder& folder, const juce::String& oldName, const juce::String& newName);

/** Renames the user mission held by `file`, a mission file of the folder, so that of two files
    whose names differ only in letter case the one meant is renamed; results as renameUserMission
    (2 when the file is not one of the folder's files any more). The default follows the file:
    when "default.txt" names it, the file is rewritten first, and when that fails nothing is
    renamed (3); when the move then fails, "default.txt" is put back as it was. */
int renameUserMissionFile (const MissionFolder& folder, const juce::File& file, const juce::String& newName);

/** Moves the user mission held by `file`, a mission file of the folder, to the desktop's trash
    (moveToDesktopTrash). When "default.txt" names the mission it is removed first, so that new
    instances start empty; when that fails nothing is moved, and when the move then fails
    "default.txt" is put back as it was. True when the file went to the trash. */
bool trashUserMissionFile (const MissionFolder& folder, const juce::File& file);

/** Whether "default.txt" names the user mission held by `file`, a mission file of the folder:
    its user default equals the file's name ignoring case and blanks, and no other mission file
    of the folder has the default's exact name (of two files whose names differ only in letter
    case, each keeps its own default). */
bool defaultNamesMissionFile (const MissionFolder& folder, const juce::File& file);

/** The mission list: the factory missions in order (factory numbers 1..n), then the user
    mission files of the folder (factory number 0). Temporary files of store writes that a crash
    left in the folder are removed first, once they are ten minutes old. */
std::vector<MissionEntry> listMissionEntries (const std::vector<FactoryMission>& factoryMissions,
                                              const MissionFolder& folder);
} // namespace kesh
