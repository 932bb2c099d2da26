#pragma once

namespace kesh::echo
{
class EchoEngine;

/** EXPLODE: sets up the glitch burst of voice k for a collision of strength t (0..1) at the engine's current
    beat: its beat-timed onset and end, the grain (the loudest moment of the voice's last beat of output),
    the stutter grid, the level fall and the type's colour. Nothing happens for a voice outside 0..7, whose
    control is inactive, that already glitches or has exploded, or that has only just appeared (presence
    below 0.5). Sets both explosion latches and publishes the voice's state. */
void collisionGlitch (EchoEngine& engine, int voice, double strength) noexcept;
} // namespace kesh::echo
