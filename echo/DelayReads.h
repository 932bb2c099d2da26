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

/** readFaded of two rings at the same delay, with the position arithmetic done once: the two rings of a
    voice are written together, so they share size and write position. Gives exactly what two readFaded
    calls give (and falls back to them should the rings ever differ). */
inline StereoSample readFadedPair (const DelayRing& a, int64_t aCount, const DelayRing& b, int64_t bCount, double delay) noexcept
{
    if (a.samples.empty() || a.mask != b.mask || a.writeIndex != b.writeIndex || b.samples.size() != a.samples.size())
        return { readFaded (a, aCount, delay), readFaded (b, bCount, delay) };

    double d = delay;
    if (! (d >= 3.0)) // also catches NaN
        d = 3.0;
    else
        d = d < static_cast<double> (a.mask - 4) ? d : static_cast<double> (a.mask - 4); // d is not NaN here
    const double p = static_cast<double> (a.writeIndex) - d;
    const int32_t i = floorInRange (p); // |p| < 2^31: the write index and d both lie within the ring
    const double t = p - static_cast<double> (i);
    const int32_t m = a.mask;
    const int32_t im1 = (i - 1) & m, i0 = i & m, i1 = (i + 1) & m, i2 = (i + 2) & m;

    auto cubic = [&] (const float* s) {
        const double ym1 = s[im1];
        const double y0 = s[i0];
        const double y1 = s[i1];
        const double y2 = s[i2];
        const double c1 = 0.5 * (y1 - ym1);
        const double c2 = ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
        const double c3 = 1.5 * (y0 - y1) + 0.5 * (y2 - ym1);
        return ((c3 * t + c2) * t + c1) * t + y0;
    };
    auto fade = [delay] (int64_t count) {
        if (count >= fullRingCount)
            return 1.0;
        const double f = (static_cast<double> (count) - delay - 2.0) / 64.0;
        return f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
    };
    StereoSample y { cubic (a.samples.data()), cubic (b.samples.data()) };
    if (aCount < fullRingCount)
        y.left *= fade (aCount);
    if (bCount < fullRingCount)
        y.right *= fade (bCount);
    return y;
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
