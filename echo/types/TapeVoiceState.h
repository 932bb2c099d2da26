#pragma once

#include "echo/WearColourState.h"
#include "echo/types/TapeColour.h"

namespace kesh::echo
{
/** The TAPE stage's own state of one voice: the colour chain of both channels, and the wear colour's
    per-voice state, which SHIMMER and SPLICE voices use as well (a voice has one type at a time, and a type
    change starts the wear colour afresh). prepare() runs in the engine's prepare (the only place that may
    allocate), reset() in its reset and when the voice changes type: it zeroes the states and keeps the
    coefficients. */
struct TapeVoiceState
{
    TapeColourPair colour;
    WearColourState wear;

    void prepare (double sampleRate) noexcept
    {
        colour.prepare (sampleRate);
        wear.prepare (sampleRate);
        colour.clearStates();
    }

    void reset() noexcept
    {
        colour.clearStates();
        wear.reset();
    }
};
} // namespace kesh::echo
