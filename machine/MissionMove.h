#pragma once

#include <array>
#include <cstdint>

namespace kesh
{
/** The move of one object as a mission records it (kind 0 = none, 1..4; length 0..7; amount 0..2). */
struct MissionMove
{
    int32_t kind = 0;
    int32_t length = 0;
    int32_t amount = 0;

    bool operator== (const MissionMove& o) const noexcept
    {
        return kind == o.kind && length == o.length && amount == o.amount;
    }
    bool operator!= (const MissionMove& o) const noexcept { return ! (*this == o); }
};

using MissionMoves = std::array<MissionMove, 8>;

/** The four move parameters that stand for a preset move: depth (%), rate (Hz), sync, note index. */
struct MoveParameterValues
{
    float depth = 50.0f;
    float rate = 0.4f;
    float sync = 1.0f;
    float note = 7.0f;
};

/** Move parameters of a preset move of the given length (0..7) and amount (0..2). */
MoveParameterValues legacyMoveParameters (int length, int amount);
} // namespace kesh
