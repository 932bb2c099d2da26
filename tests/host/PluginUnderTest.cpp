#include "PluginUnderTest.h"

namespace hallwick::test
{
juce::String& bundlePath()
{
    static juce::String path;
    return path;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate, int blockSize, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundlePath());
    if (found.isEmpty())
    {
        error = "no plug-in found in the bundle";
        return nullptr;
    }
    return format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
}
} // namespace hallwick::test
