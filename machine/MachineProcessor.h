#pragma once

#include "machine/AudioBlockPath.h"
#include "machine/AudioThreadRequests.h"
#include "machine/BlockControls.h"
#include "machine/CaptureTaps.h"
#include "machine/DemoSandbox.h"
#include "machine/EchoBankRenderer.h"
#include "machine/MachineDefinition.h"
#include "machine/MachineHost.h"
#include "machine/MachineUndo.h"
#include "machine/MissionKeeper.h"
#include "machine/MissionMove.h"
#include "machine/ParameterCache.h"
#include "machine/PluginStateCodec.h"
#include "machine/SceneInbox.h"
#include "machine/SetupControls.h"
#include "machine/TailReport.h"
#include "machine/core/BlockTransport.h"
#include "machine/core/MotionEngine.h"
#include "machine/core/SceneEvent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace kesh
{
/**
    The plug-in's audio processor. Everything that makes it a particular machine comes from
    the MachineDefinition it is built from and the engine that definition's factory makes.

    It owns one part per concern and delegates to them: the cached parameter values, the block's
    hand-over to motion and engine, the echo bank's rendering, the chunk's path through the output
    stages, the print and scope taps, the demonstration's sandbox, the plug-in state, the missions
    and programs, and the SETUP controls. processBlock runs a block's steps in their order.
*/
class MachineProcessor : public juce::AudioProcessor,
                         public MachineHost,
                         public juce::AsyncUpdater,
                         public juce::AudioProcessorValueTreeState::Listener
{
public:
    /** Throws std::bad_function_call without an engine factory, std::invalid_argument for a
        definition whose extra parameters collide with other ids or lack a setter. */
    explicit MachineProcessor (MachineDefinition definition);
    ~MachineProcessor() override;

    //==========================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock; // the double-precision form stays the framework's
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return cache.bypassParam; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return missions.getNumPrograms(); }
    int getCurrentProgram() override { return missions.getCurrentProgram(); }
    void setCurrentProgram (int index) override { missions.setCurrentProgram (index); }
    const juce::String getProgramName (int index) override { return missions.getProgramName (index); }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==========================================================================
    // MachineHost
    juce::AudioProcessor& getProcessor() override { return *this; }
    juce::AudioProcessorValueTreeState& getValueTreeState() override;
    const MachineDefinition& getDefinition() const override { return definition; }
    std::unique_ptr<MachineScene> createScene (MachineEditor& editor) override;
    bool isBypassed() const override;
    double getMachineSampleRate() const override { return sampleRate.load (std::memory_order_relaxed); }
    int requestScopeCapture() override;
    ScopeBuffer getScopeBuffer() override;
    juce::RangedAudioParameter* getObjectParameter (int object, const char* name) override;
    int getNumTypes() const override { return engine->getNumTypes(); }
    int getTypeAtPosition (int position) const override { return position; }
    int getNumSourceChoices() const override { return numSourceChoices; }
    const char* getTypeName (int type) const override;
    bool hasPrintHistory() const override { return capture.hasPrintHistory(); }
    bool captureRecentBars (int bars, PrintCapture& out) override { return capture.captureRecentBars (bars, out); }
    bool hasLimitSetting() const override { return definition.showLimitSetting; }
    bool hasAutoLevelSetting() const override { return definition.showAutoLevelSetting; }
    bool formatDriveValue (float value, std::string& text) const override;
    const char* getCharacterLabel (int index) const override;
    const char* getCharacterParamId() const override;
    const char* getDriveParamId() const override;
    int getNumCharacters() const override { return definition.clampedCharacterCount(); }
    const char* getCharacterTitle() const override;
    const char* getEqParamId() const override;
    const char* getEqHoldParamId() const override { return definition.eqHoldParamId; }
    std::string getEqLabel (bool on) const override;
    DisplayOptions getDisplayOptions() const override;
    const char* getOutputParamId() const override;
    std::string formatOutputValue (float value) const override;
    PanelLabels getPanelLabels() const override;
    juce::String getMissionDisplayName() const override { return missions.getMissionDisplayName(); }
    juce::String getMissionName() const override { return missions.getMissionName(); }
    bool isMissionModified() override { return missions.isMissionModified(); }
    std::vector<MissionEntry> listMissions() const override { return missions.listMissions(); }
    int getCurrentMissionIndex() const override { return missions.getCurrentMissionIndex(); }
    bool loadMission (int index) override { return missions.loadMission (index); }
    bool saveMission (const juce::String& name) override { return missions.saveMission (name); }
    MissionFolder getMissionFolder() const override { return missions.getMissionFolder(); }
    void renameCurrentMission (const juce::String& oldName, const juce::String& newName) override
    {
        missions.renameCurrentMission (oldName, newName);
    }
    void markMissionGone (const juce::String& name) override { missions.markMissionGone (name); }
    int renameUserMission (const MissionEntry& mission, const juce::String& newName) override
    {
        return missions.renameUserMission (mission, newName);
    }
    bool trashUserMission (const MissionEntry& mission) override { return missions.trashUserMission (mission); }
    juce::String readDefaultMission() const override { return missions.readDefaultMission(); }
    bool setDefaultMission (const MissionEntry& mission) override { return missions.setDefaultMission (mission); }
    bool clearDefaultMission() override { return missions.clearDefaultMission(); }
    int getNumSetupControls() const override { return setup.getNumSetupControls(); }
    std::vector<int> getSetupControlOrder() const override { return setup.getSetupControlOrder(); }
    std::vector<int> getSetupTopControls() const override { return setup.getSetupTopControls(); }
    std::string getSetupControlText (int control) const override { return setup.getSetupControlText (control); }
    void stepSetupControl (int control) override { setup.stepSetupControl (control); }
    std::vector<TutorialStep> getTutorialSteps() const override { return definition.tutorialSteps; }
    MachineUndo* getUndo() override { return &undo; }
    DemoScript getDemoScript() const override;
    int startDemoProcessor() override { return demo.start(); }
    int getDemoProcessorStatus() const override { return demo.status(); }
    void stopDemoProcessor() override { demo.stop(); }
    bool isDemoRunning() const override { return demo.isRunning(); }
    float getDemoMix() const override { return demo.getMix(); }
    bool takeDemoStopRequest() override { return demo.takeStopRequest(); }
    int getHostPlayState() const override { return demoCapable ? demo.getHostPlayState() : -1; }
    float takeInputPeak() override { return demoCapable ? demo.takeInputPeak() : -1.0f; }
    void captureDemoRestorePoint() override { demo.captureRestorePoint(); }
    void setDemoPlaying (bool hold) override { demo.setPlaying (hold); }
    void requestDemoFadeOut() override { demo.requestFadeOut(); }
    bool isDemoFadeOutDone() const override { return demo.isFadeOutDone(); }
    void rewindDemo() override { demo.rewind(); }
    bool isDemoRewindDone() const override { return demo.isRewindDone(); }

    //==========================================================================
    void handleAsyncUpdate() override;
    /** Runs at once what the audio thread asked of the message thread (its timer does this
        thirty times a second). */
    void serviceAudioThreadRequests() { requests.serviceNow(); }
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==========================================================================
    /** The scenes' entry for gestures: a move event first writes the object's move parameters. */
    void postMotionEvent (const MotionEvent& event, bool quiet = false);

    /** The processor the user hears: the demonstration's sandbox while it runs, else this one. */
    MachineProcessor& heardProcessor() noexcept;
    DemoSandbox& getDemo() noexcept { return demo; }
    bool isDemoCapable() const noexcept { return demoCapable; }

    MachineEngine& getEngine() noexcept { return *engine; }
    MotionEngine& getMotion() noexcept { return motion; }
    MachineUndo& getUndoHistory() noexcept { return undo; }
    int getBaseLatency() const noexcept { return echoBank.getBaseLatency(); }
    int getLimiterLatency() const noexcept { return path.getLimiterLatency(); }
    int getOversamplingFactor() const noexcept { return echoBank.getOversamplingFactor(); }
    int getPreparedBlockSize() const noexcept { return maxBlockSize; }
    /** The motion state published for the interface (the scenes read it every frame). */
    const MotionPublished& getPublishedMotion() const noexcept { return motion.published(); }
    /** Object 0..7's raw "db" is not 0 (a NaN counts as not 0): the object exists. */
    bool objectExists (int object) const noexcept { return object >= 0 && object < 8 && cache.objectExists (object); }
    /** Tempo of the last block; the echo scene reads it. */
    double getLastTempo() const noexcept { return bpm.load (std::memory_order_relaxed); }
    /** One of the four per-object values the scene writes for the engine. */
    void setObjectGesture (int object, int index, float value) noexcept
    {
        sceneInbox.setObjectGesture (object, index, value);
    }

    /** Queues an object-menu command for the engine (interface thread). False when full. */
    bool pushSceneCommand (const SceneEvent& event) noexcept { return sceneInbox.pushSceneCommand (event); }

    /** Normalised values of the reference parameters, in parameter order. */
    std::vector<float> captureMissionReference() const { return missions.captureMissionReference(); }
    /** Whether the published moves of the present objects match the table. */
    bool compareMissionMoves (const MissionMoves& moves) const { return missions.compareMissionMoves (moves); }

    /** Whether a processor made by a host called hostFileName loads the default mission. */
    static bool hostAllowsStartupMission (const juce::String& hostFileName)
    {
        return MissionKeeper::hostAllowsStartupMission (hostFileName);
    }

    /** softClip: identity up to 0.76736, then a tanh knee that stays below 0.96605006. */
    static float softClip (float x) noexcept { return AudioBlockPath::softClip (x); }

private:
    friend class DemoSandbox;

    void prepareEngine();
    int currentLatency() const noexcept;
    void reportLatency (int latency);
    void resetObjectTypes();
    PluginStateCodec stateCodec();
    BlockTransport readTransport (int& hostPlayState) const;
    void processChunk (juce::AudioBuffer<float>& buffer, int numInputChannels, int offset, int numSamples,
                       const ObjectInputs& inputs, const BlockSettings& settings) noexcept;

    //==========================================================================
    // Declared before `definition`: the tree is built from the constructor's own copy,
    // which is then moved into `definition`.
    juce::AudioProcessorValueTreeState parameters;
    MachineDefinition definition;
    std::unique_ptr<MachineEngine> engine;
    MotionEngine motion;
    EchoBankRenderer echoBank;
    AudioBlockPath path;
    MachineUndo undo;
    CaptureTaps capture;

    ParameterCache cache;
    SetupControls setup { definition, parameters, cache };
    BlockControls controls { definition, cache };
    SceneInbox sceneInbox;
    TailReport tail { *this }; // the engine's tail as the audio thread last saw it, told to the host

    // Prepared state. The window reads the sample rate every frame while a host may prepare on
    // its own thread.
    std::atomic<double> sampleRate { 48000.0 };
    int maxBlockSize = 512;
    int numSourceChoices = 1;
    bool prepared = false;
    bool everPrepared = false;
    std::atomic<double> bpm { 120.0 };

    // What the audio thread (or a host's automation there) asks of the message thread.
    AudioThreadRequests requests { [this] { handleAsyncUpdate(); } };
    std::atomic<bool> oversampleChangePending { false };
    std::atomic<bool> sourceResetPending { false };
    std::atomic<int> pendingLatency { -1 };
    juce::Thread::ThreadID constructionThread = juce::Thread::getCurrentThreadId();
    std::atomic<bool> restoringState { false };
    bool listeningToSource = false;

    // The demonstration: the owner's side, and the sandbox's link back to it.
    bool demoCapable = false;
    DemoSandbox demo { *this };
    DemoSandbox* demoOwner = nullptr;
    std::atomic<bool> demoHold { false };
    MachineProcessor* demoRenderer = nullptr; // the sandbox while it renders this block
    bool demoActiveThisBlock = false;

    // The current mission, the mission list and the programs.
    MissionKeeper missions { { *this, parameters, definition, motion, cache, undo, demo, restoringState } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MachineProcessor)
};
} // namespace kesh
