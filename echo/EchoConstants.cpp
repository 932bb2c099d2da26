/*
 * Derives every rate-dependent constant of the echo engine from one sample rate, as one-pole
 * coefficients, per-sample decays or sample counts.
 */
#include "echo/EchoConstants.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
double coefficient (double seconds, double rate) noexcept
{
    // The one-pole step that closes about 63% of the gap to a target in the given time.
    return 1.0 - std::exp (-1.0 / (seconds * rate));
}

int64_t roundHalfEven (double x) noexcept
{
    return static_cast<int64_t> (std::nearbyint (x)); // default rounding mode: halves to even
}
} // namespace

EchoConstants makeEchoConstants (double fs) noexcept
{
    EchoConstants c;
    c.sampleRate = fs;
    // At 48 kHz, 0.75 fs is 36000, so the cap of 32000 applies; at 32 kHz the rate is 24000.
    c.characterRate = std::min (0.75 * fs, 32000.0);
    c.maxDelaySamples = 5.0 * fs;
    const double controlRate = fs / 16.0;
    c.inverseRate = 1.0 / fs;
    c.peakDecay = std::exp (-1.0 / (3.0 * fs));
    c.autoFreezeRise = 1.0 / (0.02 * fs);
    c.autoFreezeFastFall = 1.0 / (0.01 * fs);
    c.autoFreezeSlowFall = 1.0 / (1.5 * fs);
    c.quietShort = roundHalfEven (0.3 * fs);
    c.quietLong = roundHalfEven (0.1 * fs);
    c.holdLimit = roundHalfEven (4.0 * fs);
    c.loopFadeSamples = 0.008 * fs;
    c.freezeSmooth = coefficient (0.02, fs);
    c.presenceRise = coefficient (0.012, fs);
    c.filterSmooth = coefficient (0.025, controlRate);
    c.filterSmoothFast = coefficient (0.003, controlRate);
    c.detectorAttack = coefficient (0.0003, fs);
    c.detectorRelease = coefficient (0.04, fs);
    c.detectorSlow = coefficient (0.2, fs);
    c.gateRise = coefficient (0.001, fs);
    c.gateFall = coefficient (0.02, fs);
    c.transientDecay = coefficient (0.5, fs);
    c.duckAttack = coefficient (0.002, fs);
    // The floor of 1 keeps the step at most 1 for very low rates.
    c.typeFadeStep = 1.0 / std::max (0.008 * fs, 1.0);
    // 5π is 2π × 2.5 Hz, giving the spring's angular step per sample.
    const double w = 15.707963267948966 / fs;
    c.springDamping = w;
    c.springStiffness = w * w;
    c.historyPeakDecay = std::exp (-1.0 / fs);
    c.historyMeanSmooth = coefficient (0.3, fs);
    // Both pan constants are per control step of 16 samples.
    c.panAttack = 1.0 - std::exp (-16.0 / (0.06 * fs));
    c.panRelease = 1.0 - std::exp (-32.0 / fs);
    c.panKickDecay = std::exp (-16.0 / (0.45 * fs));
    // Truncates: at 44.1 kHz this is 4410 samples.
    c.motionWindow = static_cast<int64_t> (0.1 * fs);
    return c;
}
} // namespace kesh::echo
