#pragma once

#include "echo/blocks/StereoSample.h"

namespace kesh::echo
{
struct FreezeCapture;
struct FreezeState;

/** Records one sample into the capture rings that a freeze loops: while nothing is frozen the input plus
    0.7 of the glitch bursts, while frozen the input plus 0.7 of the engine's output (what freeze add keeps).
    While the automatic freeze holds its material nothing is recorded. `freezeOn` is the manual freeze switch. */
void captureWrite (FreezeCapture& capture, const FreezeState& freezing, bool freezeOn, StereoSample input,
                   StereoSample output, StereoSample glitchSums) noexcept;
} // namespace kesh::echo
