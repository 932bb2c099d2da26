#pragma once

#include "machine/core/MotionConfig.h"
#include "machine/core/MotionModel.h"
#include "machine/core/MotionObjectInput.h"
#include "machine/core/MotionState.h"

namespace kesh
{
/** End beat of an exploding collision's glitch: (song beat, strength 0..1) -> song beat. */
using CollisionGlitchEnd = double (*) (double beat, double strength);

/** Everything one tick reads besides the state it advances. */
struct BounceContext
{
    const MotionModel* model = nullptr;
    const MotionConfig* config = nullptr;
    const MotionObjectInput* inputs = nullptr; // eight
    const int* ownSign = nullptr;              // eight: +1, -1, or 0 = follow the input's sign
    int collideMode = 1;                       // 0 OFF, 1 BOUNCE, 2 EXPLODE
    bool explodingCollisions = false;          // explosions remove objects until they respawn
    CollisionGlitchEnd collisionGlitchEnd = nullptr;
};

/** Collision sparks of one tick for the screen; when more than eight occur the last eight stay. */
struct TickSparks
{
    int count = 0;
    float x[8] = {};
    float level[8] = {};

    void add (float sparkX, float sparkLevel)
    {
        x[count & 7] = sparkX;
        level[count & 7] = sparkLevel;
        ++count;
    }
};

/** Advances the state by one tick of 1/128 beat: respawns, forces, integration, friction, wall
    bounces, collisions and explosions, the speed limit and coming to rest. Wall bounces and
    collisions are written to the state's event ring; sparks go to `sparks` when it is not null. */
void runBounceTick (const BounceContext& context, MotionState& state, TickSparks* sparks);

/** The first bar line at or after a beat (relative to the anchor); 1e300 while respawn is off. */
double nextBarLine (const MotionModel& model, double beat);
} // namespace kesh
