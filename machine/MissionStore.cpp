#include "machine/MissionStore.h"

#include "machine/DesktopTrash.h"
#include "machine/PlatformFolders.h"

#include <algorithm>
#include <cstring>

namespace kesh
{
namespace
{
// default.txt holds one short line; reading stops well before a stray huge file hurts.
constexpr juce::int64 maxDefaultFileBytes = 64 * 1024;

const char* const defaultFileName = "default.txt";

// Store writes go through ".<file name>.<random hex>.saving" beside the target: hidden, and of no
// mission's extension, so the mission list never shows one, even when a crash leaves it behind.
const char* const savingSuffix = ".saving";
// A temporary file older than this belongs to no running save: the sweep may remove it.
const auto staleSavingAge = juce::RelativeTime::minutes (10.0);

bool hasFolder (const MissionFolder& f)
{
    return f.folder.getFullPathName().isNotEmpty();
}

/** A child of the folder built from a plain file name, never interpreted as a path. */
juce::File childOf (const juce::File& folder, const juce::String& fileName)
{
    if (folder.getFullPathName().isEmpty() || fileName.isEmpty() || fileName.containsAnyOf ("/\\") || fileName == "."
        || fileName == "..")
        return {};
    return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + fileName);
}

juce::File defaultFile (const MissionFolder& f)
{
    return hasFolder (f) ? childOf (f.folder, defaultFileName) : juce::File();
}

/** Reads at most maxDefaultFileBytes of a text file; empty for anything that is not one. */
juce::String readSmallTextFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, maxDefaultFileBytes);
    return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
}

juce::File savingFileFor (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    auto& random = juce::Random::getSystemRandom();
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto candidate = childOf (
            folder, "." + target.getFileName() + "." + juce::String::toHexString (random.nextInt64()) + savingSuffix);
        if (candidate != juce::File() && ! candidate.exists())
            return candidate;
    }
    return {};
}

/** ".<name>.<hex>.saving" with a non-empty name and 1..16 hex digits: the store's temporary files. */
bool isSavingFileName (const juce::String& fileName)
{
    if (! fileName.startsWithChar ('.') || ! fileName.endsWith (savingSuffix))
        return false;
    const auto stem = fileName.substring (1, fileName.length() - (int) std::strlen (savingSuffix));
    const int dot = stem.lastIndexOfChar ('.');
    const auto hex = stem.substring (dot + 1);
    return dot > 0 && hex.isNotEmpty() && hex.length() <= 16 && hex.containsOnly ("0123456789abcdef");
}

/** Removes the store's temporary files that a save cut short left in the folder itself: plain files
    of that pattern only, and only once they are too old to belong to a save still running. */
void removeStaleSavingFiles (const MissionFolder& f)
{
    if (! hasFolder (f) || ! f.folder.isDirectory())
        return;
    const auto staleBefore = juce::Time::getCurrentTime() - staleSavingAge;
    for (const auto& file : f.folder.findChildFiles (juce::File::findFiles, false, "*" + juce::String (savingSuffix),
                                                     juce::File::FollowSymlinks::no))
        if (isSavingFileName (file.getFileName()) && ! file.isSymbolicLink()
            && file.getLastModificationTime() < staleBefore)
            file.deleteFile();
}

bool sameFileIgnoringCase (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
}

/** Replaces the file's content with the bytes through a temporary file beside it (writeStoreFile). */
bool writeStoreBytes (const juce::File& file, const void* data, size_t size)
{
    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return false;

    const auto temporary = savingFileFor (file);
    if (temporary == juce::File())
        return false;
    juce::TemporaryFile writing (file, temporary); // removes the temporary file unless it replaced the target
    {
        juce::FileOutputStream out (writing.getFile());
        if (! out.openedOk())
            return false;
        if (size > 0 && ! out.write (data, size))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // A short write (a full disk, a size limit) sets no error on the stream: the size tells.
    if (writing.getFile().getSize() != (juce::int64) size)
        return false;
    return writing.overwriteTargetFileWithTemporary();
}

/** "default.txt" as it stood before it was changed to follow a mission file, to put back when
    the move of that file fails. */
class DefaultFileBackup
{
public:
    /** Keeps the file's present content; false when it cannot be read (then nothing may change). */
    bool take (const MissionFolder& f)
    {
        file = defaultFile (f);
        existed = file.existsAsFile();
        return file != juce::File() && (! existed || file.loadFileAsData (bytes));
    }

    /** Puts the kept content back, or removes the file when there was none. */
    bool restore() const
    {
        if (existed)
            return writeStoreBytes (file, bytes.getData(), bytes.getSize());
        return ! file.existsAsFile() || file.deleteFile();
    }

private:
    juce::File file;
    bool existed = false;
    juce::MemoryBlock bytes;
};
} // namespace

//==============================================================================
juce::File userMissionsFolder (const juce::String& machineName)
{
    const auto base = applicationDataFolder();
    if (base.getFullPathName().isEmpty())
        return {}; // without a base, a relative path would land in the working or root folder
    const auto machine = juce::File::createLegalFileName (machineName).trim();
    return base.getChildFile ("Application Support").getChildFile ("Quorvane").getChildFile (machine + " Missions");
}

juce::Array<juce::File> listMissionFiles (const MissionFolder& f)
{
    if (! hasFolder (f) || ! f.folder.isDirectory())
        return {};

    auto files = f.folder.findChildFiles (juce::File::findFiles, false, "*" + f.extension);
    // Hidden files are never the store's own (its names cannot begin with a dot): temporary
    // files, or metadata that other systems leave beside copied files.
    files.removeIf ([] (const juce::File& file) { return file.getFileName().startsWithChar ('.'); });

    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        const auto na = a.getFileNameWithoutExtension();
        const auto nb = b.getFileNameWithoutExtension();
        const int c = na.compareIgnoreCase (nb);
        // Names that differ only in case (possible on this file system) keep a fixed order.
        return c != 0 ? c < 0 : na.compare (nb) < 0;
    });
    return files;
}

juce::File findMissionFile (const MissionFolder& f, const juce::String& name)
{
    const auto wanted = name.trim();
    if (wanted.isEmpty())
        return {};
    for (const auto& file : listMissionFiles (f))
        if (file.getFileNameWithoutExtension().equalsIgnoreCase (wanted))
            return file;
    return {};
}

juce::File missionFileIn (const MissionFolder& f, const juce::String& name)
{
    const auto base = missionFileName (name);
    if (base.isEmpty() || ! hasFolder (f))
        return {};
    return childOf (f.folder, base + f.extension);
}

//==============================================================================
juce::String readDefaultMission (const MissionFolder& f)
{
    const auto file = defaultFile (f);
    if (file == juce::File())
        return {};
    return readSmallTextFile (file).upToFirstOccurrenceOf ("\n", false, false).trim();
}

juce::String defaultUserMission (const MissionFolder& f)
{
    const auto line = readDefaultMission (f);
    return line.startsWith ("user:") ? line.substring (5) : juce::String();
}

bool writeStoreFile (const juce::File& file, const juce::String& text)
{
    return writeStoreBytes (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool writeDefaultMissionFile (const MissionFolder& f, const juce::String& text)
{
    const auto file = defaultFile (f);
    if (text.isEmpty())
        return file.existsAsFile() ? file.deleteFile() : true;

    if (file == juce::File() || ! f.folder.createDirectory().wasOk())
        return false;

    const auto line = (text + "\n").replace ("\r\n", "\n").replace ("\n", "\r\n");
    return writeStoreFile (file, line);
}

//==============================================================================
int renameUserMission (const MissionFolder& f, const juce::String& oldName, const juce::String& newName)
{
    return renameUserMissionFile (f, findMissionFile (f, oldName), newName);
}

int renameUserMissionFile (const MissionFolder& f, const juce::File& file, const juce::String& newName)
{
    if (file == juce::File() || ! hasFolder (f) || file.getParentDirectory() != f.folder || ! file.existsAsFile())
        return renameNotFound;

    const auto base = missionFileName (newName);
    if (base.isEmpty())
        return renameFailed;

    const auto other = findMissionFile (f, base);
    if (other != juce::File() && ! sameFileIgnoringCase (other, file))
        return renameNameTaken;

    const auto oldBase = file.getFileNameWithoutExtension();
    if (oldBase == base)
        return renameDone;

    const auto target = childOf (f.folder, base + f.extension);
    if (target == juce::File())
        return renameFailed;

    // On a case-sensitive file system a file of the exact new name may exist beside the one
    // found ignoring case; moving onto it would destroy it.
    if (target.exists() && juce::File::areFileNamesCaseSensitive() && target != file)
        return renameNameTaken;

    // Only the case changes: the move goes through a free temporary name, so that it is a real
    // one on file systems that ignore case.
    juce::File temporary;
    if (other != juce::File())
    {
        for (int n = 1; n < 10000 && temporary == juce::File(); ++n)
        {
            const auto candidate =
                childOf (f.folder, "rename" + (n == 1 ? juce::String() : juce::String (n)) + f.extension);
            if (! candidate.exists())
                temporary = candidate;
        }
        if (temporary == juce::File())
            return renameFailed;
    }

    // The default follows the file; it is rewritten before the file moves, so that it never
    // names a mission that is not there.
    const bool defaultFollows = defaultNamesMissionFile (f, file);
    DefaultFileBackup previousDefault;
    if (defaultFollows && (! previousDefault.take (f) || ! writeDefaultMissionFile (f, "user:" + base)))
        return renameFailed;

    bool moved = false;
    if (temporary == juce::File())
    {
        moved = file.moveFileTo (target);
    }
    else if (file.moveFileTo (temporary))
    {
        moved = temporary.moveFileTo (target);
        if (! moved)
            temporary.moveFileTo (file); // back under its old name
    }
    if (! moved)
    {
        if (defaultFollows)
            previousDefault.restore();
        return renameFailed;
    }
    return renameDone;
}

bool trashUserMissionFile (const MissionFolder& f, const juce::File& file)
{
    if (file == juce::File() || ! hasFolder (f) || file.getParentDirectory() != f.folder || file.isDirectory())
        return false;

    // New instances start empty once the mission is gone; the default goes before the file does.
    const bool defaultGoes = defaultNamesMissionFile (f, file);
    DefaultFileBackup previousDefault;
    if (defaultGoes && (! previousDefault.take (f) || ! writeDefaultMissionFile (f, {})))
        return false;

    if (moveToDesktopTrash (file))
        return true;
    if (defaultGoes)
        previousDefault.restore();
    return false;
}

bool defaultNamesMissionFile (const MissionFolder& f, const juce::File& file)
{
    const auto named = defaultUserMission (f).trim();
    if (named.isEmpty() || ! named.equalsIgnoreCase (file.getFileNameWithoutExtension().trim()))
        return false;
    for (const auto& other : listMissionFiles (f))
        if (other.getFullPathName() != file.getFullPathName() && other.getFileNameWithoutExtension() == named)
            return false;
    return true;
}

std::vector<MissionEntry> listMissionEntries (const std::vector<FactoryMission>& factoryMissions,
                                              const MissionFolder& f)
{
    removeStaleSavingFiles (f);

    std::vector<MissionEntry> entries;
    const auto files = listMissionFiles (f);
    entries.reserve (factoryMissions.size() + (size_t) files.size());

    int number = 0;
    for (const auto& mission : factoryMissions)
    {
        ++number;
        const auto name = juce::String::fromUTF8 (mission.name != nullptr ? mission.name : "");
        entries.push_back ({ name, shortMissionName (name), false, juce::File(), number });
    }
    for (const auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();
        entries.push_back ({ name, shortMissionName (name), true, file, 0 });
    }
    return entries;
}
} // namespace kesh
