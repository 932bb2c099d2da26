#pragma once

#include "echo/EchoChannel.h"
#include "echo/blocks/DelayReads.h"
#include "echo/blocks/DoublePair.h"
#include "echo/blocks/FastMath.h"
#include "echo/blocks/ReverseReader.h"
#include "echo/blocks/StereoSample.h"

#include <cmath>
#include <cstdint>

namespace kesh::echo
{
/** The reads of a voice's two channels (lane 0 left, lane 1 right) at one delay as one pair: the taps,
    weights and fades of readFadedPair, with the interpolation of both channels done lane by lane. Each lane
    gives exactly the bits of that read. */

/** True when the two channels' rings share size and write position, as rings written together do: the
    paired reads then take one tap for both. Otherwise they leave the read to readFadedPair. */
inline bool ringsPaired (const EchoChannel& l, const EchoChannel& r) noexcept
{
    return ! l.ring.samples.empty() && l.ring.mask == r.ring.mask && l.ring.writeIndex == r.ring.writeIndex
        && l.ring.samples.size() == r.ring.samples.size();
}

/** readFadedPair of both channels at a fractional delay, for rings known to be paired (ringsPaired). */
inline DoublePair readPairedRings (const EchoChannel& l, const EchoChannel& r, double delay) noexcept
{
    const CubicTap tap = cubicTap (l.ring, delay);
    const int32_t m = l.ring.mask;
    const int32_t i = tap.index;
    const float* a = l.ring.samples.data();
    const float* b = r.ring.samples.data();
    const int32_t before = (i - 1) & m;
    const int32_t at = i & m;
    const int32_t after = (i + 1) & m;
    const int32_t later = (i + 2) & m;
    const DoublePair ym1 { a[before], b[before] };
    const DoublePair y0 { a[at], b[at] };
    const DoublePair y1 { a[after], b[after] };
    const DoublePair y2 { a[later], b[later] };
    const DoublePair c1 = 0.5 * (y1 - ym1);
    const DoublePair c2 = ym1 - 2.5 * y0 + (y1 + y1) - 0.5 * y2; // y1 + y1: 2 y1 without a multiply
    const DoublePair c3 = 1.5 * (y0 - y1) + 0.5 * (y2 - ym1);
    const double t = tap.fraction;
    DoublePair y = ((c3 * t + c2) * t + c1) * t + y0;

    const bool leftFull = l.ringCount >= fullRingCount;
    const bool rightFull = r.ringCount >= fullRingCount;
    if (! (leftFull && rightFull)) // times 1 keeps a full ring's value as it is
        y *= makePair (leftFull ? 1.0 : readFadeIn (l.ringCount, delay),
                       rightFull ? 1.0 : readFadeIn (r.ringCount, delay));
    return y;
}

/** readFadedPair of both channels at a fractional delay. */
inline DoublePair readPairedFaded (const EchoChannel& l, const EchoChannel& r, double delay) noexcept
{
    if (ringsPaired (l, r))
        return readPairedRings (l, r, delay);
    const StereoSample y = readFadedPair (l.ring, l.ringCount, r.ring, r.ringCount, delay);
    return makePair (y.left, y.right);
}

/** Both channels through the reverse reader: two crossfading taps (reverseTaps) sweeping a window around x,
    each read as readPairedFaded reads; the reader is advanced. */
inline DoublePair readPairedReversed (ReverseReader& reader, const EchoChannel& l, const EchoChannel& r, double x,
                                      double ratio, double defaultWindow) noexcept
{
    const ReverseTaps t = reverseTaps (reader, x, ratio, defaultWindow);
    const double gA = t.weightA;
    DoublePair out;
    if (ringsPaired (l, r))
    {
        out = gA * readPairedRings (l, r, t.tapA) + (1.0 - gA) * readPairedRings (l, r, t.tapB);
    }
    else
    {
        const StereoSample a = readFadedPair (l.ring, l.ringCount, r.ring, r.ringCount, t.tapA);
        const StereoSample b = readFadedPair (l.ring, l.ringCount, r.ring, r.ringCount, t.tapB);
        out = gA * makePair (a.left, a.right) + (1.0 - gA) * makePair (b.left, b.right);
    }
    advanceReverseReader (reader, t, ratio, defaultWindow);
    return out;
}
} // namespace kesh::echo
