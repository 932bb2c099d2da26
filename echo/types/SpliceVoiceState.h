#pragma once

#include "echo/types/Slice.h"

#include <cstdint>

namespace kesh::echo
{
/** The SPLICE stage's own state of one voice (both channels share their slices). prepare() runs in the
    engine's prepare, reset() in its reset and when the voice changes type or is re-armed; neither allocates.

    After reset() the slices are placed on the voice's delay at its next read, so that a voice switched to
    SPLICE starts as a plain echo of its current target. */
struct SpliceVoiceState
{
    Slice currentSlice;
    Slice previousSlice;
    int32_t sliceFadeCount = 0;
    int32_t sliceFadeLength = 0;

    double lastSpliceDelay = -1.0; // target delay at the last decision; below 0 = unset
    bool spliceMoved = false;
    int32_t pendingJumps = 0;

    double spliceDriveTarget = 0.0; // dB offset of the slice's drive, -6..6
    double spliceDrive = 0.0;       // its 50 Hz smoothing
    // Wear colour of the slice; the wear colour stage smooths cutoff and gain towards their targets.
    double spliceCutoffTarget = 18000.0;
    double spliceCutoff = 18000.0;
    double spliceGainTarget = 1.0;
    double spliceGain = 1.0;

    // Stutter while a collision glitch runs; the glitch chain takes glitchSliceGain as its envelope while
    // glitchSlicing is set. (The last thirty-second handled is kept in the voice's glitch record.)
    bool glitchSlicing = false;
    int64_t glitchSliceStart = 0;
    int64_t glitchSliceLength = 1;
    double glitchSliceDecay = 1.0;
    double glitchSliceEnvelope = 1.0;
    double glitchSliceLevel = 1.0;
    double glitchSliceGain = 0.0;

    // Bookkeeping of the stage.
    bool placeOnNextRead = true;
    int64_t lastReadSample = 0; // the engine's sample counter at the last read; a gap means the voice fell silent
    double sampleRate = 48000.0;
    double smoothCoef = 0.0065449846949787; // 2 pi 50 / sampleRate

    void prepare (double rate) noexcept
    {
        sampleRate = rate > 0.0 ? rate : 48000.0;
        smoothCoef = 2.0 * 3.14159265358979323846 * 50.0 / sampleRate;
    }

    void reset() noexcept
    {
        const double rate = sampleRate;
        *this = SpliceVoiceState {};
        prepare (rate);
    }

    /** Starts both slices on a delay with nothing to cross-fade, and lands the movement memory there. */
    void placeAt (double delay) noexcept
    {
        currentSlice = Slice { delay, 1.0, false, 0 };
        previousSlice = currentSlice;
        sliceFadeCount = sliceFadeLength = 0;
        lastSpliceDelay = delay;
        spliceMoved = false;
        pendingJumps = 0;
        placeOnNextRead = false;
    }

    /** A voice that fell silent forgets where its ball was: it neither jumps nor lands when it comes back. */
    void forgetDelay() noexcept
    {
        lastSpliceDelay = -1.0;
        spliceMoved = false;
        pendingJumps = 0;
    }

    /** Cuts to a new slice with a raised-cosine cross-fade of fadeLength samples from the current one. */
    void startSlice (const Slice& next, int32_t fadeLength) noexcept
    {
        previousSlice = currentSlice;
        currentSlice = next;
        sliceFadeCount = 0;
        sliceFadeLength = fadeLength;
    }
};
} // namespace kesh::echo
