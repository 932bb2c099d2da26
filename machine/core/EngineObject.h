#pragma once

#include <cstdint>

namespace kesh
{
/** One object of the field as the engine hears it; handed over with MachineEngine::setObjects. */
struct EngineObject
{
    float x = 0.0f;         // horizontal position 0..1 (echo time)
    float height = 0.0f;    // magnitude of the level, at most 1; level-0 objects are never passed
    float width = 0.0f;     // band, at most 1
    int32_t flipped = 0;    // 1 when the signed level is negative
    int32_t index = 0;      // object slot 0..7
    int32_t type = 0;       // the object's "source" to the nearest integer
    float velocityX = 0.0f; // field widths per second (simulated objects only)
    float velocityY = 0.0f; // field heights per second (simulated objects only)
    float gesture[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    bool moving = false; // simulated and flying
};
} // namespace kesh
