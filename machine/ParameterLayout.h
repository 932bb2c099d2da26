#pragma once

#include "machine/MachineDefinition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <vector>

namespace kesh
{
/** Id of a per-object parameter: "z", object index + 1, "_", name ("z1_focus"). */
juce::String objectParamId (int objectIndex, const char* name);

/** The definition's host-visible name for the id, else the fallback. */
juce::String hostParameterName (const MachineDefinition& definition, const juce::String& id,
                                const juce::String& fallback);

/** Adds a float parameter with the definition's host name and automation rule. */
void addHostFloatParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                            const MachineDefinition& definition, const juce::String& id, const juce::String& name,
                            juce::NormalisableRange<float> range, float defaultValue, const juce::String& unit);

/** The complete host parameter set of a machine, in the host's fixed order. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const MachineDefinition& definition,
                                                                           int sourceChoices);

/** The parameter layout of a machine whose definition is still the constructor's own copy: a
    short-lived probe engine appends its parameters that the definition does not list to the
    extra parameters, then the definition is checked. Throws std::bad_function_call without an
    engine factory, std::invalid_argument when the factory makes no engine or the definition is
    faulty. */
juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout (MachineDefinition& definition);

/** Ids the layout creates by itself (everything but the extra parameters), in layout order. */
std::vector<juce::String> builtInParameterIds (const MachineDefinition& definition);

/** x when it is finite and inside the parameter's range (widened by 1e-6), else the default. */
float sanitizeParameterValue (const juce::RangedAudioParameter& parameter, double x);

/** The nearest-integer rounding used for choice values: halves away from zero; 0 for a value that
    is not finite. */
inline int roundToIndex (float value) noexcept
{
    if (! std::isfinite (value))
        return 0;
    return (int) std::round (juce::jlimit (-1.0e6, 1.0e6, (double) value));
}

/** Skew of the move-rate range that puts 1 Hz at the middle of the travel. */
float moveRateSkew();
} // namespace kesh
