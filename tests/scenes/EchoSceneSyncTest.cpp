// The echo scene's per-frame update against the real processor: poses from the parameters or the
// motion, the pan-kind correction, the hand-over of resting echoes while the host is stopped, hold and
// dub throw, wall sparks, hits, respawn, the input level and its transients.
//
// Where a case needs motion the simulation cannot be steered into exactly (a wall flip at a given
// speed, a burst of hits, an explosion with its respawn), the test writes the motion's published block
// itself, as the audio thread would, and runs no audio block that would overwrite it.

#include "AllocationCounter.h"
#include "EchoSceneFixture.h"

#include <cmath>

using namespace kesh;
using namespace kesh::test;

namespace
{
/** Counts a parameter's value changes and change gestures. */
struct ParameterWatch : juce::AudioProcessorParameter::Listener
{
    explicit ParameterWatch (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ParameterWatch() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? gestureStarts : gestureEnds); }

    juce::AudioProcessorParameter& parameter;
    int changes = 0, gestureStarts = 0, gestureEnds = 0;
};

double cellX (double x)
{
    return 26.0 + 212.0 * x;
}

double cellY (double height)
{
    return 157.0 - 126.0 * height;
}
} // namespace

TEST_F (EchoSceneTest, PosesComeFromTheParametersOrTheMotionAndAnEchoWithoutDbIsNeverShown)
{
    onlyEchoes ({ { 0, 0.3, -0.6 }, { 2, 0.7, 0.5 } });
    setObject (0, "width", 0.25);
    frame (1.0);
    EchoScene& s = scene();
    EXPECT_NEAR (s.echoes[0].x, 0.3, 1.0e-6);
    EXPECT_NEAR (s.echoes[0].height, 0.6, 1.0e-6);
    EXPECT_TRUE (s.echoes[0].flipped);
    EXPECT_NEAR (s.echoes[0].width, 0.25, 1.0e-6);
    EXPECT_FALSE (s.echoes[2].flipped);

    // Thrown, echo 2 flies in the simulation: its pose is the simulation's.
    s.postThrow (2, 0.4, 0.3);
    for (int i = 0; i < 4; ++i)
    {
        audio (0.0f);
        frame();
    }
    ASSERT_TRUE (s.followsMotion[2]);
    const auto& motion = processor.getPublishedMotion().objects[2];
    EXPECT_GT (s.echoes[2].x, 0.7);
    EXPECT_FLOAT_EQ ((float) s.echoes[2].x, motion.shownX.load());
    EXPECT_FLOAT_EQ ((float) s.echoes[2].height, std::abs (motion.shownLevel.load()));
    EXPECT_EQ (s.liveX[2], motion.x.load());
    EXPECT_TRUE (s.hasMovingObjects());

    // "db" 0: no ball and no pick target, even while the motion still publishes the flying object.
    setObject (2, "db", 0.0);
    frame();
    EXPECT_NE (processor.getPublishedMotion().objects[2].flags.load() & MotionPublished::simulatedFlag, 0);
    EXPECT_EQ (s.echoes[2].height, 0.0);
    EXPECT_FALSE (s.isEchoLive (2));
    const auto targets = s.getHitTargets();
    ASSERT_EQ (targets.size(), 1u);
    EXPECT_EQ (targets[0].index, 0);
    EXPECT_NEAR (targets[0].x, cellX (0.3), 1.0e-4);
    EXPECT_NEAR (targets[0].y, cellY (0.6), 1.0e-4);
    EXPECT_EQ (targets[0].radiusX, 11.5);
}

TEST_F (EchoSceneTest, PanKindTwoIsSetBackToZeroOnlyForAnEchoThatExistsAndWithoutAGesture)
{
    const struct
    {
        double db;
        double source;
        int panKind;        // what the scene shows
        double sourceAfter; // the parameter after the frame
    } cases[] = {
        { 0.5, 2.0, 0, 0.0 },                        // corrected
        { 0.5, 5.0, 0, 0.0 },                        // above 2 counts as 2
        { -0.5, 2.0, 0, 0.0 }, { 0.0, 2.0, 2, 2.0 }, // no echo: the value stays
        { 0.5, 1.0, 1, 1.0 },
    };
    for (const auto& c : cases)
    {
        onlyEchoes ({ { 4, 0.5, c.db } });
        setObject (4, "source", c.source);
        ParameterWatch watch (objectParameter (4, "source"));
        frame();
        EXPECT_EQ (scene().echoes[4].panKind, c.panKind) << c.db << " " << c.source;
        EXPECT_EQ (objectParameter (4, "source").convertFrom0to1 (objectParameter (4, "source").getValue()),
                   c.sourceAfter)
            << c.db << " " << c.source;
        EXPECT_EQ (watch.changes, c.sourceAfter != c.source ? 1 : 0);
        EXPECT_EQ (watch.gestureStarts, 0) << "an automatic correction, not a user's change";
        EXPECT_EQ (watch.gestureEnds, 0);
    }
}

TEST_F (EchoSceneTest, RestingEchoesAreHandedOverOnceWhileTheHostIsStoppedAndAgainWhenTheMotionDropsThem)
{
    onlyEchoes ({ { 0, 0.3, 0.6 }, { 5, 0.6, 0.4 } });
    const MotionEngine& motion = processor.getMotion();
    frame (1.0);
    // No audio block: the host is stopped and nothing drains the motion's ring. Each echo's hand-over
    // waits there once; it is not posted again every half second.
    const int64_t waiting = motion.pushedCount();
    EXPECT_GT (waiting, motion.consumedCount());
    for (int i = 0; i < 80; ++i)
        frame (0.5);
    EXPECT_EQ (motion.pushedCount(), waiting);

    // An echo moved while its hand-over waits is posted again, once, so that its new place is taken.
    setObject (5, "focus", 0.7);
    for (int i = 0; i < 10; ++i)
        frame (0.5);
    EXPECT_EQ (motion.pushedCount(), waiting + 1);

    // The host plays: the hand-overs are taken and the simulation holds both echoes where they are.
    audio (0.0f);
    frame();
    EXPECT_EQ (motion.pushedCount(), motion.consumedCount());
    EXPECT_TRUE (scene().followsMotion[0]);
    EXPECT_TRUE (scene().followsMotion[5]);
    EXPECT_NEAR (processor.getPublishedMotion().objects[5].x.load(), 0.7, 1.0e-6);
    EXPECT_NEAR (processor.getPublishedMotion().objects[0].x.load(), 0.3, 1.0e-6);
    const int64_t pushed = motion.pushedCount();
    for (int i = 0; i < 10; ++i)
    {
        audio (0.0f);
        frame (0.5);
    }
    EXPECT_EQ (motion.pushedCount(), pushed) << "a held echo is not handed over again";

    // The simulation lets go of them (all motion cleared): each is handed over again, once.
    processor.getMotion().pushMotionEvent (clearAllMotionEvent());
    audio (0.0f);
    frame();
    EXPECT_EQ (motion.pushedCount(), pushed + 3) << "the clearing event and two hand-overs";
    for (int i = 0; i < 10; ++i)
    {
        audio (0.0f);
        frame (0.5);
    }
    EXPECT_EQ (motion.pushedCount(), pushed + 3);
    EXPECT_TRUE (scene().followsMotion[0]);
    EXPECT_TRUE (scene().followsMotion[5]);
}

TEST_F (EchoSceneTest, AHeldPressBuildsTheDubThrowInOneGestureAndReleasingLetsItFallToZero)
{
    auto* dubThrow = processor.getValueTreeState().getParameter ("dubthrow");
    ASSERT_NE (dubThrow, nullptr);
    ParameterWatch watch (*dubThrow);
    EchoScene& s = scene();

    // A press on the empty field, held still for more than 0.2 s (the event time and the clock agree).
    const double now = editor->nowSeconds();
    s.dragMode = 3;
    s.pressTime = now - 0.25;
    s.eventTime = now;
    frame();
    EXPECT_EQ (s.holdState, 2);
    EXPECT_EQ (s.eventTime, editor->nowSeconds()) << "a gesture under way follows the clock";
    EXPECT_NEAR (s.dubThrowLevel, 0.22, 1.0e-12);
    frame();
    EXPECT_NEAR (s.dubThrowLevel, 0.22 + 0.22 * 0.78, 1.0e-12);
    EXPECT_NEAR (dubThrow->convertFrom0to1 (dubThrow->getValue()), 0.3916, 1.0e-4);
    EXPECT_EQ (watch.gestureStarts, 1);
    EXPECT_EQ (watch.gestureEnds, 0);

    // Released: it falls by 0.1 of the way per frame and lands on exactly 0, which ends the gesture.
    s.dragMode = 0;
    s.holdState = 0;
    frame();
    EXPECT_NEAR (s.dubThrowLevel, 0.3916 * 0.9, 1.0e-9);
    int frames = 1;
    while (s.dubThrowLevel > 0.0 && frames < 200)
    {
        frame();
        ++frames;
    }
    EXPECT_EQ (s.dubThrowLevel, 0.0);
    EXPECT_EQ (dubThrow->getValue(), 0.0f);
    EXPECT_EQ (watch.gestureStarts, 1);
    EXPECT_EQ (watch.gestureEnds, 1);
    EXPECT_GT (frames, 30);

    // Held on an echo, the echo's own dub level rises instead; the field's stays at 0.
    onlyEchoes ({ { 1, 0.4, 0.5 } });
    frame();
    s.dragMode = 1;
    s.dragIndex = 1;
    s.holdState = 2;
    frame();
    EXPECT_NEAR (s.echoDubLevel[1], 0.22, 1.0e-12);
    EXPECT_EQ (s.echoDubLevel[0], 0.0);
    EXPECT_EQ (s.dubThrowLevel, 0.0);
}

TEST_F (EchoSceneTest, AFlyingEchoThatTurnsAtAWallSparksOnce)
{
    onlyEchoes ({ { 0, 0.5, 0.5 } });
    auto& motion = published().objects[0];
    motion.flags = MotionPublished::simulatedFlag | MotionPublished::movingFlag;
    motion.shownLevel = 0.5f;
    EchoScene& s = scene();

    // Screen columns frame by frame: 300 cells per second towards the right wall, then back.
    const struct
    {
        double column;
        size_t sparksAfter;
    } frames[] = {
        { 207.5, 0 },  { 217.5, 0 },  { 227.5, 0 },
        { 237.5, 0 },  { 237.0, 13 }, // turned within 1.5 cells of the wall: one burst of strength 300 / 400
        { 236.8, 13 },                // still going back: no second burst
        { 150.0, 13 }, { 160.0, 13 }, { 155.0, 13 }, // a turn in the middle of the field makes none
    };
    for (const auto& f : frames)
    {
        motion.shownX = (float) ((f.column - 26.0) / 212.0);
        updateOnly(); // the sparks as the bounce makes them, before the drawing moves them on
        EXPECT_EQ (s.sparks.size(), f.sparksAfter) << f.column;
    }
    // 8 cells beyond the ball, in line with it, at speeds of a strength-0.75 burst.
    for (const auto& spark : s.sparks)
    {
        EXPECT_NEAR (spark.x, 237.0 + 8.0, 1.0e-3);
        EXPECT_NEAR (spark.y, cellY (0.5), 1.0e-3);
        const double speed = std::hypot (spark.vx, spark.vy);
        EXPECT_GE (speed, 20.0);
        EXPECT_LT (speed, 20.0 + 60.0 * 0.75);
    }
    EXPECT_NEAR (s.screenVelX[0], -5.0 * 30.0, 1.0e-3);
}

TEST_F (EchoSceneTest, HitsMarkTheTwoNearestEchoesAndOnlyTheLastEightAreTaken)
{
    // Three echoes along a row: A at the left, B in the middle, C at the right.
    onlyEchoes ({ { 1, 0.1, 0.5 }, { 3, 0.5, 0.5 }, { 6, 0.9, 0.5 } });
    frame();
    auto& p = published();
    auto hit = [&p] (float x, float level) {
        const int n = p.sparkCounter.load();
        p.sparkX[n & 7] = x;
        p.sparkLevel[n & 7] = level;
        p.sparkCounter = n + 1;
    };
    EchoScene& s = scene();

    // Eleven hits in one frame: three at C, then eight near A. Only the last eight count.
    for (int i = 0; i < 3; ++i)
        hit (0.9f, 0.5f);
    for (int i = 0; i < 7; ++i)
        hit (0.1f, 0.5f);
    hit (0.12f, 0.52f);
    frame();
    const double now = editor->nowSeconds();
    EXPECT_EQ (s.hitSeen, p.sparkCounter.load());
    EXPECT_EQ (s.hitTime[1], now);
    EXPECT_EQ (s.hitTime[3], now) << "second nearest";
    EXPECT_EQ (s.hitTime[6], -1.0e9) << "the hits at C are older than the last eight";
    EXPECT_NEAR (s.hitX[1], cellX (0.12), 1.0e-4);
    EXPECT_NEAR (s.hitY[1], cellY (0.52), 1.0e-4);

    // A counter that went back (another processor heard) is treated as far ahead: its last eight.
    s.hitSeen = p.sparkCounter.load() + 100;
    hit (0.9f, 0.5f);
    frame();
    EXPECT_EQ (s.hitTime[6], editor->nowSeconds());
    EXPECT_EQ (s.hitSeen, p.sparkCounter.load());

    // With a single echo on the field a hit marks only that echo.
    onlyEchoes ({ { 3, 0.5, 0.5 } });
    frame (1.0);
    hit (0.2f, 0.3f);
    frame();
    EXPECT_EQ (s.hitTime[3], editor->nowSeconds());
    EXPECT_LT (s.hitTime[1], editor->nowSeconds() - 0.5);
    EXPECT_LT (s.hitTime[6], editor->nowSeconds() - 0.5);
}

TEST_F (EchoSceneTest, AnExplodedEchoCountsDownToItsRespawnAndComesBackWithoutAStreak)
{
    onlyEchoes ({ { 2, 0.2, 0.5 } });
    frame();
    frame();
    EchoScene& s = scene();
    s.selected[2] = true;
    EXPECT_EQ (s.screenVelX[2], 0.0);

    // Exploded, coming back at beat 10 while the song stands at beat 8 (120 BPM): in one second.
    auto& p = published();
    p.explodedMask = 1 << 2;
    p.respawnMask = 1 << 2;
    p.objects[2].respawnBeat = 10.0;
    p.songPosition = 8.0;
    setObject (2, "focus", 0.8); // it comes back elsewhere
    frame();
    EXPECT_NEAR (s.respawnIn[2], 1.0, 1.0e-9);
    EXPECT_FALSE (s.isEchoLive (2));
    EXPECT_FALSE (s.selected[2]);
    EXPECT_TRUE (s.getHitTargets().empty());
    EXPECT_FALSE (s.followsMotion[2]);
    EXPECT_NEAR (s.echoes[2].height, 0.5, 1.0e-6) << "shown at its parameters while it is away";

    // Back: the landing starts 0.32 s into the drop, and no velocity is taken across the jump.
    p.explodedMask = 0;
    p.respawnMask = 0;
    frame();
    EXPECT_EQ (s.respawnIn[2], -1.0);
    EXPECT_NEAR (s.appearTime[2], editor->nowSeconds() - 0.32, 1.0e-9);
    frame();
    EXPECT_EQ (s.screenVelX[2], 0.0) << "no streak from the old position";
    EXPECT_TRUE (s.prevScreenValid[2]);
    EXPECT_NEAR (s.prevScreenX[2], cellX (0.8), 1.0e-4);
}

TEST_F (EchoSceneTest, TheInputLevelIsTheNewestSamplesAndDecaysWithoutThem)
{
    frame(); // asks the processor for scope samples
    audio (0.5f);
    frame();
    EchoScene& s = scene();
    EXPECT_NEAR (s.inputLevel, 0.5, 1.0e-6);
    frame();
    EXPECT_NEAR (s.inputLevel, 0.4, 1.0e-6) << "no samples: 0.8 of the last level";
    frame();
    EXPECT_NEAR (s.inputLevel, 0.32, 1.0e-6);

    // A long frame: as many samples as the scope ring holds, or more, arrived since the last one.
    // The newest ring's worth counts, not the count left over after the ring's wrap.
    for (const int samples : { 2048, 2048 + 64, 3 * 2048 + 5 })
    {
        audio (0.0f);
        frame();
        EXPECT_NEAR (s.inputLevel, 0.0, 1.0e-9);
        audio (0.0f, samples - 1024);
        audio (0.25f, 1024);
        frame();
        EXPECT_NEAR (s.inputLevel, 0.25, 1.0e-6) << samples;
    }
}

TEST_F (EchoSceneTest, ATransientNeedsALevelAboveItsAverageAndTimeSinceTheLastOne)
{
    onlyEchoes ({ { 0, 0.3, 0.6 }, { 1, 0.6, 0.4 } });
    setObject (1, "on", 0.0); // switched off: no pulse
    frame();
    EchoScene& s = scene();

    // Below 0.02 nothing counts. (The update alone: the drawing would move the pulses on and end them.)
    audio (0.015f);
    updateOnly();
    EXPECT_TRUE (s.pulses.empty());

    // A steady level: the first frame is a transient, then the average catches up.
    for (int i = 0; i < 60; ++i)
    {
        audio (0.1f);
        updateOnly();
    }
    ASSERT_FALSE (s.pulses.empty());
    EXPECT_EQ (s.pulses.size(), s.ripples.size()) << "one burst at the input per transient";
    for (const auto& pulse : s.pulses)
        EXPECT_EQ (pulse.echo, 0) << "echo 1 is switched off";
    EXPECT_NEAR (s.pulses[0].strength, 0.35, 1.0e-6) << "3.5 x the level";
    EXPECT_EQ (s.ripples[0].x, 12.0);
    EXPECT_EQ (s.ripples[0].y, 94.0);
    EXPECT_EQ (s.ripples[0].echo, -1);
    s.pulses.clear();
    s.ripples.clear();

    // Each row: the level as a multiple of the average before the frame, the time since the previous
    // frame, and whether a transient starts.
    const struct
    {
        double factor;
        double seconds;
        bool freeze;
        bool transient;
    } steps[] = {
        { 1.69, 1.0 / 30.0, false, false },                               // not 1.7 times the average
        { 1.71, 1.0 / 30.0, false, true },  { 1.71, 0.08, false, false }, // only 0.08 s after the last one
        { 1.71, 0.1, false, true },         { 1.71, 0.1, true, false },   // frozen: no pulse
        { 1.71, 0.1, false, true },
    };
    for (const auto& step : steps)
    {
        setGlobal ("freeze", step.freeze ? 1.0 : 0.0);
        const double level = step.factor * s.inputLevelAverage;
        audio ((float) level);
        const size_t pulsesBefore = s.pulses.size();
        const double averageBefore = s.inputLevelAverage;
        updateOnly (step.seconds);
        EXPECT_EQ (s.pulses.size() - pulsesBefore, step.transient ? 1u : 0u) << step.factor << " " << step.seconds;
        if (step.transient)
        {
            EXPECT_EQ (s.pulses.back().echo, 0);
            EXPECT_EQ (s.pulses.back().time, editor->nowSeconds());
            EXPECT_EQ (s.lastTransientTime, editor->nowSeconds());
        }
        EXPECT_NEAR (s.inputLevelAverage, averageBefore + 0.15 * (s.inputLevel - averageBefore), 1.0e-12);
    }

    // An empty field sends the pulse along the stand-by ball.
    setGlobal ("freeze", 0.0);
    onlyEchoes ({});
    s.pulses.clear();
    audio ((float) (2.0 * s.inputLevelAverage));
    updateOnly (0.2);
    ASSERT_EQ (s.pulses.size(), 1u);
    EXPECT_EQ (s.pulses[0].echo, EchoScene::ghostEcho);
}

TEST_F (EchoSceneTest, AnUpdateWithNothingNewAllocatesNothing)
{
    // Echoes in the motion, sound coming in: an update that starts no new effect allocates nothing (it
    // runs up to 60 times a second).
    onlyEchoes ({ { 0, 0.3, 0.6 }, { 1, 0.5, -0.4 }, { 7, 0.8, 0.3 } });
    for (int i = 0; i < 60; ++i)
    {
        audio (0.1f);
        frame();
    }
    audio (0.1f);
    ScopedAllocationCount allocations;
    scene().syncFromHost();
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_TRUE (scene().followsMotion[7]);
}
