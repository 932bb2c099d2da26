#include "echo/VoiceTypeSwitch.h"

#include "echo/ControlState.h"
#include "echo/ControlStep.h"
#include "echo/DelayGlide.h"
#include "echo/EchoConstants.h"
#include "echo/EchoSettings.h"
#include "echo/EchoTransport.h"
#include "echo/EchoVoice.h"
#include "echo/GlitchRearm.h"
#include "echo/VoiceEnvironment.h"
#include "echo/VoiceFilters.h"
#include "echo/types/ClockRead.h"

namespace kesh::echo
{
void switchType (EchoVoice& v, int t, const VoiceControl& c, const VoiceEnvironment& env) noexcept
{
    if (v.glitchActive)
        endGlitch (v, c, env); // a running collision glitch ends before the type changes
    v.type = t;
    v.delayTarget = voiceDelayTarget (c, v.objectUpdateSample, env.constants, env.transport, env.settings);
    setVoiceDelayStates (v, env.constants, env.control.clockRatio);
    v.reverseReader = {};
    v.jumpReverseReader = {};

    // Only the type stages restart from silence (their resets zero their filters). The write stage's band and
    // DC filters keep their states: the input passes them unfaded during the switch, and clearing them would
    // write a click into the ring.
    v.tape.reset();
    v.shimmer.reset();
    v.splice.reset();
    v.clockStage.reset();

    v.retrigger = true;
    v.clockStage.clockPhase = 0.0;
    setGlideTimes (v, env.glide, env.constants.sampleRate, env.transport.bpm, env.settings.doppler);
    v.clockStage.voiceClockRatio = env.control.clockRatio;
    v.clockStage.clockBlend = env.control.clockRatio > 1 ? 1.0 : 0.0;
    setClockFilters (v.clockStage, env.constants, env.control.clockRatio, env.settings.wear, false);
    updateVoiceFilters (v, c, env.constants, env.settings.clockShift, false);
}
} // namespace kesh::echo
