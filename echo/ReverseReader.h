#pragma once

namespace kesh::echo
{
/** State of the two-tap reader that plays a ring backwards or at another speed: the phase of its tap pair
    (0..1) and the window in samples over which the taps sweep (0 or less: not yet chosen). */
struct ReverseReader
{
    double phase = 0.0;
    double window = 0.0;
};
} // namespace kesh::echo
