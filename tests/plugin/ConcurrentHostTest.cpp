// The processor driven from three threads at once, as a host and the window drive it: the audio
// thread renders blocks; a host thread changes programs, saves and restores the state and
// automates parameters; the message thread makes the window's calls (gestures, throws, object
// commands, undo and redo, missions, the demonstration, scope and prints) and delivers the
// framework's messages. In the ThreadSanitizer build (HALLWICK_TSAN) any data race between them
// fails the run; in every build nothing deadlocks, crashes or turns the output non-finite.
#include "EchoDefinitionWithDemo.h"
#include "TempFolders.h"

#include "machine/MachineProcessor.h"
#include "machine/ParameterLayout.h"

#include "ParameterAccess.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

using namespace kesh;

namespace
{
/** The host's audio thread: blocks of changing sizes, each under the processor's callback lock
    and skipped while it is suspended, as JUCE's plug-in wrappers call processBlock. */
class AudioThread
{
public:
    explicit AudioThread (MachineProcessor& p) : processor (p), thread ([this] { run(); }) {}
    ~AudioThread() { stop(); }

    void stop()
    {
        running.store (false);
        if (thread.joinable())
            thread.join();
    }

    int blocks() const { return rendered.load(); }
    bool allFinite() const { return finite.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 1024);
        juce::MidiBuffer midi;
        const int sizes[] = { 256, 1, 1024, 77, 512 };
        for (int b = 0; running.load(); ++b)
        {
            const int n = sizes[b % 5];
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    view.setSample (c, i, 0.3f * std::sin (0.02f * (float) (b * 7 + i) + (float) c));
            {
                const juce::ScopedLock callback (processor.getCallbackLock());
                if (processor.isSuspended())
                    view.clear();
                else
                    processor.processBlock (view, midi);
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    if (! std::isfinite (view.getSample (c, i)))
                        finite.store (false);
            rendered.fetch_add (1);
            std::this_thread::yield();
        }
    }

    MachineProcessor& processor;
    std::atomic<bool> running { true };
    std::atomic<int> rendered { 0 };
    std::atomic<bool> finite { true };
    std::thread thread; // last: it starts once everything above exists
};

void gesture (juce::RangedAudioParameter* parameter, float normalised)
{
    if (parameter == nullptr)
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

/** The host's own thread: program changes, state saves and restores, and automation. */
void hostThread (MachineProcessor& p, int rounds)
{
    juce::Random random (11);
    const auto& parameters = p.getParameters();
    for (int round = 0; round < rounds; ++round)
    {
        p.setCurrentProgram (round % p.getNumPrograms());
        juce::MemoryBlock state;
        p.getStateInformation (state);
        for (int k = 0; k < 4; ++k)
        {
            auto* parameter = parameters[random.nextInt (parameters.size())];
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (random.nextFloat());
            parameter->endChangeGesture();
        }
        p.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_GE (p.getCurrentProgram(), 0);
        EXPECT_TRUE (p.getProgramName (1).isNotEmpty());
    }
}

/** One round of what the window and the demonstration do on the message thread. */
void windowRound (MachineProcessor& p, int round)
{
    auto& tree = p.getValueTreeState(); // the sandbox's while the demonstration runs
    const int ball = round % 8;
    gesture (tree.getParameter ("mix"), (float) (round % 10) / 10.0f);
    gesture (tree.getParameter (objectParamId (ball, "focus")), 0.1f + 0.1f * (float) ball);
    gesture (tree.getParameter (objectParamId (ball, "db")), round % 3 == 0 ? 0.2f : 0.8f);

    MotionEvent e;
    e.type = round % 7 == 0 ? MotionEvent::giveMove : MotionEvent::throwObject;
    e.object = ball;
    e.x = 0.1 + 0.1 * ball;
    e.level = 0.5;
    e.vx = round % 2 == 0 ? 1.5 : -1.2;
    e.vy = 0.7;
    e.moveKind = 1;
    p.postMotionEvent (e);
    SceneEvent command;
    command.kind = SceneEvent::objectAction;
    command.a = ball;
    p.pushSceneCommand (command);
    p.setObjectGesture (ball, round % 4, 0.25f);

    auto* undo = p.getUndo();
    if (round % 10 == 3)
        undo->undo();
    if (round % 10 == 6)
        undo->redo();

    switch (round % 24)
    {
        case 0: p.startDemoProcessor(); break;
        case 4: p.captureDemoRestorePoint(); break;
        case 6: p.requestDemoFadeOut(); break;
        case 8: p.rewindDemo(); break;
        case 10: p.setDemoPlaying (true); break;
        case 12: p.setDemoPlaying (false); break;
        case 16:
            p.takeDemoStopRequest();
            p.stopDemoProcessor();
            break;
        default: break;
    }

    if (round % 15 == 5)
        p.saveMission ("CONCURRENT " + juce::String (round));
    if (round % 15 == 9)
        if (const auto missions = p.listMissions(); ! missions.empty())
            p.loadMission (round % (int) missions.size());

    p.requestScopeCapture();
    const auto scope = p.getScopeBuffer();
    float sum = 0.0f;
    for (int i = 0; i < scope.size; ++i)
        sum += scope.samples[i].load (std::memory_order_relaxed);
    EXPECT_TRUE (std::isfinite (sum));
    PrintCapture capture;
    p.captureRecentBars (1, capture);
    (void) p.getMissionDisplayName();
    (void) p.isMissionModified();
    (void) p.takeInputPeak();
    (void) p.getDemoMix();

    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}
} // namespace

TEST (ConcurrentHost, AudioHostAndMessageThreadsAtOnce)
{
    test::TempFolders folders;
    MachineProcessor p (test::echoDefinitionWithDemo());
    p.prepareToPlay (48000.0, 512);
    {
        AudioThread audio (p);
        std::thread host ([&p] { hostThread (p, 40); });
        for (int round = 0; round < 120; ++round)
            windowRound (p, round);
        host.join();
        // The audio thread kept rendering all along.
        const int before = audio.blocks();
        while (audio.blocks() < before + 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        audio.stop();
        EXPECT_TRUE (audio.allFinite());
    }
    p.stopDemoProcessor();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TEST (ConcurrentHost, AGestureWhileAHostThreadRestoresTheStateDoesNotWaitForIt)
{
    // The host thread restores a state on its own thread and is held inside the restore, by a
    // listener of "mix", while it holds the processor's state lock. Meanwhile the window begins a
    // gesture on another parameter: the framework holds that parameter's listener lock while the
    // undo history hears of it, and the restore will want that lock next. The history must not wait
    // for the state lock there, or the two threads deadlock.
    test::TempFolders folders;
    MachineProcessor p (test::echoDefinitionWithDemo());
    auto& tree = p.getValueTreeState();
    setPlain (tree, "mix", 20.0f);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    setPlain (tree, "mix", 80.0f);

    struct HoldInsideRestore : juce::AudioProcessorValueTreeState::Listener
    {
        std::atomic<bool> entered { false };
        juce::WaitableEvent release;
        void parameterChanged (const juce::String&, float) override
        {
            if (juce::MessageManager::existsAndIsCurrentThread())
                return;
            entered.store (true);
            release.wait (2000);
        }
    } hold;
    tree.addParameterListener ("mix", &hold);
    std::thread host ([&] { p.setStateInformation (state.getData(), (int) state.getSize()); });
    while (! hold.entered.load())
        std::this_thread::yield();

    auto* focus = tree.getParameter (objectParamId (0, "focus"));
    const double start = juce::Time::getMillisecondCounterHiRes();
    focus->beginChangeGesture();
    const double waited = juce::Time::getMillisecondCounterHiRes() - start;
    hold.release.signal();
    host.join();
    focus->endChangeGesture();
    tree.removeParameterListener ("mix", &hold);

    EXPECT_LT (waited, 1000.0);
    EXPECT_FALSE (p.getUndoHistory().isStepPending()); // the state it would start from was being replaced
    EXPECT_NEAR (tree.getRawParameterValue ("mix")->load(), 20.0f, 1.0e-4);
}

TEST (ConcurrentHost, TheWindowReadsTheSampleRateWhileTheHostPreparesOnItsOwnThread)
{
    // The window reads the rate every frame on the message thread; a host may prepare at any
    // time on its own. In the ThreadSanitizer build a plain read there is a data race.
    test::TempFolders folders;
    MachineProcessor p (test::echoDefinitionWithDemo());
    p.prepareToPlay (48000.0, 512);
    std::atomic<bool> done { false };
    std::thread host ([&] {
        for (int round = 0; round < 2; ++round)
            p.prepareToPlay (round % 2 == 0 ? 44100.0 : 96000.0, 256);
        done.store (true);
    });
    int reads = 0, torn = 0;
    while (! done.load() || reads == 0)
    {
        const double rate = p.getMachineSampleRate();
        torn += rate == 48000.0 || rate == 44100.0 || rate == 96000.0 ? 0 : 1;
        ++reads;
        std::this_thread::yield();
    }
    host.join();
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (p.getMachineSampleRate(), 96000.0);
}
