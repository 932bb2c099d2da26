#pragma once

#include "echo/EchoVoice.h"
#include "echo/VoiceControl.h"
#include "machine/core/EngineObject.h"

namespace kesh::echo
{
struct VoiceEnvironment;

/** The control that a freshly made engine gives voice 0 while no field drives it: one echo at a quarter
    of the field's default range (position 5/14), level 0.55, full band. */
VoiceControl ghostEchoControl() noexcept;

/** Maps the field's objects onto the eight voices: each object claims the voice of its index (or of its
    list position when the index lies outside 0..7) unless that voice is taken or its ball switched off;
    claimed voices share the output with equal power, the others turn inactive where they are. With no
    objects at all voice 0 sounds the ghost echo, unless a ball has exploded since the engine was prepared
    (the first explosion latch). */
void mapObjectsToVoices (VoiceControl (&controls)[numEchoVoices], EchoVoice (&voices)[numEchoVoices],
                         const VoiceEnvironment& environment, const kesh::EngineObject* objects, int count,
                         const bool (&ballDisabled)[numEchoVoices]) noexcept;

/** Stores a control for a voice: values limited to their ranges, a NaN field keeps the stored value, the
    update times noted for the loop's extrapolation; while the voice's collision glitch runs only `active` is
    taken over. A ball that comes back to its exploded voice re-arms it (at the glitch's end if one runs). */
void applyVoiceControl (VoiceControl& stored, EchoVoice& voice, const VoiceEnvironment& environment,
                        const VoiceControl& control) noexcept;
} // namespace kesh::echo
