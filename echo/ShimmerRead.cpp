/*
 * Reads a SHIMMER voice. The target delay is slewed unless the voice is in motion, then glided
 * into currentDelay, offset by a slow modulation, and read from both rings. While a jump is
 * running, the read is crossfaded in from the old jump position.
 */
#include "echo/ShimmerRead.h"

#include "echo/DelayGlide.h"
#include "echo/DelayReads.h"
#include "echo/EchoEngine.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
StereoSample readPlainPair (const EchoVoice& v, double p) noexcept
{
    const EchoChannel& l = v.channels[0];
    const EchoChannel& r = v.channels[1];
    return { readFaded (l.ring, l.ringCount, p), readFaded (r.ring, r.ringCount, p) };
}
} // namespace

StereoSample readShimmer (EchoEngine& e, EchoVoice& v, const VoiceSampleContext& s, const VoiceReadInputs& in) noexcept
{
    // A voice in motion follows its target directly; otherwise the target passes through the
    // voice's own shimmer slew follower first.
    const double x = v.inMotion ? in.delay : slewFollow (v.shimmerFollower, in.delay);
    glideDelay (e, v, x, v.glitchActive);

    // Lighter than the TAPE modulation: only noiseA and wow, scaled by 0.6, with no flutter or
    // second noise.
    const double m = (in.noiseA + s.wow) * 0.6 * s.wearShape * v.modDepthScale + v.kickOffset;
    // Reads never come closer than 3 samples behind the write position.
    const double p = std::max (3.0, v.currentDelay + m);
    StereoSample y = readPlainPair (v, p);

    if (v.jumpCount < v.jumpLength)
    {
        const StereoSample old = readPlainPair (v, std::max (3.0, m + v.jumpDelay));
        // An equal-power crossfade in which sn rises with the count. When jumpCount + 1 reaches
        // jumpLength, sn is 1 and the old position is fully faded out.
        const double sn = fastSin ((v.jumpCount + 1.0) / (4.0 * v.jumpLength));
        const double cs = std::sqrt (std::max (0.0, 1.0 - sn * sn));
        y.left = old.left * cs + y.left * sn;
        y.right = old.right * cs + y.right * sn;
        ++v.jumpCount;
    }
    return y;
}
} // namespace kesh::echo
