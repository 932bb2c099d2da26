// The engine voices' traces: a new pass of a voice (a new explosion count in its published glitch state)
// starts a trace from where the echo was, and the trace follows the pass until it ends. The records are
// published into the engine's glitch states by the test, as the audio thread does; one case lets the
// engine itself explode an echo.

#include "EchoSceneFixture.h"

#include <cmath>

using namespace kesh;
using namespace kesh::test;

namespace
{
echo::VoiceGlitchSnapshot pass (int serial, bool active = true, bool sounding = true)
{
    echo::VoiceGlitchSnapshot d;
    d.explosionCount = serial;
    d.glitchActive = active;
    d.exploded = ! active;
    d.bursting = sounding && active;
    d.progress = active ? 0.1f : 1.0f;
    return d;
}
} // namespace

TEST_F (EchoSceneTest, TheFirstUpdateOnlyRecordsTheSerialsOfPassesAlreadyUnderWay)
{
    engine().glitchStates[4].publish (pass (5));
    MachineEditor second (processor);
    auto& fresh = *dynamic_cast<EchoScene*> (second.getScene());
    EXPECT_EQ (fresh.voiceSerial[4], 5);
    EXPECT_FALSE (fresh.traces[4].active);
    fresh.syncFromHost();
    EXPECT_FALSE (fresh.traces[4].active) << "the same pass";
}

TEST_F (EchoSceneTest, ANewSerialRebuildsTheTraceFromWhereTheEchoWas)
{
    onlyEchoes ({ { 0, 0.2, 0.4 }, { 3, 0.5, 0.5 } });
    frame();
    frame();
    EchoScene& s = scene();
    // Old state of the trace and the echo that the new pass clears.
    s.traces[3].repeatCount = 9;
    s.traces[3].launchCleared = true;
    s.appearTime[3] = 3.0;
    s.pulses = { { 3, 1.0, 0.5, 2, false }, { 0, 1.0, 0.5, 1, false }, { 3, 1.1, 0.4, 1, false } };
    s.dragMode = 1; // the echo is being dragged
    s.dragIndex = 3;
    s.pressTime = editor->nowSeconds();
    s.eventTime = s.pressTime;
    // A hit next to it this frame: the pass is launched from the hit point.
    auto& p = published();
    p.sparkX[(size_t) (p.sparkCounter.load() & 7)] = 0.55f;
    p.sparkLevel[(size_t) (p.sparkCounter.load() & 7)] = 0.55f;
    p.sparkCounter = p.sparkCounter.load() + 1;

    auto record = pass (s.voiceSerial[3] + 1);
    record.glitchMode = 2; // CLOCK: the start snaps to the 3-cell grid
    record.glitchStrength = 1.7f;
    record.progress = 0.05f;
    engine().glitchStates[3].publish (record);
    updateOnly(); // the trace as the update builds it, before the drawing wipes under its launch

    const EchoTrace& t = s.traces[3];
    const double now = editor->nowSeconds();
    EXPECT_TRUE (t.active);
    EXPECT_EQ (t.serial, record.explosionCount);
    EXPECT_EQ (s.voiceSerial[3], record.explosionCount);
    EXPECT_EQ (t.type, 2);
    EXPECT_EQ (t.level, 1.0f) << "clamped to 0..1";
    EXPECT_EQ (t.progress, 0.05f);
    EXPECT_EQ (t.startX, 132.0); // column 132 is on the grid
    EXPECT_EQ (t.startY, 93.0);  // row 94 is not: 93
    EXPECT_EQ (t.backX, 132.0) << "a resting echo: the start itself, before the snap";
    EXPECT_EQ (t.backY, 94.0);
    EXPECT_NEAR (t.originX, 26.0 + 212.0 * 0.55, 1.0e-4);
    EXPECT_NEAR (t.originY, 157.0 - 126.0 * 0.55, 1.0e-4);
    EXPECT_EQ (t.birthTime, now);
    EXPECT_EQ (t.repeatCount, 0) << "every field starts afresh";
    EXPECT_FALSE (t.launchCleared);
    EXPECT_EQ (t.endTime, -1.0);
    EXPECT_TRUE (t.sounding);
    EXPECT_EQ (s.dragMode, 0) << "the held echo's drag ends";
    EXPECT_EQ (s.dragIndex, -1);
    EXPECT_EQ (s.appearTime[3], -1.0);
    ASSERT_EQ (s.pulses.size(), 1u);
    EXPECT_EQ (s.pulses[0].echo, 0);
    EXPECT_FALSE (s.traces[0].active) << "other voices are untouched";
}

TEST_F (EchoSceneTest, ATraceFollowsItsPassAndShowsForAtLeastSeventyMilliseconds)
{
    onlyEchoes ({ { 6, 0.6, 0.5 } });
    frame();
    EchoScene& s = scene();
    auto& slot = engine().glitchStates[6];
    const int serial = s.voiceSerial[6] + 1;

    auto record = pass (serial);
    slot.publish (record);
    frame();
    ASSERT_TRUE (s.traces[6].active);

    // Repeats: the interval comes from the last two changes of the counter.
    record.stutterCount = 2;
    record.stutterAmp = 0.4f;
    record.progress = 0.3f;
    slot.publish (record);
    frame();
    const EchoTrace& t = s.traces[6];
    EXPECT_EQ (t.repeatCount, 2);
    EXPECT_EQ (t.repeatLevel, 0.4f);
    EXPECT_EQ (t.repeatTime, editor->nowSeconds());
    EXPECT_EQ (t.repeatInterval, 0.0) << "one change only";
    EXPECT_EQ (t.progress, 0.3f);
    record.stutterCount = 5;
    record.stutterAmp = 0.2f;
    slot.publish (record);
    frame (0.3);
    EXPECT_NEAR (t.repeatInterval, 0.1, 1.0e-9) << "0.3 s for three repeats";
    record.stutterCount = 0; // a counter of 0 is no repeat
    slot.publish (record);
    frame();
    EXPECT_EQ (t.repeatCount, 5);

    // The burst stops rising: the flash ends, the pass runs on.
    record.bursting = false;
    slot.publish (record);
    frame();
    EXPECT_FALSE (t.sounding);
    EXPECT_EQ (t.endTime, editor->nowSeconds());
    const double ended = t.endTime;
    frame();
    EXPECT_EQ (t.endTime, ended);
    EXPECT_TRUE (t.active);

    // Finished: progress 1 and the trace goes.
    slot.publish (pass (serial, false));
    frame();
    EXPECT_EQ (t.progress, 1.0f);
    EXPECT_FALSE (t.active);

    // A pass that is already over when it is first seen still shows for 0.07 s.
    slot.publish (pass (serial + 1, false));
    frame();
    EXPECT_TRUE (t.active);
    EXPECT_EQ (t.progress, 1.0f);
    EXPECT_EQ (t.endTime, t.birthTime);
    frame (0.05);
    EXPECT_TRUE (t.active);
    frame (0.05);
    EXPECT_FALSE (t.active);
}

TEST_F (EchoSceneTest, AnEchoThatExplodesInTheEngineStartsATrace)
{
    onlyEchoes ({ { 0, 0.3, 0.6 } });
    for (int i = 0; i < 20; ++i)
    {
        audio (0.2f);
        frame();
    }
    EchoScene& s = scene();
    ASSERT_FALSE (s.traces[0].active);
    const int before = s.voiceSerial[0];

    // The engine's own explosion of voice 0, as the block processor would hand it a collision.
    SceneEvent collision;
    collision.kind = SceneEvent::collision;
    collision.a = 0;
    collision.b = -1;
    collision.strength = 0.5f;
    engine().handleSceneEvent (collision);
    audio (0.2f);
    frame();
    EXPECT_TRUE (s.traces[0].active);
    EXPECT_NE (s.voiceSerial[0], before);
    EXPECT_EQ (s.traces[0].type, engine().getVoiceType (0));
    EXPECT_EQ (s.traces[0].level, 0.5f);
    EXPECT_FALSE (s.isFieldEmpty()) << "an echo is on the field";
}
