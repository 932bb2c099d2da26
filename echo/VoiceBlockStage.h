#pragma once

#include "echo/placement/PlacementSettings.h"

namespace kesh::echo
{
class EchoEngine;

/** The silence count after which a voice sleeps: 261 blocks of 16 samples (4176 samples). */
inline constexpr int blocksBeforeSleep = 261;

/** Settings of a voice's first placement processor (pan law, far-ear delay, head shadow) for pan p and the
    ball's placement mode (1: four times the delay, 2: pan law only). */
PlacementSettings firstPlacementSettings (double pan, int placementMode) noexcept;

/** Settings of a voice's second placement processor (unity gains, all-pass dispersion only). */
PlacementSettings secondPlacementSettings (double pan, int placementMode) noexcept;

/** Hands both placement processors of voice k their settings and clears them, as a fresh or woken voice starts. */
void restartPlacement (EchoEngine& engine, int voice) noexcept;

/** Every 16 samples: the voice's finished block goes through its two placement processors and becomes
    the block that the next 16 samples hear. A voice that stays silent for 261 blocks sleeps and skips
    the processors until it sounds again. */
void runVoiceBlockStage (EchoEngine& engine, int voice) noexcept;
} // namespace kesh::echo
