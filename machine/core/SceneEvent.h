#pragma once

#include <cstdint>

namespace kesh
{
/** A collision, a wall bounce or an object-menu action, queued for the audio thread. */
struct SceneEvent
{
    enum Kind : int32_t
    {
        collision = 0,
        wallBounce = 1,
        objectAction = 2
    };

    int32_t kind = collision;
    float strength = 0.0f; // 0..1
    int32_t a = -1;        // first object, -1 none
    int32_t b = -1;        // second object, -1 none
    int32_t wall = -1;     // 0 left, 1 right, 2 bottom, 3 top, -1 none
    float x = 0.0f;
    float y = 0.0f;
};
} // namespace kesh
