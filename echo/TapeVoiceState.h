#pragma once

#include "echo/WearColourState.h"

namespace kesh::echo
{
/** The TAPE stage's own state of one voice. Its colour filters sit in the voice's channels; what it keeps here
    is the wear colour's per-voice state, which SHIMMER and SPLICE voices use as well (a voice has one type at
    a time, and a type change starts the wear colour afresh). prepare() runs in the engine's prepare (the only
    place that may allocate), reset() in its reset and when the voice changes type. */
struct TapeVoiceState
{
    WearColourState wear;

    void prepare (double sampleRate) noexcept { wear.prepare (sampleRate); }
    void reset() noexcept { wear.reset(); }
};
} // namespace kesh::echo
