#pragma once

#include "echo/CaptureState.h"
#include "echo/blocks/DelayRing.h"
#include "echo/blocks/StereoSample.h"

#include <cstdint>

namespace kesh::echo
{
/** The engine's recorder for freezing: the capture rings that record the input (and what freeze add keeps),
    the two pairs of freeze rings that a freeze's material is copied into so that its loops outlive the capture,
    and the bookkeeping of the current capture and of the previous one while it fades out. */
struct FreezeCapture
{
    DelayRing captureRings[2];    // left, right
    DelayRing freezeRings[2][2];  // two pairs (CaptureState::freezeRingIndex), each left and right
    int64_t freezeCopyLength = 0; // samples of material a freeze copies
    int32_t freezeCopyRate = 8;   // samples copied per sample at most

    int64_t captureCount = 0;      // samples written into the capture rings
    int64_t lastActiveCapture = 0; // captureCount when the input was last active
    int64_t captureHold = 0;       // samples before an automatic freeze may hold the capture
    int32_t captureClockShift = 0; // the clock shift when the capture was cut
    bool freezeCopyActive = false;

    CaptureState current;
    CaptureState previous;      // the loop fading out after freeze add was switched off
    int32_t captureFadePos = 0; // the fade from the previous capture
    int32_t captureFadeLength = 0;

    /** Sizes every ring for the rate and the longest echo. Allocates: prepare only. */
    void allocate (double sampleRate, double maxDelaySamples);

    /** Back to an empty recording with the given clock shift: rings zeroed, bookkeeping 0. */
    void clear (int32_t clockShift) noexcept;

    /** The material of a capture at a delay from now: from the capture rings, or once its copy is done from
        its pair of freeze rings at the matching position. */
    StereoSample readPair (const CaptureState& capture, double delay) const noexcept;

    /** Copies captured samples into the current freeze rings, a few per sample, never ahead of the capture (a
        sample is copied once it is at least 4 samples old, so the cubic read has its neighbours). */
    void runCopy() noexcept;
};
} // namespace kesh::echo
