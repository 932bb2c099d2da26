#pragma once

namespace kesh
{
/** Where one of a scene's objects is, for placing the demonstration's card: its index, centre and
    half extents in cells (8 and 8 for an echo), whether it stands upright (not flipped) and whether it
    moves (flies in the motion simulation or is being dragged fast). */
struct ObjectArea
{
    int index = 0;
    float x = 0.0f;
    float y = 0.0f;
    float radiusX = 0.0f;
    float radiusY = 0.0f;
    bool upright = true;
    bool moving = false;
};
} // namespace kesh
