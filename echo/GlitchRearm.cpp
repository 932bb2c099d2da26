/*
 * Ends a voice's glitch and re-arms an exploded voice. endGlitch marks the voice exploded and
 * silent, publishes that, and calls resetVoice only when a rearm was requested while the glitch
 * ran. resetVoice clears the glitch record, histories, stage states and blocks, sets smoothed
 * values straight to the control's targets, and derives the delay target before the delay states,
 * filters and freeze loop that use it, then publishes the result.
 */
#include "echo/GlitchRearm.h"

#include "echo/ControlState.h"
#include "echo/ControlStep.h"
#include "echo/DelayGlide.h"
#include "echo/EchoConstants.h"
#include "echo/EchoSettings.h"
#include "echo/EchoTransport.h"
#include "echo/EchoVoice.h"
#include "echo/FreezeCapture.h"
#include "echo/FreezeLoop.h"
#include "echo/GlitchPlayback.h"
#include "echo/VoiceBlockStage.h"
#include "echo/VoiceControl.h"
#include "echo/VoiceEnvironment.h"
#include "echo/VoiceFilters.h"
#include "echo/VoiceGlitchState.h"

#include <algorithm>

namespace kesh::echo
{
void endGlitch (EchoVoice& v, const VoiceControl& c, const VoiceEnvironment& env) noexcept
{
    v.glitchActive = false;
    v.exploded = true;
    v.presence = 0.0;
    publishVoiceState (v, env.published[v.index]);
    if (v.rearmPending)
    {
        v.rearmPending = false;
        resetVoice (v, c, env);
    }
}

void resetVoice (EchoVoice& v, const VoiceControl& c, const VoiceEnvironment& env) noexcept
{
    v.glitch.resetRecord();
    v.glitchActive = false;
    v.exploded = false;
    v.rearmPending = false;
    v.glitchAge = 0;
    v.glitchEnd = 0;

    v.clearFilterStates();
    for (auto& ch : v.channels)
    {
        ch.historyRing.clear();
        ch.ringCount = 0; // read as silent until written again
    }
    v.historyIndex = 0;
    v.tape.reset();
    v.shimmer.reset();
    v.splice.reset();
    v.clockStage.reset();
    v.reverseReader = {};
    v.jumpReverseReader = {};
    v.kickOffset = v.kickVelocity = 0.0;
    v.pan = v.panKick = 0.0;
    v.outputPeak = v.outputMeanSquare = 0.0;
    v.block.clearBlocks();
    restartPlacement (v.block, voicePanPosition (v, c), c.placementMode);

    v.presence = 0.0;
    v.feedbackAmount = c.level;
    v.gainSmoothed = c.gain;
    v.reverseAmount = c.reversed ? 1.0 : 0.0;

    // The delay target comes first: the delay states and the freeze loop length below are derived
    // from it.
    v.delayTarget = voiceDelayTarget (c, v.objectUpdateSample, env.constants, env.transport, env.settings);
    setVoiceDelayStates (v, env.constants, env.control.clockRatio);
    updateVoiceFilters (v, c, env.constants, env.settings.clockShift, false);
    v.stereoWidth = v.stereoWidthTarget;

    FreezeVoiceState& f = v.freezeLoop;
    f.captureClockRatio = v.clockStage.voiceClockRatio;
    // Loop length is the echo time plus detune, at least 8 samples; old and new loops start equal
    // with the fade at 0, so no cross-fade runs.
    f.loopLen = f.oldLoopLen = std::max (8.0, v.delayTarget + v.detune);
    f.loopPos = f.oldLoopPos = wrapLoopPosition (env.capture.current.captureLength, f.loopLen);
    f.loopFadePos = 0;
    f.loopLastLen = -1.0;
    f.loopSpeedEst = 0.0;

    publishVoiceState (v, env.published[v.index]);
    // A voice still marked in motion is set at rest and its glide times are recomputed for that.
    if (v.inMotion)
    {
        v.inMotion = false;
        setGlideTimes (v, env.glide, env.constants.sampleRate, env.transport.bpm, env.settings.doppler);
    }
}
} // namespace kesh::echo
