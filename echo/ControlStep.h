#pragma once

namespace kesh::echo
{
class EchoEngine;

/** The control step that runs every 16 samples: echo time targets, clock ratio, drive and ducking times,
    motion detection with its glide hand-over, detune of coinciding voices, fly-by pan and voice filters. */
void runControlStep (EchoEngine& engine) noexcept;

/** The first process call after construction or reset: every smoothed value starts at its target. */
void runFirstCallInitialisation (EchoEngine& engine) noexcept;
} // namespace kesh::echo
