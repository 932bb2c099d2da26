#include "PluginUnderTest.h"

#include <gtest/gtest.h>

#include <cmath>

using hallwick::test::loadPlugin;

namespace
{
std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto plugin = loadPlugin (rate, block, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

/** The names a host shows for Hallwick's parameters, in order. */
std::vector<juce::String> expectedNames()
{
    std::vector<juce::String> names { "Type", "Power" };
    auto echo = [] (int n, const char* what) { return "Echo " + juce::String (n) + " " + what; };
    for (int n = 1; n <= 8; ++n)
        for (auto* what : { "Time", "Band", "Feedback / Flip", "Pan" })
            names.push_back (echo (n, what));
    for (auto* name : { "Output", "Mix", "Friction", "Blow Up", "Doppler", "Respawn", "Song Lock" })
        names.push_back (name);
    for (int n = 1; n <= 8; ++n)
        names.push_back (echo (n, "On"));
    names.push_back ("Mix Lock");
    for (auto* name : { "Drive", "Duck", "Wear", "Freeze", "Clock", "Pan", "Dub Throw", "Feedback" })
        names.push_back (name);
    for (int n = 1; n <= 4; ++n)
        names.push_back (echo (n, "Type"));
    names.push_back ("Auto Freeze");
    for (int n = 5; n <= 8; ++n)
        names.push_back (echo (n, "Type"));
    names.push_back ("Freeze Add");
    names.push_back ("Collide");
    for (int n = 1; n <= 8; ++n)
        for (auto* what : { "Move Depth", "Move Rate", "Move Sync", "Move Note" })
            names.push_back (echo (n, what));
    return names;
}

juce::AudioProcessorParameter* byName (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (128) == name)
            return p;
    return nullptr;
}
} // namespace

TEST (HostView, DescriptionAndBuses)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto d = plugin->getPluginDescription();
    EXPECT_EQ (d.name, "Hallwick");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
}

TEST (HostView, ParametersInOrderWithTheirNamesAndAutomation)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto expected = expectedNames();
    ASSERT_EQ (expected.size(), 101u);

    // VST3 carries the programs as one more parameter, the program-change parameter, after the
    // machine's own 101.
    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), 102);
    EXPECT_EQ (params[101]->getName (128), "Program");
    for (int i = 0; i < 101; ++i)
    {
        const auto name = params[i]->getName (128);
        EXPECT_EQ (name, expected[(size_t) i]) << "parameter " << i;
        EXPECT_EQ (params[i]->isAutomatable(), ! (name.startsWith ("Echo ") && name.endsWith (" On"))) << name;
    }
}

TEST (HostView, Defaults)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const struct { const char* name; float normalised; } cases[] = {
        { "Mix", 0.5f },          { "Doppler", 0.7f },      { "Power", 0.0f },   { "Respawn", 1.0f },
        { "Echo 1 Time", 0.3571f }, { "Echo 2 Time", 0.5609f }, { "Echo 3 Time", 0.5f }, { "Echo 3 Band", 0.12f },
        { "Echo 2 Feedback / Flip", 0.675f }, { "Echo 3 Feedback / Flip", 0.5f }, { "Feedback", 0.5f },
        { "Echo 1 On", 1.0f },    { "Collide", 1.0f },      { "Echo 1 Move Depth", 0.5f },
    };
    for (const auto& c : cases)
    {
        auto* p = byName (*plugin, c.name);
        ASSERT_NE (p, nullptr) << c.name;
        EXPECT_NEAR (p->getDefaultValue(), c.normalised, 1.0e-3) << c.name;
        EXPECT_NEAR (p->getValue(), c.normalised, 1.0e-3) << c.name;
    }
}

TEST (HostView, ProgramsAreTheMissions)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getNumPrograms(), 15);
    EXPECT_EQ (plugin->getProgramName (0), "New Mission");
    EXPECT_EQ (plugin->getProgramName (3), "HAZE");
    EXPECT_EQ (plugin->getProgramName (14), "EXTREME COLOR VARIETY");

    // The program change reaches the plug-in with the next block; the new values come back to
    // the host through its edit controller on the message thread.
    plugin->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    auto settle = [&] {
        buffer.clear();
        plugin->processBlock (buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    };
    plugin->setCurrentProgram (1); // "DARK BBD": mix 33.8 %
    settle();
    EXPECT_EQ (plugin->getCurrentProgram(), 1);
    EXPECT_NEAR (byName (*plugin, "Mix")->getValue(), 0.338f, 0.001f);
    plugin->setCurrentProgram (0);
    settle();
    EXPECT_NEAR (byName (*plugin, "Mix")->getValue(), 0.5f, 0.001f);
    plugin->releaseResources();
}

TEST (HostView, LatencyAndTail)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    for (double rate : rates)
    {
        auto plugin = load (rate, 256);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, 256);
        // The plug-in announces its latency once it is active; the host hears of it on its message thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        EXPECT_EQ (plugin->getLatencySamples(), 16) << rate;
        const double tail = plugin->getTailLengthSeconds();
        EXPECT_TRUE (std::isfinite (tail));
        EXPECT_GT (tail, 0.1);
        plugin->releaseResources();
    }
}

TEST (HostView, StateRoundTrip)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    const struct { const char* name; float value; } changes[] = {
        { "Mix", 0.25f }, { "Echo 3 Time", 0.8f }, { "Echo 3 Feedback / Flip", 0.1f }, { "Echo 5 Type", 0.5f },
        { "Friction", 0.0f }, { "Echo 7 Move Rate", 0.9f },
    };
    for (const auto& c : changes)
    {
        auto* p = byName (*first, c.name);
        ASSERT_NE (p, nullptr) << c.name;
        p->setValueNotifyingHost (c.value);
    }
    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    for (int i = 0; i < first->getParameters().size(); ++i)
        EXPECT_NEAR (second->getParameters()[i]->getValue(), first->getParameters()[i]->getValue(), 1.0e-6)
            << first->getParameters()[i]->getName (128);

    // Garbage is refused without touching the state.
    const char garbage[] = "not a state at all";
    second->setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_NEAR (byName (*second, "Mix")->getValue(), 0.25f, 1.0e-6);
}

TEST (HostView, AudioRunsThroughTheBundle)
{
    auto plugin = load (44100.0, 333);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (44100.0, 333);
    juce::AudioBuffer<float> buffer (2, 333);
    juce::MidiBuffer midi;
    juce::Random random (7);
    for (int block = 0; block < 100; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 333; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        plugin->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 333; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
    }
    plugin->releaseResources();
}
