#pragma once

namespace kesh
{
/** One echo as the field shows it. On the screen it stands at column 26 + 212 x, row 157 - 126 height. */
struct EchoPose
{
    double x = 0.0;       // field position 0..1 (its delay): the "focus" parameter or the motion's position
    double height = 0.0;  // 0..1 (how long it repeats): |"db"| or the motion's level; 0: the slot is empty
    double width = 1.0;   // the band ("width"), 1 = full range
    bool flipped = false; // the signed "db" is negative (the echo plays reversed or in its flip mode)
    int panKind = 0;      // 0..2, the echo's "source" (shown to the host as its pan)
};

/** What the engine reports of one echo voice's pass, for drawing it (voice k sounds echo k). */
struct EchoTrace
{
    bool active = false;          // the trace is drawn
    int serial = 0;               // the voice serial that started it
    int type = 0;                 // 0 TAPE, 1 SPLICE, 2 CLOCK, 3 SHIMMER
    float level = 0.0f;           // 0..1
    float progress = 0.0f;        // how far the pass has run, 0..1 (1 when finished)
    float progressAtRest = -1.0f; // -1 until the launch flash is over; then the progress then (at most 0.95)
    bool sounding = true;         // the voice still sounds
    bool launchCleared = false;   // the trail under the launch has been wiped
    double startX = 0.0;          // the echo's screen position when the pass started
    double startY = 0.0;          //   (on a 3-cell grid for a CLOCK voice)
    double originX = 0.0;         // where the pass was launched from: a recent hit point nearby,
    double originY = 0.0;         //   else the start
    double backX = 0.0;           // the start minus 0.06 s of the echo's screen velocity
    double backY = 0.0;
    double birthTime = 0.0;      // interface clock when the pass started
    double endTime = -1.0;       // when the voice stopped sounding, -1 until then
    int repeatCount = 0;         // the voice's repeat counter as last seen
    float repeatLevel = 0.0f;    // level of the latest repeat
    double repeatTime = -1.0;    // when the latest repeat was seen
    double repeatInterval = 0.0; // seconds per repeat, from the last two changes of the counter
};

/** One input transient travelling along an echo's delay axis (echo 8: the ghost ball). */
struct EchoPulse
{
    int echo = 0;
    double time = 0.0; // interface clock of the transient
    double strength = 0.0;
    int nextRepeat = 1;
    bool done = false;
};

/** A burst or an expanding ring on the field. */
struct FieldRipple
{
    double x = 0.0; // screen cells
    double y = 0.0;
    double phase = 0.0; // -1: its repeat mark is still to be drawn; 0..6 burst; above 8 expanding ring
    double strength = 0.0;
    bool done = false;
    int echo = -1; // 0..7, 8 the ghost ball, -1 none
};

/** One spark of a burst. */
struct Spark
{
    double x = 0.0; // cells
    double y = 0.0;
    double vx = 0.0; // cells per second
    double vy = 0.0;
    double hue = 0.0;  // degrees
    double life = 0.0; // seconds left
    double brightness = 0.0;
    bool done = false;
};

/** One particle of the frost that a freeze draws. */
struct FreezeParticle
{
    double x = 0.0; // cells
    double y = 0.0;
    double angle = 0.0; // radians
    double life = 0.0;  // steps left
};

/** One event of a drag, for the throw velocity. */
struct DragSample
{
    double x = 0.0; // cells
    double y = 0.0;
    double t = 0.0; // interface clock
};
} // namespace kesh
