#pragma once

#include <cstdint>

namespace kesh
{
/** What the host's play head said for one block. Time signature and bar start are only
    filled for machines whose collisions explode. */
struct BlockTransport
{
    bool positionValid = false;
    bool playing = false;
    double ppqPosition = 0.0; // song position in quarter notes
    double bpm = 120.0;
    bool timeSignatureValid = false;
    int32_t numerator = 4;
    int32_t denominator = 4;
    bool barStartValid = false;
    double barStartPpq = 0.0; // song position of the last bar start
};
} // namespace kesh
