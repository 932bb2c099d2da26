#pragma once

#include "machine/core/MotionModel.h"
#include "machine/core/SceneEvent.h"

#include <cstdint>

namespace kesh
{
/** The simulation at one tick (1/128 beat after the model's anchor). All beats are relative to the
    anchor; events that have not happened are at -1e9. Plain value type, copied into checkpoints. */
struct MotionState
{
    struct Body
    {
        double x = 0.0, level = 0.0, vx = 0.0, vy = 0.0; // velocities per beat
        bool launched = false;                           // once flew faster than the snap speed
    };

    int64_t tick = 0;
    Body objects[motionObjectCount];
    double shownX[motionObjectCount] = {}; // with move offset and glide, clamped to the field
    double shownLevel[motionObjectCount] = {};
    double lastCollisionBeat[motionObjectCount] = {};
    int64_t eventTick[motionObjectCount] = {}; // tick (counted from 1) at which each event slot was written
    SceneEvent events[motionObjectCount];      // the last eight wall bounces and collisions
    int64_t eventCount = 0;                    // slot = count mod 8
    double shownVx[motionObjectCount] = {};    // change of the shown position over the last tick, per beat
    double shownVy[motionObjectCount] = {};
    double lastWallBeat[motionObjectCount] = {};
    double explodeBeat[motionObjectCount] = {}; // 1e300 not exploded, -1e300 exploded before the anchor
    double glitchEnd[motionObjectCount] = {};   // -1e300 none
    double respawnBeat[motionObjectCount] = {}; // 1e300 never
    double lastRespawnBeat[motionObjectCount] = {};
};

constexpr double motionNever = 1e300;
constexpr double motionNotYet = -1e9;
constexpr int motionTicksPerBeat = 128;

/** The state at tick 0 of a model: bodies from the records, shown positions with the move offset
    and the glide at full strength, explosions and respawns from the model's masks. */
void resetMotionState (MotionState& state, const MotionModel& model, bool moveVariant, bool explodingCollisions);

/** Copies the scene events written after tick `after` up to tick `upTo` (event ticks count from
    1), oldest first, to `out` (room for 8); returns how many. */
int collectSceneEvents (const MotionState& state, int64_t after, int64_t upTo, SceneEvent* out);
} // namespace kesh
