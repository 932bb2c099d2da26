#pragma once

#include <cstdint>

namespace kesh
{
/** One object's values as the block processor reads them from its parameters every block. The
    velocities and the moving flag are filled for simulated objects by the tick sub-blocks. */
struct MotionObjectInput
{
    float x = 0.5f;      // "focus" 0..1
    float width = 0.12f; // "width": the band, and the collision size
    float height = 0.0f; // signed "db": 0 = the object does not exist, negative = flipped
    int32_t type = 0;    // "source" to the nearest integer
    float velocityX = 0.0f;
    float velocityY = 0.0f;
    float gesture[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    bool moving = false;
};
} // namespace kesh
