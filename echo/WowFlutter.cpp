/*
 * Sets up the engine's four wow and flutter noise sources for a sample rate.
 */
#include "echo/WowFlutter.h"

namespace kesh::echo
{
void WowFlutter::prepare (double sampleRate)
{
    static constexpr double hz[4] = { 1.3, 2.2, 11.5, 16.6 };
    static constexpr int seeds[4] = { 60480, 61457, 62434, 63411 };
    static constexpr double depths[4] = { 0.00127, 0.00127, 0.00318, 0.00318 };
    for (int j = 0; j < 4; ++j)
    {
        const double slope = sources[j].setup (sampleRate, hz[j], 2.5, seeds[j]);
        // Dividing by the measured slope RMS makes each scaled source change by an RMS of
        // depths[j] per sample, at any rate.
        depth[j] = depths[j] / slope;
    }
}
} // namespace kesh::echo
