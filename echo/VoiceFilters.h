#pragma once

namespace kesh::echo
{
class EchoEngine;

/** Sets the voice's band (the ball's low and high cut, their logarithms smoothed over 25 ms at the control
    rate), the delay-dependent tone and head-bump frequencies and modulation depth, and the stereo width
    that its pan leaves. Without smoothing every value jumps to its target. */
void updateVoiceFilters (EchoEngine& engine, int voice, bool smooth) noexcept;

/** The voice's pan position: its fly-by pan moved towards the ball's pan offset, in -1..1. */
double voicePanPosition (const EchoEngine& engine, int voice) noexcept;
} // namespace kesh::echo
