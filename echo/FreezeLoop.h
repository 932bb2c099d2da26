#pragma once

#include "echo/VoiceSampleContext.h"
#include "echo/blocks/StereoSample.h"

namespace kesh::echo
{
class EchoEngine;

/** The automatic freeze of one sample: engages when the input has gone quiet while a ball is moving (looping
    the tail since the input was last active, at most 4 s of it), holds while the ball moves, and lets go fast
    when the input returns or the switch goes off, slowly when the balls rest. Returns its level N (0..1). */
double autoFreezeStep (EchoEngine& engine, const VoiceSampleContext& sample) noexcept;

/** The voice's freeze loop pair, read while the total freeze is above 0: the captured material of the voice's
    echo time, played forwards, backwards (flipped ball) or scrubbed (ball dragged during a manual freeze),
    with cross-fades at the loop seam, after a length change and from a previous loop. */
StereoSample readFreezeLoop (EchoEngine& engine, int voice, const VoiceSampleContext& sample,
                             const VoiceReadInputs& in) noexcept;

/** x wrapped into [0, length) for any finite x and step size; 0 for a non-finite x or a length that is not
    positive. */
double wrapLoopPosition (double x, double length) noexcept;

/** The captured material of one channel at a delay from now: the capture ring, or once the freeze copy is
    done the current freeze rings at the matching position. */
double readCapture (const EchoEngine& engine, int channel, double delay) noexcept;
} // namespace kesh::echo
