#pragma once

#include <cstdint>

namespace kesh::echo
{
/** The SHIMMER stage's own state of one voice: the slowly slewed centre of the pitch shifter and the
    transient detector that ducks the shifted layer at hits. prepare() runs in the engine's prepare (the only
    place that may allocate), reset() in its reset and when the voice changes type. */
struct ShimmerVoiceState
{
    double shimmerDelay = -1.0; // below 0: unset, taken from the read delay at the next sample
    double transientEnv = 0.0;
    double transientSlow = 0.0;
    double transientGate = 0.0; // 0..1: 1 while a hit is being held off the shifter
    double transientFlag = 0.0; // 0..1: 1 at a hit, decaying over 0.5 s; shortens the grain window
    int32_t transientHold = 0;  // samples left of the hold

    // The sample counter at which the stage last ran. A voice that fell silent skips its stage, and its
    // shifter centre starts afresh when it sounds again.
    int64_t lastSample = -1;

    void prepare (double sampleRate) noexcept
    {
        (void) sampleRate;
        reset();
    }

    void reset() noexcept { *this = ShimmerVoiceState {}; }
};
} // namespace kesh::echo
