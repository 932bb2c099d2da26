#pragma once

#include "echo/blocks/FastMath.h"

namespace kesh::echo
{
/** The raised-cosine rise 0.5 - 0.5 cos(pi x) for x in [0, 1], the shape of every SPLICE cross-fade and
    stutter edge. Computed as sin^2(pi x / 2) with the polynomial sine (within 1e-5 of the library form),
    since it is needed every sample of a fade; the result is kept inside [0, 1]. */
inline double raisedCosineRise (double x) noexcept
{
    const double s = fastSin (0.25 * x);
    const double w = s * s;
    return w < 1.0 ? w : 1.0;
}
} // namespace kesh::echo
