#pragma once

#include "echo/placement/PlacementSettings.h"

namespace kesh::echo
{
struct VoiceBlock;

/** The silence count after which a voice sleeps: 261 blocks of 16 samples (4176 samples). */
inline constexpr int blocksBeforeSleep = 261;

/** Settings of a voice's first placement processor (pan law, far-ear delay, head shadow) for pan p and the
    ball's placement mode (1: four times the delay, 2: pan law only). */
PlacementSettings firstPlacementSettings (double pan, int placementMode) noexcept;

/** Settings of a voice's second placement processor (unity gains, all-pass dispersion only). */
PlacementSettings secondPlacementSettings (double pan, int placementMode) noexcept;

/** Hands both placement processors of a voice their settings for its pan position and its ball's placement
    mode, and clears them, as a fresh or woken voice starts. */
void restartPlacement (VoiceBlock& block, double pan, int placementMode) noexcept;

/** Every 16 samples: the voice's finished block goes through its two placement processors (set for its pan
    position and placement mode) and becomes the block that the next 16 samples hear. A voice that stays
    silent for 261 blocks sleeps and skips the processors until it sounds again. */
void runVoiceBlockStage (VoiceBlock& block, double pan, int placementMode) noexcept;
} // namespace kesh::echo
