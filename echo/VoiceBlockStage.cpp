#include "echo/VoiceBlockStage.h"

#include "echo/EchoEngine.h"
#include "echo/VoiceFilters.h"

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
void setPlacementTargets (EchoEngine& e, int k) noexcept
{
    EchoVoice& v = e.voices[k];
    const double pan = voicePanPosition (v, e.controls[k]);
    const int mode = e.controls[k].placementMode;
    v.placementFirst.target = firstPlacementSettings (pan, mode);
    v.placementSecond.target = secondPlacementSettings (pan, mode);
}

bool blockIsSilent (const EchoVoice& v) noexcept
{
    // Every sample == 0 (either sign; a NaN is not silence): no bit set but the signs. One pass over the
    // three blocks, without a branch per sample.
    uint32_t bits[3][16];
    std::memcpy (bits[0], v.midBlock[0], sizeof bits[0]);
    std::memcpy (bits[1], v.midBlock[1], sizeof bits[1]);
    std::memcpy (bits[2], v.sideBlock, sizeof bits[2]);
    uint32_t any = 0;
    for (int i = 0; i < 16; ++i)
        any |= bits[0][i] | bits[1][i] | bits[2][i];
    return (any & 0x7fffffffu) == 0;
}
} // namespace

void restartPlacement (EchoEngine& e, int k) noexcept
{
    EchoVoice& v = e.voices[k];
    setPlacementTargets (e, k);
    v.placementFirst.clear();
    v.placementSecond.clear();
}

void runVoiceBlockStage (EchoEngine& e, int k) noexcept
{
    EchoVoice& v = e.voices[k];
    // The side counts too: a voice whose echo is purely out of phase (left = -right) has a silent mid
    // and must not fall asleep and lose it.
    if (blockIsSilent (v))
    {
        if (v.silentBlocks < blocksBeforeSleep)
            ++v.silentBlocks;
        if (v.silentBlocks >= blocksBeforeSleep)
        {
            if (! v.asleep)
            {
                v.asleep = true;
                std::memset (v.processedBlock, 0, sizeof (v.processedBlock));
                std::memset (v.sideDelayed, 0, sizeof (v.sideDelayed));
            }
            return;
        }
    }
    else
    {
        v.silentBlocks = 0;
        if (v.asleep)
        {
            v.asleep = false;
            restartPlacement (e, k);
        }
    }

    setPlacementTargets (e, k);
    std::memcpy (v.processedBlock, v.midBlock, sizeof (v.processedBlock));
    std::memcpy (v.sideDelayed, v.sideBlock, sizeof (v.sideDelayed));
    v.placementFirst.process (v.processedBlock[0], v.processedBlock[1]);
    v.placementSecond.process (v.processedBlock[0], v.processedBlock[1]);
}
} // namespace kesh::echo
