#pragma once

#include "echo/StereoSample.h"
#include "echo/VoiceSampleContext.h"

namespace kesh::echo
{
class EchoEngine;
struct EchoVoice;

/** The SHIMMER read stage: the glide of the read position with its slow modulation and the jump crossfade.
    The pitch-shifted layer joins the plain pair here; for now the plain pair is the output. SHIMMER is
    never read reversed. */
StereoSample readShimmer (EchoEngine& engine, EchoVoice& voice, const VoiceSampleContext& sample, const VoiceReadInputs& in) noexcept;
} // namespace kesh::echo
