/*
 * Builds the tick-0 simulation state from a motion model and reads its eight-slot ring of scene
 * events oldest first. Driven objects get shown positions from moveOffsetWithGlide at the anchor.
 */
#include "machine/core/MotionState.h"

#include "machine/core/BouncePhysics.h"
#include "machine/core/ObjectMoves.h"

#include <algorithm>

namespace kesh
{
void resetMotionState (MotionState& s, const MotionModel& m, bool moveVariant, bool explodingCollisions)
{
    // Clears the tick, the event ring and every per-object beat; undriven objects keep shown
    // positions of zero.
    s = MotionState {};
    for (int i = 0; i < motionObjectCount; ++i)
    {
        const ObjectMotion& r = m.objects[i];
        auto& body = s.objects[i];
        body.x = r.x;
        body.level = r.level;
        body.vx = r.vx;
        body.vy = r.vy;
        body.launched = false;

        if (r.driven)
        {
            double dx, dy;
            moveOffsetWithGlide (m, i, m.anchorBeat, moveVariant, dx, dy);
            s.shownX[i] = std::clamp (r.x + dx, 0.0, 1.0);
            s.shownLevel[i] = std::clamp (r.level + dy, 0.02, 1.0);
        }

        s.lastCollisionBeat[i] = s.lastWallBeat[i] = s.lastRespawnBeat[i] = motionNotYet;
        const bool exploded = (m.explodedMask >> i) & 1u;
        s.explodeBeat[i] = exploded ? -motionNever : motionNever;
        s.glitchEnd[i] = ((m.glitchEndMask >> i) & 1u) ? m.glitchEndBeats[i] : -motionNever;
        // Only exploded objects, with exploding collisions and respawn on, get a respawn beat.
        // nextBarLine receives the later of one tick before the anchor and the glitch end.
        s.respawnBeat[i] = explodingCollisions && exploded && m.respawn
            ? nextBarLine (m, std::max (-1.0 / 128.0, s.glitchEnd[i]))
            : motionNever;
    }
}

int collectSceneEvents (const MotionState& s, int64_t after, int64_t upTo, SceneEvent* out)
{
    // Oldest first: once the ring has wrapped, slot order is no longer time order.
    int count = 0;
    // With eventCount 11 this visits k 3..10, slots 3..7 then 0..2, the eight newest in writing
    // order.
    for (int64_t k = std::max<int64_t> (0, s.eventCount - 8); k < s.eventCount; ++k)
    {
        const int slot = static_cast<int> (k & 7);
        if (s.eventTick[slot] > after && s.eventTick[slot] <= upTo)
            out[count++] = s.events[slot];
    }
    return count;
}
} // namespace kesh
