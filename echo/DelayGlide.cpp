/*
 * Moves a voice's read delay towards its target. setGlideTimes sets the stage followers' times
 * from the type, the doppler setting and the motion state, and passes the tempo to the shared
 * glide coefficients. handOverGlide hands the position between a resting follower and the moving
 * glide when the ball starts or stops. glideDelay moves currentDelay each sample under rate limits
 * and starts a jump when it falls too far behind. setVoiceDelayStates snaps every state to the
 * target, in character-rate ticks for the CLOCK voice.
 */
#include "echo/DelayGlide.h"

#include "echo/EchoConstants.h"
#include "echo/EchoVoice.h"
#include "echo/GlideCoefficients.h"
#include "echo/blocks/FastMath.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
// Times in milliseconds for rise, second rise, fall and second fall, the order in which the motion
// follower takes them.
constexpr double tapeTimes[4] = { 487.0, 165.0, 172.0, 154.0 };
constexpr double otherTimes[4] = { 153.0, 153.0, 232.0, 108.0 };

// The per-sample one-pole coefficient for a time constant in milliseconds. The 0.01 ms floor keeps
// the division finite.
double motionCoefficient (double timeMs, double rate) noexcept
{
    return 1.0 - std::exp (-1.0 / (std::max (0.01, timeMs) * 0.001 * rate));
}
} // namespace

void setGlideTimes (EchoVoice& v, GlideCoefficients& shared, double fs, double bpm, double doppler) noexcept
{
    // The scale is 1 at doppler 0 and 0.15 at doppler 1, multiplied by 0.12 in motion. Example:
    // doppler 1 in motion gives 0.018, so the tape rise becomes about 8.8 ms.
    const double a = (1.0 - 0.85 * doppler) * (v.inMotion ? 0.12 : 1.0);

    setStageTimes (v.tapeFollower, tapeTimes[0] * a, tapeTimes[1] * a, tapeTimes[2] * a, tapeTimes[3] * a);
    setStageTimes (v.shimmerFollower, otherTimes[0] * a, otherTimes[1] * a, otherTimes[2] * a, otherTimes[3] * a);
    setStageTimes (v.clockFollower, otherTimes[0] * a, otherTimes[1] * a, otherTimes[2] * a, otherTimes[3] * a);

    const double* t = v.type == typeTape ? tapeTimes : otherTimes;
    v.motionFollower.riseCoef = motionCoefficient (t[0] * a, fs);
    v.motionFollower.rise2Coef = motionCoefficient (t[1] * a, fs);
    v.motionFollower.fallCoef = motionCoefficient (t[2] * a, fs);
    v.motionFollower.fall2Coef = motionCoefficient (t[3] * a, fs);

    shared.update (fs, bpm, doppler);
}

void handOverGlide (EchoVoice& v, bool intoMotion) noexcept
{
    // Entering motion, the motion follower starts where the type's resting follower is, and the
    // glide restarts at the current target with no velocity.
    if (intoMotion)
    {
        const StageFollower& resting = v.type == typeTape ? v.tapeFollower
            : v.type == typeShimmer                       ? v.shimmerFollower
                                                          : v.clockFollower;
        v.motionFollower.setState (resting.output);
        v.glideTarget = v.delayTarget + v.detune;
        v.glideVelocity = 0.0;
        return;
    }

    // Leaving motion, TAPE and SHIMMER resume from the read position, while other types resume
    // from the motion follower's output.
    const bool gliding = v.type == typeTape || v.type == typeShimmer;
    const double from = gliding ? v.currentDelay : v.motionFollower.output;
    StageFollower& resting = v.type == typeTape ? v.tapeFollower
        : v.type == typeShimmer                 ? v.shimmerFollower
                                                : v.clockFollower;
    resting.stage1 = from;
    resting.output = from;
}

void glideDelay (EchoVoice& v, double x, bool glitching, const GlideCoefficients& glide,
                 const EchoConstants& k) noexcept
{
    double c = v.currentDelay;
    const bool jumping = v.jumpCount < v.jumpLength;

    if (v.inMotion)
    {
        // glideVelocity is the smoothed per-sample change of the target.
        v.glideVelocity += ((x - v.glideTarget) - v.glideVelocity) * glide.glideVelocityCoef;
        v.glideTarget = x;
        const double gv = v.glideVelocity;
        const double l = 0.15 * x;
        const double lag = x - c;

        double d;
        if (gv * lag >= 0.0 || std::fabs (gv) < 1.0e-9)
            d = lag * glide.glidePull + gv;
        else // the ball turned back: ease off the old velocity as the read position comes close
            d = std::max (0.25, 1.0 - std::fabs (lag) / l) * gv;

        // Away from the write position at most 0.875 samples per sample, towards it at most 3.
        const double step = d >= 0.0 ? 0.875 * fastTanh (d / 0.875) : 3.0 * fastTanh (d / 3.0);
        c += step;
        // During a jump the old read position moves by the same step as the new one.
        if (jumping)
            v.jumpDelay += step;

        const double after = x - c;
        // The read position jumps when, after the step, it lags by more than 15% of the target and
        // the lag is either in the glide's direction or over 30%. It lands 6% past the target on
        // the velocity's side, within limits, and the jump lasts 10 ms (at least 16 samples).
        // Example: x = 48000 gives l = 7200 and a landing 2880 past x.
        if (! glitching && ! jumping && std::fabs (after) > l && (gv * after > 0.0 || std::fabs (after) > 2.0 * l))
        {
            v.jumpDelay = c;
            v.jumpReverseReader = v.reverseReader;
            c = x + (gv >= 0.0 ? 0.4 * l : -0.4 * l);
            c = std::clamp (c, 8.0, 0.5 * k.sampleRate + k.maxDelaySamples);
            v.jumpCount = 0;
            v.jumpLength = std::max (16, static_cast<int32_t> (std::round (0.01 * k.sampleRate)));
        }
    }
    else
    {
        // At rest the delay falls by at most 3 samples per sample and rises by at most 0.875,
        // never passing the target. Example: with c = 100, x = 98 gives 98, x = 90 gives 97 and x
        // = 200 gives 100.875.
        const double next = x < c - 3.0 ? c - 3.0 : std::min (c + 0.875, x);
        if (jumping)
            v.jumpDelay += next - c;
        c = next;
    }

    if (! std::isfinite (c)) // never carry a broken delay into the reads
        c = v.delayTarget + v.detune;
    v.currentDelay = c;
}

double clockTickDelay (const EchoConstants& k, int clockRatio, double d) noexcept
{
    // Converts the delay from samples to ticks of the character rate divided by the clock ratio,
    // rounded, less 2, and at least 8.
    return std::max (8.0, std::round (d / k.sampleRate * k.characterRate / clockRatio) - 2.0);
}

void setVoiceDelayStates (EchoVoice& v, const EchoConstants& k, int clockRatio) noexcept
{
    // Every follower and glide state starts at the target plus detune, with no velocity and no
    // jump in progress. The CLOCK voice's clock and motion followers instead start at that delay
    // converted to ticks.
    const double d = v.delayTarget + v.detune;
    v.currentDelay = d;
    v.glideTarget = d;
    v.glideVelocity = 0.0;
    v.jumpDelay = d;
    v.jumpCount = 0;
    v.jumpLength = 0;
    v.tapeFollower.stage1 = v.tapeFollower.output = d;
    v.shimmerFollower.stage1 = v.shimmerFollower.output = d;
    const double clockState = v.type == typeClock ? clockTickDelay (k, clockRatio, d) : d;
    v.clockFollower.stage1 = v.clockFollower.output = clockState;
    v.motionFollower.setState (clockState);
}
} // namespace kesh::echo
