/*
 * Reads a TAPE voice. The target delay is slewed, glided, and modulated by wow, flutter, both
 * noises and the kick offset. Each read position can blend towards a reversed two-tap read, and a
 * running jump crossfades in the old position. The summed stereo pair then passes through each
 * channel's tape colour chain.
 */
#include "echo/TapeRead.h"

#include "echo/DelayGlide.h"
#include "echo/DelayReads.h"
#include "echo/EchoEngine.h"
#include "echo/TapeColour.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
/** Both channels at read position p, blended towards the reversed read by R. */
StereoSample readTapePair (EchoVoice& v, ReverseReader& reader, double p, double reverse) noexcept
{
    const EchoChannel& l = v.channels[0];
    const EchoChannel& r = v.channels[1];
    StereoSample y { readFaded (l.ring, l.ringCount, p), readFaded (r.ring, r.ringCount, p) };
    // Below 1e-4 the reversed read is skipped entirely. Above it, the forward and reversed reads
    // are blended linearly.
    if (reverse > 1.0e-4)
    {
        // Twice the distance beyond 8 samples, but at least 16. For example, p = 100 gives 184,
        // and p = 10 gives 16.
        const double window = std::max (16.0, 2.0 * (p - 8.0));
        const StereoSample back = readReversed (reader, l.ring, l.ringCount, r.ring, r.ringCount, p, -1.0, window);
        y.left += (back.left - y.left) * reverse;
        y.right += (back.right - y.right) * reverse;
    }
    return y;
}
} // namespace

StereoSample readTape (EchoEngine& e, EchoVoice& v, const VoiceSampleContext& s, const VoiceReadInputs& in) noexcept
{
    const double x = v.inMotion ? in.delay : slewFollow (v.tapeFollower, in.delay);
    glideDelay (e, v, x, v.glitchActive);

    // Unlike SHIMMER, this sums wow and flutter together with both noise sources, at full depth.
    const double m = (s.wowFlutter + in.noiseA + in.noiseB) * s.wearShape * v.modDepthScale + v.kickOffset;
    const double p = std::max (3.0, v.currentDelay + m);
    StereoSample y = readTapePair (v, v.reverseReader, p, in.reverse);

    if (v.jumpCount < v.jumpLength)
    {
        const double p2 = std::max (3.0, m + v.jumpDelay);
        // The old position has its own reverse reader, so its tap phase and window do not disturb
        // the main reader's.
        const StereoSample old = readTapePair (v, v.jumpReverseReader, p2, in.reverse);
        const double sn = fastSin ((v.jumpCount + 1.0) / (4.0 * v.jumpLength)); // sin of ((n + 1) pi / 2) / length
        const double cs = std::sqrt (std::max (0.0, 1.0 - sn * sn));
        y.left = old.left * cs + y.left * sn;
        y.right = old.right * cs + y.right * sn;
        ++v.jumpCount;
    }

    // Colour is applied after the jump crossfade, so each channel's filter chain sees one
    // continuous signal.
    y.left = tapeColour (e, v.channels[0], y.left);
    y.right = tapeColour (e, v.channels[1], y.right);
    return y;
}
} // namespace kesh::echo
