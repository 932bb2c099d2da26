/*
 * Setters that clamp their input, return early when nothing changes, and keep the derived type
 * arrays in step with the values they set.
 */
#include "echo/EchoSettings.h"

#include <cmath>

namespace kesh::echo
{
namespace
{
template <typename T>
T clampValue (T v, T lo, T hi) noexcept
{
    return v < lo ? lo : (hi < v ? hi : v);
}
} // namespace

void EchoSettings::setDefaultType (int type) noexcept
{
    const int t = clampValue (type, 0, numTypes - 1);
    if (t == defaultType)
        return;
    defaultType = t;
    // Balls with their own type keep it, and following balls take the new global type.
    for (int k = 0; k < numBalls; ++k)
        effectiveType[k] = ballType[k] >= 0 ? ballType[k] : defaultType;
}

void EchoSettings::setBallType (int ball, int type) noexcept
{
    if (ball < 0 || ball >= numBalls)
        return;
    const int t = clampValue (type, -1, numTypes - 1);
    if (t == ballType[ball])
        return;
    ballType[ball] = t;
    ballTypeCopy[ball] = t;
    effectiveType[ball] = t >= 0 ? t : defaultType;
}

void EchoSettings::setRangeFromDrive (double normalised) noexcept
{
    if (! std::isfinite (normalised))
        return;
    const double r = clampValue (normalised, 0.0, 1.0) * 8.0;
    // Hysteresis: from range 4, a drive of 0.57 (r = 4.56) stays at 4, while 0.58 (r = 4.64)
    // rounds to 5.
    if (std::fabs (r - rangeIndex) > 0.6)
        rangeIndex = static_cast<int32_t> (std::round (r));
}
} // namespace kesh::echo
