// The wear colour: the TAPE dropouts' beat cycles (before the song's start too), their limits, and the
// dropouts heard on a steady echo.
#include "types/TapeShimmerSignals.h"

#include "echo/EchoParameterTable.h"
#include "echo/EchoTime.h"
#include "echo/WearColour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace echotest;
using namespace kesh::echo;
using namespace tapetest;

TEST (WearColour, TheDropoutCycleIsTheShortestOfItsLengthsThatHoldsTheDelay)
{
    const struct
    {
        double delayBeats, cycle;
    } cases[] = { { 0.0, 4.0 },   { 0.25, 4.0 },  { 3.0, 4.0 },   { 4.0, 4.0 },   { 4.001, 8.0 },
                  { 12.0, 16.0 }, { 32.0, 32.0 }, { 40.0, 64.0 }, { 64.0, 64.0 }, { 100.0, 64.0 } };
    for (const auto& c : cases)
        EXPECT_EQ (dropoutCycleBeats (c.delayBeats), c.cycle) << c.delayBeats;
}

TEST (WearColour, DropoutsRepeatOnTheirCycleAtEverySongPositionAndStayWithinTheirLimits)
{
    // 120 BPM at 48 kHz: 24000 samples per beat. The pattern belongs to the material played back (the beat
    // minus the delay), so it repeats every cycle, and song positions before the start behave like any other.
    constexpr double b = 24000.0, fs = 48000.0;
    const struct
    {
        double delayBeats, cycle;
    } delays[] = { { 3.0, 4.0 }, { 0.5, 4.0 }, { 6.0, 8.0 }, { 70.0, 64.0 } };
    for (int k : { 0, 5 })
        for (const auto& d : delays)
        {
            double lowestGain = 1.0;
            for (double beat = -300.0; beat < 300.0; beat += 0.0371)
            {
                const WearColourTargets t = tapeDropoutTargets (k, beat, d.delayBeats, 1.0, b, fs);
                const WearColourTargets later = tapeDropoutTargets (k, beat + d.cycle, d.delayBeats, 1.0, b, fs);
                ASSERT_NEAR (t.cutoffHz, later.cutoffHz, 1.0e-6 * t.cutoffHz) << "voice " << k << " beat " << beat;
                ASSERT_NEAR (t.gain, later.gain, 1.0e-9) << "voice " << k << " beat " << beat;
                ASSERT_GE (t.cutoffHz, 700.0);
                ASSERT_LE (t.cutoffHz, 15000.0);
                ASSERT_LE (t.gain, 1.122);
                ASSERT_GT (t.gain, 0.0);
                ASSERT_GE (t.noise, 0.014);
                ASSERT_LE (t.noise, 0.042);
                lowestGain = std::min (lowestGain, t.gain);
            }
            EXPECT_LT (lowestGain, 0.5) << "full wear drops the level out somewhere in the cycle";
        }

    // Shifted by the delay: the material's beat is what counts.
    const WearColourTargets a = tapeDropoutTargets (2, 10.25, 3.0, 0.8, b, fs);
    const WearColourTargets c = tapeDropoutTargets (2, 11.25, 4.0, 0.8, b, fs);
    EXPECT_NEAR (a.cutoffHz, c.cutoffHz, 1.0e-6 * a.cutoffHz);

    // Without wear nothing happens at all.
    for (double beat = -5.0; beat < 5.0; beat += 0.013)
    {
        const WearColourTargets t = tapeDropoutTargets (1, beat, 3.0, 0.0, b, fs);
        ASSERT_EQ (t.cutoffHz, 15000.0);
        ASSERT_EQ (t.gain, 1.0);
        ASSERT_EQ (t.noise, 0.0);
    }
}

namespace
{
constexpr double rate = 48000.0;
constexpr double beatSamples = 24000.0; // 120 BPM

/** Level (dB) of a TAPE echo of a steady sine, one value per 1/32 beat, over 12 beats once the echo and its first repeats have settled.
    The ball sits at 3 beats with little feedback; the transport plays from songStart. */
std::vector<double> echoLevels (float wear, double songStart)
{
    auto e = makeEngine (rate);
    e->setParameter (paramWear, wear);
    e->setParameter (paramType1, 1.0f); // TAPE
    e->setTransport (120.0, songStart, true);
    const EngineObject o = object (0, delayToPosition (3.0, 4), 0.05);
    e->setObjects (&o, 1);
    const auto settle = static_cast<size_t> (10.0 * beatSamples), length = static_cast<size_t> (12.0 * beatSamples);
    const Stereo out = render (*e, sine (settle + length, 384.0, rate, 0.2));
    std::vector<double> levels; // 384 Hz: six whole periods per frame
    const auto frame = static_cast<size_t> (beatSamples / 32.0);
    for (size_t at = settle; at + frame <= settle + length; at += frame)
        levels.push_back (db (rms (out.left, at, at + frame)));
    return levels;
}

/** Mean absolute difference (dB) between the levels and themselves `shift` frames later. */
double meanDifference (const std::vector<double>& levels, size_t shift)
{
    double sum = 0.0;
    for (size_t i = 0; i + shift < levels.size(); ++i)
        sum += std::fabs (levels[i] - levels[i + shift]);
    return sum / static_cast<double> (levels.size() - shift);
}
} // namespace

TEST (WearColour, AFullyWornTapeDropsOutEveryFourBeatsOfTheMaterialAndAnUnwornOneNever)
{
    for (double songStart : { 0.0, -7.3 })
    {
        const std::vector<double> worn = echoLevels (2.0f, songStart);
        const auto [low, high] = std::minmax_element (worn.begin(), worn.end());
        EXPECT_GT (*high - *low, 6.0) << "dropouts at full wear; song start " << songStart;
        const double onCycle = meanDifference (worn, 4 * 32);
        EXPECT_LT (onCycle, 0.6) << "the pattern repeats after 4 beats; song start " << songStart;
        for (size_t beats : { 1u, 2u, 3u })
            EXPECT_GT (meanDifference (worn, beats * 32), 3.0 * onCycle) << beats << " beats; song start " << songStart;
    }

    const std::vector<double> clean = echoLevels (0.0f, 0.0);
    const auto [low, high] = std::minmax_element (clean.begin(), clean.end());
    EXPECT_LT (*high - *low, 0.2) << "no wear: the colour stage is bypassed";
}
