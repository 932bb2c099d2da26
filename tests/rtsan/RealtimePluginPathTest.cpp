// Runs the plug-in's whole audio path under RealtimeSanitizer: MachineProcessor::processBlock with
// Hallwick's own definition (echo engine, motion with thrown and colliding balls, output stages,
// print history, scope) and a running demonstration sandbox. Every block is processed inside a
// real-time context, so any allocation, lock, blocking system call or file access made while it
// renders aborts the test. Preparation, parameter changes, the demonstration's requests, scope
// requests and print captures run outside, on the message thread, as a host and the window do.
#include "EchoDefinitionWithDemo.h"

#include "machine/MachineProcessor.h"
#include "machine/ParameterLayout.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace kesh;

namespace
{
/** The host's audio callback: one block inside a real-time context. */
void processRealtime (MachineProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    [[clang::nonblocking]]
{
    p.processBlock (buffer, midi);
}

/** A host's parameter listener call, as a host that automates on the audio thread makes it. */
void automateRealtime (MachineProcessor& p, const juce::String& id, float value) [[clang::nonblocking]]
{
    p.parameterChanged (id, value);
}

/** A host playing at 120 BPM in 4/4, from beat 3 of the song on. */
struct SongPlayHead : juce::AudioPlayHead
{
    double rate = 48000.0;
    int64_t sample = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        const double ppq = (double) sample / rate * 2.0;
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setTimeInSamples (sample);
        info.setPpqPosition (ppq);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        return info;
    }
};

void setPlain (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float value)
{
    auto* parameter = tree.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    parameter->endChangeGesture();
}

/** Drops six balls into the heard processor's field and throws them at each other. */
void throwBalls (MachineProcessor& p)
{
    auto& tree = p.getValueTreeState();
    for (int i = 0; i < 6; ++i)
    {
        setPlain (tree, objectParamId (i, "focus"), 0.15f + 0.14f * (float) i);
        setPlain (tree, objectParamId (i, "db"), i % 2 == 0 ? 0.5f : -0.4f);
        MotionEvent e;
        e.type = MotionEvent::throwObject;
        e.object = i;
        e.x = 0.15 + 0.14 * i;
        e.level = 0.5;
        e.vx = (i % 2 == 0 ? 1.8 : -1.6) + 0.1 * i;
        e.vy = (i % 3 == 0 ? 1.2 : -0.9);
        p.postMotionEvent (e);
    }
}

/** The block sizes a host may hand over: none, tiny, odd, the prepared size and far more. */
constexpr int blockSizes[] = { 0, 1, 7, 64, 511, 512, 513, 1000, 4096, 8192 };

struct Session
{
    std::unique_ptr<MachineProcessor> p = std::make_unique<MachineProcessor> (test::echoDefinitionWithDemo());
    SongPlayHead head;
    juce::AudioBuffer<float> buffer { 2, 8192 };
    juce::MidiBuffer midi;
    int blockIndex = 0;

    explicit Session (double rate)
    {
        head.rate = rate;
        head.sample = (int64_t) (1.5 * rate); // a bar line comes after half a second
        p->setPlayHead (&head);
        p->prepareToPlay (rate, 512);
    }

    /** One host block of the next size, with NaN and infinite samples in some blocks. */
    void block()
    {
        const int n = blockSizes[(size_t) blockIndex % std::size (blockSizes)];
        const bool poisoned = blockIndex % 5 == 3;
        for (int i = 0; i < n; ++i)
        {
            const float t = (float) (head.sample + i);
            buffer.setSample (0, i, 0.4f * std::sin (0.031f * t));
            buffer.setSample (1, i, 0.3f * std::sin (0.017f * t));
            if (poisoned && i % 61 == 0)
            {
                buffer.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
                buffer.setSample (1, i, i % 2 == 0 ? INFINITY : -INFINITY);
            }
        }
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
        processRealtime (*p, view, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (std::isfinite (view.getSample (c, i))) << "block " << blockIndex << " sample " << i;
        head.sample += n;
        ++blockIndex;
    }

    /** A stretch of blocks; between them the window asks for the scope and cuts prints. */
    void play (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            if (b % 8 == 0)
                p->requestScopeCapture();
            if (b % 16 == 15)
            {
                PrintCapture capture;
                p->captureRecentBars (2, capture);
            }
            block();
            if (testing::Test::HasFatalFailure())
                return;
        }
    }

    void setBypass (bool on)
    {
        auto* bypass = p->getBypassParameter();
        bypass->beginChangeGesture();
        bypass->setValueNotifyingHost (on ? 1.0f : 0.0f);
        bypass->endChangeGesture();
    }
};
} // namespace

TEST (RealtimePluginPath, ProcessesEveryBlockWithoutBlockingCalls)
{
    for (double rate : { 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        Session s (rate);
        throwBalls (*s.p);
        s.play (40);

        // Power off and on again: the cross-fade to the dry signal and back.
        s.setBypass (true);
        s.play (10);
        s.setBypass (false);
        s.play (10);

        // A host that automates from its audio thread reaches the processor's listener there.
        const juce::String focus = objectParamId (2, "focus"), db = objectParamId (3, "db");
        automateRealtime (*s.p, focus, 0.8f);
        automateRealtime (*s.p, db, -0.7f);
        s.play (10);

        // The demonstration: its sandbox fades in, gets balls of its own, restarts a chapter.
        ASSERT_EQ (s.p->startDemoProcessor(), DemoSandbox::running);
        throwBalls (*s.p);
        s.play (30);
        EXPECT_GT (s.p->getDemoMix(), 0.5f); // the sandbox is heard
        s.p->captureDemoRestorePoint();
        s.play (5);
        s.p->requestDemoFadeOut();
        s.play (5);
        s.p->rewindDemo();
        s.play (5);
        s.p->setDemoPlaying (true); // paused: the sandbox holds its balls
        s.play (5);
        s.p->setDemoPlaying (false);
        s.play (5);

        // Power off cuts the demonstration short; then it runs again and stops.
        s.setBypass (true);
        s.play (5);
        EXPECT_TRUE (s.p->takeDemoStopRequest());
        s.p->stopDemoProcessor();
        s.setBypass (false);
        s.play (5);
        ASSERT_EQ (s.p->startDemoProcessor(), DemoSandbox::running);
        s.play (20);
        s.p->stopDemoProcessor();
        s.play (20);

        // What the test set out to cover happened: balls collided and prints were cut.
        EXPECT_GT (s.p->getMotion().published().sparkCounter.load(), 0);
        PrintCapture capture;
        EXPECT_TRUE (s.p->captureRecentBars (1, capture));
        EXPECT_GT (s.p->getScopeBuffer().totalWritten->load(), 0u);
    }
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    // Parameter listeners, the demonstration and the undo history need a message thread: this one.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
