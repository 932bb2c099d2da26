#pragma once

#include "echo/blocks/FastMath.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace kesh::echo
{
/** Smallest power of two that is at least n (1 for n <= 1). */
int32_t nextPowerOfTwo (int64_t n) noexcept;

/** A circular buffer of float samples whose size is a power of two; every index is combined with mask. */
struct DelayRing
{
    std::vector<float> samples;
    int32_t mask = 0;
    int32_t writeIndex = 0;

    /** Sizes the ring to the next power of two >= minimumSize, zeroed. Allocates: prepare only. */
    void allocate (int64_t minimumSize);
    /** Zeroes the samples and rewinds the write index; never allocates. */
    void clear() noexcept;
    /** Releases the storage. */
    void release() noexcept;

    int32_t size() const noexcept { return static_cast<int32_t> (samples.size()); }
    bool isAllocated() const noexcept { return ! samples.empty(); }

    /** Writes one sample at the write position and advances it. Magnitudes below 1e-20 are stored as 0. */
    void push (double x) noexcept
    {
        if (samples.empty())
            return;
        samples[static_cast<size_t> (writeIndex & mask)] = std::fabs (x) < 1.0e-20 ? 0.0f : static_cast<float> (x);
        writeIndex = (writeIndex + 1) & mask;
    }

    /** The sample written `age` samples ago (age 1 = newest), no interpolation. */
    float readInteger (int32_t age) const noexcept
    {
        if (samples.empty())
            return 0.0f;
        return samples[static_cast<size_t> ((writeIndex - age) & mask)];
    }
};

/** Where a four-point read at a fractional delay falls: the sample index below the read position and
    the fraction beyond it. The delay is clamped to [3, mask - 4]; a non-finite one reads at the shortest. */
struct CubicTap
{
    int32_t index = 0;
    double fraction = 0.0;
};

inline CubicTap cubicTap (const DelayRing& ring, double delaySamples) noexcept
{
    double d = delaySamples;
    if (! (d >= 3.0)) // also catches NaN
        d = 3.0;
    else
        d = d < static_cast<double> (ring.mask - 4) ? d : static_cast<double> (ring.mask - 4); // d is not NaN here

    const double p = static_cast<double> (ring.writeIndex) - d;
    const int32_t i = floorInRange (p); // |p| < 2^31: the write index and d both lie within the ring
    return { i, p - static_cast<double> (i) };
}

/** Catmull-Rom interpolation of a ring's samples (mask m) at a tap. */
inline double cubicAt (const float* s, int32_t m, CubicTap tap) noexcept
{
    const int32_t i = tap.index;
    const double t = tap.fraction;
    const double ym1 = s[(i - 1) & m];
    const double y0 = s[i & m];
    const double y1 = s[(i + 1) & m];
    const double y2 = s[(i + 2) & m];
    const double c1 = 0.5 * (y1 - ym1);
    const double c2 = ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
    const double c3 = 1.5 * (y0 - y1) + 0.5 * (y2 - ym1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

/** Four-point Catmull-Rom read at a fractional delay in samples, clamped to [3, mask - 4].
    A non-finite delay reads at the shortest delay; an unsized ring reads 0. */
inline double readCubic (const DelayRing& ring, double delaySamples) noexcept
{
    if (ring.samples.empty())
        return 0.0;
    return cubicAt (ring.samples.data(), ring.mask, cubicTap (ring, delaySamples));
}
} // namespace kesh::echo
