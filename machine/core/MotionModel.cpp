/*
 * Resets a motion model to its defaults, maps a move depth onto an amount table, and gives the
 * raised-cosine glide fade.
 */
#include "machine/core/MotionModel.h"

#include <cmath>

namespace kesh
{
void initMotionModel (MotionModel& model)
{
    model = MotionModel {};
}

double depthToAmount (double depth, const double (&table)[3])
{
    // NaN and negative depths give 0. Depth 0.375 on sweepAmounts gives 0.06 + 0.5 × 0.06 = 0.09.
    if (! (depth > 0.0))
        return 0.0;
    if (depth < 0.25)
        return depth / 0.25 * table[0];
    if (depth < 0.5)
        return table[0] + (depth - 0.25) / 0.25 * (table[1] - table[0]);
    if (depth < 1.0)
        return table[1] + (depth - 0.5) / 0.5 * (table[2] - table[1]);
    return table[2];
}

double raisedCosineFade (double t, double length)
{
    if (t <= 0.0)
        return 1.0;
    if (t >= length)
        return 0.0;
    return (std::cos (3.14159265358979323846 * t / length) + 1.0) * 0.5;
}
} // namespace kesh
