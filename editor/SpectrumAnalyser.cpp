/*
 * Turns the audio thread's scope ring into smoothed bar heights for a fixed number of log-spaced
 * bands. Each update copies only the samples written since the previous call into a private ring
 * and runs two windowed FFTs of different lengths over its latest samples. It uses the longer one
 * for bands centred under 400 Hz, converts to dB with a tilt and scales against the loudest band.
 * The read position, silence count and smoothed bars are kept between calls, so each call depends
 * on the one before.
 */
#include "editor/SpectrumAnalyser.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace kesh
{
namespace
{
// Divides by n rather than n - 1, so the window repeats with period n; n = 4 gives 0, 0.5, 1, 0.5.
std::vector<float> periodicHann (int n)
{
    std::vector<float> w ((size_t) n);
    for (int i = 0; i < n; ++i)
        w[(size_t) i] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) n);
    return w;
}
} // namespace

// fftWork holds twice the large length because the frequency-only transform works in place on 2n
// floats; the small transform reuses the same buffer.
SpectrumAnalyser::SpectrumAnalyser()
    : scopeRing ((size_t) ringSize, 0.0f), fftLarge (std::make_unique<juce::dsp::FFT> (13)),
      fftSmall (std::make_unique<juce::dsp::FFT> (11)), windowLarge (periodicHann (largeSize)),
      windowSmall (periodicHann (smallSize)), fftWork ((size_t) (2 * largeSize), 0.0f),
      largeMagnitudes ((size_t) (largeSize / 2 + 1), 0.0f), smallMagnitudes ((size_t) (smallSize / 2 + 1), 0.0f)
{
    // The processor's ring is 2048 samples; room for any ring up to ours, so intake never allocates.
    newSamples.reserve ((size_t) ringSize);
}

SpectrumAnalyser::~SpectrumAnalyser() = default;

double SpectrumAnalyser::columnFrequency (double column)
{
    // Maps a screen column to a frequency on a log scale: column 14 is 20 Hz, every 76 columns is
    // a decade, and column 242 is 20 kHz.
    return 20.0 * std::pow (10.0, 3.0 * (column - 14.0) / 228.0);
}

void SpectrumAnalyser::takeNewSamples (const ScopeBuffer& scope)
{
    newSamples.clear();
    const int size = scope.size;
    if (scope.samples == nullptr || size <= 0 || (scope.totalWritten == nullptr && scope.writeIndex == nullptr))
        return;

    // The mask assumes the ring size is a power of two.
    const int mask = size - 1;
    int count = 0;
    int position = 0;
    if (scope.totalWritten != nullptr)
    {
        const uint32_t total = scope.totalWritten->load (std::memory_order_acquire);
        // The first call only records the counter and reads nothing, so old history is not treated
        // as new.
        if (! scopePrimed)
        {
            lastScopeTotal = total;
            scopePrimed = true;
        }
        // Unsigned subtraction survives counter wraparound, and the cap at the ring size means a
        // long gap reads only the latest full ring.
        count = (int) std::min<uint32_t> ((uint32_t) size, total - lastScopeTotal);
        lastScopeTotal = total;
        position = (int) (total & (uint32_t) mask);
    }
    else
    {
        const int index = scope.writeIndex->load (std::memory_order_acquire) & mask;
        if (! scopePrimed)
        {
            lastScopeIndex = index;
            scopePrimed = true;
        }
        // With only an index, a whole lap between calls is indistinguishable from none and reads
        // as 0 new samples.
        count = (index - lastScopeIndex) & mask;
        lastScopeIndex = index;
        position = index;
    }

    count = std::min (count, ringSize); // a ring larger than ours would otherwise outgrow the reserve
    for (int k = 0; k < count; ++k)
    {
        // Reads the count samples that end just before the write position, oldest first; a
        // non-finite sample is stored as 0.
        const float s = scope.samples[(position - count + k) & mask].load (std::memory_order_relaxed);
        newSamples.push_back (std::isfinite (s) ? s : 0.0f);
    }
}

void SpectrumAnalyser::computeSpectrum (juce::dsp::FFT& fft, int n, const std::vector<float>& window)
{
    // Clearing the whole buffer leaves the part past n at zero for the in-place transform.
    std::fill (fftWork.begin(), fftWork.end(), 0.0f);
    for (int i = 0; i < n; ++i)
        fftWork[(size_t) i] = scopeRing[(size_t) ((ringWritePos + i - n) & (ringSize - 1))] * window[(size_t) i];
    fft.performFrequencyOnlyForwardTransform (fftWork.data(), true);
}

float SpectrumAnalyser::bandValue (const float* magnitudes, int lastBin, double binHz, double low, double centre,
                                   double high) const
{
    // Uses the bins whose centre frequencies lie inside low..high; when none does, the bin nearest
    // the centre stands in.
    const double firstBin = std::ceil (low / binHz);
    double finalBin = std::floor (high / binHz);
    if (finalBin < firstBin)
    {
        // Narrower than a bin: the bin nearest the centre.
        const double k = std::clamp (std::round (centre / binHz), 0.0, (double) lastBin);
        return magnitudes[(int) k];
    }
    finalBin = std::min (finalBin, (double) lastBin);
    const int first = firstBin < 1.0 ? 0 : (int) firstBin;
    float value = 0.0f;
    for (int k = first; k <= (int) finalBin; ++k)
        value = std::max (value, magnitudes[k]);
    return value;
}

void SpectrumAnalyser::update (const ScopeBuffer& scope, double sampleRate, bool bypassed, float* bandLevels)
{
    takeNewSamples (scope);
    for (float s : newSamples)
    {
        scopeRing[(size_t) ringWritePos] = s;
        ringWritePos = (ringWritePos + 1) & (ringSize - 1);
    }

    float levels[bandCount];
    std::fill (levels, levels + bandCount, -200.0f);

    float peak = 0.0f;
    for (float s : newSamples)
        peak = std::max (peak, std::abs (s));
    // Counts consecutive calls whose new samples stay under the threshold; any louder call resets
    // it.
    silentFrames = peak < silenceThreshold ? silentFrames + 1 : 0;
    lastScopePeak = peak;
    lastScopeCount = (int) newSamples.size();

    // Without a known sample rate there is no frequency to give a bin: the bars fall as while
    // bypassed (a rate of 0 would make every bin index infinite).
    const bool rateKnown = std::isfinite (sampleRate) && sampleRate > 0.0;
    // The spectrum keeps being computed for 9 silent calls, then stops and the bars fall.
    if (silentFrames <= 9 && ! bypassed && rateKnown)
    {
        computeSpectrum (*fftLarge, largeSize, windowLarge);
        for (int k = 0; k <= largeSize / 2; ++k)
            largeMagnitudes[(size_t) k] = fftWork[(size_t) k] * 2.0f / (float) largeSize;
        computeSpectrum (*fftSmall, smallSize, windowSmall);
        for (int k = 0; k <= smallSize / 2; ++k)
            smallMagnitudes[(size_t) k] = fftWork[(size_t) k] * 2.0f / (float) smallSize;

        for (int i = 0; i < bandCount; ++i)
        {
            const double x = bandColumn (i);
            const double centre = columnFrequency (x);
            const double low = columnFrequency (x - 8.0);
            const double high = columnFrequency (x + 8.0);
            // Below 400 Hz the longer FFT gives finer bins.
            const bool large = centre < 400.0;
            const float value = large
                ? bandValue (largeMagnitudes.data(), largeSize / 2, sampleRate / largeSize, low, centre, high)
                : bandValue (smallMagnitudes.data(), smallSize / 2, sampleRate / smallSize, low, centre, high);
            // The tilt adds 1.5 dB per octave around 1 kHz (4 kHz gets +3 dB, 250 Hz gets -3 dB);
            // the tiny offset keeps log10 finite for a zero magnitude.
            levels[i] = (float) (20.0 * std::log10 (value + 1.0e-9) + 1.5 * std::log2 (centre / 1000.0));
        }
    }

    float top = -200.0f;
    for (float level : levels)
        top = std::max (top, level);
    for (int i = 0; i < bandCount; ++i)
    {
        float target = 0.0f;
        // When every band is under -90 dB, or the spectrum was skipped and all stay at -200, every
        // target is 0.
        if (top >= -90.0f)
        {
            // Written so that a level that is not a number (an overflowing input) counts as 0.
            const float w = (levels[i] - (top - 30.0f)) / 30.0f;
            // Bars span 30 dB below the loudest band, squared: with top -10 and level -25, w = 0.5
            // and the target is 0.25.
            target = w > 0.0f ? std::min (w, 1.0f) * std::min (w, 1.0f) : 0.0f;
        }
        float& s = smoothedBands[i];
        // Bars rise quickly (84 % of the gap per call) and fall slowly (12 %).
        s += (target - s) * (s < target ? 0.84f : 0.12f);
        // Tiny values snap to 0 so a falling bar reaches zero instead of only approaching it.
        if (s < 0.004f)
            s = 0.0f;
        bandLevels[i] = s;
    }
}
} // namespace kesh
