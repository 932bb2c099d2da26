#pragma once

namespace kesh::echo
{
/** The CLOCK stage's own state of one voice (both channels). prepare() runs in the engine's
    prepare (the only place that may allocate), reset() in its reset and when the voice changes type. */
struct ClockVoiceState
{
    void prepare (double sampleRate) noexcept { (void) sampleRate; }
    void reset() noexcept {}
};
} // namespace kesh::echo
