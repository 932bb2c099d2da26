/*
 * Reads a CLOCK voice's ring by linear interpolation. Delays the ring count has not reached yet
 * read silence, and newly reached delays fade in over 64 samples.
 */
#include "echo/blocks/DelayReads.h"

#include <cmath>

namespace kesh::echo
{
double readClockRing (const DelayRing& ring, int64_t clockCount, int32_t mask, double delay) noexcept
{
    if (ring.samples.empty())
        return 0.0;
    double b = 1.0;
    // The clamp keeps both interpolation points inside the ring.
    if (delay >= 1.0) // NaN reads at the shortest delay
        b = delay < static_cast<double> (mask - 2) ? delay : static_cast<double> (mask - 2); // delay is not NaN here
    // Example: a clockCount of 10 and a delay of 12 read nothing yet.
    if (b > static_cast<double> (clockCount) - 1.0)
        return 0.0;
    const double pos = static_cast<double> (ring.writeIndex) - b;
    const int32_t i = floorInRange (pos); // b lies in [1, mask - 2]
    const double t = pos - static_cast<double> (i);
    const float* s = ring.samples.data();
    const double y0 = s[i & ring.mask];
    const double y1 = s[(i + 1) & ring.mask];
    // Example: a clockCount of 100 and a b of 68 give a rise of 0.5, so the read plays at half
    // level; it is full from a clockCount of 132.
    const double rise = (static_cast<double> (clockCount) - b) / 64.0;
    const double fade = rise < 1.0 ? rise : 1.0;
    return (y0 + (y1 - y0) * t) * fade;
}
} // namespace kesh::echo
