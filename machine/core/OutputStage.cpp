#include "machine/core/OutputStage.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
namespace
{
constexpr double pi = 3.14159265358979323846;

/** Rates outside this range are not audio rates; clamping keeps every count a sane int. */
constexpr double minimumRate = 1000.0;
constexpr double maximumRate = 1536000.0;

/** Nearest integer, halves away from zero. */
int nearest (double x) noexcept
{
    return static_cast<int> (std::round (x));
}

double saneRate (double rate) noexcept
{
    return std::isfinite (rate) ? std::clamp (rate, minimumRate, maximumRate) : 48000.0;
}

double onePole (double seconds, double rate) noexcept
{
    return 1.0 - std::exp (-1.0 / (seconds * rate));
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

/** Gains this close to 1 are 1: lets the boxcars find their exact resting sum again. */
double snapToUnity (double g) noexcept
{
    return g > 0.999999999 ? 1.0 : g;
}
} // namespace

OutputStage::OutputStage()
{
    // Ready to run at the default rate, so that a stage processed before any prepare neither
    // reads empty rings nor reports a latency it does not have.
    prepare (48000.0);
}

int OutputStage::window1ForRate (double rate) noexcept
{
    return std::max (2, nearest (0.005 * saneRate (rate)));
}

int OutputStage::window2ForRate (double rate) noexcept
{
    return std::max (2, nearest (0.0015 * saneRate (rate)));
}

void OutputStage::GainBoxcar::reset (int size, int newWindow)
{
    ring.assign (static_cast<size_t> (size), 1.0);
    window = newWindow;
    sum = static_cast<double> (newWindow);
    belowOne = 0;
}

double OutputStage::GainBoxcar::push (double gain, int index, int ringMask) noexcept
{
    double& leaving = ring[static_cast<size_t> ((index + ringMask + 1 - window) & ringMask)];
    if (leaving < 1.0)
        --belowOne;
    if (gain < 1.0)
        ++belowOne;
    sum += gain - leaving;
    ring[static_cast<size_t> (index & ringMask)] = gain;

    if (belowOne > 0)
        return std::min (1.0, sum / static_cast<double> (window));
    sum = static_cast<double> (window); // all ones again: drop the rounding the sum picked up
    return 1.0;
}

void OutputStage::prepare (double newSampleRate)
{
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = saneRate (newSampleRate);
    const double fs = sampleRate;

    window1 = window1ForRate (fs);
    window2 = window2ForRate (fs);
    lowMinimum.setWindow (window1);
    peakMinimum.setWindow (window2);

    int size = 8;
    while (size < window1 + window2 + 4)
        size *= 2;
    mask = size - 1;
    for (auto* ring : { &inLeft, &inRight, &midLeft, &midRight })
        ring->assign (static_cast<size_t> (size), 0.0f);
    lowBoxcar.reset (size, window1);
    peakBoxcar.reset (size, window2);

    ceiling = std::pow (10.0, -0.015);
    knee = std::pow (10.0, -0.115);
    lowCeiling = std::pow (10.0, -0.065);
    levelThresholdDb = -5.3;
    gateThreshold = std::pow (10.0, -0.265);
    levelOffsetDb = 10.0;

    // 120 Hz Butterworth high-pass section (RBJ cookbook), run twice per channel.
    const double w = 2.0 * pi * 120.0 / fs;
    const double alpha = std::sin (w) / 1.41421356;
    const double n = 1.0 + alpha;
    const double cw = std::cos (w);
    b0 = (1.0 + cw) / 2.0 / n;
    b1 = -(1.0 + cw) / n;
    b2 = b0;
    a1 = -2.0 * cw / n;
    a2 = (1.0 - alpha) / n;

    fastPowerCoef = onePole (0.010, fs);
    levelAttackCoef = onePole (0.030, fs);
    levelReleaseCoef = onePole (0.025, fs);
    slowPowerCoef = onePole (0.600, fs);
    lowReleaseCoef = onePole (0.080, fs);
    peakReleaseCoef = onePole (0.020, fs);

    levelHold = nearest (0.010 * fs);
    loudCountLimit = nearest (0.020 * fs);
    gateOpen = nearest (0.300 * fs);
    lowHold = nearest (0.030 * fs);

    resetState();
}

void OutputStage::resetState()
{
    for (auto* h : { &highLeft[0], &highLeft[1], &highRight[0], &highRight[1] })
        *h = HighPassState {};
    fastPower = slowPower = 0.0;
    loudCount = 0;
    gate = 0;
    levelReductionDb = 0.0;
    levelHoldCounter = 0;
    lowGain = 1.0;
    lowHoldCounter = 0;
    peakGain = 1.0;
    lowMinimum.clear();
    peakMinimum.clear();
    sampleIndex = 0;
}

double OutputStage::highPass (double x, HighPassState& first, HighPassState& second) const noexcept
{
    // Two transposed direct form II sections.
    const double y1 = b0 * x + first.s1;
    first.s1 = flushTiny (b1 * x - a1 * y1 + first.s2);
    first.s2 = flushTiny (b2 * x - a2 * y1);
    const double y2 = b0 * y1 + second.s1;
    second.s1 = flushTiny (b1 * y1 - a1 * y2 + second.s2);
    second.s2 = flushTiny (b2 * y1 - a2 * y2);
    return y2;
}

void OutputStage::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples < 1 || left == nullptr || right == nullptr)
        return;

    const int size = mask + 1;
    for (int i = 0; i < numSamples; ++i)
    {
        double l = finiteOrSilence (left[i]);
        double r = finiteOrSilence (right[i]);

        // 1. Leveller detector: the louder channel's power, fast and slow.
        const double p = std::max (l * l, r * r);
        fastPower = flushTiny (fastPower + (p - fastPower) * fastPowerCoef);
        if (10.0 * std::log10 (2.0 * fastPower + 1e-20) > levelThresholdDb)
            loudCount = std::min (loudCount + 1, loudCountLimit + 1); // only "above the limit" matters
        else
            loudCount = 0;
        slowPower = flushTiny (slowPower + (p - slowPower) * slowPowerCoef);

        // 2. Gate: opened by 20 ms of loud material, run down only while the slow level is low.
        if (loudCount > loudCountLimit)
            gate = gateOpen;
        else if (2.0 * slowPower < gateThreshold * gateThreshold)
            gate = std::max (0, gate - 1);

        // 3. Target reduction: two thirds of the slow level's excess over -15.3 dB, at most 10 dB.
        double target = 0.0;
        if (gate >= 1)
            target = std::clamp ((10.0 * std::log10 (2.0 * slowPower + 1e-20) + levelOffsetDb - levelThresholdDb)
                                     * (2.0 / 3.0),
                                 0.0, 10.0);

        // 4. Glide: attack at once, release after the hold.
        if (target > levelReductionDb)
        {
            levelHoldCounter = levelHold;
            levelReductionDb += (target - levelReductionDb) * levelAttackCoef;
        }
        else if (levelHoldCounter > 0)
        {
            --levelHoldCounter;
        }
        else
        {
            levelReductionDb += (target - levelReductionDb) * levelReleaseCoef;
            if (levelReductionDb < 1e-6)
                levelReductionDb = 0.0;
        }

        // 5. Apply.
        if (levelReductionDb != 0.0)
        {
            const double g = std::pow (10.0, -levelReductionDb / 20.0);
            l *= g;
            r *= g;
        }

        // 6. Low-band key: the input minus its 4th-order 120 Hz high-pass.
        const double lowL = l - highPass (l, highLeft[0], highLeft[1]);
        const double lowR = r - highPass (r, highRight[0], highRight[1]);
        const double m = std::max (std::fabs (lowL), std::fabs (lowR));
        const double key = m > lowCeiling ? lowCeiling / m : 1.0;

        // 7-8. Look-ahead minimum over window1, instant attack, held release.
        const double h = lowMinimum.push (key);
        if (lowGain >= h)
        {
            lowHoldCounter = lowHold;
            lowGain = h;
        }
        else if (lowHoldCounter > 0)
        {
            --lowHoldCounter;
        }
        else
        {
            lowGain = snapToUnity (std::min (lowGain + (1.0 - lowGain) * lowReleaseCoef, h));
        }

        // 9-10. Smoothed over the window and applied to the input delayed by window1 - 1.
        const double k = lowBoxcar.push (lowGain, sampleIndex, mask);
        const int index = sampleIndex & mask;
        inLeft[static_cast<size_t> (index)] = static_cast<float> (l);
        inRight[static_cast<size_t> (index)] = static_cast<float> (r);
        const int read1 = (sampleIndex + size - window1 + 1) & mask;
        double l1 = inLeft[static_cast<size_t> (read1)];
        double r1 = inRight[static_cast<size_t> (read1)];
        if (k != 1.0)
        {
            l1 *= k;
            r1 *= k;
        }

        // 11. Soft knee: the wanted peak bends from the knee towards the ceiling.
        const double q = std::max (std::fabs (l1), std::fabs (r1));
        double peakKey = 1.0;
        if (q > knee)
        {
            const double d = ceiling - knee;
            peakKey = (knee + d * std::tanh ((q - knee) / d)) / q;
        }

        // 12-15. Look-ahead minimum over window2, released without hold, smoothed and applied.
        const double s = peakMinimum.push (peakKey);
        peakGain = snapToUnity (std::min (peakGain + (1.0 - peakGain) * peakReleaseCoef, s));
        const double y = peakBoxcar.push (peakGain, sampleIndex, mask);
        midLeft[static_cast<size_t> (index)] = static_cast<float> (l1);
        midRight[static_cast<size_t> (index)] = static_cast<float> (r1);
        const int read2 = (sampleIndex + size - window2 + 1) & mask;
        double l2 = midLeft[static_cast<size_t> (read2)];
        double r2 = midRight[static_cast<size_t> (read2)];
        if (y != 1.0)
        {
            l2 *= y;
            r2 *= y;
        }

        // 16. Hard clamp: whatever got through, nothing leaves above the ceiling.
        left[i] = static_cast<float> (std::clamp (l2, -ceiling, ceiling));
        right[i] = static_cast<float> (std::clamp (r2, -ceiling, ceiling));
        sampleIndex = (sampleIndex + 1) & mask;
    }
}
} // namespace kesh
