#include "editor/MachineEditor.h"

namespace kesh
{
MachineEditor::MachineEditor (MachineHost& h) : juce::AudioProcessorEditor (h.getProcessor()), host (h)
{
    setSize (842, 646);
}

MachineEditor::~MachineEditor() = default;

void MachineEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff05080c));
}
} // namespace kesh
