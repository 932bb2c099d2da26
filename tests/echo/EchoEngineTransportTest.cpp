#include "echo/EchoEngine.h"
#include "echo/EchoParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kesh::echo;

namespace
{
double engineBeat (const EchoEngine& e)
{
    return e.transport.anchorBeat
        + static_cast<double> (e.transport.sampleCounter - e.transport.anchorSample) * e.transport.bpm / 60.0
        / e.constants.sampleRate;
}
} // namespace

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
        e.setTransport (120.0, 8.0 + block * 512.0 * 2.0 / 48000.0, true);
        ASSERT_EQ (e.transport.anchorSample, 0) << block;
    }

    const double b = engineBeat (e);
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
    struct Case
    {
        const char* what;
        double level, delaySamples;
        bool active;
        double expected, tolerance;
    };
    const Case cases[] = {
        { "level 0.88, 0.5 s: 60 repeats, limited", 0.88, 24000.0, true, 30.0, 0.0 },
        { "level 0.44, 0.5 s: 6.02 dB per repeat", 0.44, 24000.0, true, 5.58, 0.005 },
        { "level 0: one repeat", 0.0, 24000.0, true, 0.6, 1e-12 },
        { "no active voice", 0.5, 24000.0, false, 0.1, 1e-12 },
    };
    for (const auto& c : cases)
    {
        EchoEngine e; // 48 kHz until prepared
        e.controls[0].active = c.active;
        e.controls[0].level = c.level;
        e.voices[0].delayTarget = c.delaySamples;
        EXPECT_NEAR (e.getTailSeconds(), c.expected, c.tolerance) << c.what;
    }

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
    EXPECT_NEAR (glitching.getTailSeconds(), 1.6, 1e-12);

    EchoEngine exploded;
    exploded.voices[0].exploded = true;
    EXPECT_NEAR (exploded.getTailSeconds(), 0.1, 1e-12);
}
