#pragma once

#include <cstdint>

namespace kesh::echo
{
/** The engine's rates and the smoothing and timing constants of the voice loop, derived from the sample rate
    when the engine is prepared (the defaults stand for an engine never prepared). Coefficients are
    1 - exp(-1 / (t x rate)) for a time t in seconds unless noted. */
struct EchoConstants
{
    double sampleRate = 48000.0;      // fs
    double characterRate = 32000.0;   // min(0.75 fs, 32000): the clock rate of the CLOCK type
    double maxDelaySamples = 48000.0; // 5 fs once prepared: the longest echo
    int32_t historyMask = 0;          // mask of the voices' output history rings (set with the rings)

    double inverseRate = 0.0;        // 1/fs: per-sample divisions by the rate become multiplications
    double peakDecay = 0.0;          // exp(-1/(3 fs)) per sample
    double autoFreezeRise = 0.0;     // 1/(0.02 fs) per sample
    double autoFreezeFastFall = 0.0; // 1/(0.01 fs) per sample
    double autoFreezeSlowFall = 0.0; // 1/(1.5 fs) per sample
    int64_t quietShort = 0;          // 0.3 s in samples
    int64_t quietLong = 0;           // 0.1 s in samples
    int64_t holdLimit = 0;           // 4 s in samples
    double loopFadeSamples = 0.0;    // 8 ms
    double freezeSmooth = 0.0;       // 20 ms
    double presenceRise = 0.0;       // 12 ms
    double filterSmooth = 0.0;       // 25 ms at the control rate (fs/16)
    double filterSmoothFast = 0.0;   // 3 ms at the control rate
    double detectorAttack = 0.1;     // 0.3 ms
    double detectorRelease = 0.001;  // 40 ms
    double detectorSlow = 0.0001;    // 200 ms
    double gateRise = 0.02;          // 1 ms
    double gateFall = 0.001;         // 20 ms
    double transientDecay = 0.0001;  // 500 ms
    double duckAttack = 0.0;         // 2 ms
    double typeFadeStep = 0.0;       // 8 ms fade, per sample
    double springDamping = 0.0;      // 2.5 Hz spring: w = 5 pi / fs
    double springStiffness = 0.0;    // w^2
    double historyPeakDecay = 0.0;   // exp(-1/fs) per sample
    double historyMeanSmooth = 0.0;  // 300 ms
    double panAttack = 0.0;          // fly-by pan moving outwards: 60 ms at the control rate
    double panRelease = 0.0;         // fly-by pan returning: 1 - exp(-32/fs) per control step
    double panKickDecay = 0.0;       // a wall hit's pan kick: exp(-16/(0.45 fs)) per control step
    int64_t motionWindow = 0;        // integer part of 0.1 fs: how long a ball's velocity counts after its update
};

/** The constants for a sample rate. */
EchoConstants makeEchoConstants (double sampleRate) noexcept;
} // namespace kesh::echo
