#pragma once

namespace kesh::echo
{
/** The drive of the echoes: the "echodrive" setting smoothed at the control rate, its gain, and the output
    trims that keep a driven voice near its undriven level (TAPE 0.4, SPLICE and CLOCK 0.3 of the drive's dB). */
struct DriveState
{
    double driveSmoothedDb = 0.0;
    double driveGain = 1.0;
    double tapeTrim = 1.0;
    double otherTrim = 1.0;

    /** Moves the smoothed drive a fifth of the way to driveDb (or all the way without smoothing) and
        recomputes the gain and trims. */
    void update (double driveDb, bool smooth) noexcept;
};
} // namespace kesh::echo
