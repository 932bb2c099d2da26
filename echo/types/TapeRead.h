#pragma once

#include "echo/VoiceSampleContext.h"
#include "echo/blocks/StereoSample.h"

namespace kesh::echo
{
struct EchoVoice;
struct VoiceEnvironment;

/** The TAPE read stage: the glide of the read position, wow, flutter, voice noise and the collision spring
    as modulation, the reversed read of a flipped ball, the jump crossfade, then the tape colour.
    While a collision glitch runs it also hands the glitch chain its own pair (read further back by the tape
    stop's drift and coloured by the glitch's copy of the chain) in the glitch record's typePair; the pair it
    returns is always the one that is fed back. */
StereoSample readTape (EchoVoice& voice, const VoiceEnvironment& environment, const VoiceSampleContext& sample,
                       const VoiceReadInputs& in) noexcept;
} // namespace kesh::echo
