/*
 * Holds the table of synced move lengths in beats, ordered from the longest to the shortest, and
 * maps any length to the index of its nearest entry with a linear scan.
 */
#include "machine/core/SyncDivision.h"

#include <cmath>

namespace kesh
{
const SyncDivision syncDivisions[syncDivisionCount] = {
    { "4 BARS.", 24.0 },        { "4 BARS", 16.0 }, { "2 BARS.", 12.0 },
    { "4 BARS T", 32.0 / 3.0 }, { "2 BARS", 8.0 },  { "1 BAR.", 6.0 },
    { "2 BARS T", 16.0 / 3.0 }, { "1 BAR", 4.0 },   { "1/2.", 3.0 },
    { "1 BAR T", 8.0 / 3.0 },   { "1/2", 2.0 },     { "1/4.", 1.5 },
    { "1/2T", 4.0 / 3.0 },      { "1/4", 1.0 },     { "1/8.", 0.75 },
    { "1/4T", 2.0 / 3.0 },      { "1/8", 0.5 },     { "1/16.", 0.375 },
    { "1/8T", 1.0 / 3.0 },      { "1/16", 0.25 },   { "1/32.", 0.1875 },
    { "1/16T", 1.0 / 6.0 },     { "1/32", 0.125 },  { "1/32T", 1.0 / 12.0 },
};

int nearestSyncDivision (double beats)
{
    int best = 0;
    double bestDistance = std::fabs (syncDivisions[0].beats - beats);
    for (int i = 1; i < syncDivisionCount; ++i)
    {
        const double distance = std::fabs (syncDivisions[i].beats - beats);
        if (distance < bestDistance) // strictly nearer only: ties keep the longer division
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}
} // namespace kesh
