#include "echo/FreezeLoop.h"

#include "echo/EchoConstants.h"
#include "echo/EchoSettings.h"
#include "echo/EchoVoice.h"
#include "echo/FreezeCapture.h"
#include "echo/FreezeStart.h"
#include "echo/GlideCoefficients.h"
#include "echo/VoiceEnvironment.h"
#include "echo/blocks/FastMath.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
/** One loop read at `pos` of a loop of `len`, blended at its seam with the neighbouring pass of the loop. */
StereoSample readLoop (const FreezeCapture& capture, const CaptureState& c, double loopFadeSamples, double pos,
                       double len, double velocity, double modulation) noexcept
{
    const double delay = static_cast<double> (c.captureAge) + c.captureLength + len - pos + modulation;
    StereoSample y = capture.readPair (c, delay);

    const double g = loopFadeSamples;
    if (g <= 0.0)
        return y;
    const double blend = std::min (1.0, 8.0 * std::fabs (velocity));
    double w = 0.0, partner = 0.0;
    if (velocity < 0.0 && pos < g)
    {
        partner = delay - len;
        w = (g - pos) / g * blend;
    }
    else if (velocity > 0.0 && pos > len - g)
    {
        partner = delay + len;
        w = (pos - (len - g)) / g * blend;
    }
    if (w > 0.0)
    {
        w = std::min (w, 1.0);
        const StereoSample p = capture.readPair (c, partner);
        const double sw = fastSin (0.25 * w);        // sin (w pi/2)
        const double cw = fastSin (0.25 - 0.25 * w); // cos (w pi/2)
        y.left = p.left * sw + y.left * cw;
        y.right = p.right * sw + y.right * cw;
    }
    return y;
}
} // namespace

double wrapLoopPosition (double x, double length) noexcept
{
    if (! (length > 0.0) || ! std::isfinite (x))
        return 0.0;
    if (x >= 0.0 && x < length)
        return x;
    double r = x - std::floor (x / length) * length;
    if (! (r >= 0.0) || r >= length) // rounding can land exactly on the length
        r = 0.0;
    return r;
}

StereoSample readFreezeLoop (EchoVoice& v, const VoiceEnvironment& env, const VoiceSampleContext& s,
                             const VoiceReadInputs& in) noexcept
{
    FreezeVoiceState& f = v.freezeLoop;

    // 1: how fast the echo time (and with it the loop length) is changing
    const double length = std::max (8.0, v.delayTarget + v.detune);
    if (f.loopLastLen < 0.0)
        f.loopLastLen = length;
    f.loopSpeedEst += (length - f.loopLastLen - f.loopSpeedEst) * env.glide.loopSpeedCoef;
    f.loopLastLen = length;

    // 2: dragging a ball through a manual freeze scrubs its loop, whose length is held meanwhile
    const bool scrubbing = v.inMotion && env.settings.freeze;
    const double scrub = scrubbing ? std::clamp (1.0 - f.loopSpeedEst, -4.0, 4.0) : 1.0;

    // 3: a new length takes effect on the sixteenth grid, cross-faded from the old loop
    if (in.spliceTrigger && length != f.loopLen && ! scrubbing)
    {
        f.oldLoopPos = f.loopPos;
        f.oldLoopLen = f.loopLen;
        f.loopFadePos = 0;
        f.loopFadeLength = static_cast<int32_t> (0.005 * env.constants.sampleRate);
        f.loopLen = length;
        f.loopPos = wrapLoopPosition (f.loopPos, length);
    }

    // 4: rate: a changed clock setting replays the loop an octave up or down per step
    double rate;
    if (v.type == typeClock)
        rate = static_cast<double> (f.captureClockRatio)
            / static_cast<double> (std::max (1, v.clockStage.voiceClockRatio));
    else
        rate = std::ldexp (1.0, env.capture.captureClockShift - env.settings.clockShift);
    const double velocity = (1.0 - 2.0 * v.reverseAmount) * scrub * rate;

    // 5-6: the loop itself, fixed on the captured material however long the freeze lasts
    const double modulation = (s.wowFlutter + in.noiseA + in.noiseB) * s.wearShape * v.modDepthScale + v.kickOffset;
    const FreezeCapture& capture = env.capture;
    const double fade = env.constants.loopFadeSamples;
    f.loopPos = wrapLoopPosition (f.loopPos + velocity, f.loopLen);
    StereoSample y = readLoop (capture, capture.current, fade, f.loopPos, f.loopLen, velocity, modulation);

    // 7: the loop of the previous length fading out
    if (f.loopFadePos < f.loopFadeLength)
    {
        f.oldLoopPos = wrapLoopPosition (f.oldLoopPos + velocity, f.oldLoopLen);
        const StereoSample old =
            readLoop (capture, capture.current, fade, f.oldLoopPos, f.oldLoopLen, velocity, modulation);
        const double c = 0.5 - 0.5 * fastSin (0.25 + 0.5 * static_cast<double> (f.loopFadePos) / f.loopFadeLength);
        y.left = old.left * (1.0 - c) + y.left * c;
        y.right = old.right * (1.0 - c) + y.right * c;
        ++f.loopFadePos;
    }

    // 8: the previous capture (freeze add switched off) fading into this one
    if (capture.captureFadePos < capture.captureFadeLength)
    {
        f.prevLoopPos = wrapLoopPosition (f.prevLoopPos + velocity, f.prevLoopLen);
        const CaptureState& previous = capture.previous;
        const double delay = static_cast<double> (previous.captureAge) + previous.captureLength + f.prevLoopLen
            - f.prevLoopPos + modulation;
        const StereoSample p = capture.readPair (previous, delay);
        const double a =
            (static_cast<double> (capture.captureFadePos) + 0.5) / capture.captureFadeLength * 0.25; // in cycles
        const double sa = fastSin (a), ca = fastSin (0.25 - a);
        y.left = p.left * ca + y.left * sa;
        y.right = p.right * ca + y.right * sa;
    }

    // 9: an exploding voice lets its loop go with its dry input
    if (v.glitchActive)
    {
        y.left *= v.glitch.dryGain;
        y.right *= v.glitch.dryGain;
    }
    return y;
}
} // namespace kesh::echo
