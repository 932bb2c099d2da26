#pragma once

#include "machine/MachineDefinition.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kesh
{
/** How the user interface reaches the machine. */
class MachineHost
{
public:
    virtual ~MachineHost() = default;

    virtual juce::AudioProcessor& getProcessor() = 0;
    virtual juce::AudioProcessorValueTreeState& getValueTreeState() = 0;
    virtual const MachineDefinition& getDefinition() const = 0;
    virtual bool isBypassed() const = 0;
    virtual double getMachineSampleRate() const = 0;
};
} // namespace kesh
