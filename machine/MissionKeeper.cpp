/*
 * Keeps the processor's current mission and carries out every mission operation on it: listing,
 * loading, saving, renaming, trashing, the default and start-up mission, host programs and the
 * plug-in state. A load reads the document, sets the reference parameters quietly, clears the
 * motion, pushes the document's move events, and only then calls makeCurrent, which snapshots the
 * parameter values and the moves. isMissionModified later compares live values and published moves
 * against that snapshot. writeState saves the snapshot, and readStateNames followed by
 * readStateReference rebuilds it. The public calls that touch the current mission take
 * missionLock, and the private helpers run inside those calls.
 */
#include "machine/MissionKeeper.h"

#include "machine/DemoSandbox.h"
#include "machine/MachineUndo.h"
#include "machine/MissionStore.h"
#include "machine/PlatformFolders.h"
#include "machine/core/MotionEngine.h"
#include "machine/core/MotionText.h"

#include <charconv>
#include <cmath>
#include <filesystem>

namespace kesh
{
namespace
{
// The moves table and the published objects are indexed 0..7; the state's "missionMoves" holds
// three numbers per object, hence the 24 that readStateReference requires.
constexpr int numObjects = 8;

// Uses std::to_chars, so the text is locale-independent and in the shortest form that reads back
// to the same float: {0.5f, 1.0f} gives "0.5 1". The last byte of the buffer is kept for the
// terminator.
juce::String joinNumbers (const std::vector<float>& values)
{
    juce::StringArray parts;
    for (float v : values)
    {
        char text[32] = {};
        const auto result = std::to_chars (text, text + sizeof (text) - 1, v);
        *result.ptr = '\0';
        parts.add (text);
    }
    return parts.joinIntoString (" ");
}

/** Whole-token, locale-independent number reading; false when any token is not a number. */
bool parseNumbers (const juce::String& text, std::vector<double>& out)
{
    // Empty or all-space text yields an empty list and true. A token must be consumed whole: "0.25
    // 1" gives {0.25, 1}, but "1,5" or "2x" makes the whole call fail.
    out.clear();
    juce::StringArray tokens;
    tokens.addTokens (text, " ", "");
    tokens.removeEmptyStrings();
    for (const auto& token : tokens)
    {
        const std::string s = token.toStdString();
        double v = 0.0;
        const auto result = std::from_chars (s.data(), s.data() + s.size(), v);
        if (result.ec != std::errc() || result.ptr != s.data() + s.size())
            return false;
        out.push_back (v);
    }
    return true;
}

// A factory mission without a name compares as the empty string.
const char* factoryName (const FactoryMission& mission)
{
    return mission.name != nullptr ? mission.name : "";
}
} // namespace

// Only references are stored, so every part named in Parts must outlive the keeper.
MissionKeeper::MissionKeeper (const Parts& p)
    : processor (p.processor), parameters (p.parameters), definition (p.definition), motion (p.motion), cache (p.cache),
      undo (p.undo), demo (p.demo), restoringState (p.restoringState)
{
}

//==============================================================================
// Reference values and moves

bool MissionKeeper::mixLockOn() const
{
    // On only when the definition names an excluded parameter, that parameter exists, and its raw
    // value is at least 0.5.
    if (definition.missionExcludedParamId.isEmpty())
        return false;
    const auto* value = parameters.getRawParameterValue (definition.missionExcludedParamId);
    return value != nullptr && value->load() >= 0.5f;
}

// The "bypass" parameter and the definition's excluded parameter never belong to a mission's
// reference values.
bool MissionKeeper::isReferenceParameter (const juce::RangedAudioParameter& p) const
{
    return p.paramID != "bypass"
        && (definition.missionExcludedParamId.isEmpty() || p.paramID != definition.missionExcludedParamId);
}

// The order follows processor.getParameters(). captureMissionReference, missionReference and the
// check in isMissionModified all index by this order, so entry i means the same parameter in each.
std::vector<juce::RangedAudioParameter*> MissionKeeper::referenceParameters() const
{
    std::vector<juce::RangedAudioParameter*> list;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (isReferenceParameter (*ranged))
                list.push_back (ranged);
    return list;
}

std::vector<float> MissionKeeper::captureMissionReference() const
{
    std::vector<float> values;
    for (auto* p : referenceParameters())
        values.push_back (p->getValue());
    return values;
}

// Objects that do not exist in the cache are skipped. Length and amount are compared only for a
// moving object when the definition lacks per-object move parameters; otherwise those values are
// parameters and the reference values cover them.
bool MissionKeeper::compareMissionMoves (const MissionMoves& table) const
{
    const auto& published = motion.published();
    for (int i = 0; i < numObjects; ++i)
    {
        if (! cache.objectExists (i))
            continue;
        const auto& o = published.objects[i];
        const int kind = o.moveKind.load();
        if (kind != table[(size_t) i].kind)
            return false;
        if (kind != 0 && ! definition.objectMoveParams
            && (o.moveLength.load() != table[(size_t) i].length || o.moveAmount.load() != table[(size_t) i].amount))
            return false;
    }
    return true;
}

// Objects that do not exist or have kind 0 keep the default-constructed entry.
MissionMoves MissionKeeper::publishedMoves() const
{
    MissionMoves moves {};
    const auto& published = motion.published();
    for (int i = 0; i < numObjects; ++i)
    {
        const auto& o = published.objects[i];
        const int kind = o.moveKind.load();
        if (kind != 0 && cache.objectExists (i))
            moves[(size_t) i] = { kind, o.moveLength.load(), o.moveAmount.load() };
    }
    return moves;
}

//==============================================================================
// The current mission

juce::String MissionKeeper::getMissionDisplayName() const
{
    const juce::ScopedLock missionGuard (missionLock);
    // While the demo runs, the display name is "DEMO" whatever the current mission is.
    return demo.isRunning() ? juce::String ("DEMO") : missionShortName;
}

juce::String MissionKeeper::getMissionName() const
{
    const juce::ScopedLock missionGuard (missionLock);
    return missionName;
}

// Not const because it caches movesSettled. The order matters: no mission or a running demo means
// unmodified, a deleted file means modified, and an empty reference means unmodified. Values are
// then compared within 0.0001 of their normalised values, and moves are compared last.
bool MissionKeeper::isMissionModified()
{
    const juce::ScopedLock missionGuard (missionLock);
    if (demo.isRunning() || missionShortName.isEmpty())
        return false;
    if (missionGone)
        return true;
    if (missionReference.empty())
        return false;

    const auto current = captureMissionReference();
    if (current.size() != missionReference.size())
        return true;
    const auto references = referenceParameters();
    const bool ignoreMix = mixLockOn();
    for (size_t i = 0; i < current.size(); ++i)
    {
        // With the mix lock on, a load keeps the live "mix", so a difference there does not count.
        if (ignoreMix && references[i]->paramID == "mix")
            continue;
        if (std::abs (current[i] - missionReference[i]) > 0.0001f)
            return true;
    }

    if (movesCaptured)
    {
        // Right after a load or restore, the motion may not yet publish the moves it was given.
        // Until the published moves match settleMoves, the mission reads as unmodified. Once they
        // match, the flag sticks and the moves are compared with the mission's own.
        if (! movesSettled)
        {
            movesSettled = compareMissionMoves (settleMoves);
            if (! movesSettled)
                return false;
        }
        return ! compareMissionMoves (missionMoves);
    }
    return false;
}

int MissionKeeper::getCurrentMissionIndex() const
{
    const juce::ScopedLock missionGuard (missionLock);
    // The match needs the same name, ignoring case, and the same kind (user or factory). A deleted
    // or unlisted mission gives -1.
    if (missionName.isEmpty())
        return -1;
    const auto list = listMissions();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].isUser != missionIsFactory && list[i].name.equalsIgnoreCase (missionName))
            return (int) i;
    return -1;
}

void MissionKeeper::renameCurrentMission (const juce::String& oldName, const juce::String& newName)
{
    const juce::ScopedLock missionGuard (missionLock);
    if (! missionName.equalsIgnoreCase (oldName))
        return;
    // The new name is stored in file-name form, and the short name is derived from it, as
    // saveMission does.
    missionName = missionFileName (newName);
    missionShortName = shortMissionName (missionName);
}

void MissionKeeper::markMissionGone (const juce::String& name)
{
    const juce::ScopedLock missionGuard (missionLock);
    // Factory missions have no file to lose, so they never become gone.
    if (missionIsFactory)
        return;
    if (missionName.equalsIgnoreCase (name))
        missionGone = true;
}

// The reference is captured from the live parameters, so callers set the mission's values first.
// Both move tables start equal, and settling starts over.
void MissionKeeper::makeCurrent (const juce::String& shortName, const juce::String& name, bool isFactory,
                                 const MissionMoves& moves)
{
    missionShortName = shortName;
    missionName = name;
    missionIsFactory = isFactory;
    missionGone = false;
    missionReference = captureMissionReference();
    missionMoves = settleMoves = moves;
    movesCaptured = true;
    movesSettled = false;
}

// The move tables keep their contents, but with movesCaptured false no call reads them.
void MissionKeeper::clearCurrentMission()
{
    missionShortName.clear();
    missionName.clear();
    missionIsFactory = false;
    missionGone = false;
    missionReference.clear();
    movesCaptured = false;
}

//==============================================================================
// Loading and saving

MissionFolder MissionKeeper::getMissionFolder() const
{
    // The folder is named after the processor's name.
    return { userMissionsFolder (processor.getName()), ".mission" };
}

std::vector<MissionEntry> MissionKeeper::listMissions() const
{
    return listMissionEntries (definition.factoryMissions, getMissionFolder());
}

// Three passes: every gesture begins before any value changes and ends after all of them, so the
// host sees one grouped change.
void MissionKeeper::setParameters (const ParameterChanges& changes, bool quietly)
{
    // Quietly, the object listeners ignore the changes: the motion takes its moves from the mission.
    if (quietly)
        restoringState.store (true);
    for (const auto& change : changes)
        change.first->beginChangeGesture();
    for (const auto& change : changes)
        change.first->setValueNotifyingHost (change.second);
    for (const auto& change : changes)
        change.first->endChangeGesture();
    if (quietly)
        restoringState.store (false);
}

// The index counts in listMissions order. The call fails when the index is out of range or the
// document cannot be read.
bool MissionKeeper::loadMission (int index)
{
    const juce::ScopedLock missionGuard (missionLock);
    const auto list = listMissions();
    if (index < 0 || index >= (int) list.size())
        return false;
    const auto& entry = list[(size_t) index];
    const auto root = readMissionDocument (entry, definition.factoryMissions);
    return root != nullptr && loadMissionDocument (*root, entry);
}

bool MissionKeeper::loadMissionDocument (const juce::XmlElement& root, const MissionEntry& entry)
{
    undo.noteChange ("MISSION");
    const bool keepMix = mixLockOn();

    // Documents from before the per-object move parameters carry their moves only as "M".
    const auto fallbacks = definition.objectMoveParams ? legacyMoveFallbacks (root) : std::map<juce::String, float>();
    setParameters (missionParameterChanges (root, referenceParameters(), keepMix, fallbacks), true);

    // The motion is cleared first, so after the events only the document's moves remain, in
    // document order.
    motion.pushMotionEvent (clearAllMotionEvent());
    std::vector<MotionEvent> events;
    const auto moves = readMissionMoves (root, events);
    for (const auto& e : events)
        motion.pushMotionEvent (e);

    // The snapshot is taken after the parameters are set and the events queued, so a fresh load
    // reads as unmodified.
    makeCurrent (entry.shortName, entry.name, ! entry.isUser, moves);
    // Hosts re-read every value (and the current program) after a program change.
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    return true;
}

bool MissionKeeper::saveMission (const juce::String& name)
{
    const juce::ScopedLock missionGuard (missionLock);
    // An empty file-name form refuses the save before anything is written.
    const auto base = missionFileName (name);
    if (base.isEmpty())
        return false;

    const auto moves = publishedMoves();
    const auto root =
        makeMissionDocument (base, processor.getName(), referenceParameters(), definition.objectMoveParams, moves);

    const auto folder = getMissionFolder();
    const auto target = missionFileIn (folder, base); // never a path out of the missions folder
    // A default File means missionFileIn would not place the name in the folder; the save also
    // fails when the folder cannot be made.
    if (target == juce::File() || ! folder.folder.createDirectory())
        return false;
    if (! writeMissionFile (root, folder, target))
        return false;

    // The saved mission becomes current with the moves that were written, now as a user mission.
    makeCurrent (shortMissionName (base), base, false, moves);
    return true;
}

bool MissionKeeper::writeMissionFile (const juce::XmlElement& root, const MissionFolder& folder,
                                      const juce::File& target)
{
    // Looked up before the write, so an existing file under a spelling that differs only in letter
    // case is still found.
    const auto previous = findMissionFile (folder, target.getFileNameWithoutExtension());

    // Written beside the target under a name the mission list never shows, then moved into place:
    // a failed write loses nothing. The document's lines end in CR LF.
    const auto text = missionDocumentText (root).replace ("\r\n", "\n").replace ("\n", "\r\n");
    if (! writeStoreFile (target, text))
        return false;

    // A mission whose name differed only in letter case gives way to the new spelling, unless
    // the file system ignores case and the two names are one file.
    if (previous.existsAsFile() && previous.getFileName() != target.getFileName())
    {
        std::error_code error;
        // When the check itself fails, the older file is kept rather than risking the one just
        // written.
        const bool sameFile = std::filesystem::equivalent (previous.getFullPathName().toStdString(),
                                                           target.getFullPathName().toStdString(), error);
        if (! error && ! sameFile)
            previous.deleteFile();
    }
    return true;
}

int MissionKeeper::renameUserMission (const MissionEntry& mission, const juce::String& newName)
{
    const juce::ScopedLock missionGuard (missionLock);
    // Factory missions have no file, so the call reports renameNotFound without touching anything.
    if (! mission.isUser)
        return renameNotFound;
    const auto legal = missionFileName (newName);
    const int result = renameUserMissionFile (getMissionFolder(), mission.file, legal);
    if (result == renameDone)
        renameCurrentMission (mission.name, legal);
    return result;
}

bool MissionKeeper::trashUserMission (const MissionEntry& mission)
{
    const juce::ScopedLock missionGuard (missionLock);
    if (! mission.isUser || ! trashUserMissionFile (getMissionFolder(), mission.file))
        return false;
    markMissionGone (mission.name);
    return true;
}

juce::String MissionKeeper::readDefaultMission() const
{
    return kesh::readDefaultMission (getMissionFolder());
}

bool MissionKeeper::setDefaultMission (const MissionEntry& mission)
{
    // A nameless entry is refused rather than written as a bare "user:" or "factory:".
    return mission.name.isNotEmpty() && writeDefaultMissionFile (getMissionFolder(), defaultMissionLine (mission));
}

bool MissionKeeper::clearDefaultMission()
{
    // An empty line leaves no default mission.
    return writeDefaultMissionFile (getMissionFolder(), {});
}

//==============================================================================
// The start-up mission

bool MissionKeeper::hostAllowsStartupMission (const juce::String& hostFileName)
{
    // A case-insensitive substring test: "PluginVal.exe" or any host name containing "scan" is
    // blocked.
    for (auto* blocked : { "auval", "pluginval", "scan" })
        if (hostFileName.containsIgnoreCase (blocked))
            return false;
    return true;
}

void MissionKeeper::loadStartupMission()
{
    // A processor not made by a plug-in wrapper never loads the default.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Undefined)
        return;
    if (! hostAllowsStartupMission (hostProgramFileName()))
        return;

    const auto line = readDefaultMission();
    // The prefixes are 5 and 8 characters long: "factory: Alpha" gives the factory name "Alpha".
    const juce::String userName = line.startsWith ("user:") ? line.substring (5).trim() : juce::String();
    const juce::String factoryName = line.startsWith ("factory:") ? line.substring (8).trim() : juce::String();
    if (userName.isEmpty() && factoryName.isEmpty())
        return;

    const auto entries = listMissions();
    ScopedUndoSuspend suspend (undo);
    for (int i = 0; i < (int) entries.size(); ++i)
    {
        const auto& e = entries[(size_t) i];
        const auto& wanted = e.isUser ? userName : factoryName;
        // Unlike the other lookups, this compares names with letter case, and the first matching
        // entry is loaded.
        if (wanted.isNotEmpty() && e.name == wanted)
        {
            loadMission (i);
            return;
        }
    }
}

//==============================================================================
// Programs

int MissionKeeper::getNumPrograms() const
{
    // Program 0 is the new mission; each factory mission adds one program.
    return (int) definition.factoryMissions.size() + 1;
}

int MissionKeeper::getCurrentProgram() const
{
    const juce::ScopedLock missionGuard (missionLock);
    // User missions and the empty mission both report program 0.
    if (! missionIsFactory || missionName.isEmpty())
        return 0;
    for (size_t i = 0; i < definition.factoryMissions.size(); ++i)
        if (missionName.equalsIgnoreCase (factoryName (definition.factoryMissions[i])))
            return (int) i + 1;
    return 0;
}

juce::String MissionKeeper::getProgramName (int index) const
{
    if (index == 0)
        return "New Mission";
    if (index > 0 && index <= (int) definition.factoryMissions.size())
    {
        const auto* name = definition.factoryMissions[(size_t) index - 1].name;
        return name != nullptr ? juce::String (name) : juce::String();
    }
    return {};
}

void MissionKeeper::setCurrentProgram (int index)
{
    const juce::ScopedLock missionGuard (missionLock);
    if (index < 0 || index >= getNumPrograms())
        return;

    // A running demo is cancelled before any program is applied.
    demo.cancelFromOutside();

    if (index > 0)
    {
        loadMission (index - 1);
        return;
    }

    // Program 0 resets every non-bypass parameter to its default, including the mix and the
    // excluded parameter, and does not do it quietly, so the object listeners react.
    undo.noteChange ("NEW MISSION");
    ParameterChanges changes;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->paramID != "bypass" && ranged->getValue() != ranged->getDefaultValue())
                changes.emplace_back (ranged, ranged->getDefaultValue());
    setParameters (changes, false);

    motion.pushMotionEvent (clearAllMotionEvent());
    clearCurrentMission();
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
}

//==============================================================================
// The plug-in state

void MissionKeeper::writeState (juce::XmlElement& xml) const
{
    // "mission" is written even when empty, so a restore can tell there is no mission.
    xml.setAttribute ("mission", missionShortName);
    if (missionName.isNotEmpty())
        xml.setAttribute ("missionFile", missionName);
    if (missionIsFactory)
        xml.setAttribute ("missionFactory", "1");
    if (missionGone)
        xml.setAttribute ("missionGone", "1");
    if (missionReference.empty())
        return;
    // The moves appear only with a reference, as kind, length and amount per object: "2 4 1 0 0 0
    // …", 24 numbers in all.
    xml.setAttribute ("missionRef", joinNumbers (missionReference));
    if (movesCaptured)
    {
        juce::StringArray moves;
        for (const auto& m : missionMoves)
            moves.add (juce::String (m.kind) + " " + juce::String (m.length) + " " + juce::String (m.amount));
        xml.setAttribute ("missionMoves", moves.joinIntoString (" "));
    }
}

void MissionKeeper::readStateNames (const juce::XmlElement& xml)
{
    missionShortName = xml.getStringAttribute ("mission");
    // A state holding only "mission" uses it as the file name too, and the short name is always
    // derived from the file name when there is one.
    missionName = xml.hasAttribute ("missionFile") ? xml.getStringAttribute ("missionFile") : missionShortName;
    if (missionName.isNotEmpty())
        missionShortName = shortMissionName (missionName);
    missionIsFactory = xml.getIntAttribute ("missionFactory") != 0;
    // A state without a mission name cannot carry a gone mission.
    missionGone = missionName.isNotEmpty() && xml.getIntAttribute ("missionGone") != 0;
}

void MissionKeeper::readStateReference (const juce::String& missionRefText, const juce::String& missionMovesText,
                                        const MotionModel& restored)
{
    missionReference.clear();
    movesCaptured = false;
    if (missionShortName.isEmpty())
        return;

    std::vector<double> reference;
    const auto count = referenceParameters().size();
    // A reference is accepted only with exactly one number per reference parameter. Otherwise the
    // restored parameters become the reference, and the mission reads as unmodified.
    if (parseNumbers (missionRefText, reference) && reference.size() == count && count > 0)
        for (double v : reference)
            missionReference.push_back ((float) v);
    else
        missionReference = captureMissionReference();

    std::vector<double> moves;
    // Without exactly 24 numbers, movesCaptured stays false and moves are never compared.
    if (! parseNumbers (missionMovesText, moves) || moves.size() != 24)
        return;
    for (int i = 0; i < numObjects; ++i)
    {
        auto& m = missionMoves[(size_t) i];
        // The double is clamped to ±1e6 before the int cast so the cast stays in range, then
        // limited: kind 0..4, length 0..7, amount 0..2. For example, 9.7 gives 9 and then kind 4.
        m.kind = juce::jlimit (0, 4, (int) juce::jlimit (-1.0e6, 1.0e6, moves[(size_t) i * 3]));
        m.length = juce::jlimit (0, 7, (int) juce::jlimit (-1.0e6, 1.0e6, moves[(size_t) i * 3 + 1]));
        m.amount = juce::jlimit (0, 2, (int) juce::jlimit (-1.0e6, 1.0e6, moves[(size_t) i * 3 + 2]));
        const auto& o = restored.objects[i];
        // The settle table is what the restored motion holds for driven objects with a move;
        // isMissionModified waits for the published moves to reach it.
        settleMoves[(size_t) i] =
            o.driven && o.moveKind != 0 ? MissionMove { o.moveKind, o.moveLength, o.moveAmount } : MissionMove {};
    }
    movesCaptured = true;
    movesSettled = false;
}
} // namespace kesh
