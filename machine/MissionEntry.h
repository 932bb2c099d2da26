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

/** The line of "default.txt" that names the mission: "user:" or "factory:" followed by its name. */
inline juce::String defaultMissionLine (const MissionEntry& mission)
{
    return (mission.isUser ? "user:" : "factory:") + mission.name;
}
} // namespace kesh
