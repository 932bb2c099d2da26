#pragma once

namespace kesh
{
/** Where one of a scene's objects is, for picking it with the right mouse button: the object's
    index (what showObjectMenu takes), flags (0 in every scene) and its pick ellipse in cells. */
struct HitTarget
{
    int index = 0;
    int flags = 0;
    double x = 0.0;
    double y = 0.0;
    double radiusX = 0.0;
    double radiusY = 0.0;
};
} // namespace kesh
