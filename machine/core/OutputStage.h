#pragma once

#include "machine/core/SlidingMinimum.h"

#include <cstdint>
#include <vector>

namespace kesh
{
/** The last dynamics stage of the processor's stereo output, run in place:

    1. a slow, gated leveller that pulls loud material down by up to 10 dB,
    2. a look-ahead limiter keyed on the low band (below 120 Hz), ceiling -1.3 dB, 5 ms look-ahead,
    3. a look-ahead peak limiter with a tanh soft knee from -2.3 dB to the -0.3 dB ceiling,
       1.5 ms look-ahead,
    4. a hard clamp at the ceiling.

    The two look-ahead windows delay the signal by (window1 - 1) + (window2 - 1) samples, which
    the processor reports as latency while the limiter is on. prepare() allocates and resets
    everything; process() never allocates. Non-finite input samples are processed as silence so
    that no state ever turns NaN. */
class OutputStage
{
public:
    OutputStage();

    /** Sizes the rings for the sample rate and resets every state. A rate that is not a positive
        finite number keeps the previous one; rates are held within 1 kHz..1.536 MHz. */
    void prepare (double sampleRate);

    /** Processes n samples of both channels in place; nothing for n < 1. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** The look-ahead windows for a sample rate: max(2, round(0.005 fs)) and max(2, round(0.0015 fs)). */
    static int window1ForRate (double sampleRate) noexcept;
    static int window2ForRate (double sampleRate) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getWindow1() const noexcept { return window1; }
    int getWindow2() const noexcept { return window2; }
    int getMask() const noexcept { return mask; }
    /** (window1 - 1) + (window2 - 1): how late the input comes out. */
    int getLatencySamples() const noexcept { return window1 + window2 - 2; }

    double getCeiling() const noexcept { return ceiling; }
    double getKnee() const noexcept { return knee; }
    double getLowCeiling() const noexcept { return lowCeiling; }
    double getGateThreshold() const noexcept { return gateThreshold; }

    /** Leveller state, for tests and meters. */
    double getLevelReductionDb() const noexcept { return levelReductionDb; }
    int getGateCount() const noexcept { return gate; }
    double getSlowPower() const noexcept { return slowPower; }
    double getFastPower() const noexcept { return fastPower; }
    double getLowGain() const noexcept { return lowGain; }
    double getPeakGain() const noexcept { return peakGain; }

private:
    /** Running mean of the last `window` gains, kept as a sum with a count of entries below 1 so
        that a ring of ones reads exactly 1 and the sum never drifts while nothing is limited. */
    struct GainBoxcar
    {
        std::vector<double> ring;
        double sum = 0.0;
        int belowOne = 0;
        int window = 1;

        void reset (int size, int newWindow);
        double push (double gain, int index, int ringMask) noexcept;
    };

    struct HighPassState
    {
        double s1 = 0.0, s2 = 0.0;
    };

    double highPass (double x, HighPassState& first, HighPassState& second) const noexcept;
    void resetState();

    double sampleRate = 48000.0;
    double ceiling = 0.966, knee = 0.77, lowCeiling = 0.77;
    double levelThresholdDb = -5.3;
    double gateThreshold = 0.54325;
    double levelOffsetDb = 10.0;

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    HighPassState highLeft[2], highRight[2];

    double fastPowerCoef = 0.0, levelAttackCoef = 0.0, levelReleaseCoef = 0.0, slowPowerCoef = 0.0;
    double lowReleaseCoef = 0.0, peakReleaseCoef = 0.0;
    int levelHold = 0, loudCountLimit = 0, gateOpen = 0, lowHold = 0;

    double fastPower = 0.0, slowPower = 0.0;
    int loudCount = 0;
    int gate = 0;
    double levelReductionDb = 0.0;
    int levelHoldCounter = 0;
    double lowGain = 1.0;
    int lowHoldCounter = 0;
    double peakGain = 1.0;

    int window1 = 240, window2 = 72, mask = 511;
    SlidingMinimum lowMinimum, peakMinimum;
    GainBoxcar lowBoxcar, peakBoxcar;
    std::vector<float> inLeft, inRight, midLeft, midRight; // delay rings before each gain stage
    int sampleIndex = 0;                                   // kept within the ring (masked)
};
} // namespace kesh
