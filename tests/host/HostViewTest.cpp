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
    const struct
    {
        const char* name;
        float normalised;
    } cases[] = {
        { "Mix", 0.5f },
        { "Doppler", 0.7f },
        { "Power", 0.0f },
        { "Respawn", 1.0f },
        { "Echo 1 Time", 0.3571f },
        { "Echo 2 Time", 0.5609f },
        { "Echo 3 Time", 0.5f },
        { "Echo 3 Band", 0.12f },
        { "Echo 2 Feedback / Flip", 0.675f },
        { "Echo 3 Feedback / Flip", 0.5f },
        { "Feedback", 0.5f },
        { "Echo 1 On", 1.0f },
        { "Collide", 1.0f },
        { "Echo 1 Move Depth", 0.5f },
    };
    for (const auto& c : cases)
    {
        auto* p = byName (*plugin, c.name);
        ASSERT_NE (p, nullptr) << c.name;
        EXPECT_NEAR (p->getDefaultValue(), c.normalised, 1.0e-3) << c.name;
        EXPECT_NEAR (p->getValue(), c.normalised, 1.0e-3) << c.name;
    }
}

// A host lists the bypass switch as "Power"; its value stays the bypass flag, its text is the power's.
TEST (HostView, ThePowerSwitchReadsAsPower)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    auto* power = byName (*plugin, "Power");
    ASSERT_NE (power, nullptr);
    EXPECT_EQ (power, plugin->getBypassParameter());
    EXPECT_EQ (power->getValue(), 0.0f);
    EXPECT_EQ (power->getCurrentValueAsText(), "On");
    EXPECT_EQ (power->getText (1.0f, 128), "Off");
    EXPECT_NEAR (power->getValueForText ("Off"), 1.0f, 1.0e-6);
    EXPECT_NEAR (power->getValueForText ("On"), 0.0f, 1.0e-6);

    power->setValueNotifyingHost (power->getValueForText ("Off"));
    EXPECT_EQ (power->getValue(), 1.0f);
    EXPECT_EQ (power->getCurrentValueAsText(), "Off");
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
    plugin->setCurrentProgram (3); // "HAZE"
    settle();
    EXPECT_EQ (plugin->getCurrentProgram(), 3);
    EXPECT_NEAR (byName (*plugin, "Type")->getValue(), 2.0f / 7.0f, 1.0e-3);  // CLOCK
    EXPECT_NEAR (byName (*plugin, "Clock")->getValue(), 2.0f / 3.0f, 1.0e-3); // 4X
    EXPECT_NEAR (byName (*plugin, "Mix")->getValue(), 0.5f, 1.0e-3);
    EXPECT_NEAR (byName (*plugin, "Echo 2 Move Depth")->getValue(), 0.557f, 1.0e-3);

    // With the mix lock on, a mission keeps the current mix.
    byName (*plugin, "Mix Lock")->setValueNotifyingHost (1.0f);
    byName (*plugin, "Mix")->setValueNotifyingHost (0.2f);
    settle();
    plugin->setCurrentProgram (1);
    settle();
    EXPECT_NEAR (byName (*plugin, "Mix")->getValue(), 0.2f, 1.0e-3);
    byName (*plugin, "Mix Lock")->setValueNotifyingHost (0.0f);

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
    // Every automatable parameter away from its default (the program parameter aside).
    juce::Random random (42);
    for (auto* p : first->getParameters())
        if (p->isAutomatable() && p->getName (128) != "Program")
            p->setValueNotifyingHost (p->getNumSteps() == juce::AudioProcessor::getDefaultNumParameterSteps()
                                          ? random.nextFloat()           // continuous
                                          : (float) random.nextInt (2)); // an end of a stepped range
    byName (*first, "Mix")->setValueNotifyingHost (0.25f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    // The plug-in snaps stepped values; the host learns the snapped values when it reloads a state.
    first->setStateInformation (state.getData(), (int) state.getSize());
    for (int i = 0; i < first->getParameters().size(); ++i)
        EXPECT_NEAR (second->getParameters()[i]->getValue(), first->getParameters()[i]->getValue(), 1.0e-6)
            << first->getParameters()[i]->getName (128);

    // A second save writes the same state again: the writer is deterministic.
    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (again, state);

    // Garbage is refused without touching the state.
    const char garbage[] = "not a state at all";
    second->setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_NEAR (byName (*second, "Mix")->getValue(), 0.25f, 1.0e-6);
}

TEST (HostView, TheTailFollowsTheFeedback)
{
    // The balls of the default state decay at the neutral feedback; at full feedback their repeats cannot
    // decay and the host reads the longest tail (30 s) plus the processor's 0.1 s. The setting reaches the
    // engine with the next block.
    auto plugin = load (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    auto settle = [&] {
        for (int block = 0; block < 8; ++block)
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    };
    settle();
    const double decaying = plugin->getTailLengthSeconds();
    EXPECT_GT (decaying, 0.1);
    EXPECT_LT (decaying, 30.0);

    auto* feedback = byName (*plugin, "Feedback");
    ASSERT_NE (feedback, nullptr);
    feedback->setValueNotifyingHost (1.0f);
    settle();
    EXPECT_NEAR (plugin->getTailLengthSeconds(), 30.1, 0.5 / 48000.0);

    feedback->setValueNotifyingHost (0.5f);
    settle();
    EXPECT_NEAR (plugin->getTailLengthSeconds(), decaying, 0.5 / 48000.0);
    plugin->releaseResources();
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

TEST (HostView, AnImpulseEchoesAtTheDefaultBallTimes)
{
    // The default state: balls 1 and 2 sit at the half beat and the beat and a half of the field's
    // tempo grid; at the 1X clock the engine plays the field at half those lengths (a quarter beat
    // and three quarters), which at 120 BPM without a host tempo is 6,000 and 18,000 samples.
    auto plugin = load (48000.0, 500);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 500);
    const int total = 48000;
    std::vector<float> out ((size_t) total);
    juce::AudioBuffer<float> buffer (2, 500);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += 500)
    {
        buffer.clear();
        if (start == 0)
            buffer.setSample (0, 0, 1.0f), buffer.setSample (1, 0, 1.0f);
        plugin->processBlock (buffer, midi);
        for (int i = 0; i < 500; ++i)
            out[(size_t) (start + i)] = buffer.getSample (0, i) + buffer.getSample (1, i);
    }
    plugin->releaseResources();

    auto energy = [&] (int centre) {
        double e = 0.0;
        for (int i = centre - 300; i < centre + 300; ++i)
            e += (double) out[(size_t) i] * out[(size_t) i];
        return e;
    };
    const int dry = 16;                             // the engine's latency
    EXPECT_GT (std::abs (out[(size_t) dry]), 0.5f); // the dry impulse, mix 50 % keeps it whole
    EXPECT_GT (energy (dry + 6000), 1.0e-6);        // ball 1
    EXPECT_GT (energy (dry + 18000), 1.0e-6);       // ball 2 (and ball 1's third repeat)
    EXPECT_LT (energy (dry + 3000), 1.0e-9);        // nothing in between
    EXPECT_LT (energy (dry + 9000), 1.0e-9);
    // Both repeat and decay: each repeat is quieter than the one before.
    EXPECT_LT (energy (dry + 12000), energy (dry + 6000));
    EXPECT_LT (energy (dry + 36000), energy (dry + 18000));
}
