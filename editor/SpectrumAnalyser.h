#pragma once

#include "machine/ScopeState.h"

#include <memory>
#include <vector>

namespace juce::dsp
{
class FFT;
}

namespace kesh
{
/**
    The fifteen spectrum bars of the screen, from the samples the processor copies into its scope
    ring.

    Every frame takes exactly the samples written since the previous frame (the first frame only
    notes where the ring stands; a stall that let more than the ring's size arrive takes the
    newest ring's worth), keeps them in a longer ring of its own, and measures each band's
    loudest bin: an 8192-point transform for the bands below 400 Hz, a 2048-point one above,
    tilted by 1.5 dB per octave around 1 kHz. The bars show the 30 dB below the loudest band,
    squared, rising by 0.84 and falling by 0.12 of the distance per frame. From the tenth silent
    frame in a row, while the machine is bypassed and while the sample rate is not known yet,
    no transform runs and the bars fall.

    No memory is allocated per frame.
*/
class SpectrumAnalyser
{
public:
    static constexpr int bandCount = 15;
    static constexpr int ringSize = 8192;
    static constexpr int largeSize = 8192;
    static constexpr int smallSize = 2048;
    static constexpr float silenceThreshold = 3.0e-6f;

    SpectrumAnalyser();
    ~SpectrumAnalyser();
    SpectrumAnalyser (const SpectrumAnalyser&) = delete;
    SpectrumAnalyser& operator= (const SpectrumAnalyser&) = delete;

    /** One frame: takes the new scope samples and writes the fifteen band levels 0..1. */
    void update (const ScopeBuffer& scope, double sampleRate, bool bypassed, float* bandLevels);

    /** Leaves the n / 2 + 1 magnitudes of the newest n ring samples at the start of the work
        buffer (n is 8192 with the large transform, 2048 with the small one). */
    void computeSpectrum (juce::dsp::FFT& fft, int n, const std::vector<float>& window);

    /** Screen column of band i and the frequency a column stands for (columns 14..242 span
        20 Hz..20 kHz). */
    static int bandColumn (int band) { return 20 + 16 * band; }
    static double columnFrequency (double column);

    /** Peak magnitude and number of the samples that arrived in the last frame. */
    float lastPeak() const noexcept { return lastScopePeak; }
    int lastCount() const noexcept { return lastScopeCount; }
    int silentFrameCount() const noexcept { return silentFrames; }
    const std::vector<float>& lastSamples() const noexcept { return newSamples; }
    const float* workBuffer() const noexcept { return fftWork.data(); }
    const float* smoothed() const noexcept { return smoothedBands; }

private:
    void takeNewSamples (const ScopeBuffer& scope);
    float bandValue (const float* magnitudes, int lastBin, double binHz, double low, double centre, double high) const;

    std::vector<float> scopeRing;
    int ringWritePos = 0;
    std::vector<float> newSamples;
    bool scopePrimed = false;
    uint32_t lastScopeTotal = 0;
    int lastScopeIndex = 0;
    std::unique_ptr<juce::dsp::FFT> fftLarge, fftSmall;
    std::vector<float> windowLarge, windowSmall;
    std::vector<float> fftWork;
    std::vector<float> largeMagnitudes, smallMagnitudes;
    float smoothedBands[bandCount] = {};
    int silentFrames = 0;
    float lastScopePeak = 0.0f;
    int lastScopeCount = 0;
};
} // namespace kesh
