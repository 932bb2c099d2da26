#pragma once

#include "echo/blocks/StereoSample.h"

namespace kesh::echo
{
class EchoEngine;

/** Records one sample into the capture rings that a freeze loops: while nothing is frozen the input plus
    0.7 of the glitch bursts, while frozen the input plus 0.7 of the engine's output (what freeze add keeps). */
void captureWrite (EchoEngine& engine, StereoSample input, StereoSample output, StereoSample glitchSums) noexcept;
} // namespace kesh::echo
