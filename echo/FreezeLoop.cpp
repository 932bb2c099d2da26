#include "echo/FreezeLoop.h"

#include "echo/EchoEngine.h"
#include "echo/FreezeStart.h"
#include "echo/blocks/FastMath.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
/** Where a capture's material lies: in the capture rings, or copied into a pair of freeze rings. */
struct CaptureView
{
    int64_t age;
    double length;
    int64_t copyStart;
    int64_t copied;
    int32_t ringIndex;
    bool copyDone;
};

CaptureView currentCapture (const EchoEngine& e) noexcept
{
    return { e.captureAge, e.captureLength, e.freezeCopyStart, e.freezeCopied, e.freezeRingIndex, e.freezeCopyDone };
}

CaptureView previousCaptureView (const EchoEngine& e) noexcept
{
    const auto& p = e.previousCapture;
    return { p.captureAge, p.captureLength, p.freezeCopyStart, p.freezeCopied, p.freezeRingIndex, p.freezeCopyDone };
}

StereoSample readCapturePair (const EchoEngine& e, const CaptureView& c, double delay) noexcept
{
    if (c.copyDone)
    {
        const double offset = static_cast<double> (e.captureCount - c.copyStart - c.copied);
        const auto& pair = e.freezeRings[c.ringIndex & 1];
        return { readCubic (pair[0], delay - offset), readCubic (pair[1], delay - offset) };
    }
    return { readCubic (e.captureRings[0], delay), readCubic (e.captureRings[1], delay) };
}

/** One loop read at `pos` of a loop of `len`, blended at its seam with the neighbouring pass of the loop. */
StereoSample readLoop (const EchoEngine& e, const CaptureView& c, double pos, double len, double velocity,
                       double modulation) noexcept
{
    const double delay = static_cast<double> (c.age) + c.length + len - pos + modulation;
    StereoSample y = readCapturePair (e, c, delay);

    const double g = e.constants.loopFadeSamples;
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
        const StereoSample p = readCapturePair (e, c, partner);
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

double readCapture (const EchoEngine& e, int channel, double delay) noexcept
{
    const StereoSample y = readCapturePair (e, currentCapture (e), delay);
    return channel == 0 ? y.left : y.right;
}

double autoFreezeStep (EchoEngine& e, const VoiceSampleContext& s) noexcept
{
    const EchoConstants& k = e.constants;
    const double x = e.freezeAmount;

    if (e.settings.freeze)
    {
        // The manual freeze rules; once it is full it has taken over whatever the automatic one held.
        if (x >= 1.0)
        {
            e.autoFrozen = false;
            e.autoFreezeAmount = 0.0;
        }
        return e.autoFreezeAmount;
    }

    const double m = std::max (std::fabs (s.inputLeft), std::fabs (s.inputRight));
    const double q = std::max (0.01 * e.inputPeak, 0.001);
    const bool loud = m > 2.0 * q;
    const int64_t quietEnd = k.holdLimit + k.quietShort;

    bool rising = false;
    if (e.autoFrozen)
    {
        if (loud || ! e.settings.autoFreeze)
        {
            e.autoFrozen = false;
            e.autoRelease = k.autoFreezeFastFall;
        }
        else if (e.sinceMotion < k.quietLong && e.quietSamples < quietEnd)
        {
            rising = true;
        }
        else
        {
            e.autoFrozen = false;
            e.autoRelease = k.autoFreezeSlowFall;
        }
    }
    else if (e.settings.autoFreeze && e.quietSamples >= k.quietShort && e.quietSamples < quietEnd
             && e.control.anyVoiceInMotion)
    {
        if (e.autoFreezeAmount > 0.0)
        {
            e.autoFrozen = true;
            rising = true;
        }
        else
        {
            const int64_t d = e.captureCount - e.lastActiveCapture;
            if (e.lastActiveCapture > 0 && x <= 0.0 && d >= 0
                && static_cast<double> (d) <= 4.0 * e.constants.sampleRate)
            {
                // Loop the tail between the last moment the input was active and now.
                e.captureLength = static_cast<double> (d);
                e.captureAge = 0;
                e.captureHold = 0;
                e.captureClockShift = e.settings.clockShift;
                e.freezeCopyActive = e.freezeCopyDone = false;
                setVoiceLoops (e, e.captureLength);
                e.autoFrozen = true;
                rising = true;
            }
        }
    }

    if (e.autoFreezeAmount > 0.0
        && static_cast<double> (e.captureAge) + e.captureLength > 5.95 * e.constants.sampleRate)
        e.autoRelease = k.autoFreezeFastFall;

    if (rising)
        e.autoFreezeAmount = std::min (1.0, e.autoFreezeAmount + k.autoFreezeRise);
    else if (e.autoFreezeAmount > 0.0)
        e.autoFreezeAmount = std::max (0.0, e.autoFreezeAmount - e.autoRelease);
    return e.autoFreezeAmount;
}

StereoSample readFreezeLoop (EchoEngine& e, int k, const VoiceSampleContext& s, const VoiceReadInputs& in) noexcept
{
    EchoVoice& v = e.voices[k];
    FreezeVoiceState& f = v.freezeLoop;

    // 1: how fast the echo time (and with it the loop length) is changing
    const double length = std::max (8.0, v.delayTarget + v.detune);
    if (f.loopLastLen < 0.0)
        f.loopLastLen = length;
    f.loopSpeedEst += (length - f.loopLastLen - f.loopSpeedEst) * e.glide.loopSpeedCoef;
    f.loopLastLen = length;

    // 2: dragging a ball through a manual freeze scrubs its loop, whose length is held meanwhile
    const bool scrubbing = v.inMotion && e.settings.freeze;
    const double scrub = scrubbing ? std::clamp (1.0 - f.loopSpeedEst, -4.0, 4.0) : 1.0;

    // 3: a new length takes effect on the sixteenth grid, cross-faded from the old loop
    if (in.spliceTrigger && length != f.loopLen && ! scrubbing)
    {
        f.oldLoopPos = f.loopPos;
        f.oldLoopLen = f.loopLen;
        f.loopFadePos = 0;
        f.loopFadeLength = static_cast<int32_t> (0.005 * e.constants.sampleRate);
        f.loopLen = length;
        f.loopPos = wrapLoopPosition (f.loopPos, length);
    }

    // 4: rate: a changed clock setting replays the loop an octave up or down per step
    double rate;
    if (v.type == typeClock)
        rate = static_cast<double> (f.captureClockRatio) / static_cast<double> (std::max (1, v.voiceClockRatio));
    else
        rate = std::ldexp (1.0, e.captureClockShift - e.settings.clockShift);
    const double velocity = (1.0 - 2.0 * v.reverseAmount) * scrub * rate;

    // 5-6: the loop itself, fixed on the captured material however long the freeze lasts
    const double modulation = (s.wowFlutter + in.noiseA + in.noiseB) * s.wearShape * v.modDepthScale + v.kickOffset;
    const CaptureView current = currentCapture (e);
    f.loopPos = wrapLoopPosition (f.loopPos + velocity, f.loopLen);
    StereoSample y = readLoop (e, current, f.loopPos, f.loopLen, velocity, modulation);

    // 7: the loop of the previous length fading out
    if (f.loopFadePos < f.loopFadeLength)
    {
        f.oldLoopPos = wrapLoopPosition (f.oldLoopPos + velocity, f.oldLoopLen);
        const StereoSample old = readLoop (e, current, f.oldLoopPos, f.oldLoopLen, velocity, modulation);
        const double c = 0.5 - 0.5 * fastSin (0.25 + 0.5 * static_cast<double> (f.loopFadePos) / f.loopFadeLength);
        y.left = old.left * (1.0 - c) + y.left * c;
        y.right = old.right * (1.0 - c) + y.right * c;
        ++f.loopFadePos;
    }

    // 8: the previous capture (freeze add switched off) fading into this one
    if (e.captureFadePos < e.captureFadeLength)
    {
        f.prevLoopPos = wrapLoopPosition (f.prevLoopPos + velocity, f.prevLoopLen);
        const CaptureView previous = previousCaptureView (e);
        const double delay =
            static_cast<double> (previous.age) + previous.length + f.prevLoopLen - f.prevLoopPos + modulation;
        const StereoSample p = readCapturePair (e, previous, delay);
        const double a = (static_cast<double> (e.captureFadePos) + 0.5) / e.captureFadeLength * 0.25; // in cycles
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
