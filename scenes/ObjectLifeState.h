#pragma once

namespace kesh
{
class MachineProcessor;

/** What the heard processor's motion state says of one object. */
struct ObjectLifeState
{
    bool exists = false;         // its raw "db" is not 0 (a NaN counts as not 0)
    bool alive = false;          // exists and not exploded
    bool exploded = false;       // exists, and an EXPLODE collision removed it
    bool respawnPending = false; // exploded and coming back
    double respawnBeat = 0.0;    // the song beat at which it comes back; 0 unless respawnPending
};

/** The life state of object 0..7 of a processor (the heard one); all false outside 0..7. */
ObjectLifeState getObjectLifeState (const MachineProcessor& heard, int object);
} // namespace kesh
