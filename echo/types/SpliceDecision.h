#pragma once

#include <cstdint>

namespace kesh::echo
{
struct SpliceVoiceState;

/** What a SPLICE voice's decision at a sixteenth note (or at a retrigger) depends on. */
struct SpliceDecisionInputs
{
    double delay = 1000.0; // the voice's target delay plus detune, in samples
    double sampleRate = 48000.0;
    double bpm = 120.0;
    int64_t sixteenth = 0; // index of the sixteenth note of the song position (negative before the start)
    int voice = 0;         // voice index 0..7
    bool flipped = false;  // the ball is flipped: the second pattern row
    bool frozen = false;   // manual freeze or auto-freeze above half: no actions, no wear errors
    bool inMotion = false; // the ball moves: no wear errors of speed, jump or timing
    double wearHalf = 0.0; // W = wear / 2, 0..1
    int32_t ringMask = 0;  // mask of the voice's ring: the longest delay a slice may start at
};

/** Number of samples of one sixteenth note. */
inline double sixteenthSamples (double bpm, double sampleRate) noexcept
{
    return 60.0 / bpm * sampleRate * 0.25;
}

/** The decision of one sixteenth: keep the slice, or cut to a new one (jumped back, reversed, at another
    speed, with the small errors of wear) with a raised-cosine cross-fade. A moved ball first jumps back
    from its old delay by a sixteenth (twice after a move of more than half an octave) and lands on its
    new delay at the decision after that. A pending BOUNCE jump (forcedJumps) replaces the pattern action.
    Also sets the slice's drive offset and wear colour targets. */
void decideSlice (SpliceVoiceState& state, const SpliceDecisionInputs& in, int32_t& forcedJumps) noexcept;
} // namespace kesh::echo
