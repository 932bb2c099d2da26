#pragma once

#include "echo/blocks/FastMath.h"

#include <cmath>

namespace kesh::echo
{
/** The engine's output limiter: unchanged up to 0.7071, above it a tanh knee that reaches exactly 1 where
    the rational tanh saturates (about 2.16). */
inline double limitOutput (double y) noexcept
{
    constexpr double knee = 0.7071;
    constexpr double room = 1.0 - knee;
    const double a = std::fabs (y);
    if (! (a > knee))
        return y;
    const double limited = knee + room * fastTanh ((a - knee) / room);
    return y < 0.0 ? -limited : limited;
}
} // namespace kesh::echo
