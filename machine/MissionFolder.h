#pragma once

#include <juce_core/juce_core.h>

namespace kesh
{
/** The user missions folder (it need not exist yet) and the extension of its files. */
struct MissionFolder
{
    juce::File folder;
    juce::String extension { ".mission" };
};
} // namespace kesh
