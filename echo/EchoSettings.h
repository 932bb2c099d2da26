#pragma once

#include <cstdint>

namespace kesh::echo
{
/** The engine's parameter settings, each already limited to its range, with the ball types and the echo range
    that follow from them. Until the processor hands over the parameter defaults, drive, duck, doppler and dub
    throw are 0 and auto freeze is off. */
struct EchoSettings
{
    static constexpr int numBalls = 8;
    static constexpr int numTypes = 4;

    double driveDb = 0.0;   // 0..18
    double duck = 0.0;      // 0..1
    double wear = 1.0;      // 0..2
    double doppler = 0.0;   // 0..1
    bool freeze = false;    // the manual freeze switch
    int32_t clockShift = 0; // 0..3: the echo times and clock ratio doubled per step
    bool flyBy = true;      // pan mode FLY-BY (false: CENTER)
    double dubThrow = 0.0;  // 0..1
    double feedback = 0.5;  // 0..1
    bool autoFreeze = false;
    bool freezeAdd = false;
    int32_t collideMode = 2; // 0 OFF, 1 BOUNCE, 2 EXPLODE

    // types: the global type, each ball's own type (-1: follows the global one) and what it comes to
    int32_t defaultType = 0;
    int32_t ballType[numBalls] = { -1, -1, -1, -1, -1, -1, -1, -1 };
    int32_t effectiveType[numBalls] = {};
    int32_t ballTypeCopy[numBalls] = { -1, -1, -1, -1, -1, -1, -1, -1 }; // what the sample loop compares

    // the echo range (0..8, into echoDivisionBeats), set by the drive with hysteresis
    int32_t rangeIndex = 4;

    /** The global type, limited to 0..3; the balls that follow it take it. */
    void setDefaultType (int type) noexcept;

    /** Ball 0..7's own type, limited to -1..3 (-1: follows the global type); other balls are ignored. */
    void setBallType (int ball, int type) noexcept;

    /** The echo range from the drive 0..1 (x 8): it moves only when it is more than 0.6 away from the
        current range, so that a value between two steps does not toggle. A non-finite value is ignored. */
    void setRangeFromDrive (double normalised) noexcept;
};
} // namespace kesh::echo
