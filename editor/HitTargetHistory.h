#pragma once

#include "scenes/HitTarget.h"

#include <deque>
#include <map>
#include <vector>

namespace kesh
{
/** One sighting of a scene's hit target at an interface-clock time (seconds). */
struct TimedHitTarget
{
    double time = 0.0;
    HitTarget target;
};

/** Recent sightings of each hit target, by the target's index, oldest first. */
using HitTargetHistory = std::map<int, std::deque<TimedHitTarget>>;

/**
    Adds this frame's targets to the history. Each target keeps a little more than the last half
    second of sightings (never fewer than two once two frames have seen it); a target that is gone
    this frame loses its history, and one whose clock went back starts again.
*/
void updateHitTargetHistory (HitTargetHistory& history, double now, const std::vector<HitTarget>& targets);

/**
    The index of the target that a right-click at cell (x, y) picks, or -1: the nearest within 1.5
    of its pick radii, measured both where the target is now and where it was 0.12 s ago (the
    newest sighting not newer than that, or the oldest), so that a moving object is still caught
    where it was drawn. A later target wins a tie.
*/
int pickHitTarget (const std::vector<HitTarget>& targets, const HitTargetHistory& history, double now, double x,
                   double y);
} // namespace kesh
