// The TAPE colour chain: its response at low level, the even harmonics of its biased saturation, the drive
// normalisation, and the voice's two-channel chain against the single-channel copies the glitch colours with.
#include "TapeShimmerSignals.h"

#include "echo/GlitchVoiceState.h"
#include "echo/types/TapeColour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace kesh::echo;
using namespace tapetest;

namespace
{
constexpr double rate = 48000.0;
constexpr double toneHz = 12000.0;
constexpr double bumpHz = 30.0;

/** A voice's colour chain set as the engine sets it, with the tone and head bump given (both channels). */
TapeColourPair colourChain (double tone, double bump)
{
    TapeColourPair c;
    c.prepare (rate);
    SvfState filter;
    setSvf (filter, tone, rate, 0.6);
    c.toneFilter.setBoth (filter);
    setSvf (filter, bump, rate, 1.0);
    c.headBump.setBoth (filter);
    return c;
}

/** Runs a sine of hz and amplitude through the left channel of the chain (the right one is silent); returns
    the output after 0.5 s of settling. */
std::vector<float> colourSine (double hz, double amplitude, double driveGain, double tone = toneHz,
                               double bump = bumpHz)
{
    TapeColourPair c = colourChain (tone, bump);
    const size_t n = static_cast<size_t> (rate);
    std::vector<float> out (n / 2);
    for (size_t i = 0; i < n; ++i)
    {
        const double x = amplitude * std::sin (2.0 * pi * hz * static_cast<double> (i) / rate);
        const DoublePair y = tapeColourPair (c, driveGain, makePair (x, 0.0));
        if (i >= n / 2)
            out[i - n / 2] = static_cast<float> (y[0]);
    }
    return out;
}

/** The analogue chain the filters stand for, at hz (frequencies pre-warped as the trapezoidal filters are):
    emphasis and de-emphasis cancel, leaving the head bump, the tone low-pass, the 85 Hz high-pass and the
    -3.5 dB shelf below 350 Hz. */
double expectedGain (double hz, double tone, double bump)
{
    const auto warp = [] (double f) { return std::tan (pi * f / rate); };
    const std::complex<double> j (0.0, 1.0);
    const double w = warp (hz);
    const auto onePoleLow = [&] (double f) { return 1.0 / (1.0 + j * w / warp (f)); };
    const double rb = w / warp (bump), rt = w / warp (tone);
    const std::complex<double> band = j * rb / (1.0 - rb * rb + j * rb);
    const std::complex<double> toneLow = 1.0 / (1.0 - rt * rt + j * rt / 0.6);
    const std::complex<double> h = (1.0 + 0.1885022274370185 * band) * toneLow * (1.0 - onePoleLow (85.0))
        * (1.0 - 0.33165608243138545 * onePoleLow (350.0));
    return std::abs (h);
}
} // namespace

TEST (TapeColour, AtLowLevelTheChainIsItsFiltersAlone)
{
    // The saturation is normalised to unity small-signal gain and the emphasis pair cancels, so a quiet
    // sine sees only the bump, tone, high-pass and shelf.
    const struct
    {
        double hz, tone, bump;
    } cases[] = { { 40.0, toneHz, 40.0 },     { 120.0, toneHz, bumpHz },  { 350.0, toneHz, bumpHz },
                  { 1000.0, toneHz, bumpHz }, { 3000.0, toneHz, bumpHz }, { 3000.0, 2500.0, bumpHz },
                  { 8000.0, toneHz, bumpHz }, { 70.0, toneHz, 70.0 } };
    for (const auto& c : cases)
    {
        const std::vector<float> out = colourSine (c.hz, 1.0e-4, 1.0, c.tone, c.bump);
        const double gain = toneMagnitude (out, 0, out.size(), c.hz, rate) / 1.0e-4;
        EXPECT_NEAR (20.0 * std::log10 (gain), 20.0 * std::log10 (expectedGain (c.hz, c.tone, c.bump)), 0.1)
            << c.hz << " Hz, tone " << c.tone << ", bump " << c.bump;
    }
}

TEST (TapeColour, TheBiasedSaturationAddsEvenHarmonics)
{
    // A symmetric curve would give odd harmonics only; the 0.12 bias gives a second harmonic that grows
    // with the square of the level (6 dB per 6 dB, against the fundamental).
    const double hz = 750.0; // 64 samples per period: the harmonics fall on exact bins
    double ratioDb[2] = {};
    const double levels[2] = { 0.1, 0.2 };
    for (int i = 0; i < 2; ++i)
    {
        const std::vector<float> out = colourSine (hz, levels[i], 1.0);
        const double h1 = toneMagnitude (out, 0, out.size(), hz, rate);
        const double h2 = toneMagnitude (out, 0, out.size(), 2.0 * hz, rate);
        ratioDb[i] = 20.0 * std::log10 (h2 / h1);
    }
    EXPECT_GT (ratioDb[1], -45.0);
    EXPECT_LT (ratioDb[1], -20.0);
    EXPECT_NEAR (ratioDb[1] - ratioDb[0], 6.0, 1.0);
}

TEST (TapeColour, DriveSaturatesLoudSignalsButLeavesQuietOnesAtTheirLevel)
{
    const double drive = std::pow (10.0, 18.0 / 20.0);
    const double hz = 1000.0;
    const double quietPlain = toneMagnitude (colourSine (hz, 1.0e-4, 1.0), 0, 24000, hz, rate);
    const double quietDriven = toneMagnitude (colourSine (hz, 1.0e-4, drive), 0, 24000, hz, rate);
    EXPECT_NEAR (quietDriven / quietPlain, 1.0, 0.01);

    // a full-scale sine at 18 dB of drive: the curve's ceiling (1 - tanh 0.12) / (drive x 0.9857) sets the level
    const std::vector<float> loud = colourSine (hz, 1.0, drive);
    double peak = 0.0;
    for (float y : loud)
        peak = std::max (peak, static_cast<double> (std::fabs (y)));
    EXPECT_LT (peak, 0.25);
    EXPECT_GT (peak, 0.05);
}

TEST (TapeColour, EachChannelOfTheVoiceChainGivesTheSingleChannelChainsBits)
{
    // The glitch colours its burst with single-channel copies of the voice's chain; each lane of the voice's
    // two-channel chain must give exactly their output. The lanes get different tone filters, loud noise
    // that drives the saturation into its clamp, and a quiet decay into silence (the state flushes).
    TapeColourPair voice = colourChain (toneHz, 45.0);
    SvfState tone;
    setSvf (tone, 3500.0, rate, 0.6);
    voice.toneFilter.setLane (1, tone);
    GlitchChannelState single[2];
    for (int lane = 0; lane < 2; ++lane)
        copyTapeColourLane (single[lane], voice, lane);

    const double drives[] = { 1.0, 6.0 };
    uint32_t seed = 99u;
    int mismatches = 0;
    for (double drive : drives)
        for (int i = 0; i < 24000; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const double noise = 3.0 * (static_cast<double> (seed >> 8) / 8388608.0 - 1.0);
            const double decay = 0.5 * std::exp (-0.01 * i) * std::sin (0.05 * i);
            const double left = i < 12000 ? noise : 0.0;
            const DoublePair y = tapeColourPair (voice, drive, makePair (left, decay));
            mismatches += y[0] != tapeColourChain (single[0], drive, left);
            mismatches += y[1] != tapeColourChain (single[1], drive, decay);
        }
    EXPECT_EQ (mismatches, 0);
}
