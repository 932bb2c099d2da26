/*
 * Sizes and manages the freeze recorder. The capture rings record continuously, and once a freeze
 * starts, runCopy moves a span of them into one of two freeze-ring pairs at most freezeCopyRate
 * samples per call. readPair chooses the source by whether that capture's copy is done, shifting
 * the delay so both sources address the same material. allocate must run before the rest, and
 * clear keeps the current freeze ring index so the alternation between the two pairs survives a
 * reset.
 */
#include "echo/FreezeCapture.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
int64_t ceilToInt (double x) noexcept
{
    // Rounds up, then truncates to int64.
    return static_cast<int64_t> (std::ceil (x));
}
} // namespace

void FreezeCapture::allocate (double fs, double maxDelaySamples)
{
    // Capture: two echo lengths of history, the sixteenth-note alignment, the freeze span and the fades.
    for (auto& ring : captureRings)
        ring.allocate (ceilToInt (2.0 * maxDelaySamples + 0.375 * fs + 6.0 * fs + 0.02 * fs) + 72);

    // Worked size: fs 48000 and a longest delay of 96000 give 192000 + 18000 + 1920 = 211920, plus
    // 64 = 211984 samples.
    freezeCopyLength = ceilToInt (2.0 * maxDelaySamples + 0.375 * fs + 0.04 * fs) + 64;
    for (auto& pair : freezeRings)
        for (auto& ring : pair)
            ring.allocate (freezeCopyLength + 24);
    // Rate chosen so a full copy would take about 2 s, never below 4 per call: 211984 / 96000 ≈
    // 2.2, ceil 3, raised to 4.
    freezeCopyRate =
        static_cast<int32_t> (std::max<int64_t> (4, ceilToInt (static_cast<double> (freezeCopyLength) / (2.0 * fs))));
}

void FreezeCapture::clear (int32_t clockShift) noexcept
{
    const int32_t ringIndex = current.freezeRingIndex;
    current = {};
    current.freezeRingIndex = ringIndex;
    previous = {};
    captureCount = 0;
    captureFadePos = 0;
    captureFadeLength = 0;
    captureHold = 0;
    captureClockShift = clockShift;
    lastActiveCapture = 0;
    freezeCopyActive = false;
    for (auto& ring : captureRings)
        ring.clear();
}

StereoSample FreezeCapture::readPair (const CaptureState& c, double delay) const noexcept
{
    if (c.freezeCopyDone)
    {
        // The newest freeze-ring sample holds capture position freezeCopyStart + freezeCopied, so
        // the capture delay is reduced by how far the capture has run past it.
        const double offset = static_cast<double> (captureCount - c.freezeCopyStart - c.freezeCopied);
        const auto& pair = freezeRings[c.freezeRingIndex & 1];
        return { readCubic (pair[0], delay - offset), readCubic (pair[1], delay - offset) };
    }
    return { readCubic (captureRings[0], delay), readCubic (captureRings[1], delay) };
}

void FreezeCapture::runCopy() noexcept
{
    CaptureState& c = current;
    if (! freezeCopyActive || c.freezeCopyDone)
        return;
    auto& pair = freezeRings[c.freezeRingIndex & 1];
    const double longest = static_cast<double> (captureRings[0].mask - 4);
    for (int n = 0; n < freezeCopyRate; ++n)
    {
        // Stops when the whole span is copied, or when the next sample is less than 4 samples old;
        // the copy resumes on the next call.
        if (c.freezeCopied >= freezeCopyLength || captureCount - 4 < c.freezeCopied + c.freezeCopyStart)
            break;
        // The age of the next sample to copy, clamped to 3..mask−4 so the cubic read stays inside
        // the ring.
        const double d =
            std::clamp (static_cast<double> (captureCount - c.freezeCopyStart - c.freezeCopied), 3.0, longest);
        pair[0].push (readCubic (captureRings[0], d));
        pair[1].push (readCubic (captureRings[1], d));
        ++c.freezeCopied;
    }
    if (c.freezeCopied >= freezeCopyLength)
        c.freezeCopyDone = true;
}
} // namespace kesh::echo
