// The field's objects onto the eight voices: claiming, equal-power sharing, bands and the ghost echo.
#include "EchoRenderHelpers.h"

#include "echo/VoiceMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace echotest;
using namespace kesh::echo;

namespace
{
// Each test gets a fresh, unprepared engine. The fixture reads the controls that setObjects
// writes.
class VoiceMapping : public ::testing::Test
{
protected:
    std::unique_ptr<EchoEngine> engine = std::make_unique<EchoEngine>();

    void map (std::initializer_list<EngineObject> objects)
    {
        // Passes the list as a pointer and count, the form setObjects takes.
        engine->setObjects (objects.begin(), static_cast<int> (objects.size()));
    }
    const VoiceControl& control (int v) const { return engine->controls[v]; }
};
} // namespace

TEST_F (VoiceMapping, ObjectsClaimTheVoiceOfTheirIndexOrListPosition)
{
    // The gains share power equally, 1/√N for N claimed voices. Three voices give 0.577, four give
    // 0.5 and two give 0.707.
    const struct
    {
        const char* what;
        std::vector<int> indices;
        std::vector<int> activeVoices;
        double gain;
    } cases[] = {
        { "same index twice: the first wins", { 4, 4 }, { 4 }, 1.0 },
        { "three voices share with equal power", { 0, 2, 5 }, { 0, 2, 5 }, 0.5773502691896258 },
        { "an index outside 0..7 takes the list position", { 0, 1, 2, 12 }, { 0, 1, 2, 3 }, 0.5 },
        { "a negative index too", { -1, 6 }, { 0, 6 }, 0.7071067811865476 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh engine per case, so no voice stays claimed from the previous case.
        engine = std::make_unique<EchoEngine>();
        std::vector<EngineObject> objects;
        for (int index : c.indices)
            objects.push_back (object (index, 0.5, 0.4));
        engine->setObjects (objects.data(), static_cast<int> (objects.size()));
        for (int v = 0; v < 8; ++v)
        {
            const bool expected = std::find (c.activeVoices.begin(), c.activeVoices.end(), v) != c.activeVoices.end();
            EXPECT_EQ (control (v).active, expected) << "voice " << v;
            if (expected)
                EXPECT_NEAR (control (v).gain, c.gain, 1e-12) << "voice " << v;
            else
                EXPECT_EQ (control (v).velocity, 0.0);
        }
    }
}

TEST_F (VoiceMapping, TheObjectFieldsBecomeTheControl)
{
    // Index 3, position 0.25, level 0.7, width 0.5.
    EngineObject o = object (3, 0.25, 0.7, 0.5);
    o.velocityX = 9.0f; // limited to 4
    o.velocityY = -0.5f;
    o.flipped = 1;
    o.gesture[0] = 0.3f;
    o.type = 7; // placement mode limited to 2
    o.moving = true;
    map ({ o });
    const VoiceControl& c = control (3);
    EXPECT_TRUE (c.active);
    EXPECT_DOUBLE_EQ (c.position, 0.25);
    EXPECT_EQ (c.velocity, 4.0);
    EXPECT_DOUBLE_EQ (c.level, 0.7f);
    // The vertical velocity becomes the level's velocity.
    EXPECT_EQ (c.levelVelocity, -0.5);
    // Any nonzero flipped marks the voice as reversed.
    EXPECT_TRUE (c.reversed);
    EXPECT_DOUBLE_EQ (c.dubAmount, 0.3f);
    EXPECT_EQ (c.placementMode, 2);
    EXPECT_TRUE (c.moving);
    // No pan offset is set from these fields, so it stays at zero.
    EXPECT_EQ (c.panOffset, 0.0);
    EXPECT_NEAR (c.lowCutHz, 148.7, 0.05); // width 0.5: 148.7 Hz to 6727.2 Hz
    EXPECT_NEAR (c.highCutHz, 6727.2, 0.05);
}

TEST_F (VoiceMapping, WidthSetsTheBand)
{
    const struct
    {
        double width, low, high;
    } cases[] = { { 0.0, 707.1, 1414.2 },
                  { 0.5, 148.7, 6727.2 },
                  { 0.944, 37.2, 20000.0 },
                  { 1.0, 20.0, 20000.0 },
                  { 3.0, 20.0, 20000.0 } };
    for (const auto& c : cases)
    {
        map ({ object (0, 0.5, 0.5, c.width) });
        EXPECT_NEAR (control (0).lowCutHz, c.low, 0.05) << c.width;
        EXPECT_NEAR (control (0).highCutHz, c.high, 0.05) << c.width;
    }
}

TEST_F (VoiceMapping, AnEmptyFieldSoundsTheGhostEchoUntilABallExplodes)
{
    map ({ object (2, 0.9, 0.2) });
    // Once the field is empty, voice 0 carries the ghost echo at position 5/14 and level 0.55.
    engine->setObjects (nullptr, 0);
    EXPECT_TRUE (control (0).active);
    EXPECT_DOUBLE_EQ (control (0).position, 5.0 / 14.0);
    EXPECT_DOUBLE_EQ (control (0).level, 0.55);
    EXPECT_FALSE (control (2).active);
    EXPECT_DOUBLE_EQ (control (2).position, 0.9f) << "a leaving ball's voice keeps its place to glide from";

    // A set explosion latch for voice 0 silences the ghost on the next mapping.
    engine->explosionLatch[0] = 1;
    engine->setObjects (nullptr, 0);
    EXPECT_FALSE (control (0).active);
}

TEST_F (VoiceMapping, ADisabledBallIsSkippedAndComesBackAtOnce)
{
    map ({ object (1, 0.3, 0.5), object (4, 0.6, 0.5) });
    // A disabled ball is skipped at once, without a new object list.
    engine->setBallEnabled (1, false);
    EXPECT_FALSE (control (1).active);
    EXPECT_TRUE (control (4).active);
    EXPECT_EQ (control (4).gain, 1.0) << "one claimed voice keeps the full gain";
    engine->setBallEnabled (1, true);
    EXPECT_TRUE (control (1).active);
    // Re-enabling brings voice 1 back, and the two voices share power equally at 1/√2.
    EXPECT_NEAR (control (4).gain, 0.7071067811865476, 1e-12);
}

TEST_F (VoiceMapping, NaNFieldsKeepTheStoredValuesAndOthersAreLimited)
{
    map ({ object (0, 0.4, 0.6, 0.5) });
    // A copy, so the values from before the NaN update stay available for comparison.
    const VoiceControl before = control (0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EngineObject o = object (0, nan, nan, nan);
    o.velocityX = nan;
    o.velocityY = std::numeric_limits<float>::infinity();
    o.gesture[0] = nan;
    map ({ o });
    const VoiceControl& c = control (0);
    EXPECT_EQ (c.position, before.position);
    EXPECT_EQ (c.level, before.level);
    EXPECT_EQ (c.lowCutHz, before.lowCutHz);
    EXPECT_EQ (c.highCutHz, before.highCutHz);
    EXPECT_EQ (c.velocity, before.velocity);
    // An infinite vertical velocity is clamped to 4, not kept.
    EXPECT_EQ (c.levelVelocity, 4.0);
    // A NaN gesture gives no dub at all.
    EXPECT_EQ (c.dubAmount, 0.0);

    VoiceControl wild;
    wild.active = true;
    wild.position = -3.0;
    wild.level = 7.0;
    wild.gain = -1.0;
    wild.lowCutHz = 5.0e5;
    wild.highCutHz = 1.0;
    wild.panOffset = 9.0;
    // Writes an out-of-range control directly, to check that applyVoiceControl clamps each field
    // into its range.
    applyVoiceControl (engine->controls[5], engine->voices[5], engine->voiceEnvironment(), wild);
    const VoiceControl& w = control (5);
    EXPECT_EQ (w.position, 0.0);
    EXPECT_EQ (w.level, 1.0);
    EXPECT_EQ (w.gain, 0.0);
    // A low cut of 500 kHz is held at 20 kHz. The high cut of 1 Hz also ends at 20 kHz.
    EXPECT_EQ (w.lowCutHz, 20000.0);
    EXPECT_EQ (w.highCutHz, 20000.0);
    EXPECT_EQ (w.panOffset, 1.0);
}

TEST_F (VoiceMapping, ChangesNoteTheirSampleForTheLoopsExtrapolation)
{
    engine->prepare (48000.0, 512);
    map ({ object (0, 0.4, 0.6) });
    std::vector<float> l (1000), r (1000);
    // 1000 samples are processed, so a later change is stamped with sample 1000.
    engine->process (l.data(), r.data(), 1000);
    map ({ object (0, 0.4, 0.6) }); // unchanged: nothing noted
    // Resending identical values stamps nothing, so both sample stamps stay at 0.
    EXPECT_EQ (engine->voices[0].objectUpdateSample, 0);
    EXPECT_EQ (engine->voices[0].levelUpdateSample, 0);
    map ({ object (0, 0.45, 0.6) });
    // A position change stamps only objectUpdateSample; levelUpdateSample waits for a change in
    // level.
    EXPECT_EQ (engine->voices[0].objectUpdateSample, 1000);
    EXPECT_EQ (engine->voices[0].levelUpdateSample, 0);
    map ({ object (0, 0.45, 0.5) });
    EXPECT_EQ (engine->voices[0].levelUpdateSample, 1000);
}

TEST_F (VoiceMapping, AMovingBallsEchoTimeIsExtrapolatedForATenthOfASecond)
{
    engine->prepare (48000.0, 512);
    EngineObject o = object (0, 0.5, 0.5);
    // A speed of 0.5 per second for the 0.1 s the extrapolation runs moves the position from 0.5
    // to 0.55.
    o.velocityX = 0.5f;
    map ({ o });
    std::vector<float> l (9600), r (9600);
    engine->process (l.data(), r.data(), 9600); // 0.2 s: the extrapolation stops after 0.1 s
    EXPECT_EQ (engine->voices[0].delayTarget, expectedDelaySamples (0.55, 4, 120.0, 48000.0));
    EXPECT_FALSE (engine->voices[0].inMotion) << "a ball not updated for 0.1 s counts as resting";
}
