#pragma once

#include "machine/MachineDefinition.h"
#include "machine/MissionDocument.h"
#include "machine/MissionEntry.h"
#include "machine/MissionFolder.h"
#include "machine/MissionMove.h"
#include "machine/ParameterCache.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace kesh
{
class DemoSandbox;
class MachineUndo;
class MotionEngine;
struct MotionModel;

/**
    The processor's missions and host programs: the current mission (its names, flags, reference
    values and moves), the mission list, every operation on the mission files (loading, saving,
    renaming, moving to the trash, and the default mission that new instances start with), the
    current mission following a rename or a deletion of its file, the start-up mission and the
    program interface, in which program 0 is a new mission and programs 1..n are the factory
    missions.

    The host may change programs or restore state from its own thread while the interface reads
    or changes the mission: every access to the current mission holds the mission lock.
*/
class MissionKeeper
{
public:
    /** Everything here acts on the processor's own parameters, motion and undo history. */
    struct Parts
    {
        juce::AudioProcessor& processor;
        juce::AudioProcessorValueTreeState& parameters;
        const MachineDefinition& definition;
        MotionEngine& motion;
        const ParameterCache& cache;
        MachineUndo& undo;
        DemoSandbox& demo;
        std::atomic<bool>& restoringState; // set while the processor's object listeners must ignore changes
    };

    explicit MissionKeeper (const Parts& parts);

    // --- the current mission ------------------------------------------------------------------
    juce::String getMissionDisplayName() const;
    juce::String getMissionName() const;
    bool isMissionModified();
    int getCurrentMissionIndex() const;
    void renameCurrentMission (const juce::String& oldName, const juce::String& newName);
    void markMissionGone (const juce::String& name);

    // --- the store ----------------------------------------------------------------------------
    MissionFolder getMissionFolder() const;
    std::vector<MissionEntry> listMissions() const;
    bool loadMission (int index);
    bool saveMission (const juce::String& name);
    /** Renames a user mission's own file (as the list showed it) to the file-name form of
        newName, the default following it (renameUserMissionFile); once renamed, the current
        mission follows too. A RenameResult. */
    int renameUserMission (const MissionEntry& mission, const juce::String& newName);
    /** Moves a user mission's own file to the desktop's trash, a default naming it going first
        (trashUserMissionFile); once it went, the current mission, if it was that one, is gone. */
    bool trashUserMission (const MissionEntry& mission);
    /** The line of "default.txt", or empty. */
    juce::String readDefaultMission() const;
    /** Writes the mission's line ("user:" or "factory:" and its name) as the default. */
    bool setDefaultMission (const MissionEntry& mission);
    /** Removes the default: new instances start with a new mission. */
    bool clearDefaultMission();

    /** Loads the mission that "default.txt" names, for a processor that a plug-in wrapper made
        in a host that is no validator or scanner. */
    void loadStartupMission();
    /** Whether a processor made by a host called hostFileName loads the default mission. */
    static bool hostAllowsStartupMission (const juce::String& hostFileName);

    // --- programs -----------------------------------------------------------------------------
    int getNumPrograms() const;
    int getCurrentProgram() const;
    juce::String getProgramName (int index) const;
    void setCurrentProgram (int index);

    // --- the plug-in state ----------------------------------------------------------------------
    /** The lock the state writer and reader hold for their whole call. */
    juce::CriticalSection& getLock() const noexcept { return missionLock; }
    /** Sets the state's mission attributes ("mission", "missionFile", "missionFactory",
        "missionGone", "missionRef", "missionMoves"); the caller holds the lock. */
    void writeState (juce::XmlElement& xml) const;
    /** The names and flags of the restored mission; the caller holds the lock. */
    void readStateNames (const juce::XmlElement& xml);
    /** After the parameters were restored: the mission's reference and moves from the state's
        "missionRef" and "missionMoves" and the restored motion; the caller holds the lock. */
    void readStateReference (const juce::String& missionRefText, const juce::String& missionMovesText,
                             const MotionModel& restored);

    // --- supporting operations ------------------------------------------------------------------
    /** Normalised values of the reference parameters, in parameter order. */
    std::vector<float> captureMissionReference() const;
    /** Whether the published moves of the present objects match the table. */
    bool compareMissionMoves (const MissionMoves& moves) const;

private:
    bool mixLockOn() const;
    bool isReferenceParameter (const juce::RangedAudioParameter& p) const;
    std::vector<juce::RangedAudioParameter*> referenceParameters() const;
    MissionMoves publishedMoves() const;
    void makeCurrent (const juce::String& shortName, const juce::String& name, bool isFactory,
                      const MissionMoves& moves);
    void clearCurrentMission();
    void setParameters (const ParameterChanges& changes, bool quietly);
    bool loadMissionDocument (const juce::XmlElement& root, const MissionEntry& entry);
    bool writeMissionFile (const juce::XmlElement& root, const MissionFolder& folder, const juce::File& target);

    juce::AudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    const MachineDefinition& definition;
    MotionEngine& motion;
    const ParameterCache& cache;
    MachineUndo& undo;
    DemoSandbox& demo;
    std::atomic<bool>& restoringState;

    mutable juce::CriticalSection missionLock;
    juce::String missionShortName;
    juce::String missionName;
    bool missionIsFactory = false;
    bool missionGone = false;
    std::vector<float> missionReference;
    MissionMoves missionMoves {};
    MissionMoves settleMoves {};
    bool movesCaptured = false;
    bool movesSettled = false;

    JUCE_DECLARE_NON_COPYABLE (MissionKeeper)
};
} // namespace kesh
