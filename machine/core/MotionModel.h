#pragma once

#include <cstdint>

namespace kesh
{
constexpr int motionObjectCount = 8;

/** One driven object: its state at the model's anchor plus the settings of its move and glide. */
struct ObjectMotion
{
    bool driven = false;    // thrown or carrying a move; undriven objects sit at their parameters
    double x = 0.0;         // 0..1 of the field's width
    double level = 0.0;     // 0.02..1 of the field's height
    double vx = 0.0;        // widths per beat
    double vy = 0.0;        // heights per beat
    int32_t moveKind = 0;   // 0 none, 1 sweep, 2 swell, 3 wander, 4 kick
    int32_t moveLength = 4; // index into moveLengthBeats; 7 = free-running
    int32_t moveAmount = 1; // preset amount 0 small, 1 medium, 2 large
    double glideX = 0.0;    // offset that fades out after the anchor
    double glideY = 0.0;
    double glideBeats = 0.0;    // length of that fade; 0 = no glide
    double moveDepth = -1.0;    // 0..1 from the move parameters; below 0 = use the preset
    double moveRate = 0.4;      // Hz, free-running parameter moves
    double moveNoteBeats = 4.0; // period of synced parameter moves
    bool moveSync = true;
    double movePhase = 0.0; // cycles at the anchor of a free-running parameter move
};

/** The motion of all objects as a starting point plus rules: replaying it from anchorBeat
    gives the same motion at any song position. Plain value type. */
struct MotionModel
{
    double anchorBeat = 0.0;   // song position at which the object states hold (tick 0)
    double tempo = 120.0;      // BPM current when the model was made
    bool anchorPending = true; // still waits to be anchored to the host's song position
    int32_t friction = 1;      // 0 Sticky, 1 Floaty, 2 Forever
    ObjectMotion objects[motionObjectCount];
    bool paused = false;
    double phaseOrigin = 0.0;  // song position from which synced move phases count
    uint32_t explodedMask = 0; // objects gone before the anchor
    bool respawn = false;      // exploded objects come back on the next bar line
    double barBeats = 4.0;
    double barPhase = 0.0; // song position of a bar line
    uint32_t glitchEndMask = 0;
    double glitchEndBeats[motionObjectCount] = {}; // relative to anchorBeat
};

/** Puts every field back to its default. */
void initMotionModel (MotionModel& model);

/** Period of a preset move in beats, by moveLength 0..6 (7 is free-running, 2.5 s). */
inline constexpr double moveLengthBeats[7] = { 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0 };
/** Lift of a kick, by moveAmount. */
inline constexpr double kickAmounts[3] = { 0.15, 0.3, 0.5 };
/** Width of a sweep (and horizontal amount of a wander), by moveAmount. */
inline constexpr double sweepAmounts[3] = { 0.06, 0.12, 0.25 };
/** Height of a swell (a wander's vertical amount is 0.75 of it), by moveAmount. */
inline constexpr double swellAmounts[3] = { 0.1, 0.2, 0.35 };

/** Amount of a parameter move of depth 0..1: piecewise linear through (0, 0), (0.25, table[0]),
    (0.5, table[1]) and (1, table[2]). */
double depthToAmount (double depth, const double (&table)[3]);

/** 1 up to t = 0, 0 from t = length on, a raised-cosine fall in between. */
double raisedCosineFade (double t, double length);
} // namespace kesh
