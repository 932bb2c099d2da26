/*
 * Reads the heard processor's published motion masks to sort one object into existing, alive,
 * exploded or awaiting respawn, filling an ObjectLifeState.
 */
#include "scenes/ObjectLifeState.h"

#include "machine/MachineProcessor.h"

namespace kesh
{
ObjectLifeState getObjectLifeState (const MachineProcessor& heard, int object)
{
    ObjectLifeState s;
    // Out of range, all fields keep their false and zero defaults.
    if (object < 0 || object >= motionObjectCount)
        return s;
    const MotionPublished& published = heard.getPublishedMotion();
    const unsigned bit = 1u << object;
    s.exists = heard.objectExists (object);
    const bool explodedBit = ((unsigned) published.explodedMask.load (std::memory_order_relaxed) & bit) != 0;
    // An exploded bit on an object that does not exist makes it neither alive nor exploded; object
    // 3 tests bit 8.
    s.exploded = s.exists && explodedBit;
    s.alive = s.exists && ! explodedBit;
    s.respawnPending = s.exploded && ((unsigned) published.respawnMask.load (std::memory_order_relaxed) & bit) != 0;
    // respawnBeat is read only when a respawn is pending, so it stays 0 otherwise.
    if (s.respawnPending)
        s.respawnBeat = published.objects[object].respawnBeat.load (std::memory_order_relaxed);
    return s;
}
} // namespace kesh
