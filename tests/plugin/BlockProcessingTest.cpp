/*
 * Checks MachineProcessor's audio path by driving processBlock in blocks and comparing the output
 * with values recomputed from the input. The tests cover latency alignment, the dry/wet and
 * output-gain law, the power-off fade, mono and non-finite input, the soft clipper, the limiter
 * ceiling, scope capture, and the absence of allocations. Most tests build a minimal definition
 * around the test engine with a chosen latency and gain. They set definition flags before
 * constructing the processor and set parameters with setPlain. The render helper writes each
 * block's output back into one shared buffer, so the result lines up with the input by sample
 * index.
 */
#include "AllocationCounter.h"
#include "ParameterAccess.h"
#include "TestEngine.h"

#include "machine/MachineProcessor.h"
#include "machine/product/EchoMachineDefinition.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kesh;

namespace
{
// Deterministic input that a test can recompute from the index alone: (n*37)%500 lies in 0..499,
// so values run from -0.25 to 0.249. For example, n=20 gives 740%500=240, which maps to -0.01.
float ramp (int n)
{
    return 0.001f * (float) ((n * 37) % 500) - 0.25f;
}

/** Renders `length` samples of a ramp through the processor in blocks of `block` samples. */
juce::AudioBuffer<float> render (MachineProcessor& p, int length, int block, int channels = 2)
{
    juce::AudioBuffer<float> all (channels, length);
    // Channel c is offset by 101 samples of the ramp so the two sides differ; expected values use
    // ramp(i + 101*c).
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            all.setSample (c, i, ramp (i + 101 * c));
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += block)
    {
        const int n = std::min (block, length - start);
        // The view points into `all` at offset start, so processing happens in place. With 1000
        // samples in blocks of 37, this gives 27 full blocks and a final 1-sample block.
        juce::AudioBuffer<float> view (all.getArrayOfWritePointers(), channels, start, n);
        p.processBlock (view, midi);
    }
    return all;
}

// Engine settings for the test engine: a reported latency in samples and a gain applied to the wet
// signal.
test::TestEngine::Settings latencyEngine (int latency, float gain)
{
    test::TestEngine::Settings s;
    s.latency = latency;
    s.gain = gain;
    return s;
}
} // namespace

TEST (BlockProcessing, MixZeroIsTheInputDelayedByTheLatency)
{
    auto d = test::minimalDefinition (latencyEngine (16, 0.5f));
    d.showLimitSetting = false;
    d.showAutoLevelSetting = false;
    MachineProcessor p (std::move (d));
    setPlain (p, "mix", 0.0f);
    p.prepareToPlay (48000.0, 100);
    ASSERT_EQ (p.getLatencySamples(), 16);

    const auto out = render (p, 1000, 37); // block sizes that do not divide the prepared size
    // Exact equality: the first 16 output samples are silent, and after that each sample is the
    // input from 16 samples earlier with no change in value.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (out.getSample (c, i), i < 16 ? 0.0f : ramp (i - 16 + 101 * c)) << c << " " << i;
}

TEST (BlockProcessing, OutputGainAndKeepDryMixLaw)
{
    // With mixKeepsDry the dry gain stays 1 up to mix 50 and falls to 0 at 100, while the wet gain
    // is mix/100. Output dB scales both gains by 10^(dB/20): 6 dB gives 1.9952623 and -24 dB gives
    // 0.0630957. For mix 75 the expected output is (0.5 + 2*0.75)*ramp = 2*ramp.
    const struct
    {
        float mix, outputDb, dryGain, wetGain;
    } cases[] = {
        { 50.0f, 0.0f, 1.0f, 0.5f },
        { 75.0f, 0.0f, 0.5f, 0.75f },
        { 100.0f, 0.0f, 0.0f, 1.0f },
        { 0.0f, 0.0f, 1.0f, 0.0f },
        { 50.0f, 6.0f, 1.0f * 1.9952623f, 0.5f * 1.9952623f },
        { 50.0f, -24.0f, 0.0630957f, 0.5f * 0.0630957f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mix " << c.mix << " output " << c.outputDb);
        auto d = test::minimalDefinition (latencyEngine (0, 2.0f)); // wet = 2 x input
        d.mixKeepsDry = true;
        d.showLimitSetting = false;
        d.showAutoLevelSetting = false;
        MachineProcessor p (std::move (d));
        setPlain (p, "mix", c.mix);
        setPlain (p, "output", c.outputDb);
        p.prepareToPlay (48000.0, 64);
        const auto out = render (p, 256, 64);
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR (out.getSample (0, i), (c.dryGain + 2.0f * c.wetGain) * ramp (i), 2.0e-6f) << i;
    }
}

TEST (BlockProcessing, UnityOutputGainIsExact)
{
    auto d = test::minimalDefinition (latencyEngine (0, 1.0f));
    d.showLimitSetting = false;
    d.showAutoLevelSetting = false;
    MachineProcessor p (std::move (d));
    p.prepareToPlay (48000.0, 64);
    const auto out = render (p, 128, 64);
    // ASSERT_EQ rather than NEAR: at gain 1 and default settings the right channel must come
    // through bit-exact.
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (out.getSample (1, i), ramp (i + 101));
}

TEST (BlockProcessing, PowerOffFadesToTheDryInputIn10ms)
{
    auto d = test::minimalDefinition (latencyEngine (16, 0.0f)); // silent wet
    d.showAutoLevelSetting = false;
    d.lookAheadLimiter = true; // "limit" on: the dry signal is delayed by the full reported latency
    MachineProcessor p (std::move (d));
    p.prepareToPlay (48000.0, 512);
    // The look-ahead limiter adds 310 samples to the engine's 16, and the dry path is delayed by
    // the whole sum.
    const int latency = p.getLatencySamples();
    ASSERT_EQ (latency, 16 + 310);

    setPlain (p, "bypass", 1.0f);
    const auto out = render (p, 4800, 512);
    // The fade takes 480 samples; from then on the output is the dry input delayed by the latency.
    for (int i = 480; i < 4800; ++i)
        ASSERT_EQ (out.getSample (0, i), i < latency ? 0.0f : ramp (i - latency)) << i;
    // Sample 400 is still inside the 480-sample (10 ms at 48 kHz) fade, so it must not yet equal
    // the delayed dry input.
    EXPECT_NE (out.getSample (0, 400), ramp (400 - latency));
}

TEST (BlockProcessing, MonoBufferFeedsBothSidesAndNonFiniteInputIsSilenced)
{
    auto d = test::minimalDefinition (latencyEngine (0, 1.0f));
    d.showLimitSetting = false;
    d.showAutoLevelSetting = false;
    MachineProcessor p (std::move (d));
    // A one-in, one-out layout makes processBlock receive a single-channel buffer.
    p.setPlayConfigDetails (1, 1, 48000.0, 64);
    p.prepareToPlay (48000.0, 64);

    // The reference form of dynamic_cast throws if the engine is not a TestEngine.
    auto& engine = dynamic_cast<test::TestEngine&> (p.getEngine());
    engine.recordInputs (64);

    juce::AudioBuffer<float> buffer (1, 64);
    // NaN at every third sample and +infinity at the next both become 0, while 0.5 passes through.
    // The buffer itself, the engine's left input and its right input must all show this.
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, i % 3 == 0 ? std::nanf ("") : (i % 3 == 1 ? INFINITY : 0.5f));
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    // The engine hears the one channel on both sides, made finite.
    ASSERT_EQ (engine.inputLeft.size(), 64u);
    ASSERT_EQ (engine.inputRight.size(), 64u);
    for (int i = 0; i < 64; ++i)
    {
        const float expected = i % 3 == 2 ? 0.5f : 0.0f;
        EXPECT_EQ (engine.inputLeft[(size_t) i], expected) << i;
        EXPECT_EQ (engine.inputRight[(size_t) i], expected) << i;
        EXPECT_EQ (buffer.getSample (0, i), expected) << i;
    }
}

TEST (BlockProcessing, SoftClipKneeAndCeiling)
{
    // Values up to the knee at 0.76736 pass unchanged in either sign. Above it the curve rises but
    // stays below knee + 0.19869006, and it is odd-symmetric.
    EXPECT_EQ (MachineProcessor::softClip (0.5f), 0.5f);
    EXPECT_EQ (MachineProcessor::softClip (-0.76736f), -0.76736f);
    EXPECT_GT (MachineProcessor::softClip (0.9f), 0.76736f);
    EXPECT_LT (MachineProcessor::softClip (1000.0f), 0.76736f + 0.19869006f + 1.0e-6f);
    EXPECT_EQ (MachineProcessor::softClip (-3.0f), -MachineProcessor::softClip (3.0f));
}

TEST (BlockProcessing, TheAudioPathAllocatesNothing)
{
    // 5 rates times 4 block sizes give 20 fresh processors, each run for 3 rounds. Block size 1
    // makes the `part` view 0 samples long.
    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    const int blocks[] = { 1, 7, 512, 8192 };
    for (double rate : rates)
        for (int block : blocks)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << block << " samples");
            auto p = createMachineProcessor();
            p->prepareToPlay (rate, block);
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            for (int round = 0; round < 3; ++round)
            {
                for (int i = 0; i < block; ++i)
                {
                    // NaN and -infinity are mixed into the sines so the silencing path also runs
                    // under the allocation counter.
                    buffer.setSample (0, i, i % 97 == 0 ? std::nanf ("") : std::sin (0.01f * (float) i));
                    buffer.setSample (1, i, i % 89 == 0 ? -INFINITY : std::cos (0.013f * (float) i));
                }
                {
                    test::ScopedAllocationCount allocations;
                    p->processBlock (buffer, midi);
                    // a block shorter than prepared, and an empty one
                    juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), 2, 0, block / 2);
                    p->processBlock (part, midi);
                    juce::AudioBuffer<float> empty (buffer.getArrayOfWritePointers(), 2, 0, 0);
                    p->processBlock (empty, midi);
                    EXPECT_EQ (allocations.count(), 0u);
                }
                // After each round every sample of the full block must be finite, including
                // samples that came from NaN or infinite input.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
            }
        }
}

namespace
{
/** A host transport that plays at 123 BPM in 4/4 from wherever the test moves it. */
struct PlayingHead : juce::AudioPlayHead
{
    // The transport position in quarter notes, advanced by the test. The last bar start is
    // floor(ppq/4)*4, so ppq 9.3 reports 8.
    double ppq = 0.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (123.0);
        info.setPpqPosition (ppq);
        info.setIsPlaying (true);
        info.setTimeSignature (TimeSignature {});
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        return info;
    }
};
} // namespace

// Everything the machine runs at once, from the first block after preparation: the echo engine
// with eight thrown balls under a playing transport, Blow Up, the scope and the print history, and
// the demonstration's sandbox with the same engine.
TEST (BlockProcessing, EverythingRunningAtOnceAllocatesNothing)
{
    auto d = buildMachineDefinition();
    // A one-chapter script so that startDemoProcessor has a demonstration to run with the full
    // machine definition.
    d.makeDemoScript = [] {
        DemoScript script;
        script.chapters.push_back ({ 0.0, "HELLO", {}, "" });
        script.length = 10.0;
        return script;
    };
    MachineProcessor p (std::move (d));
    PlayingHead head;
    p.setPlayHead (&head);
    setPlain (p, "blowup", 1.0f);
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Asks for a scope capture and throws all eight objects at x 0.1..0.8, with vx falling from
    // 1.0 to -0.75, so every ball is moving during the counted blocks.
    auto throwAll = [&p] {
        p.requestScopeCapture();
        for (int k = 0; k < 8; ++k)
        {
            MotionEvent e;
            e.type = MotionEvent::throwObject;
            e.object = k;
            e.x = 0.1 + 0.1 * k;
            e.level = 0.5;
            e.vx = 1.0 - 0.25 * k;
            e.vy = 0.3;
            p.postMotionEvent (e);
        }
    };
    // The counter covers the buffer refill as well as processBlock. The sine phase continues
    // across blocks through 512*b.
    auto countBlocks = [&] (int blocks) {
        test::ScopedAllocationCount allocations;
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, 0.3f * std::sin (0.02f * (float) (i + 7 * c + 512 * b)));
            p.processBlock (buffer, midi);
            // One block lasts 512/48000 s, and at 123 BPM (2.05 beats/s) that is about 0.0219
            // quarter notes.
            head.ppq += 512.0 / 48000.0 * 123.0 / 60.0;
        }
        return allocations.count();
    };

    throwAll();
    EXPECT_EQ (countBlocks (50), 0u) << "the machine alone";
    ASSERT_EQ (p.startDemoProcessor(), 0);
    throwAll();
    EXPECT_EQ (countBlocks (50), 0u) << "the demonstration";
    p.stopDemoProcessor();
    // 40 blocks, about 427 ms at 48 kHz, keep running while the sound returns from the
    // demonstration to the machine.
    EXPECT_EQ (countBlocks (40), 0u) << "fading back from the demonstration";
}

TEST (BlockProcessing, AMachineWithTheLimiterNeverExceedsItsCeiling)
{
    // Engine gain 3 on input of up to ±4 produces peaks near 12, far above the ceiling.
    auto d = test::minimalDefinition (latencyEngine (0, 3.0f)); // a hot engine
    d.lookAheadLimiter = true;
    MachineProcessor p (std::move (d));
    p.prepareToPlay (48000.0, 256);
    ASSERT_EQ (p.getLatencySamples(), 310);
    juce::Random random (3);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // 10^(-0.015), about 0.966 or -0.3 dB. Every sample of all 400 blocks (about 2.1 s) must stay
    // within it, allowing for float rounding.
    const float ceiling = std::pow (10.0f, -0.015f);
    for (int block = 0; block < 400; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, 8.0f * (random.nextFloat() - 0.5f));
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_LE (std::abs (buffer.getSample (c, i)), ceiling + 1.0e-6f) << block << " " << i;
    }
}

TEST (BlockProcessing, ScopeFillsOnlyWhileAsked)
{
    auto p = createMachineProcessor();
    p->prepareToPlay (48000.0, 512);
    const auto scope = p->getScopeBuffer();
    ASSERT_EQ (scope.size, 2048);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    p->processBlock (buffer, midi);
    // A block was processed, but without a capture request nothing reaches the scope.
    EXPECT_EQ (scope.totalWritten->load(), 0u);

    // The returned budget is 14400 samples, which is 0.3 s at 48 kHz.
    EXPECT_EQ (p->requestScopeCapture(), 14400);
    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            buffer.setSample (0, i, 0.5f);
            buffer.setSample (1, i, -0.1f);
        }
        p->processBlock (buffer, midi);
    }
    // 0.3 s asked for: whole blocks are fed until the budget runs out.
    EXPECT_EQ (scope.totalWritten->load(), 512u * 29);
    // The slot just before writeIndex holds the newest sample. Its value 0.2 is the average of the
    // two channels' inputs, 0.5 and -0.1.
    EXPECT_FLOAT_EQ (scope.samples[(scope.writeIndex->load() + 2047) % 2048].load(), 0.2f);
}
