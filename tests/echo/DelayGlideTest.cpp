// The read position's glide, its jumps and the two-tap reverse reader.
#include "EchoRenderHelpers.h"

#include "echo/DelayGlide.h"
#include "echo/PairedDelayReads.h"
#include "echo/blocks/DelayReads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace echotest;
using namespace kesh::echo;

namespace
{
// Fixture holding one voice of a 48 kHz engine. Its target is 1000 samples with no detune, its
// delay states are set, and its glide times are computed from the engine's settings.
class DelayGlide : public ::testing::Test
{
protected:
    std::unique_ptr<EchoEngine> engine = makeEngine (48000.0);
    EchoVoice& voice = engine->voices[0];

    // Recomputes the followers' times and the glide pull from the doppler setting and the voice.
    // Tests call it again after changing doppler or inMotion.
    void setTimes()
    {
        setGlideTimes (voice, engine->glide, engine->constants.sampleRate, engine->transport.bpm,
                       engine->settings.doppler);
    }

    // Each call advances the read position one sample's worth toward x, which is why the tests
    // count calls as samples.
    void glide (double x, bool glitching) { glideDelay (voice, x, glitching, engine->glide, engine->constants); }

    void SetUp() override
    {
        voice.delayTarget = 1000.0;
        voice.detune = 0.0;
        setVoiceDelayStates (voice, engine->constants, engine->control.clockRatio);
        setTimes();
    }
};
} // namespace

TEST_F (DelayGlide, AtRestTheReadPositionMovesAtMostAnEighthSlowerOrFourTimesFaster)
{
    // A sudden target 1000 -> 2000: the read moves 0.875 samples per sample (playback at 0.125 of normal),
    // and back to 1000 at 3 per sample (4 times normal).
    const struct
    {
        double target, step;
        int samples;
    } moves[] = { { 2000.0, 0.875, 1143 }, { 1000.0, -3.0, 334 } };
    for (const auto& m : moves)
    {
        const double start = voice.currentDelay;
        int n = 0;
        // n < 100000 bounds the loop in case the read never lands exactly on the target.
        while (voice.currentDelay != m.target && n < 100000)
        {
            const double before = voice.currentDelay;
            glide (m.target, false);
            const double moved = voice.currentDelay - before;
            // The final step lands exactly on the target and may be shorter, so only steps that
            // stop short are checked.
            if (voice.currentDelay != m.target)
            {
                ASSERT_DOUBLE_EQ (moved, m.step);
            }
            ++n;
        }
        EXPECT_EQ (n, m.samples) << start << " -> " << m.target;
    }

    // Through the resting tape follower the bend is gentler still and settles on the target.
    double maxMove = 0.0;
    for (int i = 0; i < 48000 * 8; ++i)
    {
        const double before = voice.currentDelay;
        // The jump to 2000 passes through slewFollow before reaching the glide. After 8 s at 48
        // kHz the read must sit within 0.01 samples of the target.
        glide (slewFollow (voice.tapeFollower, 2000.0), false);
        maxMove = std::max (maxMove, std::fabs (voice.currentDelay - before));
    }
    EXPECT_NEAR (voice.currentDelay, 2000.0, 0.01);
    EXPECT_LE (maxMove, 0.875);
}

TEST_F (DelayGlide, DopplerAndMotionShortenTheGlideTimes)
{
    const double restRise = voice.tapeFollower.riseTimeMs;
    EXPECT_DOUBLE_EQ (restRise, 487.0);
    engine->settings.doppler = 1.0;
    voice.inMotion = true;
    setTimes();
    // Both the 487 ms tape rise and the 232 ms clock fall are expected to scale by 0.15 × 0.12 =
    // 0.018, so the rise becomes 8.766 ms.
    EXPECT_NEAR (voice.tapeFollower.riseTimeMs, 487.0 * 0.15 * 0.12, 1e-9);
    EXPECT_NEAR (voice.clockFollower.fallTimeMs, 232.0 * 0.15 * 0.12, 1e-9);
    // The pull is the reciprocal of 0.15 × 0.06 × 48000 = 432 samples.
    EXPECT_DOUBLE_EQ (engine->glide.glidePull, 1.0 / (0.15 * 0.06 * 48000.0));
    EXPECT_DOUBLE_EQ (voice.motionFollower.riseCoef, 1.0 - std::exp (-1.0 / (487.0 * 0.15 * 0.12 * 0.001 * 48000.0)));
}

TEST_F (DelayGlide, ABallRunningAwayMakesTheReadJumpBeyondTheTargetWithACrossfade)
{
    engine->settings.doppler = 1.0;
    voice.inMotion = true;
    setTimes();
    double x = 1000.0;
    bool jumped = false;
    for (int i = 0; i < 48000 && ! jumped; ++i)
    {
        // Moving the target 2 samples per call outruns the read, so the gap keeps growing until
        // the glide jumps.
        x += 2.0; // faster than the read can follow (0.875 per sample)
        const double before = voice.currentDelay;
        glide (x, false);
        if (voice.currentDelay - before > 1.0)
        {
            jumped = true;
            EXPECT_NEAR (voice.currentDelay, x * 1.06, 1e-6) << "6 % beyond the target";
            EXPECT_GT (voice.jumpDelay, before) << "the old tap goes on from where the read was";
            EXPECT_LE (voice.jumpDelay, before + 0.875 + 1e-12);
            EXPECT_EQ (voice.jumpLength, 480) << "10 ms at 48 kHz";
            EXPECT_EQ (voice.jumpCount, 0);
        }
        // No step may exceed 0.875 before the jump. Once it has happened, the 1e9 bound lifts the
        // check.
        EXPECT_LE (voice.currentDelay - before, jumped ? 1.0e9 : 0.875 + 1e-12);
    }
    EXPECT_TRUE (jumped);

    // a glitching voice never jumps
    SetUp();
    voice.inMotion = true;
    x = 1000.0;
    for (int i = 0; i < 24000; ++i)
    {
        x += 2.0;
        glide (x, true);
    }
    EXPECT_EQ (voice.jumpLength, 0);
}

TEST (DelayReads, AFreshlyClearedRingIsSilentUntilWrittenThenFadesIn)
{
    // With count samples written, a read 1000 back stays silent until count reaches 1002. It then
    // ramps linearly over 64 samples, so count 1034 reads (1034 - 1002) / 64 = 0.5.
    DelayRing ring;
    ring.allocate (4096);
    int64_t count = 0;
    for (int i = 0; i < 1200; ++i)
    {
        const double y = readFaded (ring, count, 1000.0);
        if (count < 1002)
            ASSERT_EQ (y, 0.0) << count;
        else if (count < 1002 + 64)
            ASSERT_NEAR (y, (count - 1002) / 64.0, 1e-6) << count;
        else
            ASSERT_NEAR (y, 1.0, 1e-6);
        ring.push (1.0);
        ++count;
    }
    // With fullRingCount the same read returns full level, with no fade.
    EXPECT_EQ (readFaded (ring, fullRingCount, 1000.0), 1.0);
}

TEST (DelayReads, RatioMinusOneSweepsTheTapsTwiceAsFastAsTimeWithWeightsThatSumToOne)
{
    // Tap delays grow by 2 samples per sample: the material plays backwards at normal speed, in grains of
    // half the window, and the two taps' weights always sum to one.
    EchoChannel channel;
    // A ring of 32768 samples gets 20000 writes of 0.5 and is then marked full, so every tap reads
    // 0.5 and the output shows only whether the weights sum to one.
    channel.ring.allocate (1 << 15);
    for (int i = 0; i < 20000; ++i)
        channel.ring.push (0.5);
    channel.ringCount = fullRingCount;
    ReverseReader reader;
    int wraps = 0;
    for (int i = 0; i < 4000; ++i)
    {
        const double before = reader.phase;
        const DoublePair s = readPairedReversed (reader, channel, channel, 3000.0, -1.0, 4000.0);
        ASSERT_NEAR (s[0], 0.5, 1e-9);
        ASSERT_EQ (s[0], s[1]);
        // A drop in phase counts as a wrap. Every other call must advance the phase by exactly 2 /
        // window = 0.0005.
        if (reader.phase < before)
            ++wraps;
        else
            ASSERT_NEAR (reader.phase - before, 2.0 / 4000.0, 1e-12);
    }
    EXPECT_EQ (wraps, 1) << "one grain cycle per half window (2000 samples)";

    // the window never reaches past the written part: at most 2 (x - 3)
    ReverseReader near;
    readPairedReversed (near, channel, channel, 100.0, -1.0, 4000.0);
    // At a delay of 100 samples the window is limited to 2 × (100 - 3) = 194 instead of the 4000
    // asked for.
    EXPECT_EQ (near.window, 194.0);

    // ratio 1 would freeze the phase
    ReverseReader still;
    still.phase = 0.3;
    readPairedReversed (still, channel, channel, 3000.0, 1.0, 4000.0);
    EXPECT_EQ (still.phase, 0.3);
}
