#pragma once

#include "echo/FastMath.h"
#include "echo/OnePole.h"
#include "echo/SvfState.h"

namespace kesh::echo
{
class EchoEngine;
struct EchoChannel;

/** Gains of the TAPE colour chain, each derived from a level in dB. */
namespace tapeColourGains
{
inline constexpr double emphasis = 1.2387211385683394;      // 10^(7/20) - 1: +7 dB treble before the saturation
inline constexpr double deemphasis = 0.5533164078490369;    // 1 - 10^(-7/20): the matching cut after it
inline constexpr double headBump = 0.1885022274370185;      // 10^(1.5/20) - 1: +1.5 dB at the head-bump frequency
inline constexpr double lowShelf = 0.33165608243138545;     // 1 - 10^(-3.5/20): -3.5 dB below about 350 Hz
inline constexpr double bias = 0.12;                        // fixed offset into the saturation: even harmonics
inline constexpr double tanhOfBias = 0.11942729853438588;   // tanh(0.12)
inline constexpr double slopeAtBias = 0.9857371203647787;   // 1 - tanh(0.12)^2: small-signal gain of the curve
} // namespace tapeColourGains

/** The TAPE colour chain of one channel on any record that holds its six filters under their usual names
    (the voice's channel, or the glitch's private copy): emphasis, biased saturation normalised to unity
    small-signal gain, de-emphasis, head bump, tone low-pass, 85 Hz high-pass and the low shelf.
    driveGain is the engine's drive gain (1 or more). */
template <class Chain>
inline double tapeColourChain (Chain& c, double driveGain, double x) noexcept
{
    namespace g = tapeColourGains;
    const double l = c.emphasisLow.process (x);
    double y = (fastTanh ((x + g::emphasis * (x - l)) * driveGain + g::bias) - g::tanhOfBias) / (driveGain * g::slopeAtBias);

    const double l2 = c.deemphasisLow.process (y);
    y -= g::deemphasis * (y - l2);

    y += g::headBump * stepSvf (c.headBump, y).band;
    y = tickSvf (c.toneFilter, y);

    const double h = y - c.lowCutLow.process (y);
    return h - g::lowShelf * c.shelfLow.process (h);
}

/** The TAPE colour chain of one channel of a voice at the engine's drive. */
double tapeColour (const EchoEngine& engine, EchoChannel& channel, double x) noexcept;
} // namespace kesh::echo
