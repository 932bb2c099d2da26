#pragma once

namespace kesh::echo
{
struct EchoConstants;
struct EchoVoice;
struct GlideCoefficients;

/** Recomputes the voice's glide followers from the "doppler" setting and its motion (a moving ball glides
    8.3 times faster, doppler at 1 makes every glide 6.7 times faster), and with them the coefficients that all
    voices share. */
void setGlideTimes (EchoVoice& voice, GlideCoefficients& shared, double sampleRate, double bpm,
                    double doppler) noexcept;

/** Hands the delay state between the resting followers and the motion glide when the voice's ball starts
    or stops moving. Runs before setGlideTimes. */
void handOverGlide (EchoVoice& voice, bool intoMotion) noexcept;

/** Moves the read delay of a TAPE or SHIMMER voice towards x: limited to 0.875 samples per sample away from
    the write position and 3 towards it (playback between 0.125 and 4 times normal speed), with a jump and
    crossfade when a moving ball leaves the read position too far behind. */
void glideDelay (EchoVoice& voice, double x, bool glitching, const GlideCoefficients& glide,
                 const EchoConstants& constants) noexcept;

/** Sets every delay state of the voice (followers, glide, jump tap) to its target plus detune, the CLOCK
    followers to the matching tick delay, as a type switch or a re-armed voice starts. */
void setVoiceDelayStates (EchoVoice& voice, const EchoConstants& constants, int clockRatio) noexcept;

/** The tick delay of a CLOCK voice for a delay of d samples at the engine rate. */
double clockTickDelay (const EchoConstants& constants, int clockRatio, double d) noexcept;
} // namespace kesh::echo
