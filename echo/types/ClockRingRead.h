#pragma once

#include "echo/blocks/DelayReads.h"
#include "echo/blocks/DelayRing.h"
#include "echo/blocks/DoublePair.h"
#include "echo/blocks/FastMath.h"

#include <cstdint>

namespace kesh::echo
{
/** readClockRing of both channels' clock rings at the same delay, with the position arithmetic done once:
    the two rings of a CLOCK voice are written together on its ticks, so they share size, write position and
    tick count. Lane 0 is what readClockRing (left, leftCount, mask, delay) gives, lane 1 the right's, bit for
    bit; should the rings ever differ it reads them one at a time. */
inline DoublePair readClockRingPair (const DelayRing& left, int64_t leftCount, const DelayRing& right,
                                     int64_t rightCount, int32_t mask, double delay) noexcept
{
    if (left.samples.empty() || right.samples.empty() || left.mask != right.mask || left.writeIndex != right.writeIndex
        || leftCount != rightCount)
        return makePair (readClockRing (left, leftCount, mask, delay), readClockRing (right, rightCount, mask, delay));

    double b = 1.0;
    if (delay >= 1.0) // NaN reads at the shortest delay
        b = delay < static_cast<double> (mask - 2) ? delay : static_cast<double> (mask - 2);
    const double count = static_cast<double> (leftCount);
    if (b > count - 1.0)
        return DoublePair {};
    const double pos = static_cast<double> (left.writeIndex) - b;
    const int32_t i = floorInRange (pos); // b lies in [1, mask - 2]
    const double t = pos - static_cast<double> (i);
    const float* l = left.samples.data();
    const float* r = right.samples.data();
    const int32_t i0 = i & left.mask;
    const int32_t i1 = (i + 1) & left.mask;
    const DoublePair y0 = makePair (l[i0], r[i0]);
    const DoublePair y1 = makePair (l[i1], r[i1]);
    const double rise = (count - b) / 64.0;
    const double fade = rise < 1.0 ? rise : 1.0;
    return (y0 + (y1 - y0) * t) * fade;
}
} // namespace kesh::echo
