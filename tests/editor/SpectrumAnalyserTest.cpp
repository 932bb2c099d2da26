// The spectrum bars and the held sound level.

#include "EditorFixture.h"

#include "editor/SpectrumAnalyser.h"

#include <cmath>
#include <limits>

using namespace kesh;
using namespace kesh::test;

namespace
{
/** A scope ring fed as the audio thread feeds it, with a sine or silence. */
struct ScopeFeed
{
    ScopeState scope;
    double phase = 0.0;

    void sine (double frequency, double sampleRate, int count, float amplitude = 0.5f)
    {
        std::vector<float> block ((size_t) count);
        for (auto& v : block)
        {
            v = amplitude * (float) std::sin (phase);
            phase += 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
        }
        scope.feed (block.data(), block.data(), count);
    }
    void silence (int count)
    {
        std::vector<float> block ((size_t) count, 0.0f);
        scope.feed (block.data(), block.data(), count);
    }
};

/** The band whose column frequency range holds f. */
int bandOf (double f)
{
    for (int i = 0; i < SpectrumAnalyser::bandCount; ++i)
    {
        const double x = SpectrumAnalyser::bandColumn (i);
        if (f >= SpectrumAnalyser::columnFrequency (x - 8.0) && f < SpectrumAnalyser::columnFrequency (x + 8.0))
            return i;
    }
    return -1;
}

constexpr int perFrame48k = 1600; // samples of one 30 fps frame at 48 kHz
} // namespace

TEST (SpectrumAnalyser, BandsSpanTwentyHertzToTwentyKilohertz)
{
    EXPECT_NEAR (SpectrumAnalyser::columnFrequency (14.0), 20.0, 1.0e-9);
    EXPECT_NEAR (SpectrumAnalyser::columnFrequency (242.0), 20000.0, 1.0e-6);
    EXPECT_EQ (SpectrumAnalyser::bandColumn (0), 20);
    EXPECT_EQ (SpectrumAnalyser::bandColumn (14), 244);
    EXPECT_EQ (bandOf (1000.0), 8);
}

TEST (SpectrumAnalyser, TakesExactlyTheSamplesSinceTheLastFrame)
{
    for (bool total : { true, false })
    {
        ScopeFeed feed;
        SpectrumAnalyser analyser;
        float bands[15] = {};
        auto view = [&] {
            auto v = feed.scope.view();
            if (! total)
                v.totalWritten = nullptr; // only the write index is offered
            return v;
        };
        feed.sine (1000.0, 48000.0, 700);
        analyser.update (view(), 48000.0, false, bands);
        EXPECT_EQ (analyser.lastCount(), 0) << "the first frame only notes where the ring stands";

        feed.sine (1000.0, 48000.0, 1234);
        analyser.update (view(), 48000.0, false, bands);
        ASSERT_EQ (analyser.lastCount(), 1234);
        // Oldest first, ending with the newest sample written.
        const int newest = (feed.scope.writeIndex.load() - 1) & 2047;
        EXPECT_EQ (analyser.lastSamples().back(), feed.scope.samples[newest].load());
        EXPECT_EQ (analyser.lastSamples().front(), feed.scope.samples[(newest - 1233) & 2047].load());

        analyser.update (view(), 48000.0, false, bands);
        EXPECT_EQ (analyser.lastCount(), 0);

        if (total)
        {
            // A stall: more than the ring arrived. Only the newest ring's worth is taken.
            feed.sine (1000.0, 48000.0, 5000);
            analyser.update (view(), 48000.0, false, bands);
            EXPECT_EQ (analyser.lastCount(), 2048);
            EXPECT_EQ (analyser.lastSamples().back(),
                       feed.scope.samples[(feed.scope.writeIndex.load() - 1) & 2047].load());
        }
    }
}

TEST (SpectrumAnalyser, OneKilohertzLightsItsBandByTheAttackAndNothingElse)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        ScopeFeed feed;
        SpectrumAnalyser analyser;
        float bands[15] = {};
        const int perFrame = (int) (rate / 30.0);
        analyser.update (feed.scope.view(), rate, false, bands); // primes

        const double attack[] = { 0.84, 0.84 + 0.16 * 0.84, 1.0 - 0.16 * 0.16 * 0.16 };
        for (double expected : attack)
        {
            feed.sine (1000.0, rate, std::min (perFrame, 2048));
            analyser.update (feed.scope.view(), rate, false, bands);
            EXPECT_NEAR (bands[8], expected, 1.0e-5) << rate;
        }
        // Once the long window is full of the tone too, every band beyond the window's main lobe
        // (two bins either side of the tone) lies more than 30 dB below it and falls to 0. At
        // 192 kHz the short transform's bins are 94 Hz wide, and band 7 (560..910 Hz) is within.
        for (int f = 0; f < 60; ++f)
        {
            feed.sine (1000.0, rate, std::min (perFrame, 2048));
            analyser.update (feed.scope.view(), rate, false, bands);
        }
        EXPECT_EQ (bands[8], 1.0f) << rate;
        for (int i = 0; i < 15; ++i)
        {
            const double x = SpectrumAnalyser::bandColumn (i);
            const double low = SpectrumAnalyser::columnFrequency (x - 8.0);
            const double high = SpectrumAnalyser::columnFrequency (x + 8.0);
            const double bin = rate / (SpectrumAnalyser::columnFrequency (x) < 400.0 ? 8192.0 : 2048.0);
            const double distance = high < 1000.0 ? 1000.0 - high : low - 1000.0;
            if (distance > 3.0 * bin)
            {
                EXPECT_EQ (bands[i], 0.0f) << "band " << i << " at " << rate;
            }
        }
    }
}

TEST (SpectrumAnalyser, LowTonesUseTheLongTransform)
{
    // 60 Hz lies in band 2 (centre about 57 Hz); the short transform's 23 Hz bins would smear it
    // over bands 1 to 4.
    ScopeFeed feed;
    SpectrumAnalyser analyser;
    float bands[15] = {};
    analyser.update (feed.scope.view(), 48000.0, false, bands);
    for (int f = 0; f < 80; ++f)
    {
        feed.sine (60.0, 48000.0, perFrame48k);
        analyser.update (feed.scope.view(), 48000.0, false, bands);
    }
    ASSERT_EQ (bandOf (60.0), 2);
    EXPECT_EQ (bands[2], 1.0f);
    EXPECT_EQ (bands[0], 0.0f);
    EXPECT_EQ (bands[5], 0.0f);
}

TEST (SpectrumAnalyser, TenthSilentFrameStopsTheTransformsAndTheBarsFall)
{
    ScopeFeed feed;
    SpectrumAnalyser analyser;
    float bands[15] = {};
    analyser.update (feed.scope.view(), 48000.0, false, bands);
    for (int f = 0; f < 20; ++f)
    {
        feed.sine (1000.0, 48000.0, perFrame48k);
        analyser.update (feed.scope.view(), 48000.0, false, bands);
    }
    ASSERT_GT (bands[8], 0.999f);

    // The processor stops feeding the scope: frames without samples are silent. For nine of them
    // the transforms still see the tone in the window and the bar holds.
    for (int f = 1; f <= 9; ++f)
    {
        analyser.update (feed.scope.view(), 48000.0, false, bands);
        EXPECT_EQ (analyser.silentFrameCount(), f);
        EXPECT_GT (bands[8], 0.999f) << "silent frame " << f;
    }
    // From the tenth the transforms stop: every bar falls by 0.88 per frame, then reads 0.
    float previous = bands[8];
    int frames = 0;
    while (previous > 0.0f && frames < 100)
    {
        analyser.update (feed.scope.view(), 48000.0, false, bands);
        ++frames;
        if (previous * 0.88f >= 0.004f)
        {
            EXPECT_NEAR (bands[8], previous * 0.88f, 1.0e-6);
        }
        else
        {
            EXPECT_EQ (bands[8], 0.0f);
        }
        previous = bands[8];
    }
    EXPECT_EQ (frames, 44); // 0.88^43 is still above 0.004
    for (float b : bands)
        EXPECT_EQ (b, 0.0f);
}

TEST (SpectrumAnalyser, NothingWhileBypassedOrBeforeTheSampleRateIsKnown)
{
    for (double rate : { 48000.0, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() })
    {
        const bool bypassed = rate == 48000.0;
        ScopeFeed feed;
        SpectrumAnalyser analyser;
        float bands[15] = {};
        analyser.update (feed.scope.view(), rate, bypassed, bands);
        for (int f = 0; f < 10; ++f)
        {
            feed.sine (1000.0, 48000.0, perFrame48k);
            analyser.update (feed.scope.view(), rate, bypassed, bands);
            for (float b : bands)
                ASSERT_EQ (b, 0.0f) << rate;
        }
        EXPECT_EQ (analyser.lastCount(), perFrame48k); // the samples are still taken
    }
}

TEST (SpectrumAnalyser, WithoutAScopeEveryFrameIsSilent)
{
    SpectrumAnalyser analyser;
    float bands[15] = {};
    ScopeBuffer none;
    for (int f = 0; f < 12; ++f)
        analyser.update (none, 48000.0, false, bands);
    EXPECT_EQ (analyser.silentFrameCount(), 12);
    EXPECT_EQ (analyser.lastCount(), 0);
}

TEST (SpectrumAnalyser, SamplesThatAreNotNumbersCountAsSilence)
{
    ScopeFeed feed;
    SpectrumAnalyser analyser;
    float bands[15] = {};
    analyser.update (feed.scope.view(), 48000.0, false, bands);
    std::vector<float> bad (perFrame48k, std::numeric_limits<float>::quiet_NaN());
    bad[7] = std::numeric_limits<float>::infinity();
    feed.scope.feed (bad.data(), bad.data(), perFrame48k);
    analyser.update (feed.scope.view(), 48000.0, false, bands);
    for (float b : bands)
        EXPECT_EQ (b, 0.0f);
    for (int f = 0; f < 10; ++f)
    {
        feed.sine (1000.0, 48000.0, perFrame48k);
        analyser.update (feed.scope.view(), 48000.0, false, bands);
    }
    EXPECT_GT (bands[8], 0.99f);
}

//==============================================================================
namespace
{
using SoundLevelTest = EditorTest;
}

TEST_F (SoundLevelTest, HeldFromTheInputPeakAndTheScopeForAQuarterSecond)
{
    FakeMachineHost host;
    MachineEditor editor (host);
    runFrame (editor, clock);
    EXPECT_EQ (editor.getSoundLevel(), 0.0f);

    // Scope samples peaking at 0.5 arrive; the level follows them on the next frame.
    std::vector<float> block (1600, 0.0f);
    block[100] = -0.5f;
    host.scope.feed (block.data(), block.data(), 1600);
    runFrame (editor, clock);
    runFrame (editor, clock);
    EXPECT_FLOAT_EQ (editor.getSoundLevel(), 0.5f);

    // An input peak without new scope samples: the larger of the two.
    runFrame (editor, clock);
    host.inputPeak = 0.3f;
    runFrame (editor, clock);
    EXPECT_FLOAT_EQ (editor.getSoundLevel(), 0.3f); // the last scope frame took no samples (peak 0)
    block[100] = 0.2f;
    host.scope.feed (block.data(), block.data(), 1600);
    runFrame (editor, clock);
    host.inputPeak = 0.1f;
    runFrame (editor, clock);
    EXPECT_FLOAT_EQ (editor.getSoundLevel(), 0.2f);

    // Held for a quarter of a second without either, then 0.
    runFrame (editor, clock, 0.2);
    EXPECT_FLOAT_EQ (editor.getSoundLevel(), 0.2f);
    runFrame (editor, clock, 0.1);
    EXPECT_EQ (editor.getSoundLevel(), 0.0f);
}

TEST_F (SoundLevelTest, FrameCarriesTheBands)
{
    FakeMachineHost host;
    giveHostAScene (host);
    MachineEditor editor (host);
    ScopeFeed feed;
    runFrame (editor, clock);
    for (int f = 0; f < 3; ++f)
    {
        std::vector<float> block (1600);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = 0.5f * (float) std::sin (feed.phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0);
        host.scope.feed (block.data(), block.data(), 1600);
        runFrame (editor, clock);
    }
    EXPECT_NEAR (scene->lastFrame.bandLevels[8], 1.0 - 0.16 * 0.16 * 0.16, 1.0e-5);
}
