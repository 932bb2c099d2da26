/*
 * Runs MachineProcessor against the test engine. The tests cover definition checks at
 * construction, how engine parameters join the extra parameters, latency and tail, oversampling,
 * source-type resets, startup-mission host filtering, bus layouts, the scene command queue and
 * move gestures. runBlock pushes one silent stereo block through processBlock, and engineOf
 * reaches the TestEngine behind getEngine to read what it recorded. Several tests rely on a split
 * between threads: a change seen during processBlock, or made from another thread, takes effect
 * only after serviceAudioThreadRequests, which the tests call in place of the message thread's
 * next look.
 */
#include "ParameterAccess.h"
#include "TestEngine.h"

#include "machine/MachineProcessor.h"
#include "machine/ParameterLayout.h"
#include "machine/core/SyncDivision.h"

#include <gtest/gtest.h>

#include <thread>

#include <functional>
#include <stdexcept>

using namespace kesh;

namespace
{
// The buffer is cleared and the MIDI is empty, so only parameters and queued commands affect what
// the engine receives; engine checks need prepareToPlay to have run first.
void runBlock (MachineProcessor& p, int numSamples = 256)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

test::TestEngine& engineOf (MachineProcessor& p)
{
    // A dynamic_cast to a reference throws std::bad_cast if the engine is not a TestEngine, so
    // misuse fails loudly instead of reading garbage.
    return dynamic_cast<test::TestEngine&> (p.getEngine());
}

// The least a spec needs to pass construction: an id, a name and a callable apply.
ExtraParamSpec spec (const char* id)
{
    ExtraParamSpec s;
    s.id = id;
    s.name = id;
    s.apply = [] (MachineEngine&, float) {};
    return s;
}
} // namespace

TEST (MachineProcessor, BrokenDefinitionsAreRejectedAtConstruction)
{
    auto noEngine = test::minimalDefinition();
    noEngine.makeEngine = nullptr;
    // A null makeEngine is invoked during construction, and calling an empty std::function throws
    // bad_function_call.
    EXPECT_THROW (MachineProcessor { std::move (noEngine) }, std::bad_function_call);

    // Each case starts from a fresh minimal definition and must throw invalid_argument: clashing
    // with a built-in id such as mix, clashing with a per-object id such as z2_focus, a duplicate
    // id, or a missing apply.
    const struct
    {
        const char* what;
        std::function<void (MachineDefinition&)> change;
    } cases[] = {
        { "repeats a built-in id", [] (MachineDefinition& d) { d.extraParams = { spec ("mix") }; } },
        { "repeats a per-object id", [] (MachineDefinition& d) { d.extraParams = { spec ("z2_focus") }; } },
        { "lists an id twice",
          [] (MachineDefinition& d) {
              d.extraParams = { spec ("tone"), spec ("tone") };
          } },
        { "lacks a setter",
          [] (MachineDefinition& d) {
              d.extraParams = { spec ("tone") };
              d.extraParams[0].apply = nullptr;
          } },
    };
    for (const auto& c : cases)
    {
        auto d = test::minimalDefinition();
        c.change (d);
        EXPECT_THROW (MachineProcessor { std::move (d) }, std::invalid_argument) << c.what;
    }

    // An id that is a built-in only when the machine keeps it is free once the built-in is omitted.
    auto omitted = test::minimalDefinition();
    omitted.omitUnusedBuiltins = true;
    omitted.showLimitSetting = false;
    omitted.extraParams = { spec ("limit") };
    EXPECT_NO_THROW (MachineProcessor { std::move (omitted) });
}

TEST (MachineProcessor, EngineParametersAreAppendedUnlessListed)
{
    test::TestEngine::Settings settings;
    static const char* const shapes[] = { "SINE", "SQUARE", "SAW" };
    // The sixth field sets the kind: 1 makes a toggle, 3 with a name table gives named choices,
    // and 4 gives choices numbered over the range, "0" to "3" for 0..3.
    settings.parameters = {
        { "tone", "Tone", 0.0f, 10.0f, 5.0f, 0, "dB", nullptr },
        { "doppler", "Engine Doppler", 0.0f, 1.0f, 0.0f, 0, "", nullptr },
        { "hold", "Hold", 0.0f, 1.0f, 1.0f, 1, "", nullptr },
        { "shape", "Shape", 0.0f, 2.0f, 1.0f, 3, "", shapes },
        { "steps", "Steps", 0.0f, 3.0f, 0.0f, 4, "", nullptr },
    };
    auto d = test::minimalDefinition (settings);
    auto doppler = spec ("doppler");
    doppler.name = "Doppler";
    doppler.defaultValue = 0.7f;
    doppler.applyEveryBlock = true;
    // The definition already lists doppler, so the engine's own doppler is not appended; the other
    // four follow it in engine order.
    d.extraParams = { doppler };
    MachineProcessor p (std::move (d));

    const auto& extras = p.getDefinition().extraParams;
    ASSERT_EQ (extras.size(), 5u);
    EXPECT_EQ (extras[0].name, "Doppler"); // the definition's own spec is kept
    EXPECT_EQ (extras[1].id, "tone");
    EXPECT_EQ (extras[1].unit, "dB");
    EXPECT_TRUE (extras[2].isToggle);
    EXPECT_EQ (extras[3].choices, juce::StringArray ({ "SINE", "SQUARE", "SAW" }));
    EXPECT_EQ (extras[4].choices, juce::StringArray ({ "0", "1", "2", "3" }));
    EXPECT_TRUE (extras[1].applyEveryBlock);

    // The appended setters reach the engine by the engine's own index.
    p.prepareToPlay (48000.0, 64);
    // steps is the engine's fifth parameter, so its setter must reach the engine as index 4 with
    // the plain value 2.
    setPlain (p, "steps", 2.0f);
    runBlock (p, 64);
    EXPECT_EQ (engineOf (p).lastParameterIndex, 4);
    EXPECT_EQ (engineOf (p).lastParameterValue, 2.0f);
}

TEST (MachineProcessor, LatencyTailAndPreparedSizes)
{
    test::TestEngine::Settings settings;
    settings.latency = 16;
    settings.tail = 2.25;
    auto d = test::minimalDefinition (settings);
    MachineProcessor p (std::move (d)); // oversampling "Off" by default, "limit" on, look-ahead limiter

    // A block size of 0 is raised to 1 for both the processor and the engine.
    p.prepareToPlay (48000.0, 0);
    EXPECT_EQ (p.getPreparedBlockSize(), 1);
    EXPECT_EQ (engineOf (p).preparedBlock, 1);
    EXPECT_EQ (p.getOversamplingFactor(), 1);
    EXPECT_EQ (p.getBaseLatency(), 16);
    // The limiter adds 240 + 72 - 2 = 310 samples, and with the engine's 16 the total is 326; the
    // tail is 0.1 s longer than the engine's 2.25.
    EXPECT_EQ (p.getLimiterLatency(), 240 + 72 - 2);
    EXPECT_EQ (p.getLatencySamples(), 16 + 310);
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 2.35);

    // The audio thread notices the new latency; the host is told from the message thread.
    setPlain (p, "limit", 0.0f);
    runBlock (p, 32);
    // Right after the block the old 326 still stands; only servicing applies the new 16.
    EXPECT_EQ (p.getLatencySamples(), 16 + 310);
    p.serviceAudioThreadRequests();
    EXPECT_EQ (p.getLatencySamples(), 16);
}

TEST (MachineProcessor, OversamplingPreparesTheEngineAtTheHigherRate)
{
    test::TestEngine::Settings settings;
    settings.latency = 16;
    auto d = test::minimalDefinition (settings);
    d.oversampleDefaultOn = true; // "4x"
    d.showLimitSetting = false;
    MachineProcessor p (std::move (d));

    p.prepareToPlay (44100.0, 128);
    EXPECT_EQ (p.getOversamplingFactor(), 4);
    EXPECT_DOUBLE_EQ (engineOf (p).preparedRate, 4 * 44100.0);
    EXPECT_EQ (engineOf (p).preparedBlock, 4 * 128);
    const int withOversampler = p.getLatencySamples();
    // At 4x the engine's 16 samples count as 4 at the base rate, so a total above 4 shows that the
    // oversampler adds latency of its own.
    EXPECT_GT (withOversampler, 16 / 4);

    runBlock (p, 128);
    // The engine sees 4 × 128 = 512 samples for each 128-sample host block.
    EXPECT_EQ (engineOf (p).maxSamplesSeen, 4 * 128);

    // Switching it off is noticed on the audio thread but carried out on the message thread.
    setPlain (p, "oversample", 1.0f);
    runBlock (p, 128);
    EXPECT_EQ (p.getLatencySamples(), withOversampler);
    p.serviceAudioThreadRequests();
    EXPECT_EQ (p.getOversamplingFactor(), 1);
    EXPECT_EQ (p.getLatencySamples(), 16);
    EXPECT_DOUBLE_EQ (engineOf (p).preparedRate, 44100.0);
}

TEST (MachineProcessor, ChangingTheTypeResetsTheListedParameters)
{
    auto d = test::minimalDefinition();
    d.sourceResetIds = { "z1_source", "z2_source" };
    MachineProcessor p (std::move (d));
    auto& tree = p.getValueTreeState();

    // Only z1_source starts away from its default, so changing source writes just that one
    // parameter and notifies once.
    setPlain (p, "z1_source", 3.0f);
    int notifications = 0;
    struct Counter : juce::AudioProcessorValueTreeState::Listener
    {
        int& n;
        explicit Counter (int& c) : n (c) {}
        void parameterChanged (const juce::String&, float) override { ++n; }
    } counter (notifications);
    tree.addParameterListener ("z1_source", &counter);
    tree.addParameterListener ("z2_source", &counter);

    setPlain (p, "source", 1.0f);
    EXPECT_EQ (tree.getRawParameterValue ("z1_source")->load(), 0.0f);
    EXPECT_EQ (notifications, 1); // only the one away from its default was written
    // The reset must not leave undo suspended afterwards.
    EXPECT_FALSE (p.getUndo()->isSuspended());

    // Both listed parameters already sit at their defaults, so a second source change writes
    // nothing.
    setPlain (p, "source", 0.0f);
    EXPECT_EQ (notifications, 1);
    tree.removeParameterListener ("z1_source", &counter);
    tree.removeParameterListener ("z2_source", &counter);
}

TEST (MachineProcessor, StartupMissionIsSkippedForValidatorsAndScanners)
{
    const struct
    {
        const char* file;
        bool loads;
    } cases[] = {
        { "reaper", true },       { "pluginval", false },    { "PluginVal", false },    { "auvaltool", false },
        { "vst3scanner", false }, { "HostSCAN.exe", false }, { "Bitwig Studio", true }, { "", true },
    };
    // Matching ignores case, so PluginVal and HostSCAN.exe are caught along with pluginval; an
    // empty file name still loads the mission.
    for (const auto& c : cases)
        EXPECT_EQ (MachineProcessor::hostAllowsStartupMission (c.file), c.loads) << c.file;

    // Only the file name counts: a folder called "scan" is no reason to skip.
    EXPECT_TRUE (
        MachineProcessor::hostAllowsStartupMission (juce::File ("/opt/scan/pluginval-free/reaper").getFileName()));
}

TEST (MachineProcessor, BusLayouts)
{
    MachineProcessor p (test::minimalDefinition());
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto none = juce::AudioChannelSet::disabled();
    // Accepted: stereo or mono input to stereo output, and mono to mono. Refused: stereo to mono,
    // a disabled bus on either side, and a 5.1 input.
    const struct
    {
        juce::AudioChannelSet in, out;
        bool ok;
    } cases[] = {
        { stereo, stereo, true },
        { mono, stereo, true },
        { mono, mono, true },
        { stereo, mono, false },
        { none, stereo, false },
        { stereo, none, false },
        { juce::AudioChannelSet::create5point1(), stereo, false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (MachineProcessor, QueuedCommandsReachTheEngineInOrder)
{
    MachineProcessor p (test::minimalDefinition());
    p.prepareToPlay (48000.0, 64);
    // Reserving room means recording the 31 events does not reallocate the vector inside
    // processBlock.
    engineOf (p).events.reserve (64);

    for (int i = 0; i < 40; ++i)
    {
        SceneEvent e;
        e.kind = SceneEvent::objectAction;
        e.a = i;
        // Pushes after the 31st return false and are dropped; the block then delivers the accepted
        // 31 in push order, checked through a = i.
        EXPECT_EQ (p.pushSceneCommand (e), i < 31) << i; // 31 wait at most
    }
    runBlock (p, 64);
    ASSERT_EQ (engineOf (p).events.size(), 31u);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ (engineOf (p).events[(size_t) i].a, i);
}

TEST (MachineProcessor, AMoveGestureWritesTheObjectsMoveParameters)
{
    auto d = test::minimalDefinition();
    d.objectMoveParams = true;
    MachineProcessor p (std::move (d));
    auto& tree = p.getValueTreeState();

    MotionEvent move;
    move.type = MotionEvent::giveMove;
    move.object = 2;
    move.moveKind = 1;
    move.moveLength = 7; // free-running
    move.moveAmount = 2;
    const auto pushed = p.getMotion().pushedCount();
    p.postMotionEvent (move);
    EXPECT_EQ (p.getMotion().pushedCount(), pushed + 1);
    // Object 2 is the third ball, so the z3_ ids are written: amount 2 gives depth 100, length 7
    // gives rate 0.4 with sync off, and movenote holds the nearest sync division to 5.
    EXPECT_NEAR (tree.getRawParameterValue ("z3_movedepth")->load(), 100.0f, 1.0e-4);
    EXPECT_NEAR (tree.getRawParameterValue ("z3_moverate")->load(), 0.4f, 1.0e-4);
    EXPECT_EQ (tree.getRawParameterValue ("z3_movesync")->load(), 0.0f);
    EXPECT_EQ (tree.getRawParameterValue ("z3_movenote")->load(), (float) nearestSyncDivision (5.0));

    move.object = 3;
    // With keepMoveParams set, the event for object 3 is still posted, but its move parameters are
    // not written.
    move.keepMoveParams = true;
    p.postMotionEvent (move);
    EXPECT_NEAR (tree.getRawParameterValue ("z4_movedepth")->load(), 50.0f, 1.0e-4); // left alone
}

TEST (MachineProcessor, TypeAutomationFromTheAudioThreadPostsNoMessageAndResetsOnTheMessageThread)
{
    auto d = test::minimalDefinition();
    d.sourceResetIds = { "z1_source" };
    MachineProcessor p (std::move (d));
    auto& tree = p.getValueTreeState();
    // z1_source starts at 3, away from its default, so a reset shows up as 3 falling to 0.
    setPlain (p, "z1_source", 3.0f);

    // A host automating "source" inside its process call: the change arrives on another thread.
    std::thread audio ([&p] { setPlain (p, "source", 2.0f); });
    audio.join();
    EXPECT_FALSE (p.isUpdatePending()) << "nothing was posted to the message queue";
    EXPECT_EQ (tree.getRawParameterValue ("z1_source")->load(), 3.0f) << "not reset on the audio thread";

    p.serviceAudioThreadRequests(); // the message thread's next look
    EXPECT_EQ (tree.getRawParameterValue ("z1_source")->load(), 0.0f);
}
