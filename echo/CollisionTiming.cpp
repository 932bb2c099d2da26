#include "echo/CollisionTiming.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
double strengthOf (double t) noexcept
{
    return std::isnan (t) ? 0.0 : std::clamp (t, 0.0, 1.0);
}
} // namespace

double glitchOnsetBeat (double beat, double strength) noexcept
{
    const double t = strengthOf (strength);
    return std::ceil ((beat + 0.0625 + 0.0625 * t) * 8.0 - 1.0e-9) * 0.125;
}

double respawnBeat (double beat, double strength) noexcept
{
    const double t = strengthOf (strength);
    const double onset = glitchOnsetBeat (beat, t);
    const double f = std::exp2 (2.0 * t); // 4^t beats
    const double g = f >= 2.0 ? 1.0 : 0.25;
    double l = std::round ((beat + f) / g) * g;
    // The grid start is at most half a step early, so one or two steps always suffice; the bound only
    // guards song positions so far out that adding a step no longer changes the value.
    for (int i = 0; i < 16 && (l - beat < 0.6 * f || l < onset + 0.25); ++i)
        l += g;
    return l;
}
} // namespace kesh::echo
