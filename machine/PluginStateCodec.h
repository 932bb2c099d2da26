#pragma once

#include "machine/MachineDefinition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace kesh
{
class DemoSandbox;
class MachineEngine;
class MissionKeeper;
class MotionEngine;
struct MotionModel;

/**
    Writes the plug-in's state for the host and reads it back: the parameter tree as XML with the
    machine's name, the current mission's attributes, the motion model's text and the engine's
    own text, in the framework's binary envelope. Both run on the host's thread, under the
    mission lock, while the audio thread may be running. Reading changes nothing when the data is
    not a state of this machine, and makes every value it takes safe.
*/
class PluginStateCodec
{
public:
    struct Parts
    {
        juce::AudioProcessor& processor;
        juce::AudioProcessorValueTreeState& parameters;
        const MachineDefinition& definition;
        MotionEngine& motion;
        MachineEngine& engine;
        MissionKeeper& missions;
        DemoSandbox& demo;
        std::atomic<bool>& restoringState; // set while the restored tree replaces the parameters
    };

    explicit PluginStateCodec (const Parts& parts) noexcept : p (parts) {}

    void write (juce::MemoryBlock& destData);
    void read (const void* data, int sizeInBytes);

private:
    void writeMotionAndEngine (juce::XmlElement& xml);
    void addMissingMoveParameters (juce::XmlElement& xml, const MotionModel& restored) const;
    void readEngineText (const juce::XmlElement& xml);
    void makeParameterValuesSafe (juce::XmlElement& xml) const;
    void replaceParameters (const juce::XmlElement& xml);

    Parts p;
};
} // namespace kesh
