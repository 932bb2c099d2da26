#include "echo/VoiceTypeSwitch.h"

#include "echo/ControlStep.h"
#include "echo/DelayGlide.h"
#include "echo/EchoEngine.h"
#include "echo/GlitchRearm.h"
#include "echo/VoiceFilters.h"
#include "echo/types/ClockRead.h"

namespace kesh::echo
{
void switchType (EchoEngine& e, int k, int t) noexcept
{
    EchoVoice& v = e.voices[k];
    if (v.glitchActive)
        endGlitch (e, k); // a running collision glitch ends before the type changes
    v.type = t;
    v.delayTarget = voiceDelayTarget (e.controls[k], v.objectUpdateSample, e.constants, e.transport, e.settings);
    setVoiceDelayStates (v, e.constants, e.control.clockRatio);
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
    v.clockPhase = 0.0;
    setGlideTimes (v, e.glide, e.constants.sampleRate, e.transport.bpm, e.settings.doppler);
    v.voiceClockRatio = e.control.clockRatio;
    v.clockBlend = e.control.clockRatio > 1 ? 1.0 : 0.0;
    setClockFilters (v, e.constants, e.control.clockRatio, e.settings.wear, false);
    updateVoiceFilters (v, e.controls[k], e.constants, e.settings.clockShift, false);
}
} // namespace kesh::echo
