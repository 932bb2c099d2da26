/*
 * Converts between plain parameter values and the normalised 0..1 range JUCE parameters hold,
 * setting through setValueNotifyingHost and reading back through convertFrom0to1.
 */
#pragma once

#include "machine/MachineProcessor.h"

#include <gtest/gtest.h>

#include <limits>

// Parameter access for the processor suites: plain (unnormalised) values, set as a host would.

inline void setPlain (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float value)
{
    auto* parameter = tree.getParameter (id);
    // An ASSERT in a void helper fails the test but returns only from here, so the caller carries
    // on.
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline void setPlain (kesh::MachineProcessor& p, const juce::String& id, float value)
{
    setPlain (p.getValueTreeState(), id, value);
}

inline float plain (kesh::MachineProcessor& p, const juce::String& id)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    // An unknown id reads as NaN, which fails any equality or near comparison the caller makes.
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue())
                                : std::numeric_limits<float>::quiet_NaN();
}
