#include "echo/CaptureWrite.h"

#include "echo/EchoEngine.h"

#include <algorithm>

namespace kesh::echo
{
namespace
{
/** Copies captured samples into the current freeze rings, a few per sample, never ahead of the capture
    (a sample is copied once it is at least 4 samples old, so the cubic read has its neighbours). */
void runFreezeCopy (EchoEngine& e) noexcept
{
    if (! e.freezeCopyActive || e.freezeCopyDone)
        return;
    auto& pair = e.freezeRings[e.freezeRingIndex & 1];
    const double longest = static_cast<double> (e.captureRings[0].mask - 4);
    for (int n = 0; n < e.freezeCopyRate; ++n)
    {
        if (e.freezeCopied >= e.freezeCopyLength || e.captureCount - 4 < e.freezeCopied + e.freezeCopyStart)
            break;
        const double d =
            std::clamp (static_cast<double> (e.captureCount - e.freezeCopyStart - e.freezeCopied), 3.0, longest);
        pair[0].push (readCubic (e.captureRings[0], d));
        pair[1].push (readCubic (e.captureRings[1], d));
        ++e.freezeCopied;
    }
    if (e.freezeCopied >= e.freezeCopyLength)
        e.freezeCopyDone = true;
}
} // namespace

void captureWrite (EchoEngine& e, StereoSample in, StereoSample out, StereoSample glitch) noexcept
{
    if (e.autoFrozen && ! e.settings.freeze && e.captureHold < 1)
    {
        // The automatic freeze holds its material: nothing is written, and neither the count nor the age
        // of the capture advances, so the loop stays where it was cut.
        if (e.inputActive)
            e.lastActiveCapture = e.captureCount;
        runFreezeCopy (e);
        return;
    }

    const bool frozen = e.settings.freeze || e.freezeAmount > 0.0 || e.autoFrozen || e.autoFreezeAmount > 0.0;
    const double cw = frozen ? 0.7 : 0.0;
    const double cy = frozen ? 0.0 : 0.7;
    e.captureRings[0].push (out.left * cw + in.left + cy * glitch.left);
    e.captureRings[1].push (out.right * cw + in.right + cy * glitch.right);

    ++e.captureCount;
    if (e.inputActive)
        e.lastActiveCapture = e.captureCount;
    if (e.captureHold > 0)
        --e.captureHold;
    if (e.settings.freeze || e.freezeAmount > 0.0 || e.autoFreezeAmount > 0.0)
        ++e.captureAge;
    if (e.captureFadePos < e.captureFadeLength)
        ++e.previousCapture.captureAge;

    runFreezeCopy (e);

    if (e.captureFadePos < e.captureFadeLength)
        ++e.captureFadePos;
}
} // namespace kesh::echo
