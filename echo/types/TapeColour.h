#pragma once

#include "echo/blocks/DoublePair.h"
#include "echo/blocks/FastMath.h"
#include "echo/blocks/OnePole.h"
#include "echo/blocks/SvfPair.h"
#include "echo/blocks/SvfState.h"

namespace kesh::echo
{
/** Gains of the TAPE colour chain, each derived from a level in dB. */
namespace tapeColourGains
{
inline constexpr double emphasis = 1.2387211385683394;    // 10^(7/20) - 1: +7 dB treble before the saturation
inline constexpr double deemphasis = 0.5533164078490369;  // 1 - 10^(-7/20): the matching cut after it
inline constexpr double headBump = 0.1885022274370185;    // 10^(1.5/20) - 1: +1.5 dB at the head-bump frequency
inline constexpr double lowShelf = 0.33165608243138545;   // 1 - 10^(-3.5/20): -3.5 dB below about 350 Hz
inline constexpr double bias = 0.12;                      // fixed offset into the saturation: even harmonics
inline constexpr double tanhOfBias = 0.11942729853438588; // tanh(0.12)
inline constexpr double slopeAtBias = 0.9857371203647787; // 1 - tanh(0.12)^2: small-signal gain of the curve
} // namespace tapeColourGains

/** The TAPE colour chain on any record that holds its six filters under their usual names: of one channel
    (the glitch's private copy, or a single test chain; Value double) or of both channels of a voice
    (TapeColourPair; Value DoublePair, each lane exactly the one-channel chain). Emphasis, biased saturation
    normalised to unity small-signal gain, de-emphasis, head bump, tone low-pass, 85 Hz high-pass and the low
    shelf. driveGain is the engine's drive gain (1 or more). */
template <class Chain, class Value>
inline Value tapeColourChain (Chain& c, double driveGain, Value x) noexcept
{
    namespace g = tapeColourGains;
    const Value l = c.emphasisLow.process (x);
    Value y =
        (fastTanh ((x + g::emphasis * (x - l)) * driveGain + g::bias) - g::tanhOfBias) / (driveGain * g::slopeAtBias);

    const Value l2 = c.deemphasisLow.process (y);
    y -= g::deemphasis * (y - l2);

    y += g::headBump * stepSvfOf (c.headBump, y).band;
    y = stepSvfOf (c.toneFilter, y).low;

    const Value h = y - c.lowCutLow.process (y);
    return h - g::lowShelf * c.shelfLow.process (h);
}

/** The TAPE colour chain of a voice, both channels at once (lane 0 left, lane 1 right). The fixed
    frequencies are set by prepare; the tone and head-bump filters follow the delay (updateVoiceFilters). */
struct TapeColourPair
{
    OnePolePair emphasisLow;
    OnePolePair deemphasisLow;
    SvfPair headBump;
    SvfPair toneFilter;
    OnePolePair lowCutLow;
    OnePolePair shelfLow;

    /** Sets the fixed frequencies: emphasis 3 kHz, de-emphasis 1.34 kHz, low cut 85 Hz, shelf 350 Hz. */
    void prepare (double sampleRate) noexcept;

    /** Zeroes every state; coefficients stay. */
    void clearStates() noexcept
    {
        emphasisLow.state = deemphasisLow.state = lowCutLow.state = shelfLow.state = DoublePair {};
        headBump.clearState();
        toneFilter.clearState();
    }
};

/** tapeColourChain of both channels of a voice. */
inline DoublePair tapeColourPair (TapeColourPair& c, double driveGain, DoublePair x) noexcept
{
    return tapeColourChain (c, driveGain, x);
}

/** Copies lane `lane` of a voice's chain coefficients into a single-channel chain record (the glitch's copy),
    with zeroed states. */
template <class Chain>
inline void copyTapeColourLane (Chain& to, const TapeColourPair& from, int lane) noexcept
{
    const auto single = [lane] (const SvfPair& p) {
        SvfState s;
        s.a1 = p.a1[lane];
        s.a2 = p.a2[lane];
        s.a3 = p.a3[lane];
        s.k = p.k[lane];
        return s;
    };
    to.emphasisLow = { from.emphasisLow.coef[lane], 0.0 };
    to.deemphasisLow = { from.deemphasisLow.coef[lane], 0.0 };
    to.headBump = single (from.headBump);
    to.toneFilter = single (from.toneFilter);
    to.lowCutLow = { from.lowCutLow.coef[lane], 0.0 };
    to.shelfLow = { from.shelfLow.coef[lane], 0.0 };
}
} // namespace kesh::echo
