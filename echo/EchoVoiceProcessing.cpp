/*
 * Runs one sample of one echo voice. It fades the voice's presence, derives its feedback gain from
 * the ball's extrapolated level and the settings, reads the delay through the voice type's reader,
 * then optionally applies wear colour and adds the freeze loop. Input, loop and feedback are
 * mixed, filtered, saturated and written back into the voice's stereo rings. A fully faded voice
 * takes a short path that writes zeros so its rings and history keep advancing. The output goes as
 * mid and side into the voice's block at the sample's index, while the sums receive processedBlock
 * and sideDelayed at that index rather than the values just written.
 */
#include "echo/EchoVoiceProcessing.h"

#include "echo/ControlState.h"
#include "echo/EchoConstants.h"
#include "echo/EchoSettings.h"
#include "echo/EchoTransport.h"
#include "echo/EchoVoice.h"
#include "echo/FreezeLoop.h"
#include "echo/GlitchPlayback.h"
#include "echo/VoiceControl.h"
#include "echo/VoiceDormancy.h"
#include "echo/VoiceEnvironment.h"
#include "echo/WearColour.h"
#include "echo/blocks/DelayRingPair.h"
#include "echo/blocks/DoublePair.h"
#include "echo/blocks/FastMath.h"
#include "echo/types/ClockRead.h"
#include "echo/types/ShimmerRead.h"
#include "echo/types/SpliceRead.h"
#include "echo/types/TapeRead.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
/** A silent voice writes silence, so that its rings hold nothing old when it sounds again. */
void writeSilence (EchoVoice& v, const VoiceEnvironment& env, bool tick) noexcept
{
    // Clock voices also feed silence to their clock stage, and count a silent tick only on a tick
    // sample.
    if (v.type == typeClock)
    {
        writeClockSilence (v, tick);
        if (tick)
            countSilentClockTick (v);
    }
    // Both channels push zero and ringCount keeps climbing to fullRingCount, so a ring's fill
    // count still grows while silent.
    for (int ch = 0; ch < 2; ++ch)
    {
        EchoChannel& c = v.channels[ch];
        c.ring.push (0.0);
        if (c.ringCount < EchoChannel::fullRingCount)
            ++c.ringCount;
        c.historyRing.push (0.0);
    }
    // historyMask wraps the index by bitwise AND, so the history length is a power of two.
    v.historyIndex = (v.historyIndex + 1) & env.constants.historyMask;
    countSilentWrite (v);
}

// Any type other than splice, clock or shimmer, tape included, is read as tape.
StereoSample readType (EchoVoice& v, const VoiceEnvironment& env, const VoiceSampleContext& s,
                       const VoiceReadInputs& in) noexcept
{
    switch (v.type)
    {
        case typeSplice: return readSplice (v, env, s, in);
        case typeClock: return readClock (v, env, s, in);
        case typeShimmer: return readShimmer (v, env, s, in);
        default: return readTape (v, env, s, in);
    }
}
} // namespace

// Worked example: height 0.6, feedback 0.25 gives 2*0.6*0.25 = 0.3, and dub throw 0.5 lifts it to
// 0.3 + 0.7*0.5 = 0.65; feedback 0.75 gives 0.6 + 0.5*0.4 = 0.8. At feedback 0.5 both branches
// equal the height, so the curve has no step.
double feedbackAmountTarget (double height, double feedback, double dubThrow) noexcept
{
    const double amount = feedback < 0.5 ? 2.0 * height * feedback : height + (2.0 * feedback - 1.0) * (1.0 - height);
    return amount + (1.0 - amount) * dubThrow;
}

// Smoothstep 3t² − 2t³ on t = d / 3 ms: at 1.5 ms t = 0.5 and the scale is (3 − 1)*0.25 = 0.5; at
// 3 ms it reaches 1, meeting the early return without a jump.
double shortDelayFeedbackScale (double d) noexcept
{
    if (d >= 0.003)
        return 1.0;
    const double t = d / 0.003;
    return (3.0 - 2.0 * t) * t * t;
}

void processVoiceSample (EchoVoice& v, const VoiceControl& c, const VoiceEnvironment& env, const VoiceSampleContext& s,
                         VoiceSums& sums) noexcept
{
    const EchoConstants& kc = env.constants;
    const int bi = s.blockIndex;
    VoiceBlock& b = v.block;

    // 1-2: clock tick, countdowns, splice trigger
    const bool tick = v.type == typeClock && clockTick (v, env, s);
    // Both countdowns stop at zero instead of going negative.
    if (v.bounceHalfSpeed > 0)
        --v.bounceHalfSpeed;
    if (v.bounceSwap > 0)
        --v.bounceSwap;
    // retrigger is a one-shot request: it is consumed here whether or not a sixteenth also falls
    // on this sample.
    const bool spliceTrigger = s.sixteenth || v.retrigger;
    v.retrigger = false;

    // 3: presence
    if (v.glitchActive || (c.active && ! v.exploded))
    {
        // Presence approaches 1 by a one-pole step while the voice is glitching, or active and not
        // exploded; otherwise it decays towards 0.
        v.presence += (1.0 - v.presence) * kc.presenceRise;
    }
    else
    {
        v.presence -= v.presence * kc.presenceRise;
        // Below 1e-4 presence snaps to 0 and nothing is read or filtered, but the block values
        // placed earlier are still added to the sums.
        if (v.presence < 1.0e-4)
        {
            v.presence = 0.0;
            writeSilence (v, env, tick);
            b.midBlock[0][bi] = b.midBlock[1][bi] = 0.0f;
            b.sideBlock[bi] = 0.0f;
            sums.left += b.processedBlock[0][bi] + b.sideDelayed[bi];
            sums.right += b.processedBlock[1][bi] - b.sideDelayed[bi];
            return;
        }
    }

    // 4: feedback amount from the ball's height (extrapolated for at most 0.1 s) and the feedback setting
    const double levelAge =
        std::min (static_cast<double> (env.transport.sampleCounter - v.levelUpdateSample) * kc.inverseRate, 0.1);
    // Level extrapolated from the last update, e.g. level 0.5, velocity 2 per second, age 0.05 s
    // gives 0.6; the 0.1 s age cap and the clamp keep a stale update in 0..1.
    const double h = std::clamp (c.level + c.levelVelocity * levelAge, 0.0, 1.0);
    const double target =
        feedbackAmountTarget (h, env.settings.feedback, std::max (env.settings.dubThrow, c.dubAmount));
    const double smooth = kc.freezeSmooth;
    const double feedbackAmount = v.feedbackAmount + (target - v.feedbackAmount) * smooth;

    // 5: smoothed gain, width and reversal
    v.gainSmoothed += (c.gain - v.gainSmoothed) * smooth;
    v.stereoWidth += (v.stereoWidthTarget - v.stereoWidth) * smooth;
    const double reverseAmount = v.reverseAmount + ((c.reversed ? 1.0 : 0.0) - v.reverseAmount) * smooth;
    v.feedbackAmount = flushTiny (feedbackAmount);
    v.reverseAmount = flushTiny (reverseAmount);

    // 6: glitch schedule
    if (v.glitchActive)
        runGlitchSchedule (v, s);

    // 7: feedback gain
    const double delay = v.delayTarget + v.detune;
    constexpr double inverseFullFeedback = 1.0 / fullFeedbackAmount;
    // Dividing by fullFeedbackAmount makes an amount of 0.88 unity gain, e.g. 0.66 gives 0.75
    // before ducking; the delay in samples times inverseRate gives seconds for the short-delay
    // scale.
    const double gain =
        v.feedbackAmount * inverseFullFeedback * s.feedbackDuck * shortDelayFeedbackScale (delay * kc.inverseRate);

    // 8: collision spring, in samples of delay
    if (v.kickVelocity != 0.0 || v.kickOffset != 0.0)
    {
        // Damped spring: velocity is updated from the old offset first and the offset then moves
        // by the new velocity; both snap to zero once tiny, so the branch stops running.
        v.kickVelocity = v.kickVelocity - kc.springStiffness * v.kickOffset - kc.springDamping * v.kickVelocity;
        v.kickOffset += v.kickVelocity;
        if (std::fabs (v.kickOffset) < 1.0e-6 && std::fabs (v.kickVelocity) < 1.0e-9)
            v.kickOffset = v.kickVelocity = 0.0;
    }

    // 9-10: voice noise and the reverse amount of the read
    VoiceReadInputs in;
    in.delay = delay;
    // Each noise source is scaled by its own gain and depth before entering the read.
    const DoublePair noise = nextColouredNoisePair (v.noiseA, v.noiseB);
    in.noiseA = noise[0] * v.noiseA.gain * v.noiseADepth;
    in.noiseB = noise[1] * v.noiseB.gain * v.noiseBDepth;
    // Reversal is weighted by s.unfrozen, while flipped passes the ball's raw reversed flag.
    in.reverse = s.unfrozen * v.reverseAmount;
    in.spliceTrigger = spliceTrigger;
    in.clockTick = tick;
    in.flipped = c.reversed;

    // 11-12: the type's read stage, then the wear colour (fed back and heard)
    StereoSample y = readType (v, env, s, in);
    // Kept before wear colour so a glitch bursts from the uncoloured read.
    const StereoSample typeOutput = y; // what a glitch bursts from
    if (s.wearHalf > 0.0 && v.type != typeClock)
        y = wearColour (v, env, s, y);

    // 13: freeze loop
    StereoSample loop;
    // The loop is read only while freeze is above 0; its term in the write stage is weighted by
    // s.freeze.
    if (s.freeze > 0.0)
        loop = readFreezeLoop (v, env, s, in);

    // 14: output level and history, or the collision glitch, which replaces the output and the feedback gain
    double feedbackGain = gain;
    StereoSample heard = y;
    const bool glitching = v.glitchActive;
    if (glitching)
    {
        // runGlitchChain may replace feedbackGain through its reference; peak, mean square and
        // history are not updated while glitching.
        heard = runGlitchChain (v, env, typeOutput, gain, feedbackGain);
    }
    else
    {
        const double peak = std::max (std::fabs (y.left), std::fabs (y.right));
        // Peak follower with instant attack and decay by historyPeakDecay; the mean square is a
        // one-pole average of both channels' squares.
        v.outputPeak = peak > v.outputPeak ? peak : flushTiny (v.outputPeak * kc.historyPeakDecay);
        v.outputMeanSquare =
            flushTiny (v.outputMeanSquare
                       + ((y.left * y.left + y.right * y.right) * 0.5 - v.outputMeanSquare) * kc.historyMeanSmooth);
        pushPair (v.channels[0].historyRing, v.channels[1].historyRing, makePair (y.left, y.right));
        v.historyIndex = (v.historyIndex + 1) & kc.historyMask;
    }
    const double inputGain = glitching ? s.inputGain * v.glitch.dryGain : s.inputGain;

    // 15: write stage, both channels at once
    DoublePair x = (s.freeze * v.presence) * makePair (loop.left, loop.right)
        + (v.presence * inputGain) * makePair (s.inputLeft, s.inputRight)
        + (feedbackGain * v.typeFade) * makePair (y.left, y.right);
    // Write chain order: low cut, high cut, DC block, then fastTanh, which bounds every written
    // sample to [−1, 1].
    x = tickSvfPairHighPass (v.lowCut, x);
    x = tickSvfPair (v.highCut, x);
    x = tickSvfPairHighPass (v.dcBlock, x);
    x = fastTanh (x);
    // Clock voices also write into their clock stage, and any write resets their silent-tick
    // count.
    if (v.type == typeClock)
    {
        writeClockPair (v, env.control.drive, env.settings.wear, x, tick);
        v.clockSilentTicks = 0;
    }
    pushPair (v.channels[0].ring, v.channels[1].ring, x);
    // silentWrites counts consecutive silent writes, so a sounding write resets it.
    v.silentWrites = 0;
    for (auto& cs : v.channels)
        if (cs.ringCount < EchoChannel::fullRingCount)
            ++cs.ringCount;

    // 16: output into the block, and the block placed one block ago into the sums
    const double trim = v.type == typeTape ? 1.4 : 1.0;
    const double drive =
        v.type == typeTape ? env.control.drive.tapeTrim : (v.type == typeShimmer ? 1.0 : env.control.drive.otherTrim);
    const double g = trim * v.typeFade * s.duckGain * drive * v.gainSmoothed * v.presence;
    // Mid is the average and side half the difference scaled by width: heard (1.0, 0.2) with g =
    // 1, width 1 gives mid 0.6, side 0.4, and mid ± side restores 1.0 and 0.2.
    const float mid = static_cast<float> ((heard.left + heard.right) * 0.5 * g);
    b.midBlock[0][bi] = mid;
    b.midBlock[1][bi] = mid;
    b.sideBlock[bi] = static_cast<float> (g * v.stereoWidth * (heard.left - heard.right) * 0.5);
    const double outLeft = b.processedBlock[0][bi] + b.sideDelayed[bi];
    const double outRight = b.processedBlock[1][bi] - b.sideDelayed[bi];
    sums.left += outLeft;
    sums.right += outRight;

    // 17: a glitching voice's output joins the glitch sums; the glitch ages and may end here
    if (glitching)
    {
        sums.glitchLeft += outLeft;
        sums.glitchRight += outRight;
        // Called after the sums so a glitch's last sample is still counted in the glitch sums.
        finishGlitchSample (v, c, env);
    }
}
} // namespace kesh::echo
