#pragma once

#include <cstdint>
#include <limits>

namespace kesh::echo
{
/** Where the sample loop stands: its counters run on across process calls; reset() of the engine rewinds
    them. */
struct EchoLoopState
{
    static constexpr int64_t noSixteenth = std::numeric_limits<int64_t>::min();

    bool needsFullInit = true;           // the next process call starts every smoothed value at its target
    int32_t controlCounter = 0;          // a control step runs when it is a multiple of 16
    int32_t blockIndex = 0;              // position 0..15 in the 16-sample output block
    int64_t lastSixteenth = noSixteenth; // the sixteenth note last seen (floor of beat x 4)

    void rewind() noexcept
    {
        needsFullInit = true;
        controlCounter = 0;
        blockIndex = 0;
        lastSixteenth = noSixteenth;
    }
};
} // namespace kesh::echo
