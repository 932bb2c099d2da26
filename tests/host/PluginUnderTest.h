#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hallwick::test
{
/** The bundle given on the command line. */
juce::String& bundlePath();

/** A fresh instance of the bundle's plug-in, created as a host creates it; null on failure. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate, int blockSize, juce::String& error);
} // namespace hallwick::test
