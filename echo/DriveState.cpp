/*
 * Smooths the drive in dB and derives the drive gain and two trims as powers of ten of it.
 */
#include "echo/DriveState.h"

#include <cmath>

namespace kesh::echo
{
namespace
{
constexpr double ln10 = 2.302585092994046;
} // namespace

void DriveState::update (double driveDb, bool smooth) noexcept
{
    if (smooth)
        driveSmoothedDb += 0.2 * (driveDb - driveSmoothedDb);
    else
        driveSmoothedDb = driveDb;
    driveGain = std::exp (driveSmoothedDb / 20.0 * ln10);
    // At 18 dB the tape trim is 10^0.36, about 2.29.
    tapeTrim = std::exp (0.4 * driveSmoothedDb / 20.0 * ln10);
    otherTrim = std::exp (0.3 * driveSmoothedDb / 20.0 * ln10);
}
} // namespace kesh::echo
