#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace kesh
{
/** One row of the mission list: a factory mission or a user mission file. */
struct MissionEntry
{
    juce::String name;
    juce::String shortName;
    bool isUser = false;
    juce::File file;
    int32_t factoryNumber = 0; // 1-based for factory missions, 0 for user missions
};
} // namespace kesh
