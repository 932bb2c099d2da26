#pragma once

#include "echo/EchoVoice.h"

#include <cstdint>

namespace kesh::echo
{
struct EchoConstants;
struct EchoSettings;
struct FreezeCapture;
struct VoiceSampleContext;

/** How frozen the engine is: the smoothed manual freeze and freeze add, the automatic freeze with its level
    and release, and the analysis of the input that the automatic freeze listens to. */
struct FreezeState
{
    double freezeAmount = 0.0;     // X: the manual freeze, smoothed 0..1
    double freezeAddAmount = 0.0;  // freeze add while frozen, smoothed 0..1
    double autoFreezeAmount = 0.0; // N: the automatic freeze, 0..1
    bool autoFrozen = false;       // the automatic freeze holds
    double autoRelease = 0.001;    // per-sample fall of autoFreezeAmount

    double inputPeak = 0.0;   // peak follower of the input
    bool inputActive = false; // the input is above max(0.1 peak, 0.001)
    int64_t quietSamples = 0; // since the input was last above max(0.01 peak, 0.001), capped at 2^40
    int64_t sinceMotion = 0;  // since a ball was last in motion, capped at 2^40
};

/** One sample of freezing: the manual freeze and freeze add move towards their switches, the input analysis
    follows the input pair of the sample, the automatic freeze steps (cutting every voice's loop when it
    engages); sets the sample's manual freeze X and returns the total freeze F = X + (1 - X) s(N). */
double stepFreeze (FreezeState& freezing, FreezeCapture& capture, EchoVoice (&voices)[numEchoVoices],
                   const EchoSettings& settings, const EchoConstants& constants, bool anyVoiceInMotion,
                   VoiceSampleContext& sample) noexcept;

/** The automatic freeze of one sample: engages when the input has gone quiet while a ball is moving (looping
    the tail since the input was last active, at most 4 s of it), holds while the ball moves, and lets go fast
    when the input returns or the switch goes off, slowly when the balls rest. Returns its level N (0..1). */
double autoFreezeStep (FreezeState& freezing, FreezeCapture& capture, EchoVoice (&voices)[numEchoVoices],
                       const EchoSettings& settings, const EchoConstants& constants, bool anyVoiceInMotion,
                       const VoiceSampleContext& sample) noexcept;
} // namespace kesh::echo
