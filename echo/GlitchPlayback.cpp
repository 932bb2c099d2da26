/*
 * Runs a voice's collision glitch sample by sample. runGlitchSchedule goes first each sample and
 * updates the progress P, the ramps, the envelope and the TAPE speed that runGlitchChain and the
 * type stages then read. runGlitchChain turns the type stage's pair, and a held, bit-reduced
 * stutter of the grain in the history ring, into the output pair and the feedback gain.
 * finishGlitchSample then ages the glitch and ends it at glitchEnd. updateGlitchFilters, a control
 * step, moves drive and filter frequencies with P, and each stutter step and the end publish a
 * snapshot for the interface.
 */
#include "echo/GlitchPlayback.h"

#include "echo/EchoConstants.h"
#include "echo/EchoVoice.h"
#include "echo/GlitchRearm.h"
#include "echo/VoiceEnvironment.h"
#include "echo/VoiceGlitchState.h"
#include "echo/blocks/FastMath.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
// 2^(7/12): the SHIMMER speed after the first sub-event; later sub-events set an octave.
constexpr double fifthRatio = 1.4983070768766815;

/** Raised-cosine taper 0.5 + 0.5 cos (pi x) for x in [0, 1], without a library call. */
double cosineTaper (double x) noexcept
{
    return 0.5 + 0.5 * fastSin (0.25 + 0.5 * x); // cos (pi x) = sin (2 pi (1/4 + x/2))
}

// Passes |y| up to 0.75 scale unchanged, then bends it with tanh towards scale: with scale 1, y =
// 1 gives about 0.75 + 0.76 x 0.25 = 0.94.
double softClip (double y, double scale) noexcept
{
    const double t = 0.75 * scale;
    const double a = std::fabs (y);
    if (a <= t)
        return y;
    const double k = 0.25 * scale;
    const double c = t + fastTanh ((a - t) / k) * k;
    return y < 0.0 ? -c : c;
}

void setOnePole (OnePole& f, double hz, double fs) noexcept
{
    // A NaN frequency falls back to 1 Hz, and the range keeps the tangent of the bilinear
    // coefficient finite below Nyquist.
    f.setFrequency (std::clamp (std::isnan (hz) ? 1.0 : hz, 1.0, 0.49 * fs), fs);
}

/** The stutter step on the sixteenth grid (growing to eighths and quarters as the glitch goes on). */
void stutterStep (EchoVoice& v, VoiceGlitchState& published, int64_t a) noexcept
{
    GlitchVoiceState& g = v.glitch;
    g.stutterStart = a;
    // In the body the division moves to eighths at the onset or while P < 0.25 and to quarters
    // after; it only grows, and only on a sixteenth count divisible by the new division, so steps
    // stay on the grid.
    const bool body = a >= g.glitchStart;
    if (body)
    {
        const int32_t target = (a == g.glitchStart || g.progress < 0.25) ? 2 : 4;
        if (target > g.stutterDivision && g.nextSixteenth % target == 0)
            g.stutterDivision = target;
    }
    g.nextSixteenth += g.stutterDivision;
    // The next step's age is the sixteenth count times its length less the explosion's sample
    // position; the clamp keeps the cast inside int64 and the max keeps each step at least one
    // sample long.
    const double next = std::round (static_cast<double> (g.nextSixteenth) * g.sixteenthSamples - g.explosionSample);
    g.stutterNext = std::max (a + 1, static_cast<int64_t> (std::clamp (next, -4.0e18, 4.0e18)));
    g.stutterLength = g.stutterNext - g.stutterStart;
    g.stutterEnv = 1.0;

    double amplitude = 1.0;
    g.stutterEnvDecay = 1.0;
    if (body)
    {
        // The envelope falls by 1/e over 1.5, 0.6 or 0.35 step lengths for sixteenths, eighths and
        // quarters: a 12000-sample eighth has a 7200-sample time constant. Before the body the
        // stutter plays at full amplitude without decay.
        const double share = g.stutterDivision == 1 ? 1.5 : (g.stutterDivision == 2 ? 0.6 : 0.35);
        g.stutterEnvDecay = std::exp (-1.0 / std::max (1.0, static_cast<double> (g.stutterLength) * share));
        amplitude = g.glitchLevel;
    }
    // Steps quieter than 0.001 are silenced and not counted.
    if (amplitude < 0.001)
        amplitude = 0.0;
    else
        ++g.stutterCount;
    g.stutterAmp = amplitude;
    publishVoiceState (v, published);
}
} // namespace

void runGlitchSchedule (EchoVoice& v, const VoiceSampleContext& s) noexcept
{
    GlitchVoiceState& g = v.glitch;
    const int64_t a = v.glitchAge;

    // Consumes every sub-event age already reached, so several passed in one sample are all taken.
    while (g.subEventIndex < g.subEventCount && a >= g.subEvents[g.subEventIndex])
    {
        ++g.subEventIndex;
        if (g.glitchMode == typeShimmer)
            g.glitchSpeed = g.subEventIndex == 1 ? fifthRatio : 2.0;
    }
    // After a SHIMMER sub-event the dry mix rises at a fifth of the wet ramp's rate.
    if (g.glitchMode == typeShimmer && g.subEventIndex > 0)
        g.shimmerDryMix = std::min (1.0, g.shimmerDryMix + 0.2 * g.wetRise);
    g.dryGain = std::max (0.0, g.dryGain - g.dryFall);

    double p = 0.0;
    if (a >= g.glitchStart)
    {
        g.wetAmount = std::min (1.0, g.wetAmount + g.wetRise);
        g.filterAmount = std::min (1.0, g.filterAmount + g.filterRise);
        // P is the share of the body elapsed; the max avoids a division by zero when start and end
        // meet. Start 1000, end 9000, age 5000 gives 0.5.
        p = std::min (1.0,
                      static_cast<double> (a - g.glitchStart)
                          / static_cast<double> (std::max<int64_t> (1, v.glitchEnd - g.glitchStart)));
    }
    g.progress = p;

    // The envelope reaches 0 at P = 0.97 and is shaped linear, squared or to the power 1.5; P =
    // 0.5 gives 0.485 when linear.
    const double env = std::max (0.0, 1.0 - p / 0.97);
    if (g.envelopeShape == 1.0)
        g.glitchEnvelope = env;
    else if (g.envelopeShape == 2.0)
        g.glitchEnvelope = env * env;
    else
        g.glitchEnvelope = env * std::sqrt (env);

    if (g.glitchMode == typeTape && a >= g.glitchStart)
    {
        // The tape slows to half speed, wobbling once or twice per beat.
        const double b = (s.beat - g.glitchStartBeat) * (g.glitchBeats >= 1.5 ? 1.0 : 2.0);
        // With q = 1 - P the speed 2^-(1 - q²) falls from 1 at the onset to 0.5 at the end while
        // the wobble depth shrinks with q; the drift adds each sample's lag behind normal speed.
        const double q = 1.0 - p;
        g.glitchSpeed = std::exp2 (-(1.0 - q * q)) * (1.0 + 0.025 * q * fastSin (b));
        g.tapeStopDrift += 1.0 - g.glitchSpeed;
    }
}

StereoSample runGlitchChain (EchoVoice& v, const VoiceEnvironment& environment, StereoSample typeOutput,
                             double normalGain, double& glitchGain) noexcept
{
    GlitchVoiceState& g = v.glitch;
    const double fs = environment.constants.sampleRate;
    const int64_t a = v.glitchAge;
    const bool body = a >= g.glitchStart;
    const double p = g.progress;
    const double scale = g.glitchScale;

    // 1: level, falling by 36 + 12 t dB over the body and tapered away over its last fifth
    if (body)
    {
        // One multiply per body sample after the first keeps decayFactor at its exponential
        // without an exp call.
        if (a > g.glitchStart)
            g.decayFactor *= g.decayStep;
        // Taper: 1 up to P = 0.8, then a raised cosine to 0 at P = 0.97; P = 0.885 gives 0.5.
        const double taper = p < 0.8 ? 1.0 : (p >= 0.97 ? 0.0 : cosineTaper ((p - 0.8) / 0.17));
        g.glitchLevel = g.glitchLevelStart * g.decayFactor * taper;
    }

    // 2: stutter step
    if (a >= g.stutterNext)
        stutterStep (v, environment.published[v.index], a);

    // 3: stutter sample from the grain
    double stutter[2] = { 0.0, 0.0 };
    // Before the body the stutter plays at its own amplitude; in the body only while the level is
    // above 0.
    if ((! body || g.glitchLevel > 0.0) && g.stutterAmp > 0.0)
    {
        const int64_t n = a - g.stutterStart;
        // Maps the position within the step onto the grain, so each step plays the whole grain
        // stretched to its length; the min keeps j inside the grain.
        const int64_t j = std::min (n * g.grainLength / std::max<int64_t> (1, g.stutterLength), g.grainLength - 1);
        // A 0.4 ms linear fade at both ends of the step: at 48 kHz it reaches 1 after 19.2
        // samples.
        const double edge = static_cast<double> (std::min (g.stutterNext - a, n + 1)) / (0.0004 * fs);
        const double amp = g.stutterEnv * std::min (1.0, edge);
        g.stutterEnv *= g.stutterEnvDecay;
        const int64_t hold = static_cast<int64_t> (g.stutterDivision) * g.holdStep;
        // The grain is sampled only every holdStep times division samples and held in between, so
        // coarser divisions reduce the rate further.
        if (n % hold == 0)
        {
            const double q = g.stutterDivision == 1 ? 8.0 : (g.stutterDivision == 2 ? 4.0 : 2.0);
            // The grain ends at grainEnd in the history, so its start lies grainLength samples
            // before; the mask wraps it.
            const int32_t index =
                static_cast<int32_t> ((j + g.grainEnd - g.grainLength) & environment.constants.historyMask);
            for (int ch = 0; ch < 2; ++ch)
            {
                const DelayRing& ring = v.channels[ch].historyRing;
                const double h = ring.samples.empty() ? 0.0 : ring.samples[static_cast<size_t> (index & ring.mask)];
                // Quantises to steps of 1/q after scaling by 2/scale and clamping to ±1: q = 4 and
                // 0.6 give round(2.4) / 4 = 0.5, times scale.
                g.channels[ch].heldStutter = std::round (std::clamp (h * 2.0 / scale, -1.0, 1.0) * q) / q * scale;
            }
        }
        for (int ch = 0; ch < 2; ++ch)
            stutter[ch] = amp * g.channels[ch].heldStutter * g.grainGain;
    }

    // 4-6: the burst of the type's signal, then the raw stutter giving way to it as the wet part rises
    const StereoSample source = g.typePairSet ? g.typePair : typeOutput;
    // The handed-over pair is taken once; unless the type stage sets it again, the next sample
    // uses typeOutput.
    g.typePairSet = false;
    const double in[2] = { source.left, source.right };
    // A running SPLICE slice replaces the envelope; the body gain rises from half to full over P.
    const double env = g.sliceRunning ? g.sliceGain : g.glitchEnvelope;
    const double bodyGain = env * (0.5 + 0.5 * p);
    double out[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        GlitchChannelState& c = g.channels[ch];
        const double x = in[ch];
        const double h = x - c.glitchHighPass.process (x);
        // Dividing by the drive again keeps small signals at their level while loud ones saturate.
        const double d = fastTanh (h * g.glitchDrive / scale) * scale / g.glitchDrive;
        const double l = c.glitchLowPass.process (d);
        // filterAmount cross-fades from the raw input to the high-passed, driven, low-passed one.
        double y = (x + (l - x) * g.filterAmount) * bodyGain + g.glitchLevel * c.stutterLowPass.process (stutter[ch]);
        y = softClip (y, scale);
        // At wetAmount 0 only the raw stutter is heard, at 1 only the clipped burst.
        out[ch] = stutter[ch] + (y - stutter[ch]) * g.wetAmount;
    }

    // 7: the echo swells towards 0.95 feedback within 50 ms and dies away over the last 40 % of the glitch
    const double r = std::min (1.0, static_cast<double> (a) / (0.05 * fs));
    const double t2 = (! body || p < 0.6) ? 1.0 : cosineTaper ((p - 0.6) / 0.4);
    // Smoothstep 3r² - 2r³ carries the gain from normalGain to 0.95: normalGain 0.5 at r = 0.5
    // gives 0.725; t2 fades it out from P = 0.6.
    glitchGain = ((3.0 - 2.0 * r) * (0.95 - normalGain) * r * r + normalGain) * t2;
    return { out[0], out[1] };
}

void finishGlitchSample (EchoVoice& v, const VoiceControl& c, const VoiceEnvironment& env) noexcept
{
    ++v.glitchAge;
    if (v.glitchAge >= v.glitchEnd)
        endGlitch (v, c, env);
}

void updateGlitchFilters (EchoVoice& v, double fs) noexcept
{
    GlitchVoiceState& g = v.glitch;
    const double c = g.progress;

    // sqrt(P) makes the drive rise fast early, from 1 to driveMax.
    g.glitchDrive = 1.0 + std::sqrt (c) * (g.driveMax - 1.0);
    // Geometric interpolation glides the frequencies evenly in pitch: 40 to 300 Hz gives about 110
    // Hz at P = 0.5.
    const double highPass = g.highPassFrom * std::pow (g.highPassTo / g.highPassFrom, c);
    const double lowPass = g.lowPassFrom * std::pow (g.lowPassTo / g.lowPassFrom, c);
    const double stutterLow = 14000.0 * std::pow (0.08571428571428572, c); // 14 kHz down to 1.2 kHz
    // Both channels share their coefficients: computed once (one tan each), copied to the right channel.
    GlitchChannelState& first = g.channels[0];
    setOnePole (first.glitchHighPass, highPass, fs);
    setOnePole (first.glitchLowPass, lowPass, fs);
    setOnePole (first.stutterLowPass, stutterLow, fs);
    g.channels[1].glitchHighPass.coef = first.glitchHighPass.coef;
    g.channels[1].glitchLowPass.coef = first.glitchLowPass.coef;
    g.channels[1].stutterLowPass.coef = first.stutterLowPass.coef;

    if (g.glitchMode == typeTape)
    {
        // Speed to the power 1.5 times the voice's tone, at least 300 Hz: half speed gives 0.354
        // of toneHz.
        const double tone = std::max (300.0, std::pow (std::max (0.0, g.glitchSpeed), 1.5) * v.toneHz);
        setSvf (g.channels[0].toneFilter, tone, fs, 0.6);
        copySvfCoefficients (g.channels[1].toneFilter, g.channels[0].toneFilter);
        for (int ch = 0; ch < 2; ++ch)
        {
            GlitchChannelState& gc = g.channels[ch];
            const SvfPair& bump = v.tape.colour.headBump;
            // The head bump takes each channel's own coefficients from the voice, as they are held
            // per channel.
            gc.headBump.a1 = bump.a1[ch];
            gc.headBump.a2 = bump.a2[ch];
            gc.headBump.a3 = bump.a3[ch];
            gc.headBump.k = bump.k[ch];
        }
    }
}

void publishVoiceState (const EchoVoice& v, VoiceGlitchState& published) noexcept
{
    const GlitchVoiceState& g = v.glitch;
    VoiceGlitchSnapshot s;
    s.explosionCount = g.explosionCount;
    s.glitchActive = v.glitchActive;
    s.exploded = v.exploded;
    // Bursting while the wet ramp is still below 1.
    s.bursting = v.glitchActive && g.wetAmount < 1.0;
    s.glitchMode = g.glitchMode;
    s.stutterCount = g.stutterCount;
    // Progress runs over the whole glitch from the explosion, not only the body, and stays at 1
    // once exploded.
    s.progress = v.exploded
        ? 1.0f
        : static_cast<float> (std::clamp (
            static_cast<double> (v.glitchAge) / static_cast<double> (std::max<int64_t> (1, v.glitchEnd)), 0.0, 1.0));
    s.glitchStrength = static_cast<float> (g.glitchStrength);
    s.stutterAmp = v.glitchActive ? static_cast<float> (g.stutterAmp) : 0.0f;
    s.glitchBeats = g.glitchBeats;
    s.glitchEnd = v.glitchEnd;
    published.publish (s);
}
} // namespace kesh::echo
