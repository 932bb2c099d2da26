#include "echo/CaptureWrite.h"

#include "echo/FreezeCapture.h"
#include "echo/FreezeState.h"

namespace kesh::echo
{
void captureWrite (FreezeCapture& c, const FreezeState& f, bool freezeOn, StereoSample in, StereoSample out,
                   StereoSample glitch) noexcept
{
    if (f.autoFrozen && ! freezeOn && c.captureHold < 1)
    {
        // The automatic freeze holds its material: nothing is written, and neither the count nor the age
        // of the capture advances, so the loop stays where it was cut.
        if (f.inputActive)
            c.lastActiveCapture = c.captureCount;
        c.runCopy();
        return;
    }

    const bool frozen = freezeOn || f.freezeAmount > 0.0 || f.autoFrozen || f.autoFreezeAmount > 0.0;
    const double cw = frozen ? 0.7 : 0.0;
    const double cy = frozen ? 0.0 : 0.7;
    c.captureRings[0].push (out.left * cw + in.left + cy * glitch.left);
    c.captureRings[1].push (out.right * cw + in.right + cy * glitch.right);

    ++c.captureCount;
    if (f.inputActive)
        c.lastActiveCapture = c.captureCount;
    if (c.captureHold > 0)
        --c.captureHold;
    if (freezeOn || f.freezeAmount > 0.0 || f.autoFreezeAmount > 0.0)
        ++c.current.captureAge;
    if (c.captureFadePos < c.captureFadeLength)
        ++c.previous.captureAge;

    c.runCopy();

    if (c.captureFadePos < c.captureFadeLength)
        ++c.captureFadePos;
}
} // namespace kesh::echo
