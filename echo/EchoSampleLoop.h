#pragma once

namespace kesh::echo
{
class EchoEngine;

/** The body of EchoEngine::process on a prepared engine: per sample the control step (every 16 samples),
    the musical position, type changes, freeze amounts, wow and flutter, sixteenth boundaries, ducking, the
    eight voice frames, the block stage (every 16 samples), the output limiter and the capture write.
    Works in place; a null channel takes the other one (mono). */
void renderEchoSamples (EchoEngine& engine, float* left, float* right, int numSamples) noexcept;
} // namespace kesh::echo
