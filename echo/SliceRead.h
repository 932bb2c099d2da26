#pragma once

#include "echo/DelayReads.h"
#include "echo/EchoChannel.h"
#include "echo/StereoSample.h"

#include <cmath>

namespace kesh::echo
{
/** readFaded of both channels of a voice at the same delay, with the position arithmetic done once: the two
    rings of a voice are written together, so they share size and write position. Gives exactly what two
    readFaded calls give (and falls back to them should the rings ever differ). */
inline StereoSample readSliceStereo (const EchoChannel& l, const EchoChannel& r, double delay) noexcept
{
    const DelayRing& a = l.ring;
    const DelayRing& b = r.ring;
    if (a.samples.empty() || a.mask != b.mask || a.writeIndex != b.writeIndex || b.samples.size() != a.samples.size())
        return { readFaded (a, l.ringCount, delay), readFaded (b, r.ringCount, delay) };

    double d = delay;
    if (! (d >= 3.0)) // also catches NaN
        d = 3.0;
    else
        d = std::fmin (d, static_cast<double> (a.mask - 4));
    const double p = static_cast<double> (a.writeIndex) - d;
    const double fi = std::floor (p);
    const int32_t i = static_cast<int32_t> (fi);
    const double t = p - fi;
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
    if (l.ringCount < fullRingCount)
        y.left *= fade (l.ringCount);
    if (r.ringCount < fullRingCount)
        y.right *= fade (r.ringCount);
    return y;
}
} // namespace kesh::echo
