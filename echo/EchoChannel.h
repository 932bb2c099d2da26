#pragma once

#include "echo/DelayRing.h"
#include "echo/OnePole.h"
#include "echo/SvfState.h"

#include <cstdint>

namespace kesh::echo
{
/** One channel (left or right) of an echo voice: its rings and the type stages' filter sections. */
struct EchoChannel
{
    static constexpr int64_t fullRingCount = int64_t { 1 } << 40;

    DelayRing ring;        // main echo ring, written every sample
    int64_t ringCount = 0; // samples written, capped at 2^40
    DelayRing clockRing;   // CLOCK type: the ring at the character rate
    DelayRing historyRing; // the voice's own recent output

    // SHIMMER shifted path
    SvfState shimmerHighPass;
    SvfState shimmerLowPass;

    // TAPE colour chain
    OnePole emphasisLow;
    OnePole deemphasisLow;
    SvfState headBump;
    SvfState toneFilter;
    OnePole lowCutLow;
    OnePole shelfLow;

    // wear colour
    double colourLow = 0.0;
    double colourEnv = 0.0;

    /** Zeroes the states of the type stages (shimmer, tape colour, wear colour); the write stage's filters,
        which the voice holds for both channels, keep theirs. */
    void clearTypeStageStates() noexcept
    {
        shimmerHighPass.clearState();
        shimmerLowPass.clearState();
        headBump.clearState();
        toneFilter.clearState();
        emphasisLow.state = deemphasisLow.state = lowCutLow.state = shelfLow.state = 0.0;
        colourLow = colourEnv = 0.0;
    }
};
} // namespace kesh::echo
