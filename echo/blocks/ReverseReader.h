#pragma once

#include "echo/blocks/FastMath.h"

#include <cmath>

namespace kesh::echo
{
/** State of the two-tap reader that plays a ring backwards or at another speed: the phase of its tap pair
    (0..1) and the window in samples over which the taps sweep (0 or less: not yet chosen). */
struct ReverseReader
{
    double phase = 0.0;
    double window = 0.0;
};

/** Where the reader's two taps read for one sample around the delay x, and how they are mixed. */
struct ReverseTaps
{
    double tapA = 0.0;
    double tapB = 0.0;
    double weightA = 0.0; // sin^2 (pi phase); tap B takes 1 - weightA
    double window = 8.0;  // the sweep length in use
};

/** The taps of this sample: ratio -1 plays backwards, 0.5 at half speed, 2 at double speed. The window is
    kept within 2 (x - 3) and used at 8 samples or more. */
inline ReverseTaps reverseTaps (ReverseReader& reader, double x, double ratio, double defaultWindow) noexcept
{
    // fmin and fmax as the C library takes them: a NaN gives way to the other argument, a tie gives the second
    const double previous = reader.window > 0.0 ? reader.window : defaultWindow;
    const double span = 2.0 * (x - 3.0);
    double w = (span < previous || previous != previous) ? span : previous;
    reader.window = w;
    w = w > 8.0 ? w : 8.0;

    const double p = reader.phase;
    double q = p + 0.5;
    if (q >= 1.0)
        q -= 1.0;

    ReverseTaps t;
    if (ratio <= 1.0)
    {
        t.tapA = x + w * (p - 0.5);
        t.tapB = x + w * (q - 0.5);
    }
    else
    {
        t.tapA = x + w * (0.5 - p);
        t.tapB = x + w * (0.5 - q);
    }
    const double s = fastSin (0.5 * p); // sin (pi p)
    t.weightA = s * s;
    t.window = w;
    return t;
}

/** Moves the taps on by |1 - ratio| / window; whenever one tap is silent the window may follow the delay again. */
inline void advanceReverseReader (ReverseReader& reader, const ReverseTaps& taps, double ratio,
                                  double defaultWindow) noexcept
{
    const double p = reader.phase;
    double next = p + std::fabs (1.0 - ratio) / taps.window;
    if (next >= 1.0)
        next -= std::floor (next);
    if (! (next >= 0.0 && next < 1.0)) // a non-finite ratio restarts the sweep
        next = 0.0;
    reader.phase = next;
    if (next < p || (p < 0.5 && next >= 0.5))
        reader.window = defaultWindow;
}
} // namespace kesh::echo
