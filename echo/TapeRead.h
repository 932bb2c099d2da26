#pragma once

#include "echo/StereoSample.h"
#include "echo/VoiceSampleContext.h"

namespace kesh::echo
{
class EchoEngine;
struct EchoVoice;

/** The TAPE read stage: the glide of the read position, wow, flutter, voice noise and the collision spring
    as modulation, the reversed read of a flipped ball, the jump crossfade, then the tape colour. */
StereoSample readTape (EchoEngine& engine, EchoVoice& voice, const VoiceSampleContext& sample, const VoiceReadInputs& in) noexcept;
} // namespace kesh::echo
