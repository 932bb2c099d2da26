#pragma once

#include "echo/VoiceSampleContext.h"
#include "echo/blocks/DoublePair.h"
#include "echo/blocks/StereoSample.h"

#include <cstdint>

namespace kesh::echo
{
struct ClockVoiceState;
struct DriveState;
struct EchoConstants;
struct EchoVoice;
struct VoiceEnvironment;

/** The "CLOCK" echo: a digital delay whose memory runs at its own clock. Each channel writes a second ring,
    the clock ring, only when the voice's clock ticks (the character rate over the clock ratio); what goes in
    is band-limited, optionally driven and quantised in a square-root scale; what comes out is held between
    ticks (blended with a linear interpolation while the ratio is 1) and low-passed against the images.
    A moved delay is followed in semitone steps; wear jitters the clock, darkens the filters, coarsens the
    quantisation and prints old material through; drive closes a gate on low levels. */

/** Where a collision glitch stands, as far as the clock cares: while step > 0 the clock ticks at its rate
    over 2^step and the held samples are quantised to the glitch's scale. */
struct ClockGlitchStep
{
    bool active = false;
    int32_t step = 0;
    double scale = 1.0;
};

/** The glitch step of a voice, read from its glitch record. */
ClockGlitchStep clockGlitchStep (const EchoVoice& voice) noexcept;

/** Advances a CLOCK voice's clock phase (with the wear jitter and a bounce's half speed); true when it ticks
    this sample. Runs first in the voice frame, before the countdowns. */
bool clockTick (EchoVoice& voice, const VoiceEnvironment& environment, const VoiceSampleContext& sample) noexcept;

/** The CLOCK read stage: follows the tick delay in semitone steps, reads and holds at the ticks, low-passes
    and gates. Returns the voice's output pair, which is also what it feeds back. */
StereoSample readClock (EchoVoice& voice, const VoiceEnvironment& environment, const VoiceSampleContext& sample,
                        const VoiceReadInputs& in) noexcept;

/** readClock with the glitch step given. */
StereoSample readClockStage (EchoVoice& voice, const VoiceEnvironment& environment, const VoiceSampleContext& sample,
                             const VoiceReadInputs& in, const ClockGlitchStep& glitch) noexcept;

/** Low-passes the written sample x of one channel every sample and, on a tick, drives, quantises and
    writes it into the clock ring (with the print-through of old material under heavy wear). */
void writeClock (EchoVoice& voice, const DriveState& drive, double wear, int channel, double x, bool tick) noexcept;

/** writeClock of both channels at once (lane 0 left, lane 1 right): the same filter states, ring contents,
    counts and peaks, bit for bit, as writeClock of the left channel followed by writeClock of the right. */
void writeClockPair (EchoVoice& voice, const DriveState& drive, double wear, DoublePair x, bool tick) noexcept;

/** What a silent CLOCK voice writes: on a tick, a zero sample into both clock rings, advancing their write
    positions and counts as a written tick does; its filters, peaks and print-through are left alone. */
void writeClockSilence (EchoVoice& voice, bool tick) noexcept;

/** Sets the four low-passes of both channels of a CLOCK voice to 0.42 of the clock rate (the character rate
    over the clock ratio), darkened by wear; smoothed at the control rate or at once. */
void setClockFilters (ClockVoiceState& clock, const EchoConstants& constants, int clockRatio, double wear,
                      bool smooth) noexcept;

/** sign(z) (round(sqrt|z| steps) / steps)^2: a quantiser with fine steps near zero and coarse ones near
    full scale. */
double quantiseSquareRoot (double z, double steps) noexcept;

/** quantiseSquareRoot of both lanes, bit for bit. */
DoublePair quantiseSquareRootPair (DoublePair z, double steps) noexcept;

/** valueNoise (t, seed, no period) for t >= 0, keeping the two cell values in st between calls. */
double clockJitterNoise (ClockVoiceState& st, double t, uint32_t seed) noexcept;
} // namespace kesh::echo
