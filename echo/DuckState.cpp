/*
 * Follows the louder input channel's envelope and turns it into a ducking depth in dB, then into
 * gains.
 */
#include "echo/DuckState.h"

#include "echo/blocks/FastMath.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
constexpr double ln10 = 2.302585092994046;
} // namespace

DuckGains stepDucking (DuckState& d, double duck, double attack, double release, double inputLeft,
                       double inputRight) noexcept
{
    DuckGains g;
    // Skips all work once ducking is off and the depth has settled.
    if (duck <= 0.0 && d.duckDb <= 1.0e-6)
        return g;
    const double m = std::max (std::fabs (inputLeft), std::fabs (inputRight));
    d.duckEnvelope = flushTiny (d.duckEnvelope + (m - d.duckEnvelope) * (m > d.duckEnvelope ? attack : release));
    double target = 0.0;
    if (d.duckEnvelope > 1.0e-6)
        target = duck * 12.0 * std::clamp ((20.0 * std::log10 (d.duckEnvelope) + 50.0) / 40.0, 0.0, 1.0);
    d.duckDb = flushTiny (d.duckDb + (target - d.duckDb) * (target > d.duckDb ? attack : release));
    g.output = std::exp (-d.duckDb / 20.0 * ln10);
    // The square root gives the feedback half the output's dB cut.
    g.feedback = std::sqrt (g.output);
    return g;
}
} // namespace kesh::echo
