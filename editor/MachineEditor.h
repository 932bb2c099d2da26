#pragma once

#include "machine/MachineHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kesh
{
/** The plug-in window. It reaches the machine only through its MachineHost. */
class MachineEditor : public juce::AudioProcessorEditor
{
public:
    explicit MachineEditor (MachineHost& host);
    ~MachineEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    MachineHost& getHost() noexcept { return host; }

private:
    MachineHost& host;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MachineEditor)
};
} // namespace kesh
