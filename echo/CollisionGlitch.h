#pragma once

namespace kesh::echo
{
struct EchoVoice;
struct VoiceControl;
struct VoiceEnvironment;

/** EXPLODE: sets up the glitch burst of a voice for a collision of strength t (0..1) at the engine's current
    beat: its beat-timed onset and end, the grain (the loudest moment of the voice's last beat of output),
    the stutter grid, the level fall and the type's colour, and publishes the voice's state. Nothing happens
    for a voice whose control is inactive, that already glitches or has exploded, or that has only just
    appeared (presence below 0.5). Sets both explosion latches when the voice explodes. */
void collisionGlitch (EchoVoice& voice, const VoiceControl& control, double strength,
                      const VoiceEnvironment& environment) noexcept;
} // namespace kesh::echo
