#pragma once

#include "machine/DemoSandbox.h"
#include "machine/MachineDefinition.h"
#include "machine/MachineHost.h"
#include "machine/MachineUndo.h"
#include "machine/MissionKeeper.h"
#include "machine/MissionMove.h"
#include "machine/ParameterCache.h"
#include "machine/PluginStateCodec.h"
#include "machine/PrintHistory.h"
#include "machine/SceneInbox.h"
#include "machine/ScopeState.h"
#include "machine/SetupControls.h"
#include "machine/core/BlowUpStage.h"
#include "machine/core/EngineObject.h"
#include "machine/core/MotionEngine.h"
#include "machine/core/OutputStage.h"
#include "machine/core/SceneEvent.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kesh
{
/**
    The plug-in's audio processor. Everything that makes it a particular machine comes from
    the MachineDefinition it is built from and the engine that definition's factory makes.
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
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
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
    double getMachineSampleRate() const override { return sampleRate; }
    int requestScopeCapture() override;
    ScopeBuffer getScopeBuffer() override;
    juce::RangedAudioParameter* getObjectParameter (int object, const char* name) override;
    int getNumTypes() const override { return engine->getNumTypes(); }
    int getTypeAtPosition (int position) const override { return position; }
    int getNumSourceChoices() const override { return numSourceChoices; }
    const char* getTypeName (int type) const override;
    bool hasPrintHistory() const override { return printHistory.exists(); }
    bool captureRecentBars (int bars, PrintCapture& out) override { return printHistory.captureRecentBars (bars, out); }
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
    juce::String getMissionDisplayName() const override;
    juce::String getMissionName() const override;
    bool isMissionModified() override;
    std::vector<MissionEntry> listMissions() const override;
    int getCurrentMissionIndex() const override;
    bool loadMission (int index) override;
    bool saveMission (const juce::String& name) override;
    MissionFolder getMissionFolder() const override;
    void renameCurrentMission (const juce::String& oldName, const juce::String& newName) override;
    void markMissionGone (const juce::String& name) override;
    int getNumSetupControls() const override;
    std::vector<int> getSetupControlOrder() const override;
    std::vector<int> getSetupTopControls() const override;
    std::string getSetupControlText (int control) const override;
    void stepSetupControl (int control) override;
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
    int getBaseLatency() const noexcept { return baseLatency; }
    int getLimiterLatency() const noexcept { return limiterLatency; }
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    int getPreparedBlockSize() const noexcept { return maxBlockSize; }
    /** Tempo of the last block; the echo scene reads it. */
    double getLastTempo() const noexcept { return bpm.load (std::memory_order_relaxed); }
    /** One of the four per-object values the scene writes for the engine. */
    void setObjectGesture (int object, int index, float value) noexcept;

    /** Queues an object-menu command for the engine (interface thread). False when full. */
    bool pushSceneCommand (const SceneEvent& event) noexcept;

    /** Normalised values of the reference parameters, in parameter order. */
    std::vector<float> captureMissionReference() const;
    /** Whether the published moves of the present objects match the table. */
    bool compareMissionMoves (const MissionMoves& moves) const;

    /** Whether a processor made by a host called hostFileName loads the default mission. */
    static bool hostAllowsStartupMission (const juce::String& hostFileName)
    {
        return MissionKeeper::hostAllowsStartupMission (hostFileName);
    }

    /** softClip: identity up to 0.76736, then a tanh knee that stays below 0.96605006. */
    static float softClip (float x) noexcept;

private:
    friend class DemoSandbox;

    struct EngineObjectCache
    {
        std::array<EngineObject, 8> objects {};
        int count = -1; // the first call always reaches the engine
    };

    static juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout (MachineDefinition& definition);

    void prepareEngine();
    void resizeDryRing();
    int currentLatency() const noexcept;
    void reportLatency (int latency);
    void resetObjectTypes();
    PluginStateCodec stateCodec();
    void renderEchoBank (float* left, float* right, int numSamples, const MotionObjectInput* states) noexcept;
    void renderChunkObjects (float* left, float* right, int numSamples, const ObjectInputs& inputs) noexcept;
    void processChunk (juce::AudioBuffer<float>& buffer, int numInputChannels, int offset, int numSamples,
                       const ObjectInputs& inputs, bool limiterOn, bool autoLevelOn, float mixTarget, float outputGain,
                       int latency) noexcept;

    //==========================================================================
    // Declared before `definition`: the tree is built from the constructor's own copy,
    // which is then moved into `definition`.
    juce::AudioProcessorValueTreeState parameters;
    MachineDefinition definition;
    std::unique_ptr<MachineEngine> engine;
    MotionEngine motion;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    OutputStage outputStage;
    BlowUpState blowUp;
    MachineUndo undo;
    PrintHistory printHistory;
    ScopeState scope;

    ParameterCache cache;
    SetupControls setup { definition, parameters, cache };

    // Prepared state.
    double sampleRate = 48000.0;
    int maxBlockSize = 512;
    int baseLatency = 0;
    int limiterLatency = 0;
    int lastOversampleIndex = -1;
    int oversamplingFactor = 1;
    int numSourceChoices = 1;
    bool prepared = false;
    bool everPrepared = false;
    std::atomic<double> bpm { 120.0 };
    float lastMixSent = -1.0f;
    float smoothedMix = -1.0f;
    float mixSmoothing = 0.002f;
    std::vector<float> lastExtraValues;
    int64_t lastExplodedMask = -1;
    float bypassFade = 0.0f;
    float bypassStep = 0.0f;
    double autoLevelWet = 0.0;
    double autoLevelDry = 0.0;
    double autoLevelGain = 1.0;
    double autoLevelSmoothing = 0.0;
    bool scopeFeeding = false;
    bool blowUpOn = false;

    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> dryRing;
    int dryMask = 0;
    int dryWriteIndex = 0;

    EngineObjectCache objectCache;
    SceneInbox sceneInbox;

    std::atomic<bool> oversampleChangePending { false };
    std::atomic<bool> sourceResetPending { false };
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
