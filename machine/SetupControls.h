#pragma once

#include "machine/MachineDefinition.h"
#include "machine/ParameterCache.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace kesh
{
/**
    The machine's own SETUP entries, addressed by control number: 0 is BLOW UP, 1..n the extra
    parameters that the definition does not hide from SETUP, n + 1 OUTPUT when the definition offers
    it; -1 stands for the editor's own friction entry. Message thread.
*/
class SetupControls
{
public:
    SetupControls (const MachineDefinition& definition, const juce::AudioProcessorValueTreeState& parameters,
                   const ParameterCache& cache);

    int getNumSetupControls() const;
    /** The order of the second SETUP group: the definition's order, then the rest ascending. */
    std::vector<int> getSetupControlOrder() const;
    /** The first SETUP group: the definition's top ids that name a control. */
    std::vector<int> getSetupTopControls() const;
    std::string getSetupControlText (int control) const;
    /** Steps the control's parameter to its next value inside one change gesture. */
    void stepSetupControl (int control);

private:
    int setupControlFor (const juce::String& id) const;
    juce::RangedAudioParameter* setupParameter (int control) const;

    const MachineDefinition& definition;
    const juce::AudioProcessorValueTreeState& parameters;
    const ParameterCache& cache;
    std::vector<int> setupControlIndices; // the extra parameters of controls 1..n

    JUCE_DECLARE_NON_COPYABLE (SetupControls)
};
} // namespace kesh
