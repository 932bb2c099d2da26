/*
 * Defines a parameter layout for FakeProcessor and saves and restores its state as XML inside a
 * binary block. It also sets the definition fields the window reads and implements the host
 * answers that do more than return a field: the scene factory, scope requests and the scope view,
 * type names, and a read-and-clear input peak. Tests steer the host by setting its public fields
 * before the window asks.
 */
#include "editor/harness/FakeMachineHost.h"

#include "scenes/MachineScene.h"

namespace kesh::test
{
namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout fakeLayout()
{
    using Float = juce::AudioParameterFloat;
    using Bool = juce::AudioParameterBool;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Source steps by 1 over 0..3, so its four values line up with the four default type names.
    layout.add (std::make_unique<Float> (juce::ParameterID { "source", 1 }, "Type",
                                         juce::NormalisableRange<float> (0.0f, 3.0f, 1.0f), 0.0f));
    layout.add (std::make_unique<Bool> (juce::ParameterID { "bypass", 1 }, "Power", false));
    layout.add (std::make_unique<Float> (juce::ParameterID { "drive", 1 }, "Drive",
                                         juce::NormalisableRange<float> (-30.0f, 48.0f, 0.1f), 12.0f));
    layout.add (std::make_unique<Float> (juce::ParameterID { "character", 1 }, "Character",
                                         juce::NormalisableRange<float> (0.0f, 2.0f, 1.0f), 1.0f));
    layout.add (std::make_unique<Bool> (juce::ParameterID { "eq", 1 }, "Eq", false));
    layout.add (std::make_unique<Float> (juce::ParameterID { "output", 1 }, "Output",
                                         juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f));
    layout.add (std::make_unique<Float> (juce::ParameterID { "mix", 1 }, "Mix",
                                         juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f), 50.0f));
    layout.add (std::make_unique<Bool> (juce::ParameterID { "hold", 1 }, "Hold", false));
    return layout;
}
} // namespace

FakeProcessor::FakeProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "FAKE", fakeLayout())
{
}

void FakeProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Nothing is written when the state cannot be turned into XML.
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void FakeProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Data that does not parse as XML leaves the parameters unchanged.
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

//==============================================================================
FakeMachineHost::FakeMachineHost()
{
    definition.name = "Fake";
    definition.settingsName = "Hallwick";
    definition.defaultScreenScheme = 11;
    definition.driveCaption = "TIME";
}

FakeMachineHost::~FakeMachineHost() = default;

void FakeMachineHost::enableUndo()
{
    // The undo history is bound to the processor. Until this is called, getUndo returns null.
    undo = std::make_unique<MachineUndo> (processor, "BALL");
}

std::unique_ptr<MachineScene> FakeMachineHost::createScene (MachineEditor& editor)
{
    // Returns null when the test has set no factory.
    return sceneFactory ? sceneFactory (editor) : nullptr;
}

int FakeMachineHost::requestScopeCapture()
{
    ++scopeRequests;
    // The request is counted, and the answer is the number of samples in 0.3 s: 14400 at 48000 Hz.
    return (int) (sampleRate * 0.3);
}

ScopeBuffer FakeMachineHost::getScopeBuffer()
{
    auto view = scope.view();
    // Only the returned copy loses its total pointer; the scope itself is untouched.
    if (! offerTotal)
        view.totalWritten = nullptr;
    return view;
}

const char* FakeMachineHost::getTypeName (int type) const
{
    // Out-of-range types, such as 4 with four names or any negative type, give an empty string.
    return type >= 0 && type < (int) typeNames.size() ? typeNames[(size_t) type].c_str() : "";
}

float FakeMachineHost::takeInputPeak()
{
    const float peak = inputPeak;
    // Only a positive peak is cleared once read. The default of -1 is returned on every call until
    // the test sets a positive value.
    if (inputPeak > 0.0f)
        inputPeak = 0.0f;
    return peak;
}
} // namespace kesh::test
