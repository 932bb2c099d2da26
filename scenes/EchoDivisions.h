#pragma once

#include "machine/core/MotionConfig.h"

#include <string>
#include <vector>

namespace kesh
{
/** One tempo division of the echo field: its length in quarter-note beats and its label. */
struct BeatLabel
{
    double beats = 0.0;
    std::string label;
};

/** The echo field's 22 divisions from "1/32" to "4 BARS", shortest first. */
const std::vector<BeatLabel>& echoDivisionList();

/** The division whose length is nearest to `beats` on a logarithmic scale (ties keep the shorter). */
const BeatLabel& nearestBeatLabel (double beats);

/** The index 0..23 of the move divisions (syncDivisions) whose rate at a tempo, bpm / (beats x 60) Hz,
    is nearest to `rateHz`; a later index only when strictly nearer. */
int nearestSyncDivisionByRate (double rateHz, double bpm);

/** The snap positions of the motion settings: one per division, from the shortest; snapping
    starts at 0.1 of the field (left of it lies the flange zone). */
void computeDivisionPositions (MotionConfig& config);
} // namespace kesh
