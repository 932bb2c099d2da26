#pragma once

#include <cstdint>

namespace kesh::echo
{
struct SpliceVoiceState;

/** What the stutter of a glitching SPLICE voice depends on, per sample. */
struct SpliceStutterInputs
{
    int64_t age = 0;         // samples since the collision
    int64_t start = 0;       // age of the onset of the glitch body
    int64_t end = 0;         // age at which the glitch ends
    double progress = 0.0;   // P, 0 at the onset to 1 at the end
    double stepGrid = 0.125; // beats: the first cut jumps back by this much
    double beat = 0.0;       // song position of the sample
    double bpm = 120.0;
    double sampleRate = 48000.0;
    int32_t ringMask = 0;
};

/** The stutter of a SPLICE voice during a collision glitch, every sample once the glitch body has begun:
    on thirty-second notes (every other one while the glitch is sparse) it cuts to a slice a step further
    back, and shapes each stutter slice with a short fade-in, a decay and a fade-out into glitchSliceGain.
    startEighth is the last thirty-second note handled (the glitch sets it to the onset's). */
void stutterSplice (SpliceVoiceState& state, const SpliceStutterInputs& in, int64_t& startEighth) noexcept;
} // namespace kesh::echo
