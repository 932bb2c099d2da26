#pragma once

#include "echo/blocks/SvfPair.h"
#include "echo/blocks/SvfState.h"

#include <cstdint>

namespace kesh::echo
{
/** The SHIMMER stage's own state of one voice: the slowly slewed centre of the pitch shifter, the transient
    detector that ducks the shifted layer at hits, and the shifted layer's band filters of both channels
    (lane 0 left, lane 1 right). prepare() runs in the engine's prepare (the only place that may allocate),
    reset() in its reset and when the voice changes type: it zeroes the states and keeps the filters'
    coefficients. */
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

    // the shifted layer's band: 150 Hz high-pass, 7 kHz low-pass (Butterworth)
    SvfPair highPass;
    SvfPair lowPass;

    void prepare (double sampleRate) noexcept
    {
        constexpr double butterworthQ = 0.7071;
        SvfState band;
        setSvf (band, 150.0, sampleRate, butterworthQ);
        highPass.setBoth (band);
        setSvf (band, 7000.0, sampleRate, butterworthQ);
        lowPass.setBoth (band);
        reset();
    }

    void reset() noexcept
    {
        const SvfPair high = highPass;
        const SvfPair low = lowPass;
        *this = ShimmerVoiceState {};
        highPass = high;
        lowPass = low;
        highPass.clearState();
        lowPass.clearState();
    }
};
} // namespace kesh::echo
