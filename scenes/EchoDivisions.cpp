/*
 * Builds the echo field's tempo divisions once and maps lengths and rates onto them.
 * echoDivisionList is the shared table: nearestBeatLabel searches it by beat length, and
 * computeDivisionPositions turns each entry into a snap position through echo::delayToPosition.
 * nearestSyncDivisionByRate searches the separate syncDivisions table by rate instead.
 */
#include "scenes/EchoDivisions.h"

#include "echo/EchoTime.h"
#include "machine/core/SyncDivision.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kesh
{
const std::vector<BeatLabel>& echoDivisionList()
{
    // Built on the first call only. A function-local static gives one-time initialisation that is
    // safe across threads, and the returned reference stays valid for the whole program.
    static const std::vector<BeatLabel> list = [] {
        const std::pair<double, const char*> bases[] = {
            { 0.125, "1/32" }, { 0.25, "1/16" }, { 0.5, "1/8" },    { 1.0, "1/4" },
            { 2.0, "1/2" },    { 4.0, "1 BAR" }, { 8.0, "2 BARS" }, { 16.0, "4 BARS" },
        };
        std::vector<BeatLabel> entries;
        for (const auto& [beats, label] : bases)
        {
            // Each base gives a straight, a triplet (x 2/3) and a dotted (x 1.5) length. The
            // limits drop lengths outside 1/32 .. 4 BARS, with a hair of slack for rounding. The
            // 1/32 triplet (0.083) and the 4 BARS dotted (24) fall out, so 24 candidates leave 22.
            const BeatLabel variants[] = {
                { beats, label },
                { beats * 2.0 / 3.0, std::string (label) + "T" },
                { beats * 1.5, std::string (label) + "D" },
            };
            for (const auto& v : variants)
                if (v.beats >= 0.124999999 && v.beats <= 16.000000001)
                    entries.push_back (v);
        }
        // The list is sorted shortest first. stable_sort keeps equal lengths in the order they
        // were added.
        std::stable_sort (entries.begin(), entries.end(),
                          [] (const BeatLabel& a, const BeatLabel& b) { return a.beats < b.beats; });
        return entries;
    }();
    return list;
}

const BeatLabel& nearestBeatLabel (double beats)
{
    const auto& list = echoDivisionList();
    size_t best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < list.size(); ++i)
    {
        // The distance is in octaves, so 0.5 against 1 counts the same as 2 against 4. The strict
        // < keeps the earlier, shorter entry on a tie. A zero beats makes every distance infinite,
        // and a negative or NaN one makes it NaN, so both return the first entry.
        const double distance = std::abs (std::log2 (list[i].beats / beats));
        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return list[best];
}

int nearestSyncDivisionByRate (double rateHz, double bpm)
{
    int best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < syncDivisionCount; ++i)
    {
        // The distance is in plain Hz, not octaves. At 120 bpm a 1-beat division runs at 120 / 60
        // = 2 Hz.
        const double distance = std::abs (bpm / (syncDivisions[i].beats * 60.0) - rateHz);
        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void computeDivisionPositions (MotionConfig& config)
{
    config.snapCount = 0;
    for (const auto& division : echoDivisionList())
    {
        // Stops filling at 32 snap positions; the 22 divisions stay below that.
        if (config.snapCount >= 32)
            break;
        config.snapPositions[config.snapCount++] = echo::delayToPosition (division.beats, 6);
    }
    config.snapMinX = 0.1;
}
} // namespace kesh
