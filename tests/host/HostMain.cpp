// Loads the built Hallwick.vst3 through JUCE's VST3 hosting, the way a host does.
//   hallwick_host --bundle PATH            runs the host-level tests
//   hallwick_host --bundle PATH --inspect  prints what a host sees
#include "PluginUnderTest.h"
#include "support/DesktopSession.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
// Loads the bundle at 48 kHz with 512-sample blocks and prints its description, buses, latency,
// tail, programs and every parameter with its current text, then renders audio and prints the
// output peak. It returns 1 when the bundle cannot be loaded and 0 otherwise.
int inspect()
{
    juce::String error;
    auto plugin = hallwick::test::loadPlugin (48000.0, 512, error);
    if (plugin == nullptr)
    {
        std::cerr << "could not load " << hallwick::test::bundlePath() << ": " << error << "\n";
        return 1;
    }
    const auto description = plugin->getPluginDescription();
    std::cout << "Bundle:     " << hallwick::test::bundlePath() << "\n"
              << "Plug-in:    " << description.name << " " << description.version << " by "
              << description.manufacturerName << "\n"
              << "Category:   " << description.category << (description.isInstrument ? " (instrument)" : " (effect)")
              << "\n"
              << "Buses:      " << plugin->getTotalNumInputChannels() << " in, " << plugin->getTotalNumOutputChannels()
              << " out\n";
    plugin->prepareToPlay (48000.0, 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300); // the latency is announced asynchronously
    std::cout << "Latency:    " << plugin->getLatencySamples() << " samples at 48 kHz\n"
              << "Tail:       " << plugin->getTailLengthSeconds() << " s\n"
              << "Programs:   " << plugin->getNumPrograms() << "\n";
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        std::cout << "  " << i << ": " << plugin->getProgramName (i) << "\n";
    const auto& params = plugin->getParameters();
    std::cout << "Parameters: " << params.size() << "\n";
    for (auto* p : params)
        std::cout << "  " << juce::String (p->getParameterIndex()).paddedLeft (' ', 3) << "  "
                  << p->getName (64).paddedRight (' ', 26) << " = " << p->getCurrentValueAsText()
                  << (p->isAutomatable() ? "" : "  (not automatable)") << "\n";

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    // Only the first 10 blocks (5,120 samples) carry a sine, and the other 190 blocks (97,280
    // samples, about 2 s) are silent. The peak therefore also covers whatever the plug-in keeps
    // sounding after its input stops. Indexing by i + 512 * block keeps the sine continuous across
    // block edges.
    for (int block = 0; block < 200; ++block)
    {
        for (int i = 0; i < 512; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, block < 10 ? 0.5f * std::sin (0.05f * (float) (i + 512 * block)) : 0.0f);
        plugin->processBlock (buffer, midi);
        // getMagnitude takes the largest absolute sample over both channels of the block.
        peak = std::max (peak, buffer.getMagnitude (0, 512));
    }
    std::cout << "Audio:      200 blocks rendered, output peak " << peak << "\n";
    plugin->releaseResources();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Runs first so that Google Test removes its own flags from argc and argv, leaving only this
    // program's arguments for the loop below.
    testing::InitGoogleTest (&argc, argv);
    bool inspectOnly = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // A trailing --bundle with no path after it is ignored, and so is any unknown argument.
        // When --bundle appears twice, the last path wins.
        if (arg == "--bundle" && i + 1 < argc)
            hallwick::test::bundlePath() = juce::String (argv[++i]);
        else if (arg == "--inspect")
            inspectOnly = true;
    }
    // Exits with 2 for a usage error, which keeps it apart from inspect's 1 for a bundle that
    // fails to load.
    if (hallwick::test::bundlePath().isEmpty())
    {
        std::cerr << "usage: hallwick_host --bundle PATH/Hallwick.vst3 [--inspect]\n";
        return 2;
    }

    // Before JUCE first talks to the display: the editor test puts the bundle's window on it.
    if (! inspectOnly)
        hallwick::test::ensureWindowManager();
    juce::ScopedJuceInitialiser_GUI juce;
    return inspectOnly ? inspect() : RUN_ALL_TESTS();
}
