#pragma once

namespace kesh::echo
{
/** The beat at which the body of a collision glitch starts: the first eighth-note grid point at least
    (1 + t)/16 beat after the collision at `beat`, with t the strength limited to 0..1. */
double glitchOnsetBeat (double beat, double strength) noexcept;

/** The beat at which an exploded ball's glitch ends: about 4^t beats after the collision, on a quarter-beat
    grid for soft collisions (t < 0.5) and on whole beats for hard ones, never sooner than 0.6 x 4^t beats
    and never within a quarter beat of the onset. The machine definition installs this function as the
    motion's `collisionGlitchEnd`, so that a ball reappears exactly when its glitch ends. */
double respawnBeat (double beat, double strength) noexcept;
} // namespace kesh::echo
