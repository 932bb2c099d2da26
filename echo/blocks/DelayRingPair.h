#pragma once

#include "echo/blocks/DelayRing.h"
#include "echo/blocks/DoublePair.h"

#include <cstddef>

namespace kesh::echo
{
/** Writes lane 0 into `left` and lane 1 into `right` and advances both, exactly as left.push (x[0]) and
    right.push (x[1]) do (magnitudes below 1e-20 stored as 0), with the flush done for both lanes at once. */
inline void pushPair (DelayRing& left, DelayRing& right, DoublePair x) noexcept
{
    if (left.samples.empty() || right.samples.empty())
    {
        left.push (x[0]);
        right.push (x[1]);
        return;
    }
    const DoublePair stored = flushedPair (x);
    left.samples[static_cast<size_t> (left.writeIndex & left.mask)] = static_cast<float> (stored[0]);
    right.samples[static_cast<size_t> (right.writeIndex & right.mask)] = static_cast<float> (stored[1]);
    left.writeIndex = (left.writeIndex + 1) & left.mask;
    right.writeIndex = (right.writeIndex + 1) & right.mask;
}
} // namespace kesh::echo
