/*
 * Derives a voice's band filters, tone, head bump, modulation depth, pan position and stereo width
 * from its ball's control and its echo time. Band edges are smoothed as logarithms, and each
 * filter group is recomputed only when its inputs, cached in filterInputs, have changed.
 */
#include "echo/VoiceFilters.h"

#include "echo/EchoConstants.h"
#include "echo/EchoVoice.h"
#include "echo/VoiceControl.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
double voicePanPosition (const EchoVoice& v, const VoiceControl& c) noexcept
{
    const double pan = v.pan;
    // The offset acts on the room that the pan leaves: pan 0.5 with offset 1 gives 1.0, pan 0 with
    // offset -0.4 gives -0.4, and at a hard pan the offset has no effect.
    return std::clamp (pan + (1.0 - std::fabs (pan)) * c.panOffset, -1.0, 1.0);
}

void updateVoiceFilters (EchoVoice& v, const VoiceControl& c, const EchoConstants& k, int clockShift,
                         bool smooth) noexcept
{
    const double fs = k.sampleRate;

    const double lowTarget = std::log (c.lowCutHz);
    const double highTarget = std::log (c.highCutHz);
    if (smooth)
    {
        v.lowCutLog += (lowTarget - v.lowCutLog) * k.filterSmooth;
        v.highCutLog += (highTarget - v.highCutLog) * k.filterSmooth;
    }
    else
    {
        v.lowCutLog = lowTarget;
        v.highCutLog = highTarget;
    }

    // The coefficients follow from the smoothed band edges and the echo time alone: once these have settled
    // (a ball at rest), nothing is recomputed. Both channels share their coefficients.
    VoiceFilterInputs& last = v.filterInputs;
    SvfState band;
    if (v.lowCutLog != last.lowCutLog || fs != last.sampleRate)
    {
        last.lowCutLog = v.lowCutLog;
        double low = std::exp (v.lowCutLog);
        // At or below 21 Hz, which covers the 20 Hz floor after log and exp, the low cut drops to
        // 5 Hz instead of filtering at the band's minimum.
        if (low <= 21.0)
            low = 5.0;
        setSvf (band, low, fs, 0.6);
        v.lowCut.setBoth (band);
    }
    const int32_t highCap = v.type != typeClock && clockShift > 0 ? clockShift : 0;
    if (v.highCutLog != last.highCutLog || highCap != last.highCap || fs != last.sampleRate)
    {
        last.highCutLog = v.highCutLog;
        last.highCap = highCap;
        double high = std::exp (v.highCutLog);
        // For a voice other than CLOCK, a positive clockShift caps the high cut at 16 kHz halved
        // per step, so a shift of 2 gives 4000 Hz.
        if (highCap > 0)
            high = std::min (high, 16000.0 / static_cast<double> (1 << highCap));
        if (high >= 19000.0)
            high = 0.49 * fs;
        setSvf (band, high, fs, 0.6);
        v.highCut.setBoth (band);
    }

    const double delay = (v.type == typeSplice || v.type == typeClock) ? v.delayTarget : v.currentDelay;
    // Echo time in milliseconds, at least 1: 24000 samples at 48 kHz give r = 500.
    const double r = std::max (1.0, delay / fs * 1000.0);
    if (r != last.delayMs || fs != last.sampleRate || ! smooth)
    {
        // Longer echoes darken the tone: r = 500 gives 7000 × 2^-0.27, about 5800 Hz, clamped to
        // 2.5–12 kHz. Without smoothing the tone is always set; otherwise it changes only after a
        // move of more than 1 Hz.
        const double tone = std::clamp (7000.0 * std::pow (r / 250.0, -0.27), 2500.0, 12000.0);
        const bool toneMoved = ! smooth || std::fabs (tone - v.toneHz) > 1.0;
        if (toneMoved)
        {
            v.toneHz = tone;
            setSvf (band, tone, fs, 0.6);
            v.tape.colour.toneFilter.setBoth (band);
        }
        if (r != last.delayMs || fs != last.sampleRate)
        {
            last.delayMs = r;
            const double bump = std::min (std::clamp (70.0 * std::pow (250.0 / r, 0.27), 30.0, 200.0), 0.49 * fs);
            setSvf (band, bump, fs, 1.0);
            v.tape.colour.headBump.setBoth (band);
            v.modDepthScale = std::clamp (std::pow (r / 250.0, 0.3), 0.5, 1.8);
        }
    }
    last.sampleRate = fs;

    // A voice panned hard to one side loses its side signal; the pan itself is placed per block.
    v.stereoWidthTarget = 1.0 - std::fabs (voicePanPosition (v, c));
}
} // namespace kesh::echo
