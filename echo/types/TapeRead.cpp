#include "echo/types/TapeRead.h"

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
#include "echo/types/TapeColour.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
constexpr double reverseThreshold = 1.0e-4;

/** The reversed pair around p, swept over a window of twice the distance to the write head (at least 16). */
DoublePair readBackwards (EchoVoice& v, ReverseReader& reader, double p) noexcept
{
    const double window = std::max (16.0, 2.0 * (p - 8.0));
    return readPairedReversed (reader, v.channels[0], v.channels[1], p, -1.0, window);
}

/** Both channels at read position p, blended towards the reversed pair by R. */
DoublePair blendedPair (const EchoVoice& v, double p, DoublePair back, double reverse) noexcept
{
    DoublePair y = readPairedFaded (v.channels[0], v.channels[1], p);
    if (reverse > reverseThreshold)
        y += (back - y) * reverse;
    return y;
}
} // namespace

StereoSample readTape (EchoVoice& v, const VoiceEnvironment& env, const VoiceSampleContext& s,
                       const VoiceReadInputs& in) noexcept
{
    const double x = v.inMotion ? in.delay : slewFollow (v.tapeFollower, in.delay);
    glideDelay (v, x, v.glitchActive, env.glide, env.constants);

    // Wow, flutter and the voice's own noise scale with wear; the collision spring always moves the head.
    const double m = (s.wowFlutter + in.noiseA + in.noiseB) * s.wearShape * v.modDepthScale + v.kickOffset;
    const double p = std::max (3.0, v.currentDelay + m);
    const double reverse = in.reverse;
    const bool reversing = reverse > reverseThreshold;

    DoublePair back {};
    if (reversing)
        back = readBackwards (v, v.reverseReader, p);
    DoublePair y = blendedPair (v, p, back, reverse);

    if (v.jumpCount < v.jumpLength)
    {
        const double p2 = std::max (3.0, m + v.jumpDelay);
        DoublePair oldBack {};
        if (reversing)
            oldBack = readBackwards (v, v.jumpReverseReader, p2);
        const DoublePair old = blendedPair (v, p2, oldBack, reverse);
        const double sn = fastSin ((v.jumpCount + 1.0) / (4.0 * v.jumpLength)); // sin of ((n + 1) pi / 2) / length
        const double cs = std::sqrt (std::max (0.0, 1.0 - sn * sn));
        y = old * cs + y * sn;
        ++v.jumpCount;
    }

    if (v.glitchActive)
    {
        // The burst hears the tape slowing down: a second read that drifts further back, coloured by the
        // glitch's own copy of the chain, while the fed-back signal stays the normal read.
        const double limit = static_cast<double> (v.channels[0].ring.mask) - 12.0;
        const double pg = std::min (limit, p + v.glitch.tapeStopDrift);
        const DoublePair g = blendedPair (v, pg, back, reverse);
        v.glitch.typePair.left = tapeColourChain (v.glitch.channels[0], env.control.drive.driveGain, g[0]);
        v.glitch.typePair.right = tapeColourChain (v.glitch.channels[1], env.control.drive.driveGain, g[1]);
        v.glitch.typePairSet = true;
    }

    const DoublePair coloured = tapeColourPair (v.tape.colour, env.control.drive.driveGain, y);
    return { coloured[0], coloured[1] };
}
} // namespace kesh::echo
