#pragma once

#include "echo/VoiceSampleContext.h"
#include "echo/blocks/StereoSample.h"

namespace kesh::echo
{
struct EchoVoice;
struct VoiceEnvironment;

/** The SPLICE read stage, every sample of a SPLICE voice. On a sixteenth note (or a retrigger) it decides
    whether to keep its slice or cut to a new one; while a collision glitch runs it stutters on thirty-second
    notes instead. It then reads the slice (cross-faded from the previous one) and drives it. The pair is both
    the voice's output and the signal it feeds back. */
StereoSample readSplice (EchoVoice& voice, const VoiceEnvironment& environment, const VoiceSampleContext& sample,
                         const VoiceReadInputs& in) noexcept;
} // namespace kesh::echo
