#pragma once

#include "echo/VoiceSampleContext.h"

namespace kesh::echo
{
struct EchoVoice;
struct VoiceControl;
struct VoiceEnvironment;

/** What the voices give one sample: the output sums, and the glitching voices' share of them (which the
    capture records). */
struct VoiceSums
{
    double left = 0.0;
    double right = 0.0;
    double glitchLeft = 0.0;
    double glitchRight = 0.0;
};

/** One sample of a voice: presence, feedback amount, spring, noise, the type's read stage, wear colour and
    freeze loop, the glitch, the write stage that feeds the voice's rings, and the output: the voice's mid and
    side go into its current block, and the block placed one block earlier is added to the sums. */
void processVoiceSample (EchoVoice& voice, const VoiceControl& control, const VoiceEnvironment& environment,
                         const VoiceSampleContext& sample, VoiceSums& sums) noexcept;

/** The feedback amount at which a repeat comes back at the level it went in: the voice's feedback gain is its
    feedback amount over this. */
inline constexpr double fullFeedbackAmount = 0.88;

/** The feedback amount a voice moves towards: the ball's height h (0..1) through the "feedback" setting f
    (below 0.5: 2 h f; above: h + (2f - 1)(1 - h); 0.5 leaves the height as it is), then raised towards 1 by
    the dub throw t (the larger of the global one and the ball's own): a + (1 - a) t. */
double feedbackAmountTarget (double height, double feedback, double dubThrow) noexcept;

/** The feedback gain of a voice whose delay is d seconds: short delays under 3 ms are eased down with a
    smoothstep so that a comb of very short repeats cannot ring (at 1.5 ms the gain is half). */
double shortDelayFeedbackScale (double delaySeconds) noexcept;
} // namespace kesh::echo
