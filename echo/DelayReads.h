#pragma once

#include "echo/DelayRing.h"
#include "echo/FastMath.h"
#include "echo/ReverseReader.h"
#include "echo/StereoSample.h"

#include <cstdint>

namespace kesh::echo
{
/** Ring counts at or above this mark a ring that counts as full: its reads are never faded in. */
inline constexpr int64_t fullRingCount = int64_t { 1 } << 40;

/** Cubic read at a fractional delay, faded in over the 64 samples after the ring was first written up to
    the read point, so that a freshly cleared ring is not read past its written part. */
inline double readFaded (const DelayRing& ring, int64_t ringCount, double delay) noexcept
{
    const double y = readCubic (ring, delay);
    if (ringCount >= fullRingCount)
        return y;
    double fade = (static_cast<double> (ringCount) - delay - 2.0) / 64.0;
    fade = fade < 0.0 ? 0.0 : (fade > 1.0 ? 1.0 : fade);
    return y * fade;
}

/** Linear read of a CLOCK voice's character-rate ring at a fractional delay, silent where nothing was
    written yet and faded in over the first 64 samples. */
double readClockRing (const DelayRing& ring, int64_t clockCount, int32_t mask, double delay) noexcept;

/** Two crossfading taps that sweep a window around the delay x: ratio -1 plays the rings backwards,
    0.5 at half speed, 2 at double speed (1 would freeze the phase). Both channels share taps and weights.
    defaultWindow is the sweep length the reader returns to whenever one of its taps is silent. */
StereoSample readReversed (ReverseReader& reader, const DelayRing& left, int64_t leftCount, const DelayRing& right,
                           int64_t rightCount, double x, double ratio, double defaultWindow) noexcept;
} // namespace kesh::echo
