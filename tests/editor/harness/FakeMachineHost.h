#pragma once

#include "machine/MachineDefinition.h"
#include "machine/MachineHost.h"
#include "machine/MachineUndo.h"
#include "machine/ScopeState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kesh::test
{
/** The smallest audio processor a window can be built on: a parameter tree with the panel's
    default ids ("source", "bypass", "drive", "character", "eq", "output", "mix") and an eq hold
    ("hold"). It makes no sound and has no editor of its own. */
class FakeProcessor : public juce::AudioProcessor
{
public:
    FakeProcessor();

    const juce::String getName() const override { return "Fake"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::AudioProcessorValueTreeState parameters;
};

/**
    A machine host whose every answer the test sets (the contract the window relies on, without
    a real machine behind it): type names, mission name and mark, display options, the eq-hold id,
    the scope ring, the input peak, the sample rate, an optional undo history and the scene the
    window gets.
*/
class FakeMachineHost : public MachineHost
{
public:
    FakeMachineHost();
    ~FakeMachineHost() override;

    // Answers
    std::function<std::unique_ptr<MachineScene> (MachineEditor&)> sceneFactory;
    std::vector<std::string> typeNames { "TAPE", "SPLICE", "CLOCK", "SHIMMER" };
    juce::String missionName;
    bool missionModified = false;
    DisplayOptions displayOptions;
    const char* eqHoldId = "hold";
    double sampleRate = 48000.0;
    float inputPeak = -1.0f; // what the next takeInputPeak returns (then 0)
    bool bypassed = false;
    ScopeState scope;
    bool offerTotal = true; // the scope offers its running total (else only its write index)

    /** Gives the host an undo history (none by default). */
    void enableUndo();

    FakeProcessor processor;
    MachineDefinition definition;
    std::unique_ptr<MachineUndo> undo;
    int scopeRequests = 0;

    juce::AudioProcessor& getProcessor() override { return processor; }
    juce::AudioProcessorValueTreeState& getValueTreeState() override { return processor.parameters; }
    const MachineDefinition& getDefinition() const override { return definition; }
    std::unique_ptr<MachineScene> createScene (MachineEditor& editor) override;
    bool isBypassed() const override { return bypassed; }
    double getMachineSampleRate() const override { return sampleRate; }
    int requestScopeCapture() override;
    ScopeBuffer getScopeBuffer() override;
    juce::RangedAudioParameter* getObjectParameter (int, const char*) override { return nullptr; }
    int getNumTypes() const override { return (int) typeNames.size(); }
    int getTypeAtPosition (int position) const override { return position; }
    int getNumSourceChoices() const override { return juce::jmax (1, getNumTypes()); }
    const char* getTypeName (int type) const override;
    const char* getEqHoldParamId() const override { return eqHoldId; }
    DisplayOptions getDisplayOptions() const override { return displayOptions; }
    juce::String getMissionDisplayName() const override { return missionName; }
    bool isMissionModified() override { return missionModified; }
    std::vector<MissionEntry> listMissions() const override { return {}; }
    int getCurrentMissionIndex() const override { return -1; }
    bool loadMission (int) override { return false; }
    bool saveMission (const juce::String&) override { return false; }
    MachineUndo* getUndo() override { return undo.get(); }
    float takeInputPeak() override;
};
} // namespace kesh::test
