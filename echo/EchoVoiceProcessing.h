#pragma once

#include "echo/VoiceSampleContext.h"

namespace kesh::echo
{
class EchoEngine;

/** One sample of voice k: presence, feedback amount, spring, noise, the type's read stage, wear colour and
    freeze loop, the write stage that feeds the voice's rings, and the output: the voice's mid and side go
    into its current block, and the block placed one block earlier is added to the output sums. */
void processVoiceSample (EchoEngine& engine, int voice, const VoiceSampleContext& sample, double& sumLeft,
                         double& sumRight) noexcept;

/** The feedback gain of a voice whose delay is d seconds: short delays under 3 ms are eased down with a
    smoothstep so that a comb of very short repeats cannot ring (at 1.5 ms the gain is half). */
double shortDelayFeedbackScale (double delaySeconds) noexcept;
} // namespace kesh::echo
