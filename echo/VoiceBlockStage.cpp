#include "echo/VoiceBlockStage.h"

#include "echo/VoiceBlock.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kesh::echo
{
PlacementSettings firstPlacementSettings (double pan, int placementMode) noexcept
{
    PlacementSettings s;
    s.pan = pan;
    s.amount = 1.0;
    s.lawMode = 2;
    s.makeUp = true;
    s.delayDepth = placementMode == 2 ? 0.0 : 0.72;
    s.delayScale = placementMode == 1 ? 4 : 1;
    s.shadowDepth = placementMode == 2 ? 0.0 : 0.73;
    s.dispersion = 0.0;
    s.dispersionScale = 1;
    return s;
}

PlacementSettings secondPlacementSettings (double pan, int placementMode) noexcept
{
    PlacementSettings s;
    s.pan = pan;
    s.amount = 0.0;
    s.lawMode = 0;
    s.makeUp = false;
    s.delayDepth = 0.0;
    s.delayScale = 1;
    s.shadowDepth = 0.0;
    s.dispersion = placementMode == 2 ? 0.0 : 0.82;
    s.dispersionScale = 1;
    return s;
}

namespace
{
void setPlacementTargets (VoiceBlock& b, double pan, int mode) noexcept
{
    b.placementFirst.target = firstPlacementSettings (pan, mode);
    b.placementSecond.target = secondPlacementSettings (pan, mode);
}

bool blockIsSilent (const VoiceBlock& b) noexcept
{
    // Every sample == 0 (either sign; a NaN is not silence): no bit set but the signs. One pass over the
    // three blocks, without a branch per sample.
    uint32_t bits[3][16];
    std::memcpy (bits[0], b.midBlock[0], sizeof bits[0]);
    std::memcpy (bits[1], b.midBlock[1], sizeof bits[1]);
    std::memcpy (bits[2], b.sideBlock, sizeof bits[2]);
    uint32_t any = 0;
    for (int i = 0; i < 16; ++i)
        any |= bits[0][i] | bits[1][i] | bits[2][i];
    return (any & 0x7fffffffu) == 0;
}
} // namespace

void restartPlacement (VoiceBlock& b, double pan, int placementMode) noexcept
{
    setPlacementTargets (b, pan, placementMode);
    b.placementFirst.clear();
    b.placementSecond.clear();
}

void runVoiceBlockStage (VoiceBlock& b, double pan, int placementMode) noexcept
{
    // The side counts too: a voice whose echo is purely out of phase (left = -right) has a silent mid
    // and must not fall asleep and lose it.
    if (blockIsSilent (b))
    {
        if (b.silentBlocks < blocksBeforeSleep)
            ++b.silentBlocks;
        if (b.silentBlocks >= blocksBeforeSleep)
        {
            if (! b.asleep)
            {
                b.asleep = true;
                std::memset (b.processedBlock, 0, sizeof (b.processedBlock));
                std::memset (b.sideDelayed, 0, sizeof (b.sideDelayed));
            }
            return;
        }
    }
    else
    {
        b.silentBlocks = 0;
        if (b.asleep)
        {
            b.asleep = false;
            restartPlacement (b, pan, placementMode);
        }
    }

    setPlacementTargets (b, pan, placementMode);
    std::memcpy (b.processedBlock, b.midBlock, sizeof (b.processedBlock));
    std::memcpy (b.sideDelayed, b.sideBlock, sizeof (b.sideDelayed));
    b.placementFirst.process (b.processedBlock[0], b.processedBlock[1]);
    b.placementSecond.process (b.processedBlock[0], b.processedBlock[1]);
}
} // namespace kesh::echo
