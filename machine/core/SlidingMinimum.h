#pragma once

#include <cstdint>
#include <vector>

namespace kesh
{
/** Minimum of the last `window` values pushed, kept as a monotonic queue: every push costs
    amortised constant time, and the queue never holds more than `window` entries.

    Before `window` values have been pushed the minimum covers the values pushed so far. The
    sample counter wraps; the queue compares ages with unsigned arithmetic, so a stage that runs
    for days never overflows. */
class SlidingMinimum
{
public:
    /** Sets the window (at least 1) and empties the queue. Allocates: call from prepare only. */
    void setWindow (int newWindow);

    /** Empties the queue without touching its storage. */
    void clear() noexcept;

    /** Appends v and returns the minimum of the last `window` values (v included). */
    double push (double v) noexcept;

    int getWindow() const noexcept { return window; }

private:
    std::vector<double> values { 1.0, 1.0, 1.0 };
    std::vector<uint32_t> times { 0, 0, 0 };
    int window = 1;
    int capacity = 3;       // window + 2
    int head = 0, tail = 0; // front entry, one past the last entry (positions modulo capacity)
    int size = 0;
    uint32_t counter = 0;
};
} // namespace kesh
