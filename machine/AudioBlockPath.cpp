/*
 * Runs the signal path around the engine, one chunk at a time. takeInput copies sanitised input
 * into the work buffer and into a power-of-two dry ring, and the engine renders wet in place.
 * writeOutput then mixes against the delayed dry signal, applies Blow Up and the limiter or soft
 * clip, and cross-fades to dry for bypass. advance must follow each chunk, because all dry reads
 * and writes index from the same dryWriteIndex. prepare must run before resizeDryRing, which uses
 * the limiter latency that prepare sets.
 */
#include "machine/AudioBlockPath.h"

#include <cmath>

namespace kesh
{
namespace
{
int roundUpToMultipleOf4 (int n)
{
    // Adding 3 and clearing the low two bits rounds up, so 5 becomes 8 and 8 stays 8.
    return (n + 3) & ~3;
}

int nextPowerOfTwoAtLeast (int n)
{
    // Doubling from 1 gives, for example, 100 → 128, so the ring can wrap with a mask.
    int size = 1;
    while (size < n)
        size <<= 1;
    return size;
}

float sanitiseSample (float x) noexcept
{
    // Non-finite input never reaches the engine's feedback paths or the dry ring.
    return std::isfinite (x) ? x : 0.0f;
}
} // namespace

float AudioBlockPath::softClip (float x) noexcept
{
    constexpr float knee = 0.76736f;
    constexpr float width = 0.19869006f;
    const float magnitude = std::abs (x);
    if (! (magnitude > knee))
        return x;
    // Above the knee, the excess goes through a tanh scaled by width, so the output approaches
    // knee + width = 0.96605006. The sign is restored afterwards.
    const float shaped = knee + width * std::tanh ((magnitude - knee) / width);
    return x < 0.0f ? -shaped : shaped;
}

void AudioBlockPath::prepare (const MachineDefinition& definition, double sampleRate, int maxBlockSize, bool bypassed)
{
    // -1 marks the mix as unset, so startBlock makes it jump to the first target.
    smoothedMix = -1.0f;
    // One-pole coefficient for a 10 ms time constant: about 0.00208 at 48 kHz.
    mixSmoothing = (float) (1.0 - std::exp (-1.0 / (0.01 * sampleRate)));

    prepareBlowUp (blowUp, sampleRate, definition.blowUpLevelMatch);
    outputStage.prepare (sampleRate);
    limiterLatency = definition.lookAheadLimiter ? outputStage.getLatencySamples() : 0;

    workBuffer.setSize (2, roundUpToMultipleOf4 (maxBlockSize), false, true, false);

    bypassFade = bypassed ? 1.0f : 0.0f;
    // The bypass fade moves linearly over 10 ms, 1/480 per sample at 48 kHz. jmax keeps the step
    // at most 1 at very low rates.
    bypassStep = (float) (1.0 / juce::jmax (1.0, 0.01 * sampleRate));
    autoLevelSmoothing = 1.0 - std::exp (-1.0 / (0.6 * sampleRate));
    autoLevelWet = autoLevelDry = 0.0;
    autoLevelGain = 1.0;
}

void AudioBlockPath::resizeDryRing (int maxBlockSize, int baseLatency)
{
    // The ring holds a whole chunk plus the farthest read-back, so a delayed read is never
    // overwritten by the same chunk's input. For example, 512 + 64 + 0 + 1 = 577 gives 1024.
    const int size = nextPowerOfTwoAtLeast (juce::jmax (64, maxBlockSize + limiterLatency + baseLatency + 1));
    dryRing.setSize (2, size, false, true, false);
    dryRing.clear();
    dryMask = size - 1;
    dryWriteIndex = 0;
}

void AudioBlockPath::startBlock (float mixTarget) noexcept
{
    if (smoothedMix < 0.0f)
        smoothedMix = mixTarget;
}

void AudioBlockPath::takeInput (const juce::AudioBuffer<float>& buffer, int numInputChannels, int offset,
                                int n) noexcept
{
    float* workL = workBuffer.getWritePointer (0);
    float* workR = workBuffer.getWritePointer (1);
    float* dryL = dryRing.getWritePointer (0);
    float* dryR = dryRing.getWritePointer (1);

    const float* inL = numInputChannels > 0 ? buffer.getReadPointer (0, offset) : nullptr;
    const float* inR = numInputChannels > 1 ? buffer.getReadPointer (1, offset) : inL;

    for (int i = 0; i < n; ++i)
    {
        const float l = inL != nullptr ? sanitiseSample (inL[i]) : 0.0f;
        const float r = inR != nullptr ? sanitiseSample (inR[i]) : 0.0f;
        workL[i] = l;
        workR[i] = r;
        const int w = (dryWriteIndex + i) & dryMask;
        dryL[w] = l;
        dryR[w] = r;
    }
}

void AudioBlockPath::writeOutput (juce::AudioBuffer<float>& buffer, int offset, int n, const BlockSettings& settings,
                                  bool mixKeepsDry, bool lookAheadLimiter, bool bypassed, int baseLatency) noexcept
{
    // The order matters. mix writes the blended result back into the work buffer, Blow Up and the
    // limiter shape it in place, and the bypass fade blends that final result with dry.
    mix (n, settings, mixKeepsDry, baseLatency);
    processBlowUp (blowUp, workBuffer.getWritePointer (0), workBuffer.getWritePointer (1), n);
    if (settings.limiterOn)
        limit (n, lookAheadLimiter);

    float* outL = buffer.getWritePointer (0, offset);
    float* outR = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, offset) : nullptr;
    crossFadeBypass (outL, outR, n, bypassed, settings.latency);
}

void AudioBlockPath::mix (int n, const BlockSettings& settings, bool keepsDry, int baseLatency) noexcept
{
    float* workL = workBuffer.getWritePointer (0);
    float* workR = workBuffer.getWritePointer (1);
    const float* dryL = dryRing.getReadPointer (0);
    const float* dryR = dryRing.getReadPointer (1);
    const bool autoLevelOn = settings.autoLevelOn;
    const float mixTarget = settings.mixTarget;
    const float outputGain = settings.outputGain;
    const double autoCoef = autoLevelSmoothing;

    for (int i = 0; i < n; ++i)
    {
        // Reading baseLatency behind the write position lines the dry sample up with the engine's
        // delayed wet output.
        const int d = (dryWriteIndex + i - baseLatency) & dryMask;
        const float dl = dryL[d];
        const float dr = dryR[d];
        const float wl = workL[i];
        const float wr = workR[i];

        double g = 1.0;
        if (autoLevelOn)
        {
            autoLevelWet += (((double) wl * wl + (double) wr * wr) * 0.5 - autoLevelWet) * autoCoef;
            autoLevelDry += (((double) dl * dl + (double) dr * dr) * 0.5 - autoLevelDry) * autoCoef;
            // The target gain matches wet power to dry power, clamped to 0.25..4 (about ±12 dB).
            // With either side near silence, the target stays 1.
            if (autoLevelWet > 1.0e-10 && autoLevelDry > 1.0e-10)
                g = juce::jlimit (0.25, 4.0, std::sqrt (autoLevelDry / autoLevelWet));
        }
        // The applied gain glides 0.0005 of the distance per sample even with auto level off, so
        // switching it off returns to unity gradually.
        autoLevelGain += (g - autoLevelGain) * 0.0005;

        if (smoothedMix != mixTarget)
        {
            smoothedMix += (mixTarget - smoothedMix) * mixSmoothing;
            if (std::abs (mixTarget - smoothedMix) < 1.0e-5f)
                smoothedMix = mixTarget;
        }

        const float a = (float) autoLevelGain;
        const float s = smoothedMix;
        if (keepsDry)
        {
            // Dry stays at full level up to a mix of 0.5, then falls to 0 at mix 1. At s = 0.75,
            // dryGain is 0.5.
            const float dryGain = juce::jmin (1.0f, 2.0f * (1.0f - s));
            workL[i] = (s * a * wl + dryGain * dl) * outputGain;
            workR[i] = (s * a * wr + dryGain * dr) * outputGain;
        }
        else
        {
            workL[i] = ((a * wl - dl) * s + dl) * outputGain;
            workR[i] = ((a * wr - dr) * s + dr) * outputGain;
        }
    }
}

void AudioBlockPath::limit (int n, bool lookAheadLimiter) noexcept
{
    float* workL = workBuffer.getWritePointer (0);
    float* workR = workBuffer.getWritePointer (1);
    if (lookAheadLimiter)
    {
        outputStage.process (workL, workR, n);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        workL[i] = softClip (workL[i]);
        workR[i] = softClip (workR[i]);
    }
}

void AudioBlockPath::crossFadeBypass (float* outL, float* outR, int n, bool bypassed, int latency) noexcept
{
    const float* workL = workBuffer.getReadPointer (0);
    const float* workR = workBuffer.getReadPointer (1);
    const float* dryL = dryRing.getReadPointer (0);
    const float* dryR = dryRing.getReadPointer (1);
    const float target = bypassed ? 1.0f : 0.0f;

    for (int i = 0; i < n; ++i)
    {
        float l = workL[i];
        float r = workR[i];
        // Only works while a fade is under way or bypass is on; with the fade at 0 and bypass off,
        // the wet passes unchanged.
        if (bypassFade != 0.0f || target != 0.0f)
        {
            // Landing exactly on the target makes the condition above false once an un-bypass
            // completes.
            if (std::abs (target - bypassFade) <= bypassStep)
                bypassFade = target;
            else
                bypassFade += target > bypassFade ? bypassStep : -bypassStep;
            // Dry is read by the full reported latency, so the bypassed sound stays time-aligned.
            const int d = (dryWriteIndex + i - latency) & dryMask;
            l += (dryL[d] - l) * bypassFade;
            r += (dryR[d] - r) * bypassFade;
        }
        outL[i] = l;
        if (outR != nullptr)
            outR[i] = r;
    }
}
} // namespace kesh
