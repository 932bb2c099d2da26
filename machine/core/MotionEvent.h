#pragma once

#include <cstdint>

namespace kesh
{
/** A gesture from the interface for the motion simulation; the sender fills every field. */
struct MotionEvent
{
    enum Type : int32_t
    {
        throwObject = 1, // the object flies with the given velocity
        placeObject = 2, // the object stops being driven
        giveMove = 3,    // the object carries a move
        clearAll = 4,
        restPosition = 5 // new position of a resting driven object
    };

    int32_t type = 0;
    int32_t object = 0;          // 0..7
    double x = 0.0;              // 0..1
    double level = 0.02;         // 0.02..1
    double vx = 0.0;             // field widths per second
    double vy = 0.0;             // field heights per second
    int32_t moveKind = 0;        // 0..4
    int32_t moveLength = 4;      // 0..7
    int32_t moveAmount = 1;      // 0..2
    bool keepMoveParams = false; // giveMove only: leave the object's move parameters alone
    int32_t sign = 1;            // restPosition only: sign of the object's "db" value
};

/** The gesture that clears every object's motion (a new mission, a mission load, a sandbox restart). */
inline MotionEvent clearAllMotionEvent() noexcept
{
    MotionEvent e;
    e.type = MotionEvent::clearAll;
    e.moveLength = 4;
    e.moveAmount = 1;
    return e;
}
} // namespace kesh
