#pragma once

#include <cstdint>

namespace kesh::echo
{
/** What the field asks of one echo voice: its ball's position, level, band and flags. */
struct VoiceControl
{
    bool active = false;
    double position = 5.0 / 14.0; // field position 0..1 (echo time)
    double velocity = 0.0;        // position change per second, -4..4
    double level = 0.55;          // 0..1 (feedback amount)
    double levelVelocity = 0.0;   // level change per second, -4..4
    double gain = 1.0;            // the voice's output share 0..1
    double lowCutHz = 20.0;
    double highCutHz = 20000.0;
    double panOffset = 0.0; // -1..1
    bool reversed = false;
    double dubAmount = 0.0; // 0..1
    int32_t placementMode = 0;
    bool moving = false;
};
} // namespace kesh::echo
