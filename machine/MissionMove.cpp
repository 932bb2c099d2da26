/*
 * Turns a recorded preset move into the four move parameters that each object's move controls
 * take.
 */
#include "machine/MissionMove.h"

#include "machine/core/MotionModel.h"
#include "machine/core/SyncDivision.h"

#include <algorithm>

namespace kesh
{
MoveParameterValues legacyMoveParameters (int length, int amount)
{
    length = std::clamp (length, 0, 7);
    amount = std::clamp (amount, 0, 2);
    static constexpr float depths[3] = { 25.0f, 50.0f, 100.0f };

    MoveParameterValues v;
    v.depth = depths[amount];
    v.rate = 0.4f;
    // Length 7 runs unsynced; its note still comes from nearestSyncDivision of 5.0.
    v.sync = length == 7 ? 0.0f : 1.0f;
    v.note = (float) nearestSyncDivision (length == 7 ? 5.0 : moveLengthBeats[length]);
    return v;
}
} // namespace kesh
