#pragma once

#include <cstdint>

namespace kesh
{
/** The "Blow Up" stage: every collision (while "blowup" is on) fires an envelope that rises in
    15 ms, holds until 315 ms and falls away over 700 ms with a raised cosine. While it is up the
    output is compressed (ratio 1..10, threshold -6..-30 dB), driven into a tanh with up to 18 dB of
    makeup, cleaned of DC (12 Hz) and highs (9 kHz), optionally matched down to its input's
    loudness, and cross-faded in by the envelope.

    Plain state of the processor; the functions below are its whole behaviour. Nothing allocates. */
struct BlowUpState
{
    static constexpr int maxTriggers = 8;
    static constexpr double idleAge = 1e9;

    bool loudnessMatch = false; // turn the burst down to the input's smoothed power, never up
    double sampleRate = 48000.0;

    double smoothCoef = 0.0;  // 10 ms smoothing of the envelope
    double attackCoef = 0.0;  // 1 ms peak attack
    double releaseCoef = 0.0; // 90 ms peak and gain release
    double lowPassCoef = 0.0; // 9 kHz low-pass
    double dcCoef = 0.0;      // 12 Hz DC tracker
    double powerCoef = 0.0;   // 50 ms power smoothing of the loudness match
    double matchCoef = 0.0;   // 10 ms smoothing of the match gain

    double target = 0.0;   // envelope value of the current sample
    double envelope = 0.0; // smoothed envelope: the stage's amount 0..1
    double age = idleAge;  // seconds since the last trigger
    double peak = 0.0;     // height of the current envelope 0..1
    double detector = 0.0; // peak detector of the input
    double gain = 1.0;     // smoothed compressor gain
    double lowPassL = 0.0, lowPassR = 0.0;
    double dcL = 0.0, dcR = 0.0;
    double dryPower = 0.0, wetPower = 0.0;
    double matchGain = 1.0;

    float triggerStrength[maxTriggers] {};
    int32_t triggerOffset[maxTriggers] {};
    int32_t triggerCount = 0;

    BlowUpState();
};

/** Takes the sample rate and the machine's level-match choice, recomputes every coefficient and
    resets every state (the queue included). A rate that is not a positive finite number keeps the
    previous one. */
void prepareBlowUp (BlowUpState& state, double sampleRate, bool loudnessMatch) noexcept;

/** Queues a collision's burst at a sample offset of the coming chunk (carried into later chunks
    when the offset lies beyond it). The strength is clamped to 0..1 (not a number counts as 0) and
    a negative offset as 0; with 8 triggers already queued the new one is dropped. */
void queueBlowUp (BlowUpState& state, float strength, int offset) noexcept;

/** Runs the stage in place over n samples; right may be null (mono: the left channel stands in).
    Costs nothing while idle: without a trigger or a live envelope the chunk passes untouched. */
void processBlowUp (BlowUpState& state, float* left, float* right, int n) noexcept;

/** Envelope height at an age in seconds for a burst of height p: linear rise over 15 ms, held to
    315 ms, raised-cosine fall over 700 ms, then 0. */
double blowUpEnvelope (double age, double p) noexcept;
} // namespace kesh
