#pragma once

#include "echo/StereoSample.h"
#include "echo/VoiceSampleContext.h"

namespace kesh::echo
{
class EchoEngine;
struct EchoVoice;

/** The SPLICE read stage. A SPLICE voice does not glide: it reads its target delay directly. The slicing
    on sixteenth notes joins here; for now it is the plain read at the target. */
StereoSample readSplice (EchoEngine& engine, EchoVoice& voice, const VoiceSampleContext& sample, const VoiceReadInputs& in) noexcept;
} // namespace kesh::echo
