/*
 * Checks setTransport and getTailSeconds. setTransport must clamp the tempo, re-anchor on tempo
 * changes so the beat stays continuous, and follow the host position only on a start, a jump or a
 * usable value. engineBeat rebuilds the engine's beat from its public transport fields so
 * continuity can be checked. The tail test configures fresh engines with one voice's level, delay
 * and type plus feedback, dub throw and wear, then compares the reported tail with the
 * repeat-count formula. It also checks the freeze, auto freeze, glitch and explosion cases.
 */
#include "echo/EchoEngine.h"
#include "echo/EchoParameterTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace kesh::echo;

namespace
{
// Beat equals anchorBeat plus elapsed samples × bpm / 60 / sampleRate; for example, anchor 0 plus
// 48000 samples at 120 bpm and 48 kHz gives 2.
double engineBeat (const EchoEngine& e)
{
    return e.transport.anchorBeat
        + static_cast<double> (e.transport.sampleCounter - e.transport.anchorSample) * e.transport.bpm / 60.0
        / e.constants.sampleRate;
}
} // namespace

// Runs in order on one engine. NaN, -90, 0 and 1 keep the previous tempo, 20 clamps up to 40, and
// 500 and infinity clamp down to 300.
TEST (EchoEngineTransport, Tempo)
{
    EchoEngine e;
    const struct
    {
        double bpm, expected;
    } steps[] = { { 0.0, 120.0 },   { 1.0, 120.0 },
                  { 500.0, 300.0 }, { 20.0, 40.0 },
                  { 97.5, 97.5 },   { std::numeric_limits<double>::quiet_NaN(), 97.5 },
                  { -90.0, 97.5 },  { std::numeric_limits<double>::infinity(), 300.0 } };
    for (const auto& s : steps)
    {
        e.setTransport (s.bpm, 0.0, false);
        EXPECT_EQ (e.transport.bpm, s.expected) << s.bpm;
    }
}

// After one second at 120 bpm the beat is 2. Switching to 60 bpm re-anchors at sample 48000, and
// one more second adds one beat. While stopped, 16000 samples at 180 bpm add one beat, giving 4.
TEST (EchoEngineTransport, TempoChangeKeepsTheBeatContinuous)
{
    EchoEngine e;
    e.setTransport (120.0, 0.0, true);
    e.transport.sampleCounter = 48000; // one second: two beats
    EXPECT_DOUBLE_EQ (engineBeat (e), 2.0);
    e.setTransport (60.0, 2.0, true);
    EXPECT_DOUBLE_EQ (engineBeat (e), 2.0);
    EXPECT_EQ (e.transport.anchorSample, 48000);
    e.transport.sampleCounter += 48000;
    EXPECT_DOUBLE_EQ (engineBeat (e), 3.0);

    // stopped, the tempo change is carried over the same way
    e.setTransport (60.0, 0.0, false);
    e.setTransport (180.0, 0.0, false);
    e.transport.sampleCounter += 16000;
    EXPECT_DOUBLE_EQ (engineBeat (e), 4.0);
}

TEST (EchoEngineTransport, FollowsTheHostOnlyWhenItJumpsOrStarts)
{
    EchoEngine e;
    e.setTransport (120.0, 8.0, true); // start: anchors at the host position
    EXPECT_EQ (e.transport.anchorBeat, 8.0);
    EXPECT_EQ (e.transport.anchorSample, 0);

    // the host advances exactly as the engine counts: the anchor never moves
    for (int block = 1; block <= 1000; ++block)
    {
        e.transport.sampleCounter += 512;
        // At 120 bpm a 512-sample block is 512 × 2 / 48000 beats, exactly what the engine counts,
        // so the anchor must never move.
        e.setTransport (120.0, 8.0 + block * 512.0 * 2.0 / 48000.0, true);
        ASSERT_EQ (e.transport.anchorSample, 0) << block;
    }

    const double b = engineBeat (e);
    // A host 0.001 beats ahead leaves the anchor alone, while one 0.003 behind re-anchors at the
    // current sample and beat.
    e.setTransport (120.0, b + 0.001, true);
    EXPECT_EQ (e.transport.anchorSample, 0);
    e.setTransport (120.0, b - 0.003, true);
    EXPECT_EQ (e.transport.anchorSample, e.transport.sampleCounter);
    EXPECT_EQ (e.transport.anchorBeat, b - 0.003);

    // stop, then start at the same place: a start always re-anchors
    e.setTransport (120.0, 0.0, false);
    EXPECT_FALSE (e.transport.wasPlaying);
    e.transport.sampleCounter += 100;
    const double now = engineBeat (e);
    e.setTransport (120.0, now, true);
    EXPECT_EQ (e.transport.anchorSample, e.transport.sampleCounter);
    EXPECT_TRUE (e.transport.wasPlaying);
}

TEST (EchoEngineTransport, UnusableHostPositionsAreIgnored)
{
    EchoEngine e;
    e.setTransport (120.0, 4.0, true);
    e.transport.sampleCounter = 24000;
    // NaN, infinity and 1e300 must leave the anchor at beat 4 and sample 0, and keep the computed
    // beat finite.
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0e300 })
    {
        e.setTransport (120.0, bad, true);
        EXPECT_EQ (e.transport.anchorBeat, 4.0);
        EXPECT_EQ (e.transport.anchorSample, 0);
        EXPECT_TRUE (std::isfinite (engineBeat (e)));
    }
}

TEST (EchoEngineTail, FromFreezeGlitchAndRepeats)
{
    // n = 1 - 60 / (20 log10 g) repeats of d, plus 0.1 s; g is the feedback amount over 0.88 (the height
    // through the feedback law, raised by the dub throw), eased below 3 ms of delay and lifted by the wear
    // colour's largest gain; a loop that cannot decay reports the longest tail.
    const double tapeWearLift = std::min (1.122, std::exp (0.115 * 3.0 * 0.7 * 0.5)); // W 0.5: 1.122
    const double spliceWearLift = std::exp (0.575 * 0.25 * 1.0);                      // W 1
    // Worked case: g 0.5 and d 0.5 give 20 log10 0.5 ≈ -6.02 and n ≈ 1 + 9.97 = 10.97, so the tail
    // is 10.97 × 0.5 + 0.1 ≈ 5.58, the value several cases expect.
    auto repeatsTail = [] (double g, double d) { return (1.0 - 60.0 / (20.0 * std::log10 (g))) * d + 0.1; };
    struct Case
    {
        const char* what;
        double level, delaySamples;
        bool active;
        double feedback, dubThrow, wear;
        int type;
        double expected, tolerance;
    };
    // Level 0.88 at feedback 0.5 gives g = 1, which cannot decay, so the tail is the 30 s maximum.
    // Level 0 gives one repeat, 0.5 + 0.1 = 0.6.
    const Case cases[] = {
        { "level 0.88, 0.5 s: no decay", 0.88, 24000.0, true, 0.5, 0.0, 0.0, typeTape, 30.0, 0.0 },
        { "level 0.44, 0.5 s: 6.02 dB per repeat", 0.44, 24000.0, true, 0.5, 0.0, 0.0, typeTape, 5.58, 0.005 },
        { "level 0: one repeat", 0.0, 24000.0, true, 0.5, 0.0, 0.0, typeTape, 0.6, 1e-12 },
        { "no active voice", 0.5, 24000.0, false, 0.5, 0.0, 0.0, typeTape, 0.1, 1e-12 },
        { "level 0.88 at 0.1 s: no decay however short the echo", 0.88, 4800.0, true, 0.5, 0.0, 0.0, typeTape, 30.0,
          0.0 },
        { "feedback 1: every height loops at 1 / 0.88", 0.2, 4800.0, true, 1.0, 0.0, 0.0, typeTape, 30.0, 0.0 },
        { "feedback 0.25 halves the height", 0.88, 24000.0, true, 0.25, 0.0, 0.0, typeTape, 5.58, 0.005 },
        { "dub throw 1: full feedback", 0.1, 24000.0, true, 0.5, 1.0, 0.0, typeTape, 30.0, 0.0 },
        { "dub throw 0.5 raises 0.2 to 0.6", 0.2, 24000.0, true, 0.5, 0.5, 0.0, typeTape, repeatsTail (0.6 / 0.88, 0.5),
          1e-6 },
        { "1.5 ms: the easing halves the gain", 0.88, 72.0, true, 0.5, 0.0, 0.0, typeTape, repeatsTail (0.5, 0.0015),
          1e-6 },
        { "TAPE at wear 1 lifts a repeat by up to 1.122", 0.44, 24000.0, true, 0.5, 0.0, 1.0, typeTape,
          repeatsTail (0.5 * tapeWearLift, 0.5), 1e-6 },
        { "SPLICE at wear 2", 0.44, 24000.0, true, 0.5, 0.0, 2.0, typeSplice, repeatsTail (0.5 * spliceWearLift, 0.5),
          1e-6 },
        { "SHIMMER at wear 2 keeps the height's gain", 0.44, 24000.0, true, 0.5, 0.0, 2.0, typeShimmer, 5.58, 0.005 },
        { "CLOCK has no wear colour", 0.44, 24000.0, true, 0.5, 0.0, 2.0, typeClock, 5.58, 0.005 },
    };
    for (const auto& c : cases)
    {
        EchoEngine e; // 48 kHz until prepared
        e.setParameter (paramFeedback, static_cast<float> (c.feedback));
        e.setParameter (paramDubThrow, static_cast<float> (c.dubThrow));
        e.setParameter (paramWear, static_cast<float> (c.wear));
        // Only ball 0 is configured; a fresh engine has the other balls inactive.
        e.controls[0].active = c.active;
        e.controls[0].level = c.level;
        e.voices[0].delayTarget = c.delaySamples;
        e.voices[0].type = c.type;
        EXPECT_NEAR (e.getTailSeconds(), c.expected, c.tolerance) << c.what;
    }

    // A rising ball is counted at the height the loop reaches (it extrapolates up to 0.1 s ahead).
    EchoEngine rising;
    rising.setParameter (paramWear, 0.0f);
    rising.controls[0].active = true;
    rising.controls[0].level = 0.34;
    rising.controls[0].levelVelocity = 1.0;
    rising.voices[0].delayTarget = 24000.0;
    // Level 0.34 rising at 1 per second reaches 0.44 within 0.1 s, so g is 0.5 and the tail is
    // 5.58.
    EXPECT_NEAR (rising.getTailSeconds(), 5.58, 0.005);

    EchoEngine frozen;
    frozen.setParameter (paramFreeze, 1.0f);
    EXPECT_EQ (frozen.getTailSeconds(), 30.0);
    EchoEngine autoFrozen;
    autoFrozen.freezing.autoFreezeAmount = 0.1;
    EXPECT_EQ (autoFrozen.getTailSeconds(), 30.0);

    EchoEngine glitching;
    glitching.controls[0].active = false;
    glitching.voices[2].glitchActive = true;
    glitching.voices[2].glitchEnd = 96000;
    glitching.voices[2].glitchAge = 24000;
    // The glitch has 96000 - 24000 = 72000 samples left, which is 1.5 s at 48 kHz; adding 0.1
    // gives 1.6.
    EXPECT_NEAR (glitching.getTailSeconds(), 1.6, 1e-12);

    EchoEngine exploded;
    exploded.voices[0].exploded = true;
    // An exploded voice 0 contributes no repeats, leaving only the 0.1 s.
    EXPECT_NEAR (exploded.getTailSeconds(), 0.1, 1e-12);
}
