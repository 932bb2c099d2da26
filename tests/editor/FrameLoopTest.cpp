// The frame loop: its rates, the eq hold, the update notice and the hit-target history.

#include "EditorFixture.h"

#include "editor/UpdateNotice.h"
#include "machine/MachineProcessor.h"
#include "machine/product/EchoMachineDefinition.h"

using namespace kesh;
using namespace kesh::test;

namespace
{
using FrameLoopTest = EditorTest;

/** Counts the change gestures and the value writes of one parameter as the host sees them. */
struct GestureRecorder : public juce::AudioProcessorListener
{
    GestureRecorder (juce::AudioProcessor& p, const juce::AudioProcessorParameter& watched)
        : processor (p), index (watched.getParameterIndex())
    {
        processor.addListener (this);
    }
    ~GestureRecorder() override { processor.removeListener (this); }

    void clear() { begun = ended = writes = writesOutsideGesture = 0; }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float) override
    {
        if (parameterIndex != index)
            return;
        ++writes;
        if (begun == ended)
            ++writesOutsideGesture;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override
    {
        begun += parameterIndex == index ? 1 : 0;
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override
    {
        ended += parameterIndex == index ? 1 : 0;
    }

    juce::AudioProcessor& processor;
    const int index;
    int begun = 0, ended = 0, writes = 0, writesOutsideGesture = 0;
};

HitTarget target (int index, double x, double y, double radius = 8.0)
{
    return { index, 0, x, y, radius, radius };
}
} // namespace

TEST_F (FrameLoopTest, StaticScreenIdlesAfterTwentyUnchangedFramesAndWakesAtOnce)
{
    FakeMachineHost host;
    MachineEditor editor (host);
    EXPECT_EQ (editor.getTimerInterval(), 33);

    runFrame (editor, clock); // the first frame composes the screen
    EXPECT_FALSE (editor.getScreen().isScreenUnchanged());
    runFrames (editor, clock, 19);
    EXPECT_FALSE (editor.isIdle());
    EXPECT_EQ (editor.getTimerInterval(), 33);
    runFrame (editor, clock); // the 20th unchanged frame
    EXPECT_TRUE (editor.isIdle());
    EXPECT_EQ (editor.getTimerInterval(), 200);

    editor.wake(); // what every input handler does
    EXPECT_FALSE (editor.isIdle());
    EXPECT_EQ (editor.getTimerInterval(), 33);

    // A changed screen also leaves the idle rate.
    runFrames (editor, clock, 20);
    ASSERT_TRUE (editor.isIdle());
    editor.getScreen().showToast ("HELLO");
    runFrame (editor, clock);
    EXPECT_FALSE (editor.isIdle());
    EXPECT_EQ (editor.getTimerInterval(), 33);
}

TEST_F (FrameLoopTest, SixtyFramesPerSecondWhileObjectsMoveAndTheSmoothedCostAllowsIt)
{
    FakeMachineHost host;
    giveHostAScene (host);
    MachineEditor editor (host);
    scene->moving = true;

    // The frame's cost here is the screen's paint time alone (the clock stands still within a
    // tick), counted because every frame is composed.
    double expectedSmoothed = 0.0;
    auto frameCosting = [&] (double paintMs) {
        editor.lastScreenPaintMs = paintMs;
        editor.getScreen().forceNextCompose();
        runFrame (editor, clock);
        expectedSmoothed = expectedSmoothed > 0.0 ? expectedSmoothed + 0.2 * (paintMs - expectedSmoothed) : paintMs;
        EXPECT_NEAR (editor.getSmoothedFrameMs(), expectedSmoothed, 1.0e-9);
    };

    frameCosting (10.0); // too slow: stays at 30
    EXPECT_FALSE (editor.isRenderFast());
    EXPECT_EQ (editor.getTimerInterval(), 33);

    for (int i = 0; i < 40; ++i) // 7 ms smoothed does not enter 60 fps from 30 ...
        frameCosting (7.0);
    EXPECT_FALSE (editor.isRenderFast());
    EXPECT_EQ (editor.getTimerInterval(), 33);

    frameCosting (5.0); // 6.6 ms
    EXPECT_EQ (editor.getTimerInterval(), 33);
    frameCosting (5.0); // 6.28 ms: below 6.5, in
    EXPECT_TRUE (editor.isRenderFast());
    EXPECT_TRUE (editor.isFastFrames());
    EXPECT_EQ (editor.getTimerInterval(), 16);

    for (int i = 0; i < 40; ++i) // ... but keeps it once there (up to 8.3 ms)
        frameCosting (7.0);
    EXPECT_EQ (editor.getTimerInterval(), 16);

    frameCosting (10.0); // 7.6
    frameCosting (10.0); // 8.08
    EXPECT_EQ (editor.getTimerInterval(), 16);
    frameCosting (10.0); // 8.46: out
    EXPECT_FALSE (editor.isRenderFast());
    EXPECT_EQ (editor.getTimerInterval(), 33);
}

TEST_F (FrameLoopTest, WakingFromIdleRunsAtThirtyUntilTheWishForSixtyChanges)
{
    FakeMachineHost host;
    giveHostAScene (host);
    MachineEditor editor (host);
    scene->moving = true; // moving objects, but nothing on the screen changes
    runFrame (editor, clock);
    EXPECT_EQ (editor.getTimerInterval(), 16);
    runFrames (editor, clock, 20);
    EXPECT_TRUE (editor.isIdle());
    EXPECT_EQ (editor.getTimerInterval(), 200);

    editor.wake();
    EXPECT_TRUE (editor.isFastFrames());
    EXPECT_EQ (editor.getTimerInterval(), 33);
    runFrame (editor, clock);
    EXPECT_EQ (editor.getTimerInterval(), 33);

    scene->moving = false;
    runFrame (editor, clock);
    EXPECT_FALSE (editor.isFastFrames());
    EXPECT_EQ (editor.getTimerInterval(), 33);
    scene->moving = true;
    runFrame (editor, clock);
    EXPECT_EQ (editor.getTimerInterval(), 16);
}

TEST_F (FrameLoopTest, HostAutomationOfTheHoldParameterStandsWhileTheWindowIsOpen)
{
    MachineProcessor processor (buildMachineDefinition());
    MachineEditor editor (processor);
    auto* hold = editor.getParameter ("freezeadd");
    ASSERT_NE (hold, nullptr);
    GestureRecorder gestures (processor, *hold);

    auto& undo = processor.getUndoHistory();
    const int undoEntries = undo.getNumEntries();

    // A host lane holds Freeze Add at 1, with the eq off and then on.
    for (const bool eqOn : { false, true })
    {
        SCOPED_TRACE (eqOn ? "eq on" : "eq off");
        if (eqOn)
            editor.setParameterValue ("freeze", 1.0f);
        hold->setValueNotifyingHost (1.0f);
        gestures.clear();
        runFrames (editor, clock, 30); // idle frames included

        EXPECT_FLOAT_EQ (editor.getParameterValue ("freezeadd"), 1.0f);
        EXPECT_EQ (gestures.begun, 0);
        EXPECT_EQ (gestures.writes, 0);
        EXPECT_FALSE (editor.isEqHoldOn());
        if (! eqOn)
        {
            EXPECT_FALSE (undo.isStepPending());
            EXPECT_EQ (undo.getNumEntries(), undoEntries);
        }
    }
}

TEST_F (FrameLoopTest, AHoldTheWindowBeganIsReleasedOnceInsideItsGesture)
{
    enum class End
    {
        release,             // the button's release ends the hold
        pressEndedElsewhere, // the press is over without a release of the hold: the frame ends it
        windowClosed,        // the window closes while the button is down
    };
    for (const End end : { End::release, End::pressEndedElsewhere, End::windowClosed })
    {
        SCOPED_TRACE ((int) end);
        MachineProcessor processor (buildMachineDefinition());
        auto* hold = processor.getValueTreeState().getParameter ("freezeadd");
        ASSERT_NE (hold, nullptr);
        GestureRecorder gestures (processor, *hold);
        auto editor = std::make_unique<MachineEditor> (processor);

        // No hold while the eq is off.
        EXPECT_FALSE (editor->beginEqHold());
        EXPECT_EQ (gestures.begun + gestures.writes, 0);

        editor->setParameterValue ("freeze", 1.0f);
        ASSERT_TRUE (editor->beginEqHold());
        EXPECT_EQ (editor->panelDragMode, 7);
        EXPECT_DOUBLE_EQ (editor->getEqHoldStart(), clock.seconds());
        EXPECT_FALSE (editor->beginEqHold()) << "one hold at a time";
        runFrames (*editor, clock, 10);
        EXPECT_FLOAT_EQ (hold->getValue(), 1.0f);
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 0) << "the gesture stays open while the button holds";

        switch (end)
        {
            case End::release: editor->endEqHold(); break;
            case End::pressEndedElsewhere:
                editor->panelDragMode = 0;
                runFrame (*editor, clock);
                break;
            case End::windowClosed: editor.reset(); break;
        }
        if (editor != nullptr)
        {
            EXPECT_FALSE (editor->isEqHoldOn());
            EXPECT_EQ (editor->panelDragMode, 0);
            runFrames (*editor, clock, 10);
            editor->endEqHold(); // nothing left to end
        }
        EXPECT_FLOAT_EQ (hold->getValue(), 0.0f);
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 1);
        EXPECT_EQ (gestures.writes, 2); // 1 on the press, 0 once at its end
        EXPECT_EQ (gestures.writesOutsideGesture, 0);
    }
}

TEST_F (FrameLoopTest, SceneIsSyncedAndTheScopeArmedEveryFrame)
{
    FakeMachineHost host;
    giveHostAScene (host);
    MachineEditor editor (host);
    runFrames (editor, clock, 3);
    EXPECT_EQ (scene->syncs, 3);
    EXPECT_EQ (scene->renders, 3);
    EXPECT_EQ (host.scopeRequests, 3);
    EXPECT_EQ (editor.getFrameCounter(), 3);
    EXPECT_EQ (scene->lastFrame.frameNumber, 3);
}

TEST (UpdateNotice, CompareVersions)
{
    const struct
    {
        const char* candidate;
        const char* current;
        bool newer;
    } cases[] = {
        { "1.0.0.1", "1.0.0", true }, { "1.0", "1.0.0", false },  { " 2 ", "1.9.9", true },
        { "1.0.0", "1.0.0", false },  { "", "1.0.0", false },     { "0.9.9", "1.0.0", false },
        { "1.10", "1.9", true },      { "1.2.0", "1.0.0", true }, { "1.2beta", "1.1", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (compareVersions (c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST_F (FrameLoopTest, UpdateNoticeShowsOnceForFourSeconds)
{
    const struct
    {
        const char* notice;
        const char* shown; // "" shows nothing
    } cases[] = {
        { "1.2.0 is out", "UPDATE: 1.2.0 IS OUT" },
        { "1.0.0 is out", "" },
        { "0.9.9 is out", "" },
        { "New missions inside", "NEW MISSIONS INSIDE" },
    };
    for (const auto& c : cases)
    {
        FakeMachineHost host;
        MachineEditor editor (host);
        int asked = 0;
        editor.updateNoticeSource = [&] {
            ++asked;
            return juce::String (asked == 1 ? "" : c.notice); // nothing offered on the first frame
        };
        runFrame (editor, clock);
        EXPECT_EQ (editor.getScreen().getToastText(), "");
        runFrame (editor, clock);
        EXPECT_EQ (editor.getScreen().getToastText(), c.shown) << c.notice;
        if (*c.shown != 0)
        {
            EXPECT_DOUBLE_EQ (editor.getScreen().getToastExpiry(), clock.seconds() + 4.0);
        }
        runFrames (editor, clock, 3);
        EXPECT_EQ (asked, 2) << "a notice is handled once per window";
    }
}

TEST (HitTargetHistory, KeepsHalfASecondAndForgetsTargetsThatGo)
{
    HitTargetHistory history;
    for (int frame = 0; frame <= 8; ++frame) // every 1/8 s up to 1 s
        updateHitTargetHistory (history, frame * 0.125, { target (0, frame, 0.0), target (3, 0.0, frame) });
    ASSERT_EQ (history.size(), 2u);
    ASSERT_EQ (history[0].size(), 5u); // 0.5 .. 1.0
    EXPECT_DOUBLE_EQ (history[0].front().time, 0.5);
    EXPECT_DOUBLE_EQ (history[3].back().target.y, 8.0);

    // Target 3 is missing for one frame: it loses its history.
    updateHitTargetHistory (history, 1.125, { target (0, 9.0, 0.0) });
    updateHitTargetHistory (history, 1.25, { target (0, 10.0, 0.0), target (3, 0.0, 10.0) });
    EXPECT_EQ (history[3].size(), 1u);

    // Two sightings stay however old; a clock that went back starts again.
    HitTargetHistory sparse;
    updateHitTargetHistory (sparse, 0.0, { target (1, 0.0, 0.0) });
    updateHitTargetHistory (sparse, 10.0, { target (1, 0.0, 0.0) });
    EXPECT_EQ (sparse[1].size(), 2u);
    updateHitTargetHistory (sparse, 5.0, { target (1, 0.0, 0.0) });
    EXPECT_EQ (sparse[1].size(), 1u);
}

TEST (HitTargetHistory, PicksWhereATargetWasATenthOfASecondAgo)
{
    // A ball flying right: at x 50 0.2 s ago, at 75 0.05 s ago, at 100 now.
    HitTargetHistory history;
    updateHitTargetHistory (history, 9.8, { target (2, 50.0, 100.0) });
    updateHitTargetHistory (history, 9.95, { target (2, 75.0, 100.0) });
    const std::vector<HitTarget> now { target (2, 100.0, 100.0) };
    updateHitTargetHistory (history, 10.0, now);

    EXPECT_EQ (pickHitTarget (now, history, 10.0, 100.0, 100.0), 2);
    EXPECT_EQ (pickHitTarget (now, history, 10.0, 111.0, 100.0), 2);  // within 1.5 radii
    EXPECT_EQ (pickHitTarget (now, history, 10.0, 113.0, 100.0), -1); // beyond
    EXPECT_EQ (pickHitTarget (now, history, 10.0, 52.0, 100.0), 2);   // where it was drawn 0.12 s ago
    EXPECT_EQ (pickHitTarget (now, history, 10.0, 75.0, 100.0), -1);  // too recent to count
    EXPECT_EQ (pickHitTarget (now, {}, 10.0, 52.0, 100.0), -1);

    // The nearer of two wins; a later one wins a tie. Radii below 1 count as 1.
    const std::vector<HitTarget> two { target (0, 100.0, 100.0), target (1, 104.0, 100.0) };
    EXPECT_EQ (pickHitTarget (two, {}, 0.0, 101.0, 100.0), 0);
    EXPECT_EQ (pickHitTarget (two, {}, 0.0, 102.0, 100.0), 1);
    EXPECT_EQ (pickHitTarget ({ target (5, 10.0, 10.0, 0.1) }, {}, 0.0, 11.4, 10.0), 5);
}
