#include "machine/core/BlowUpStage.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kesh
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double riseSeconds = 0.015;
constexpr double holdEndSeconds = 0.315;
constexpr double fallSeconds = 0.7;

double onePole (double seconds, double rate) noexcept
{
    return 1.0 - std::exp (-1.0 / (seconds * rate));
}

double corner (double hz, double rate) noexcept
{
    return 1.0 - std::exp (-2.0 * pi * hz / rate);
}

/** Filter states this small are inaudible; zeroing them keeps the CPU out of denormals. */
double flushTiny (double x) noexcept
{
    return std::fabs (x) < 1e-20 ? 0.0 : x;
}

double finiteOrSilence (float x) noexcept
{
    return std::isfinite (x) ? static_cast<double> (x) : 0.0;
}

void resetBlowUp (BlowUpState& s) noexcept
{
    s.target = 0.0;
    s.envelope = 0.0;
    s.age = BlowUpState::idleAge;
    s.peak = 0.0;
    s.detector = 0.0;
    s.gain = 1.0;
    s.lowPassL = s.lowPassR = 0.0;
    s.dcL = s.dcR = 0.0;
    s.dryPower = s.wetPower = 0.0;
    s.matchGain = 1.0;
    std::fill (std::begin (s.triggerStrength), std::end (s.triggerStrength), 0.0f);
    std::fill (std::begin (s.triggerOffset), std::end (s.triggerOffset), 0);
    s.triggerCount = 0;
}

void setCoefficients (BlowUpState& s) noexcept
{
    const double r = s.sampleRate;
    s.smoothCoef = onePole (0.01, r);
    s.attackCoef = onePole (0.001, r);
    s.releaseCoef = onePole (0.09, r);
    s.lowPassCoef = corner (9000.0, r);
    s.dcCoef = corner (12.0, r);
    s.powerCoef = onePole (0.05, r);
    s.matchCoef = onePole (0.01, r);
}

/** Fires the triggers queued for sample i: each restarts the envelope, its height adding the
    trigger's strength scaled by (1 - current / 2), never above 1. */
void fireTriggers (BlowUpState& s, int i) noexcept
{
    for (int t = 0; t < s.triggerCount; ++t)
    {
        if (s.triggerOffset[t] != i)
            continue;
        const double c = blowUpEnvelope (s.age, s.peak);
        s.peak = std::min (1.0, (1.0 - c / 2.0) * static_cast<double> (s.triggerStrength[t]) + c);
        s.age = 0.0;
    }
}

/** Keeps the triggers that lie beyond this chunk, moved to the next chunk's time. */
void carryTriggers (BlowUpState& s, int n) noexcept
{
    int kept = 0;
    for (int t = 0; t < s.triggerCount; ++t)
    {
        if (s.triggerOffset[t] < n)
            continue;
        s.triggerStrength[kept] = s.triggerStrength[t];
        s.triggerOffset[kept] = s.triggerOffset[t] - n;
        ++kept;
    }
    s.triggerCount = kept;
}
} // namespace

BlowUpState::BlowUpState()
{
    setCoefficients (*this);
}

double blowUpEnvelope (double a, double p) noexcept
{
    if (a < riseSeconds)
        return a / riseSeconds * p;
    if (a < holdEndSeconds)
        return p;
    const double x = (a - holdEndSeconds) / fallSeconds;
    if (x < 1.0)
        return (std::cos (pi * x) + 1.0) / 2.0 * p;
    return 0.0;
}

void prepareBlowUp (BlowUpState& s, double sampleRate, bool loudnessMatch) noexcept
{
    if (std::isfinite (sampleRate) && sampleRate > 0.0)
        s.sampleRate = sampleRate;
    s.loudnessMatch = loudnessMatch;
    setCoefficients (s);
    resetBlowUp (s);
}

void queueBlowUp (BlowUpState& s, float strength, int offset) noexcept
{
    if (s.triggerCount >= BlowUpState::maxTriggers)
        return;
    const float clamped = std::isnan (strength) ? 0.0f : std::clamp (strength, 0.0f, 1.0f);
    s.triggerStrength[s.triggerCount] = clamped;
    s.triggerOffset[s.triggerCount] = std::max (0, offset);
    ++s.triggerCount;
}

void processBlowUp (BlowUpState& s, float* left, float* right, int n) noexcept
{
    if (n < 1 || left == nullptr)
        return;
    // A burst that has fired but still reads 0 (a trigger on the last sample of the previous
    // chunk: its age was 0) is running too, or it would never rise.
    const bool burstRunning = s.peak > 0.0 && s.age < holdEndSeconds + fallSeconds;
    if (! (s.envelope >= 1e-6 || s.target > 0.0 || s.triggerCount > 0 || burstRunning))
        return;

    const double secondsPerSample = 1.0 / s.sampleRate;
    for (int i = 0; i < n; ++i)
    {
        if (s.triggerCount > 0)
            fireTriggers (s, i);

        s.target = blowUpEnvelope (s.age, s.peak);
        s.envelope += (s.target - s.envelope) * s.smoothCoef;
        s.age += secondsPerSample;

        if (s.envelope < 1e-6 && s.target == 0.0)
        {
            s.envelope = 0.0;
            continue; // the sample passes unchanged
        }

        const double w = s.envelope;
        const double xl = finiteOrSilence (left[i]);
        const double xr = right != nullptr ? finiteOrSilence (right[i]) : xl;

        // Peak detector and compressor: ratio 1 -> 10 and threshold -6 -> -30 dB as w rises.
        const double d = std::max (std::fabs (xl), std::fabs (xr));
        s.detector = flushTiny (s.detector + (d - s.detector) * (d > s.detector ? s.attackCoef : s.releaseCoef));
        const double threshold = std::pow (10.0, (-6.0 - 24.0 * w) / 20.0);
        const double wanted =
            s.detector > threshold ? std::pow (s.detector / threshold, 1.0 / (9.0 * w + 1.0) - 1.0) : 1.0;
        s.gain += (wanted - s.gain) * (wanted < s.gain ? 0.5 : s.releaseCoef);

        // Saturation: 0..18 dB makeup into a tanh with drive 1..6 and a little bias.
        const double makeup = std::pow (10.0, 18.0 * w / 20.0);
        const double drive = 5.0 * w + 1.0;
        const double bias = 0.08 * w;
        const double norm = 1.0 / std::tanh (drive);
        const double yl = std::tanh ((xl * s.gain * makeup + bias) * drive) * norm;

        // DC tracker and 9 kHz low-pass.
        s.dcL = flushTiny (s.dcL + (yl - s.dcL) * s.dcCoef);
        s.lowPassL = flushTiny (s.lowPassL + ((yl - s.dcL) - s.lowPassL) * s.lowPassCoef);
        const double zl = s.lowPassL;
        double zr = zl;
        if (right != nullptr)
        {
            const double yr = std::tanh ((xr * s.gain * makeup + bias) * drive) * norm;
            s.dcR = flushTiny (s.dcR + (yr - s.dcR) * s.dcCoef);
            s.lowPassR = flushTiny (s.lowPassR + ((yr - s.dcR) - s.lowPassR) * s.lowPassCoef);
            zr = s.lowPassR;
        }

        // Loudness match: only ever down to the input's smoothed power.
        double k = 1.0;
        if (s.loudnessMatch)
        {
            s.dryPower = flushTiny (s.dryPower + ((xl * xl + xr * xr) / 2.0 - s.dryPower) * s.powerCoef);
            s.wetPower = flushTiny (s.wetPower + ((zl * zl + zr * zr) / 2.0 - s.wetPower) * s.powerCoef);
            const double m =
                (s.wetPower > s.dryPower && s.wetPower > 1e-12) ? std::sqrt (s.dryPower / s.wetPower) : 1.0;
            s.matchGain += (m - s.matchGain) * s.matchCoef;
            k = s.matchGain;
        }

        left[i] = static_cast<float> (xl + (k * zl - xl) * w);
        if (right != nullptr)
            right[i] = static_cast<float> (xr + (k * zr - xr) * w);
    }

    carryTriggers (s, n);
}
} // namespace kesh
