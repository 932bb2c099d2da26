#pragma once

#include "echo/DriveState.h"

#include <cstdint>

namespace kesh::echo
{
/** What the control step works out every 16 samples for the rest of the loop: the clock ratio, the drive,
    the ducking's release, and whether a ball is in motion (for the auto freeze). */
struct ControlState
{
    int32_t clockRatio = 1; // the CLOCK type's rate divider, from the range and the clock shift
    DriveState drive;
    double duckRelease = 0.001;    // per-sample release of the ducking, from the shortest active echo
    double lastDoppler = -1.0;     // the "doppler" setting the glide times were last computed for (-1: none)
    bool anyVoiceInMotion = false; // some sounding voice's ball is moving
};
} // namespace kesh::echo
