#pragma once

#include "echo/EchoVoice.h"
#include "machine/core/SceneEvent.h"

namespace kesh::echo
{
struct VoiceControl;
struct VoiceEnvironment;

/** Answers a collision or wall hit of the field: the echo times of the balls involved are kicked (the voice's
    spring brings them back), a wall hit in FLY-BY throws the ball's pan to that side, and a collision of two
    balls, by the "collide" setting, starts a rhythmic bounce figure (BOUNCE) or a glitch burst (EXPLODE).
    Ball indices outside 0..7 are skipped; the valid one of a pair is still answered. Other kinds are ignored. */
void handleSceneEvent (EchoVoice (&voices)[numEchoVoices], const VoiceControl (&controls)[numEchoVoices],
                       const VoiceEnvironment& environment, const kesh::SceneEvent& event) noexcept;

/** BOUNCE on a voice with strength t: a CLOCK voice ticks at half rate for (2t + 1) sixty-fourth notes, a
    SHIMMER voice swaps octave and fifth for 4 (t + 1) of them, and a SPLICE voice acts at once and makes one
    or (for t > 0.6) two forced jumps. A glitching or exploded voice is left alone. */
void bounceVoice (EchoVoice& voice, double strength, double bpm, double sampleRate) noexcept;
} // namespace kesh::echo
