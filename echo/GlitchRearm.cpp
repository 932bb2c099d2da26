#include "echo/GlitchRearm.h"

#include "echo/ControlStep.h"
#include "echo/DelayGlide.h"
#include "echo/EchoEngine.h"
#include "echo/FreezeLoop.h"
#include "echo/GlitchPlayback.h"
#include "echo/VoiceBlockStage.h"
#include "echo/VoiceFilters.h"

#include <algorithm>
#include <cstring>

namespace kesh::echo
{
void endGlitch (EchoEngine& e, int k) noexcept
{
    if (k < 0 || k >= EchoEngine::numVoices)
        return;
    EchoVoice& v = e.voices[k];
    v.glitchActive = false;
    v.exploded = true;
    v.presence = 0.0;
    publishVoiceState (v, e.glitchStates[k]);
    if (v.rearmPending)
    {
        v.rearmPending = false;
        resetVoice (e, k);
    }
}

void resetVoice (EchoEngine& e, int k) noexcept
{
    if (k < 0 || k >= EchoEngine::numVoices)
        return;
    EchoVoice& v = e.voices[k];
    const VoiceControl& c = e.controls[k];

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
    std::memset (v.midBlock, 0, sizeof (v.midBlock));
    std::memset (v.sideBlock, 0, sizeof (v.sideBlock));
    std::memset (v.processedBlock, 0, sizeof (v.processedBlock));
    std::memset (v.sideDelayed, 0, sizeof (v.sideDelayed));
    restartPlacement (e, k);

    v.presence = 0.0;
    v.feedbackAmount = c.level;
    v.gainSmoothed = c.gain;
    v.reverseAmount = c.reversed ? 1.0 : 0.0;

    v.delayTarget = voiceDelayTarget (c, v.objectUpdateSample, e.constants, e.transport, e.settings);
    setVoiceDelayStates (v, e.constants, e.control.clockRatio);
    updateVoiceFilters (v, c, e.constants, e.settings.clockShift, false);
    v.stereoWidth = v.stereoWidthTarget;

    FreezeVoiceState& f = v.freezeLoop;
    f.captureClockRatio = v.voiceClockRatio;
    f.loopLen = f.oldLoopLen = std::max (8.0, v.delayTarget + v.detune);
    f.loopPos = f.oldLoopPos = wrapLoopPosition (e.capture.current.captureLength, f.loopLen);
    f.loopFadePos = 0;
    f.loopLastLen = -1.0;
    f.loopSpeedEst = 0.0;

    publishVoiceState (v, e.glitchStates[k]);
    if (v.inMotion)
    {
        v.inMotion = false;
        setGlideTimes (v, e.glide, e.constants.sampleRate, e.transport.bpm, e.settings.doppler);
    }
}
} // namespace kesh::echo
