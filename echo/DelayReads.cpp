/*
 * Reads the voices' delay rings in two ways: a linear read of the CLOCK ring that stays silent
 * until the ring holds the read point, and two crossfading cubic taps that sweep a window around a
 * delay to play the rings backwards or at another speed. The reverse reader keeps its window and
 * phase between calls.
 */
#include "echo/DelayReads.h"

#include <cmath>

namespace kesh::echo
{
double readClockRing (const DelayRing& ring, int64_t clockCount, int32_t mask, double delay) noexcept
{
    if (ring.samples.empty())
        return 0.0;
    // Delays below 1 and NaN read at 1; longer ones are capped at mask - 2.
    double b = 1.0;
    if (delay >= 1.0) // NaN reads at the shortest delay
        b = delay < static_cast<double> (mask - 2) ? delay : static_cast<double> (mask - 2); // delay is not NaN here
    if (b > static_cast<double> (clockCount) - 1.0)
        return 0.0;
    const double pos = static_cast<double> (ring.writeIndex) - b;
    const int32_t i = floorInRange (pos); // b lies in [1, mask - 2]
    const double t = pos - static_cast<double> (i);
    const float* s = ring.samples.data();
    const double y0 = s[i & ring.mask];
    const double y1 = s[(i + 1) & ring.mask];
    // With 33 ticks written and b = 1, rise is 0.5, so the read sounds at half level.
    const double rise = (static_cast<double> (clockCount) - b) / 64.0;
    const double fade = rise < 1.0 ? rise : 1.0;
    return (y0 + (y1 - y0) * t) * fade;
}

StereoSample readReversed (ReverseReader& reader, const DelayRing& left, int64_t leftCount, const DelayRing& right,
                           int64_t rightCount, double x, double ratio, double defaultWindow) noexcept
{
    double w = reader.window > 0.0 ? reader.window : defaultWindow;
    // Caps the window at 2(x - 3), so the taps at x ± w/2 stay at least 3 samples back; the capped
    // value is stored before the floor of 8.
    w = std::fmin (2.0 * (x - 3.0), w);
    reader.window = w;
    w = std::fmax (w, 8.0);

    const double p = reader.phase;
    double q = p + 0.5;
    if (q >= 1.0)
        q -= 1.0;

    double tapA, tapB;
    if (ratio <= 1.0)
    {
        tapA = x + w * (p - 0.5);
        tapB = x + w * (q - 0.5);
    }
    else
    {
        tapA = x + w * (0.5 - p);
        tapB = x + w * (0.5 - q);
    }

    const double s = fastSin (0.5 * p); // sin (pi p)
    const double gA = s * s;
    StereoSample out;
    const StereoSample a = readFadedPair (left, leftCount, right, rightCount, tapA);
    const StereoSample b = readFadedPair (left, leftCount, right, rightCount, tapB);
    out.left = gA * a.left + (1.0 - gA) * b.left;
    out.right = gA * a.right + (1.0 - gA) * b.right;

    // Each tap's delay changes by |1 - ratio| per sample: for ratio -1 it grows by 2, so the read
    // point runs backwards at normal speed.
    double next = p + std::fabs (1.0 - ratio) / w;
    if (next >= 1.0)
        next -= std::floor (next);
    if (! (next >= 0.0 && next < 1.0)) // a non-finite ratio restarts the sweep
        next = 0.0;
    reader.phase = next;
    // Let the window follow the delay at the moments when one tap is silent.
    if (next < p || (p < 0.5 && next >= 0.5))
        reader.window = defaultWindow;
    return out;
}
} // namespace kesh::echo
