#pragma once

#include "echo/blocks/DelayRing.h"
#include "echo/blocks/FastMath.h"
#include "echo/blocks/StereoSample.h"

#include <cstdint>

namespace kesh::echo
{
/** Ring counts at or above this mark a ring that counts as full: its reads are never faded in. */
inline constexpr int64_t fullRingCount = int64_t { 1 } << 40;

/** The fade-in of a read at a delay: 0 until the ring was written up to the read point, then rising
    over 64 samples, so that a freshly cleared ring is not read past its written part. */
inline double readFadeIn (int64_t ringCount, double delay) noexcept
{
    const double fade = (static_cast<double> (ringCount) - delay - 2.0) / 64.0;
    return fade < 0.0 ? 0.0 : (fade > 1.0 ? 1.0 : fade);
}

/** Cubic read at a fractional delay, faded in (readFadeIn) while the ring is not yet full. */
inline double readFaded (const DelayRing& ring, int64_t ringCount, double delay) noexcept
{
    const double y = readCubic (ring, delay);
    return ringCount >= fullRingCount ? y : y * readFadeIn (ringCount, delay);
}

/** readFaded of two rings at the same delay, with the position arithmetic done once: the two rings of a
    voice are written together, so they share size and write position. Gives exactly what two readFaded
    calls give (and falls back to them should the rings ever differ). */
inline StereoSample readFadedPair (const DelayRing& a, int64_t aCount, const DelayRing& b, int64_t bCount,
                                   double delay) noexcept
{
    if (a.samples.empty() || a.mask != b.mask || a.writeIndex != b.writeIndex || b.samples.size() != a.samples.size())
        return { readFaded (a, aCount, delay), readFaded (b, bCount, delay) };

    const CubicTap tap = cubicTap (a, delay);
    StereoSample y { cubicAt (a.samples.data(), a.mask, tap), cubicAt (b.samples.data(), b.mask, tap) };
    if (aCount < fullRingCount)
        y.left *= readFadeIn (aCount, delay);
    if (bCount < fullRingCount)
        y.right *= readFadeIn (bCount, delay);
    return y;
}

/** Linear read of a CLOCK voice's character-rate ring at a fractional delay, silent where nothing was
    written yet and faded in over the first 64 samples. */
double readClockRing (const DelayRing& ring, int64_t clockCount, int32_t mask, double delay) noexcept;

} // namespace kesh::echo
