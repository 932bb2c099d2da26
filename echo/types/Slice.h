#pragma once

#include <cstdint>

namespace kesh::echo
{
/** One slice of a SPLICE voice: a stretch of its ring played from a delay, at a speed, forwards or reversed.

    delay is measured in samples behind the write position at the moment the slice started; phase counts
    the samples since then. A slice of speed 1 therefore stands still relative to the recorded material
    (an ordinary echo), speed 2 plays twice as fast, 0.5 half as fast, and a reversed slice walks backwards
    through the material at normal speed. */
struct Slice
{
    /** The phase stops counting here. Only slices of speed 1 live this long (every other slice is replaced
        at the next sixteenth), and their read position does not depend on the phase, so nothing audible
        changes; the cap keeps the counter from overflowing in a session that runs for days. */
    static constexpr int32_t phaseLimit = int32_t { 1 } << 30;

    double delay = 1000.0;
    double speed = 1.0;
    bool reverse = false;
    int32_t phase = 0;

    /** Delay in samples behind the current write position at which the slice reads now. */
    double readPosition() const noexcept
    {
        const double p = static_cast<double> (phase);
        return reverse ? delay + 2.0 * p : delay + p * (1.0 - speed);
    }

    void advance() noexcept
    {
        if (phase < phaseLimit)
            ++phase;
    }
};
} // namespace kesh::echo
