#include "machine/MachineUndo.h"

namespace kesh
{
MachineUndo::MachineUndo (juce::AudioProcessor& p, juce::String label)
    : processor (p), objectLabel (std::move (label))
{
    juce::ignoreUnused (processor);
}
} // namespace kesh
