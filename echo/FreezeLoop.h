#pragma once

#include "echo/VoiceSampleContext.h"
#include "echo/blocks/StereoSample.h"

namespace kesh::echo
{
struct EchoVoice;
struct VoiceEnvironment;

/** The voice's freeze loop pair, read while the total freeze is above 0: the captured material of the voice's
    echo time, played forwards, backwards (flipped ball) or scrubbed (ball dragged during a manual freeze),
    with cross-fades at the loop seam, after a length change and from a previous loop. */
StereoSample readFreezeLoop (EchoVoice& voice, const VoiceEnvironment& environment, const VoiceSampleContext& sample,
                             const VoiceReadInputs& in) noexcept;

/** x wrapped into [0, length) for any finite x and step size; 0 for a non-finite x or a length that is not
    positive. */
double wrapLoopPosition (double x, double length) noexcept;
} // namespace kesh::echo
