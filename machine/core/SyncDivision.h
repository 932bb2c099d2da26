#pragma once

namespace kesh
{
/** One of the tempo divisions offered for synced moves. */
struct SyncDivision
{
    const char* label;
    double beats;
};

constexpr int syncDivisionCount = 24;

/** The divisions from the longest to the shortest; the labels are the "movenote" choices. */
extern const SyncDivision syncDivisions[syncDivisionCount];

/** Index of the division nearest to the given length in beats. Ties keep the longer division;
    NaN gives 0. */
int nearestSyncDivision (double beats);
} // namespace kesh
