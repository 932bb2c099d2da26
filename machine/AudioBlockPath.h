#pragma once

#include "machine/BlockControls.h"
#include "machine/MachineDefinition.h"
#include "machine/core/BlowUpStage.h"
#include "machine/core/OutputStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace kesh
{
/**
    The audio path around the engine, one chunk at a time: the chunk's input goes into the work
    buffer (where the engine renders it wet) and into the dry ring; then the dry/wet mix with
    automatic level and output gain, the Blow Up stage, the limiter or soft clip and the bypass
    cross-fade to the dry signal delayed by the reported latency write the chunk's output.

    prepare and resizeDryRing run while the audio thread does not process; everything else runs
    on the audio thread and allocates nothing.
*/
class AudioBlockPath
{
public:
    /** softClip: identity up to 0.76736, then a tanh knee that stays below 0.96605006. */
    static float softClip (float x) noexcept;

    /** Sizes the work buffer and resets the mix, automatic level, bypass fade, Blow Up and output
        stage for the rate; bypassed starts the bypass fade at the dry signal. */
    void prepare (const MachineDefinition& definition, double sampleRate, int maxBlockSize, bool bypassed);
    /** Sizes and zeroes the dry ring for chunks of maxBlockSize and the latencies. */
    void resizeDryRing (int maxBlockSize, int baseLatency);

    int getLimiterLatency() const noexcept { return limiterLatency; }
    BlowUpState& getBlowUp() noexcept { return blowUp; }

    /** At the start of a block: the mix jumps to its first target instead of gliding there. */
    void startBlock (float mixTarget) noexcept;

    /** The chunk's input (non-finite samples as 0; the right channel repeats the left one for a
        single input channel, both are silent without one) into the work buffer and the dry ring. */
    void takeInput (const juce::AudioBuffer<float>& buffer, int numInputChannels, int offset, int numSamples) noexcept;
    float* workLeft() noexcept { return workBuffer.getWritePointer (0); }
    float* workRight() noexcept { return workBuffer.getWritePointer (1); }

    /** Mixes the wet work buffer with the dry ring and runs the output stages into the buffer at
        offset (the right channel only when the buffer has one). */
    void writeOutput (juce::AudioBuffer<float>& buffer, int offset, int numSamples, const BlockSettings& settings,
                      bool mixKeepsDry, bool lookAheadLimiter, bool bypassed, int baseLatency) noexcept;

    /** After the chunk: the dry ring moves on. */
    void advance (int numSamples) noexcept { dryWriteIndex = (dryWriteIndex + numSamples) & dryMask; }

private:
    void mix (int numSamples, const BlockSettings& settings, bool mixKeepsDry, int baseLatency) noexcept;
    void limit (int numSamples, bool lookAheadLimiter) noexcept;
    void crossFadeBypass (float* outL, float* outR, int numSamples, bool bypassed, int latency) noexcept;

    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> dryRing;
    int dryMask = 0;
    int dryWriteIndex = 0;

    OutputStage outputStage;
    BlowUpState blowUp;
    int limiterLatency = 0;

    float smoothedMix = -1.0f;
    float mixSmoothing = 0.002f;
    float bypassFade = 0.0f;
    float bypassStep = 0.0f;
    double autoLevelWet = 0.0;
    double autoLevelDry = 0.0;
    double autoLevelGain = 1.0;
    double autoLevelSmoothing = 0.0;
};
} // namespace kesh
