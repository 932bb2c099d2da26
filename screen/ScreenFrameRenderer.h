#pragma once

#include <cstdint>

namespace kesh
{
class ScreenBuffers;
struct ScreenFrame;

/** Renders one frame into the raster: scene field, afterglow, keyboard page, header, status line,
    bar icons, outlined text, the type-change glitch and the power-off dimming. Only the afterglow
    memory (and the sized outline layer) survive from the previous frame. */
void renderScreenFrame (ScreenBuffers& raster, const ScreenFrame& frame);

/** Tear-and-sweep on the cells x0..x1 (inclusive), rows y0..y1 (exclusive) while 0 <= age < duration. */
void glitchRegion (ScreenBuffers& raster, int x0, int x1, int y0, int y1, double age, double duration,
                   double sweepDuration, uint32_t seed, uint32_t frameCounter);

/** Outline pass: brightens the listed outline cells and darkens their unlit neighbours once. */
void glowLitPixels (ScreenBuffers& raster);

/** Integer hash behind the screen's glitch patterns. */
constexpr uint32_t hash32 (uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return v;
}

/** Afterglow decay factor per frame for a frame step in seconds (clamped to 0..0.25, NaN = 0.25). */
float afterglowDecay (double timeStep);
} // namespace kesh
