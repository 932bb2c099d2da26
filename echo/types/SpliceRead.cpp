#include "echo/types/SpliceRead.h"

#include "echo/ControlState.h"
#include "echo/EchoConstants.h"
#include "echo/EchoSettings.h"
#include "echo/EchoTransport.h"
#include "echo/EchoVoice.h"
#include "echo/FreezeState.h"
#include "echo/GlideCoefficients.h"
#include "echo/VoiceEnvironment.h"
#include "echo/types/SliceFade.h"
#include "echo/types/SliceRead.h"
#include "echo/types/SpliceDecision.h"
#include "echo/types/SpliceDrive.h"
#include "echo/types/SplicePattern.h"
#include "echo/types/SpliceStutter.h"

namespace kesh::echo
{
StereoSample readSplice (EchoVoice& v, const VoiceEnvironment& env, const VoiceSampleContext& s,
                         const VoiceReadInputs& in) noexcept
{
    SpliceVoiceState& st = v.splice;
    const int32_t mask = v.channels[0].ring.mask;

    // A voice that was just reset starts on its delay. A gap in the reads means the voice fell silent in
    // between (its presence ran out), so it comes back without remembering a move.
    if (st.placeOnNextRead)
        st.placeAt (in.delay);
    else if (st.lastReadSample != env.transport.sampleCounter - 1)
        st.forgetDelay();
    st.lastReadSample = env.transport.sampleCounter;

    if (v.glitchActive)
    {
        // The collision glitch: no decisions; from the onset of its body the voice stutters.
        GlitchVoiceState& g = v.glitch;
        if (v.glitchAge >= g.glitchStart)
        {
            SpliceStutterInputs stutter;
            stutter.age = v.glitchAge;
            stutter.start = g.glitchStart;
            stutter.end = v.glitchEnd;
            stutter.progress = g.progress;
            stutter.stepGrid = g.stepGrid;
            stutter.beat = s.beat;
            stutter.bpm = env.transport.bpm;
            stutter.sampleRate = env.constants.sampleRate;
            stutter.ringMask = mask;
            stutterSplice (st, stutter, g.startEighth);
        }
        g.sliceRunning = st.glitchSlicing;
        g.sliceGain = st.glitchSliceGain;
    }
    else
    {
        if (st.glitchSlicing) // left over from a glitch that has ended
        {
            st.glitchSlicing = false;
            st.glitchSliceGain = 0.0;
        }
        if (in.spliceTrigger)
        {
            SpliceDecisionInputs d;
            d.delay = in.delay;
            d.sampleRate = env.constants.sampleRate;
            d.bpm = env.transport.bpm;
            d.sixteenth = gridIndex (s.beat, 4.0);
            d.voice = v.index;
            d.flipped = in.flipped;
            d.frozen = env.freezing.freezeAmount > 0.5 || env.freezing.autoFreezeAmount > 0.5;
            d.inMotion = v.inMotion;
            d.wearHalf = s.wearHalf;
            d.ringMask = mask;
            decideSlice (st, d, v.forcedJumps);
        }
    }

    // Read the slice, cross-faded from the previous one while the fade runs.
    const EchoChannel& l = v.channels[0];
    const EchoChannel& r = v.channels[1];
    StereoSample y = readSliceStereo (l, r, st.currentSlice.readPosition());
    if (st.sliceFadeCount < st.sliceFadeLength)
    {
        const double w =
            raisedCosineRise (static_cast<double> (st.sliceFadeCount) / static_cast<double> (st.sliceFadeLength));
        const StereoSample old = readSliceStereo (l, r, st.previousSlice.readPosition());
        y.left = old.left * (1.0 - w) + y.left * w;
        y.right = old.right * (1.0 - w) + y.right * w;
        ++st.sliceFadeCount;
        st.previousSlice.advance();
    }
    st.currentSlice.advance();

    return applySpliceDrive (st, y, env.control.drive.driveSmoothedDb);
}
} // namespace kesh::echo
