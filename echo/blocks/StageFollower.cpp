/*
 * Turns millisecond times into per-sample one-pole coefficients for the StageFollower that
 * slewFollow steps.
 */
#include "echo/blocks/StageFollower.h"

#include <cmath>

namespace kesh::echo
{
double followerCoefficient (double timeMs, double sampleRate) noexcept
{
    const double t = timeMs > 0.01 ? timeMs : 0.01; // NaN takes the shortest time
    // t ms spans t*fs/1000 samples: 1 ms at 48 kHz gives 1 - exp(-1/48), about 0.0206.
    return 1.0 - std::exp (-1.0 / (t * 0.001 * sampleRate));
}

void setStageTimes (StageFollower& f, double riseMs, double rise2Ms, double fallMs, double fall2Ms) noexcept
{
    f.riseTimeMs = riseMs;
    f.riseTime2Ms = rise2Ms;
    f.fallTimeMs = fallMs;
    f.fallTime2Ms = fall2Ms;
    f.riseCoef = followerCoefficient (riseMs, f.sampleRate);
    f.fallCoef = followerCoefficient (fallMs, f.sampleRate);
    // When a stage is off, slewFollow moves output by stage1's full distance, capped at 4.
    f.rise2Coef = rise2Ms > 0.0 ? followerCoefficient (rise2Ms, f.sampleRate) : -1.0;
    f.fall2Coef = fall2Ms > 0.0 ? followerCoefficient (fall2Ms, f.sampleRate) : -1.0;
}
} // namespace kesh::echo
