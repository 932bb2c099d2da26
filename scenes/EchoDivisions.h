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

/** The snap positions of the motion settings: one per division, from the shortest; snapping
    starts at 0.1 of the field (left of it lies the flange zone). */
void computeDivisionPositions (MotionConfig& config);
} // namespace kesh
