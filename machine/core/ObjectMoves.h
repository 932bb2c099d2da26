#pragma once

#include "machine/core/MotionModel.h"

#include <cstdint>

namespace kesh
{
/** Deterministic pseudo-random value in [-1, 1) for a (object, stream, step) triple: seeded
    multipliers followed by the splitmix64 finaliser. */
double hashSigned (int a, int b, uint64_t c);

/** A whole-numbered double as a hash step. Negative values wrap like two's complement integers;
    values outside the 64-bit integer range (or NaN) give 0 instead of an undefined conversion. */
uint64_t hashStep (double wholeValue);

/** Smooth value noise of one object's stream b: passes through hashSigned at every whole u with
    zero slope there. */
double valueNoise (int object, int b, double u);

/** Length of one cycle of the move in beats at the given tempo. */
double movePeriodBeats (const ObjectMotion& record, double tempo);

/** Phase of the move in cycles at a song beat. */
double movePhase (const MotionModel& model, const ObjectMotion& record, int object, double beat);

/** Lift of a kick move (level units). */
double kickAmount (const ObjectMotion& record, bool moveVariant);

/** Amounts of a sweep (width) and a swell (height) from the preset or the depth. */
double sweepAmount (const ObjectMotion& record);
double swellAmount (const ObjectMotion& record);

/** The offset a move adds to the simulated position at a song beat; (0, 0) for an undriven
    object or no move. */
void moveOffset (const MotionModel& model, const ObjectMotion& record, int object, double beat, bool moveVariant,
                 double& dx, double& dy);

/** The move offset plus the glide that is still fading out at the beat. */
void moveOffsetWithGlide (const MotionModel& model, int object, double beat, bool moveVariant, double& dx, double& dy);

/** Length of the glide from its offsets: at least 0.2 s, and slow enough never to move faster
    than 2.4 field units per second. Offsets below 1e-12 clear the glide. */
void setGlideLength (ObjectMotion& record, double tempo);
} // namespace kesh
