#include "echo/types/ShimmerRead.h"

#include "echo/ControlState.h"
#include "echo/DelayGlide.h"
#include "echo/EchoConstants.h"
#include "echo/EchoSettings.h"
#include "echo/EchoTransport.h"
#include "echo/EchoVoice.h"
#include "echo/FreezeState.h"
#include "echo/GlideCoefficients.h"
#include "echo/PairedDelayReads.h"
#include "echo/VoiceEnvironment.h"
#include "echo/blocks/DoublePair.h"
#include "echo/blocks/FastMath.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
constexpr double tanhOfBias = 0.2913126124515909;  // tanh(0.3)
constexpr double slopeAtBias = 0.9151369618266292; // 1 - tanh(0.3)^2

DoublePair readPlainPair (const EchoVoice& v, double p) noexcept
{
    return readPairedFaded (v.channels[0], v.channels[1], p);
}

DoublePair readShiftedPair (EchoVoice& v, ReverseReader& reader, double x, double ratio, double window) noexcept
{
    return readPairedReversed (reader, v.channels[0], v.channels[1], x, ratio, window);
}

/** The transient detector of one sample: e is the level just ahead of the shifter's taps; m2 the grain window. */
void detectTransients (const VoiceEnvironment& env, ShimmerVoiceState& st, double level, double m2) noexcept
{
    const EchoConstants& kc = env.constants;
    st.transientEnv += (level - st.transientEnv) * (st.transientEnv < level ? kc.detectorAttack : kc.detectorRelease);
    if (st.transientHold < 1 && st.transientEnv > 2.5 * st.transientSlow + 1.0e-4)
    {
        // hold the shifter off for 4 ms plus one grain, so that no tap of it still plays the hit
        st.transientHold = static_cast<int32_t> (std::max (0.0, 0.004 * env.constants.sampleRate + m2));
        st.transientFlag = 1.0;
    }
    st.transientSlow += (st.transientEnv - st.transientSlow) * kc.detectorSlow;
    if (st.transientHold < 1)
    {
        st.transientGate -= st.transientGate * kc.gateFall;
    }
    else
    {
        --st.transientHold;
        st.transientGate += (1.0 - st.transientGate) * kc.gateRise;
    }
    st.transientFlag *= 1.0 - kc.transientDecay;
    st.transientEnv = flushTiny (st.transientEnv);
    st.transientSlow = flushTiny (st.transientSlow);
    st.transientGate = flushTiny (st.transientGate);
}

/** The shifted layer of both channels: 150 Hz high-pass, 7 kHz low-pass, then the drive. */
DoublePair shiftedLayer (const VoiceEnvironment& env, ShimmerVoiceState& st, DoublePair x) noexcept
{
    DoublePair s = tickSvfPair (st.lowPass, tickSvfPairHighPass (st.highPass, x));
    if (env.control.drive.driveSmoothedDb > 0.0)
    {
        const double k = env.control.drive.driveGain;
        const DoublePair driven = (fastTanh (s * k + 0.3) - tanhOfBias) / (k * slopeAtBias);
        s += (driven - s) * std::min (env.control.drive.driveSmoothedDb, 1.0);
    }
    return s;
}
} // namespace

StereoSample readShimmer (EchoVoice& v, const VoiceEnvironment& env, const VoiceSampleContext& s,
                          const VoiceReadInputs& in) noexcept
{
    ShimmerVoiceState& st = v.shimmer;
    const double fs = env.constants.sampleRate;
    if (st.lastSample != env.transport.sampleCounter - 1) // the voice was silent: its shifter centre starts afresh
        st.shimmerDelay = -1.0;
    st.lastSample = env.transport.sampleCounter;

    // 1-2: glide and the slow modulation (no flutter, no fast noise)
    const double x = v.inMotion ? in.delay : slewFollow (v.shimmerFollower, in.delay);
    glideDelay (v, x, v.glitchActive, env.glide, env.constants);
    const double m = (in.noiseA + s.wow) * 0.6 * s.wearShape * v.modDepthScale + v.kickOffset;
    const double c = v.currentDelay;
    const double p = std::max (3.0, c + m);

    // 3: interval
    const bool glitchInterval = v.glitchActive && v.glitch.subEventIndex > 0;
    const double ratio = glitchInterval ? v.glitch.glitchSpeed : shimmerInterval (v.bounceSwap, v.reverseAmount);

    // 4: grain window, shorter after a transient and with wear
    const double grain = (0.09 - 0.06 * st.transientFlag) * (1.0 - 0.55 * s.wearHalf) * fs;
    const double m2 = std::min (2.0 * (p - 8.0), grain);

    // 5: transients, detected just ahead of where the shifter's taps play
    {
        const double ahead = std::max (3.0, p - 0.5 * std::max (m2, v.reverseReader.window) - 0.002 * fs);
        const DoublePair a = readPlainPair (v, ahead);
        detectTransients (env, st, std::fabs (a[0] + a[1]) * 0.5, m2);
    }

    // 6: plain pair
    DoublePair plain = readPlainPair (v, p);

    // 7: the shifter's centre lags the echo by about half a beat, at most half a sample per sample
    if (st.shimmerDelay < 0.0)
        st.shimmerDelay = c;
    st.shimmerDelay += std::clamp ((c - st.shimmerDelay) * env.glide.shimmerSlew, -0.5, 0.5);
    if (! (st.shimmerDelay >= 3.0)) // also a broken centre restarts at the shortest read
        st.shimmerDelay = 3.0;

    // 8: shifted pair
    DoublePair shifted = plain;
    if (m2 > 64.0)
    {
        const double u = std::max (3.0, st.shimmerDelay + m);
        shifted = readShiftedPair (v, v.reverseReader, u, ratio, std::min (2.0 * (u - 8.0), m2));
    }

    // 9: jump crossfade of both pairs
    if (v.jumpCount < v.jumpLength)
    {
        const double p2 = std::max (3.0, m + v.jumpDelay);
        const DoublePair oldPlain = readPlainPair (v, p2);
        const double w2 = std::min (2.0 * (p2 - 8.0), (0.09 - 0.06 * st.transientFlag) * fs);
        const DoublePair oldShifted = w2 > 64.0 ? readShiftedPair (v, v.jumpReverseReader, p2, ratio, w2) : oldPlain;
        const double sn = fastSin ((v.jumpCount + 1.0) / (4.0 * v.jumpLength)); // sin of ((n + 1) pi / 2) / length
        const double cs = std::sqrt (std::max (0.0, 1.0 - sn * sn));
        plain = oldPlain * cs + plain * sn;
        shifted = oldShifted * cs + shifted * sn;
        ++v.jumpCount;
    }

    // 10-11: band and drive of the shifted layer
    const DoublePair layer = shiftedLayer (env, st, shifted);

    // 12: the shifted layer ducks away while a transient is held
    const double gate = st.transientGate;
    const double plainGain = 0.8 + 0.2 * gate;
    const double layerGain = 0.6 * (1.0 - gate);
    DoublePair o = plain * plainGain + layer * layerGain;

    if (v.glitchActive)
    {
        const double g = v.glitch.shimmerDryMix;
        if (g > 0.0)
        {
            const DoublePair heard = o + (layer - o) * g;
            v.glitch.typePair = { heard[0], heard[1] };
            v.glitch.typePairSet = true;
            o += (plain - o) * g;
        }
    }
    return { o[0], o[1] };
}
} // namespace kesh::echo
