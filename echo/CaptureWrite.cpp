#include "echo/CaptureWrite.h"

#include "echo/EchoEngine.h"

namespace kesh::echo
{
void captureWrite (EchoEngine& e, StereoSample in, StereoSample out, StereoSample glitch) noexcept
{
    if (e.autoFrozen && ! e.freeze && e.captureHold < 1)
    {
        // The automatic freeze holds its material: nothing is written and the count stands.
        if (e.inputActive)
            e.lastActiveCapture = e.captureCount;
        return;
    }

    const bool frozen = e.freeze || e.freezeAmount > 0.0 || e.autoFrozen || e.autoFreezeAmount > 0.0;
    const double cw = frozen ? 0.7 : 0.0;
    const double cy = frozen ? 0.0 : 0.7;
    e.captureRings[0].push (out.left * cw + in.left + cy * glitch.left);
    e.captureRings[1].push (out.right * cw + in.right + cy * glitch.right);

    ++e.captureCount;
    if (e.inputActive)
        e.lastActiveCapture = e.captureCount;
    if (e.captureHold > 0)
        --e.captureHold;
    if (e.freeze || e.freezeAmount > 0.0 || e.autoFreezeAmount > 0.0)
        ++e.captureAge;
    if (e.captureFadePos < e.captureFadeLength)
        ++e.captureFadePos;
}
} // namespace kesh::echo
