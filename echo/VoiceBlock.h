#pragma once

#include "echo/placement/PlacementProcessor.h"

#include <cstdint>
#include <cstring>

namespace kesh::echo
{
/** A voice's output in blocks of 16 samples: the mid and side of the block being filled, the block before it
    after the two stereo placement processors (what the output hears now), and the silence count that puts
    the voice to sleep. */
struct VoiceBlock
{
    float midBlock[2][16] = {};
    float sideBlock[16] = {};
    float processedBlock[2][16] = {};
    float sideDelayed[16] = {};
    int32_t silentBlocks = 0;
    bool asleep = false;

    // stereo placement: pan law, far-ear delay and head shadow, then all-pass dispersion
    PlacementProcessor placementFirst;
    PlacementProcessor placementSecond;

    /** Zeroes the four blocks; the silence count and the processors stay. */
    void clearBlocks() noexcept
    {
        std::memset (midBlock, 0, sizeof (midBlock));
        std::memset (sideBlock, 0, sizeof (sideBlock));
        std::memset (processedBlock, 0, sizeof (processedBlock));
        std::memset (sideDelayed, 0, sizeof (sideDelayed));
    }
};
} // namespace kesh::echo
