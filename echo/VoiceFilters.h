#pragma once

namespace kesh::echo
{
struct EchoConstants;
struct EchoVoice;
struct VoiceControl;

/** Sets the voice's band (the ball's low and high cut, their logarithms smoothed over 25 ms at the control
    rate), the delay-dependent tone and head-bump frequencies and modulation depth, and the stereo width
    that its pan leaves. Without smoothing every value jumps to its target. */
void updateVoiceFilters (EchoVoice& voice, const VoiceControl& control, const EchoConstants& constants, int clockShift,
                         bool smooth) noexcept;

/** The voice's pan position: its fly-by pan moved towards the ball's pan offset, in -1..1. */
double voicePanPosition (const EchoVoice& voice, const VoiceControl& control) noexcept;
} // namespace kesh::echo
