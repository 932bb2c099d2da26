#pragma once

#include <cstdint>

namespace kesh::echo
{
/** The freeze loop of one voice: where it plays in the captured material and the cross-fades of its length
    changes and of a re-taken freeze. Positions and lengths are in samples. */
struct FreezeVoiceState
{
    double loopPos = 0.0;
    double loopLen = 1000.0;
    double oldLoopPos = 0.0; // the loop being faded out after a length change
    double oldLoopLen = 1000.0;
    int32_t loopFadePos = 0;
    int32_t loopFadeLength = 0;
    double loopLastLen = -1.0; // below 0: unset
    double loopSpeedEst = 0.0;
    double prevLoopPos = 0.0; // the loop of the previous capture (freeze add switched off)
    double prevLoopLen = 1000.0;
    int32_t captureClockRatio = 1;
};
} // namespace kesh::echo
