#include "AllocationCounter.h"
#include "ParameterAccess.h"
#include "TestEngine.h"

#include "machine/MachineProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace kesh;

namespace
{
/** A machine with a small demonstration; its engine is silent, so the sandbox (mix 100 %) is silent
    while the owner, at mix 0, passes its input: what is heard shows how far the cross-fade is. */
MachineDefinition demoDefinition()
{
    auto d = test::minimalDefinition();
    d.showLimitSetting = false;
    d.showAutoLevelSetting = false;
    d.makeDemoScript = [] {
        DemoScript script;
        script.chapters.push_back ({ 0.0, "HELLO", {}, "" });
        script.length = 10.0;
        return script;
    };
    return d;
}

struct Owner
{
    std::unique_ptr<MachineProcessor> p = std::make_unique<MachineProcessor> (demoDefinition());
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer { 2, 480 }; // sized here, so a block allocates only what the processor does

    Owner()
    {
        setPlain (p->getValueTreeState(), "mix", 0.0f);
        p->prepareToPlay (48000.0, 480);
    }

    /** One block of constant input 1 (at most 480 samples); returns the last output sample. */
    float block (int n = 480)
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (view.getWritePointer (c), 1.0f, n);
        p->processBlock (view, midi);
        return view.getSample (0, n - 1);
    }
};
} // namespace

TEST (DemoSandbox, OneInstanceAtATime)
{
    Owner a, b;
    EXPECT_EQ (a.p->getDemoProcessorStatus(), 0);
    EXPECT_EQ (a.p->startDemoProcessor(), 0);
    EXPECT_EQ (a.p->startDemoProcessor(), 0); // running already
    EXPECT_EQ (b.p->getDemoProcessorStatus(), 1);
    EXPECT_EQ (b.p->startDemoProcessor(), 1);
    a.p->releaseResources(); // not a reason to give the demonstration up
    EXPECT_EQ (b.p->startDemoProcessor(), 1);
    a.p->stopDemoProcessor();
    EXPECT_EQ (b.p->startDemoProcessor(), 0);
    EXPECT_EQ (a.p->startDemoProcessor(), 1);

    b.p.reset(); // destruction gives the token back
    EXPECT_EQ (a.p->startDemoProcessor(), 0);
    a.p->stopDemoProcessor();
}

TEST (DemoSandbox, RefusalsChangeNothing)
{
    MachineProcessor plain (test::minimalDefinition());
    EXPECT_EQ (plain.startDemoProcessor(), 2);
    EXPECT_EQ (plain.takeInputPeak(), -1.0f);
    EXPECT_EQ (plain.getHostPlayState(), -1);

    Owner o;
    setPlain (o.p->getValueTreeState(), "bypass", 1.0f);
    EXPECT_EQ (o.p->startDemoProcessor(), 3);
    EXPECT_FALSE (o.p->isDemoRunning());
    setPlain (o.p->getValueTreeState(), "bypass", 0.0f);

    o.p->setNonRealtime (true);
    EXPECT_EQ (o.p->startDemoProcessor(), 2);
    o.p->setNonRealtime (false);

    o.block();
    EXPECT_EQ (o.p->takeInputPeak(), 1.0f);
    EXPECT_EQ (o.p->takeInputPeak(), 0.0f);
}

TEST (DemoSandbox, TheSandboxIsHeardAndTheUserStateIsUntouched)
{
    Owner o;
    auto& own = o.p->getValueTreeState();
    EXPECT_EQ (o.block(), 1.0f);

    ASSERT_EQ (o.p->startDemoProcessor(), 0);
    EXPECT_EQ (o.p->getMissionDisplayName(), "DEMO");
    auto& heard = o.p->getValueTreeState();
    EXPECT_NE (&heard, &own);
    EXPECT_EQ (o.p->getObjectParameter (0, "focus"), heard.getParameter ("z1_focus"));
    EXPECT_EQ (heard.getRawParameterValue ("mix")->load(), 100.0f); // the sandbox starts from defaults
    EXPECT_EQ (heard.getRawParameterValue ("z1_db")->load(), 0.0f);
    EXPECT_TRUE (o.p->getUndoHistory().isSuspended());

    // The scripted gestures change the sandbox only.
    setPlain (heard, "z2_focus", 0.9f);
    EXPECT_NEAR (heard.getRawParameterValue ("z2_focus")->load(), 0.9f, 1.0e-6);
    EXPECT_NEAR (own.getRawParameterValue ("z2_focus")->load(), 0.5f, 1.0e-6);

    // 300 ms raised-cosine cross-fade from the user's sound (1) to the sandbox's (0).
    const float quarter = [&] {
        float v = 0;
        for (int i = 0; i < 3; ++i)
            v = o.block();
        return v;
    }(); // 30 ms
    EXPECT_NEAR (quarter, 0.5f + 0.5f * std::cos (juce::MathConstants<float>::pi * 0.1f), 2.0e-3);
    for (int i = 0; i < 27; ++i)
        o.block();
    EXPECT_NEAR (o.block(), 0.0f, 1.0e-6);

    o.p->stopDemoProcessor();
    EXPECT_FALSE (o.p->getUndoHistory().isSuspended());
    EXPECT_EQ (&o.p->getValueTreeState(), &own);
    EXPECT_EQ (own.getRawParameterValue ("mix")->load(), 0.0f);
    EXPECT_NEAR (own.getRawParameterValue ("z2_focus")->load(), 0.5f, 1.0e-6);
    for (int i = 0; i < 31; ++i)
        o.block();
    EXPECT_EQ (o.block(), 1.0f); // faded back over 300 ms
}

TEST (DemoSandbox, PowerOffCutsBackIn10ms)
{
    Owner o;
    ASSERT_EQ (o.p->startDemoProcessor(), 0);
    for (int i = 0; i < 40; ++i)
        o.block();
    auto* bypass = o.p->getBypassParameter();
    bypass->setValueNotifyingHost (1.0f);
    o.block(); // 10 ms: the sandbox is gone; the owner is bypassed, so its dry input is heard
    EXPECT_EQ (o.block(), 1.0f);
    EXPECT_TRUE (o.p->takeDemoStopRequest());
    EXPECT_FALSE (o.p->takeDemoStopRequest());
    o.p->stopDemoProcessor();
}

TEST (DemoSandbox, OfflineRenderingHasNoDemonstration)
{
    Owner o;
    ASSERT_EQ (o.p->startDemoProcessor(), 0);
    for (int i = 0; i < 40; ++i)
        o.block();
    o.p->setNonRealtime (true);
    EXPECT_EQ (o.block(), 1.0f);
    EXPECT_TRUE (o.p->takeDemoStopRequest());
    o.p->setNonRealtime (false);
    o.p->stopDemoProcessor();
}

TEST (DemoSandbox, RewindRestoresTheRestorePoint)
{
    Owner o;
    ASSERT_EQ (o.p->startDemoProcessor(), 0);
    auto& heard = o.p->getValueTreeState();
    setPlain (heard, "z3_focus", 0.25f);
    o.p->captureDemoRestorePoint();
    o.block();

    setPlain (heard, "z3_focus", 0.75f);
    o.p->requestDemoFadeOut();
    EXPECT_FALSE (o.p->isDemoFadeOutDone());
    o.block();
    o.block(); // 10 ms fade
    EXPECT_TRUE (o.p->isDemoFadeOutDone());
    o.p->rewindDemo();
    EXPECT_NEAR (heard.getRawParameterValue ("z3_focus")->load(), 0.25f, 1.0e-6);
    EXPECT_FALSE (o.p->isDemoRewindDone());
    o.block();
    EXPECT_TRUE (o.p->isDemoRewindDone());

    // A fade-out that is cancelled by a stop is settled without a rewind.
    o.p->requestDemoFadeOut();
    o.p->stopDemoProcessor();
    EXPECT_TRUE (o.p->isDemoFadeOutDone());   // not running: every request answers done
    ASSERT_EQ (o.p->startDemoProcessor(), 0); // restart while still audible: no new preparation
    o.block();
    o.p->stopDemoProcessor();
}

TEST (DemoSandbox, RunningTheSandboxAllocatesNothing)
{
    Owner o;
    ASSERT_EQ (o.p->startDemoProcessor(), 0);
    o.block();
    {
        test::ScopedAllocationCount allocations;
        for (int i = 0; i < 10; ++i)
            o.block();
        o.block (100);
        EXPECT_EQ (allocations.count(), 0u);
    }
    o.p->stopDemoProcessor();
}

// The demonstration starts and stops on the message thread while the host's audio thread runs
// blocks: the first start builds the sandbox, later ones find it still fading, silent again, or
// silent but run by the block under way (a start, stop and start within one block).
TEST (DemoSandbox, StartsAndStopsWhileBlocksRun)
{
    Owner o;
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        while (running.load())
        {
            const float out = o.block();
            EXPECT_TRUE (std::isfinite (out));
            blocks.fetch_add (1);
        }
    });
    auto waitBlocks = [&blocks] (int count) {
        const int until = blocks.load() + count;
        while (blocks.load() < until)
            std::this_thread::yield();
    };

    juce::Random random (18);
    for (int round = 0; round < 600; ++round)
    {
        EXPECT_EQ (o.p->startDemoProcessor(), 0);
        if (round % 2 == 1)
        {
            o.p->stopDemoProcessor();
            EXPECT_EQ (o.p->startDemoProcessor(), 0);
        }
        waitBlocks (random.nextInt (4));
        o.p->stopDemoProcessor();
        waitBlocks (round % 3 == 0 ? 40 : random.nextInt (4)); // now and then faded out completely
    }
    running.store (false);
    audio.join();

    // Afterwards the user's own sound comes back in full.
    for (int i = 0; i < 40; ++i)
        o.block();
    EXPECT_EQ (o.block(), 1.0f);
    EXPECT_FALSE (o.p->isDemoRunning());
}

TEST (DemoSandbox, TheUserStateIsByteIdenticalAfterADemonstration)
{
    Owner o;
    o.block();
    juce::MemoryBlock before;
    o.p->getStateInformation (before);

    ASSERT_EQ (o.p->startDemoProcessor(), 0);
    auto& heard = o.p->getValueTreeState();
    setPlain (heard, "mix", 25.0f);
    setPlain (heard, "z1_db", 0.7f);
    MotionEvent e;
    e.type = MotionEvent::throwObject;
    e.object = 0;
    e.x = 0.5;
    e.level = 0.7;
    e.vx = 1.0;
    o.p->postMotionEvent (e);
    for (int i = 0; i < 20; ++i)
        o.block();
    o.p->stopDemoProcessor();
    for (int i = 0; i < 40; ++i)
        o.block();

    juce::MemoryBlock after;
    o.p->getStateInformation (after);
    EXPECT_EQ (after, before);
}
