#pragma once

#include <cstdint>

namespace kesh
{
/** A machine's settings for the motion simulation: physics, snapping, collisions and speed limits.
    With customPhysics off the simulation uses its own built-in friction constants and ignores
    most of these values. */
struct MotionConfig
{
    bool customPhysics = false;
    double frictionDamping[3] = { 3.0, 0.5, 0.0 };       // velocity decay per second: Sticky, Floaty, Forever
    double frictionRestitution[3] = { 0.45, 0.92, 1.0 }; // bounce restitution for the same modes
    double wobbleAmount = 4.0;                           // cells per second squared
    double wobbleRate = 0.9;
    double snapMaxSpeed = 35.0;    // cells per second
    double snapSpring = 7.0;       // 1 / s^2
    double snapDamping = 3.5;      // 1 / s
    double snapPositions[32] = {}; // positions on the field's 0..1 width
    uint32_t snapCount = 0;        // valid entries of snapPositions (at most 32)
    bool moveVariant = false;      // centred moves, kick clamp and glide blending
    bool snapThrownOnly = false;
    double snapMinX = -1.0;            // objects left of this never snap (-1: no limit)
    double collisionRadius = 3.5;      // cells
    double collisionEventSpeed = 14.0; // cells per second
    double collisionFullSpeed = 234.0; // cells per second
    double maxSpeedX = 0.0;            // field widths per second; 0 keeps the built-in limit
    double maxSpeedY = 0.0;            // field heights per second; 0 keeps the built-in limit
};
} // namespace kesh
