#pragma once

#include "guide/DemoScript.h"
#include "machine/MachineDefinition.h"
#include "machine/MissionEntry.h"
#include "machine/MissionFolder.h"
#include "machine/MissionRenameResult.h"
#include "machine/PrintHistory.h"
#include "machine/ScopeState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace kesh
{
class MachineEditor;
class MachineScene;
class MachineUndo;

/** Display flags handed unchanged to the editor, in the definition's order. */
struct DisplayOptions
{
    std::array<bool, 6> flags { { false, false, false, false, false, false } };
};

/** Printed captions of the four panel controls. */
struct PanelLabels
{
    const char* character = nullptr;
    const char* eq = nullptr;
    const char* drive = nullptr;
    const char* output = nullptr;
};

/** An optional replacement panel; no machine here has one. */
struct PanelSkin;

/**
    How every part of the user interface reaches the machine. Operations that every machine must
    answer are pure; the optional ones have neutral default bodies.
*/
class MachineHost
{
public:
    virtual ~MachineHost() = default;

    virtual juce::AudioProcessor& getProcessor() = 0;
    virtual juce::AudioProcessorValueTreeState& getValueTreeState() = 0;
    virtual const MachineDefinition& getDefinition() const = 0;
    virtual std::unique_ptr<MachineScene> createScene (MachineEditor& editor) = 0;
    virtual bool isBypassed() const = 0;
    virtual double getMachineSampleRate() const = 0;
    virtual int requestScopeCapture() = 0;
    virtual ScopeBuffer getScopeBuffer() = 0;
    virtual juce::RangedAudioParameter* getObjectParameter (int object, const char* name) = 0;
    virtual int getNumTypes() const = 0;
    virtual int getTypeAtPosition (int position) const = 0;
    virtual int getNumSourceChoices() const = 0;
    virtual const char* getTypeName (int type) const = 0;
    virtual const char* getTypeDescription (int) const { return ""; }
    virtual const char* getTypeGroupHeading (int) const { return nullptr; }
    virtual bool typeHasCab (int) const { return false; }
    virtual bool hasPrintHistory() const { return false; }
    virtual bool captureRecentBars (int, PrintCapture&) { return false; }
    virtual bool hasLimitSetting() const { return true; }
    virtual bool hasAutoLevelSetting() const { return true; }
    virtual const void* reservedPointer() const { return nullptr; }
    virtual bool formatDriveValue (float, std::string&) const { return false; }
    virtual const char* getCharacterLabel (int index) const
    {
        static const char* const labels[] = { "GENTLE", "NORMAL", "BRUTAL" };
        return labels[index < 0 ? 0 : (index > 2 ? 2 : index)];
    }
    virtual const char* getCharacterParamId() const { return "character"; }
    virtual const char* getDriveParamId() const { return "drive"; }
    virtual int getNumCharacters() const { return 3; }
    virtual const char* getCharacterTitle() const { return "CHARACTER"; }
    virtual const char* getEqParamId() const { return "eq"; }
    virtual const char* getEqHoldParamId() const { return nullptr; }
    virtual std::string getEqLabel (bool on) const { return on ? "EQ: ATTACK ZONES BOOST" : "EQ OFF"; }
    virtual int getNumEqStates() const { return 2; }
    virtual std::string getEqStateLabel (int state) const { return getEqLabel (state > 0); }
    virtual const PanelSkin* getPanelSkin() const { return nullptr; }
    virtual const char* getFollowParamId() const { return nullptr; }
    virtual DisplayOptions getDisplayOptions() const { return {}; }
    virtual const char* getOutputParamId() const { return "output"; }
    virtual std::string formatOutputValue (float) const { return {}; }
    virtual PanelLabels getPanelLabels() const { return {}; }
    virtual juce::String getMissionDisplayName() const = 0;
    virtual juce::String getMissionName() const { return getMissionDisplayName(); }
    virtual bool isMissionModified() = 0;
    virtual std::vector<MissionEntry> listMissions() const = 0;
    virtual int getCurrentMissionIndex() const = 0;
    virtual bool loadMission (int index) = 0;
    virtual bool saveMission (const juce::String& name) = 0;
    virtual MissionFolder getMissionFolder() const { return {}; }
    virtual void renameCurrentMission (const juce::String&, const juce::String&) {}
    virtual void markMissionGone (const juce::String&) {}
    // The mission files beyond loading and saving. A user mission is its file, as the mission
    // list showed it; the current mission and the default follow what happens to it.
    /** Gives a user mission the file-name form of newName; a RenameResult. */
    virtual int renameUserMission (const MissionEntry&, const juce::String&) { return renameNotFound; }
    /** Moves a user mission's file to the desktop's trash; false when it stays. */
    virtual bool trashUserMission (const MissionEntry&) { return false; }
    /** The line of "default.txt" (the mission new instances start with), or empty. */
    virtual juce::String readDefaultMission() const { return {}; }
    /** Makes the mission the one new instances start with; false when that cannot be stored. */
    virtual bool setDefaultMission (const MissionEntry&) { return false; }
    /** Lets new instances start with a new, empty mission; false when that cannot be stored. */
    virtual bool clearDefaultMission() { return false; }
    virtual int getNumSetupControls() const { return 0; }
    virtual std::vector<int> getSetupControlOrder() const
    {
        std::vector<int> order { -1 };
        for (int i = 0; i < getNumSetupControls(); ++i)
            order.push_back (i);
        return order;
    }
    virtual std::vector<int> getSetupTopControls() const { return {}; }
    virtual std::string getSetupControlText (int) const { return {}; }
    virtual void stepSetupControl (int) {}
    virtual std::vector<TutorialStep> getTutorialSteps() const { return {}; }
    virtual MachineUndo* getUndo() { return nullptr; }
    virtual DemoScript getDemoScript() const { return {}; }
    virtual int startDemoProcessor() { return 2; }
    virtual int getDemoProcessorStatus() const { return 2; }
    virtual void stopDemoProcessor() {}
    virtual bool isDemoRunning() const { return false; }
    virtual float getDemoMix() const { return 0.0f; }
    virtual bool takeDemoStopRequest() { return false; }
    virtual int getHostPlayState() const { return -1; }
    virtual float takeInputPeak() { return -1.0f; }
    virtual void captureDemoRestorePoint() {}
    virtual void setDemoPlaying (bool) {}
    virtual void requestDemoFadeOut() {}
    virtual bool isDemoFadeOutDone() const { return true; }
    virtual void rewindDemo() {}
    virtual bool isDemoRewindDone() const { return true; }
};
} // namespace kesh
