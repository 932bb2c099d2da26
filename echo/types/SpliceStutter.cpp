/*
 * Drives the per-sample stutter of a glitching SPLICE voice in two parts. First, on a new
 * thirty-second note it may cut to a slice further back through startSlice. Second, it shapes the
 * running slice's gain from the state that cut stored. startEighth is shared with the glitch
 * record so each grid cell triggers once.
 */
#include "echo/types/SpliceStutter.h"

#include "echo/types/SliceFade.h"
#include "echo/types/SplicePattern.h"
#include "echo/types/SpliceVoiceState.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
void stutterSplice (SpliceVoiceState& st, const SpliceStutterInputs& in, int64_t& startEighth) noexcept
{
    const double fs = in.sampleRate;
    const double spb = 60.0 / in.bpm * fs;
    const double progress = in.progress;

    // 1: a cut on a thirty-second note
    const int64_t q = gridIndex (in.beat, 8.0);
    // A new grid cell, or no stutter yet, so the first cut comes at once.
    if (q > startEighth || ! st.glitchSlicing)
    {
        startEighth = std::max (q, startEighth);
        const bool dense = in.stepGrid < 0.2 || progress >= 0.6;
        const int64_t rest = in.end - in.age;
        // Sparse stutter cuts only on even cells, and never within 32 samples of the glitch end.
        if ((! st.glitchSlicing || dense || floorMod (q, 2) == 0) && rest > 32)
        {
            const double step = dense ? 0.125 : 0.25;
            // At 120 bpm and 48 kHz, spb is 24000, so a dense slice is 3000 samples and a sparse
            // one 6000.
            const int64_t len = std::min (rest, static_cast<int64_t> (std::round (spb * step)));
            const bool first = ! st.glitchSlicing;
            const double jump = std::round (spb * (first ? in.stepGrid : step));
            const double delay =
                std::min (static_cast<double> (in.ringMask) - 4.0 - 64.0, jump + st.currentSlice.readPosition());
            const double lenD = static_cast<double> (len);
            // The first cut fades over a quarter of the slice, at most 3 ms and at least 8 samples
            // (len 3000 at 48 kHz gives 144). Later cuts use 32 samples.
            const int32_t fade = first ? static_cast<int32_t> (std::max (8.0, std::min (0.25 * lenD, 0.003 * fs))) : 32;
            st.startSlice (Slice { delay, 1.0, false, 0 }, fade);

            st.glitchSlicing = true;
            st.glitchSliceStart = in.age;
            st.glitchSliceLength = len;
            st.glitchSliceLevel = 1.0 - progress;
            // The envelope falls to 1/e after (0.55 - 0.4 P) slices. At P = 0 with len 3000, that
            // is 1650 samples.
            st.glitchSliceDecay = std::exp (-1.0 / std::max (1.0, (0.55 - 0.4 * progress) * lenD));
            st.glitchSliceEnvelope = 1.0;
        }
    }

    // 2: the gain of the stutter slice
    if (st.glitchSlicing)
    {
        const double g = static_cast<double> (in.age - st.glitchSliceStart);
        const double len = static_cast<double> (st.glitchSliceLength);
        const double rise = 0.001 * fs;
        const double f1 = g < rise ? raisedCosineRise (g / rise) : 1.0;
        // The fade-out spans the last quarter of the slice, at most 3 ms; after len samples the
        // gain is zero.
        const double m = std::min (0.25 * len, 0.003 * fs);
        double f2 = 1.0;
        if (g >= len)
            f2 = 0.0;
        else if (m > 0.0 && g >= len - m)
            f2 = 1.0 - raisedCosineRise ((g - (len - m)) / m);
        st.glitchSliceGain = st.glitchSliceEnvelope * f1 * f2 * st.glitchSliceLevel;
        st.glitchSliceEnvelope *= st.glitchSliceDecay;
        // Flushing to exact zero stops the repeated multiplication from producing ever smaller
        // values.
        if (st.glitchSliceEnvelope < 1.0e-20)
            st.glitchSliceEnvelope = 0.0;
    }
}
} // namespace kesh::echo
