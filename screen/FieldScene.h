#pragma once

namespace kesh
{
class ScreenBuffers;
struct ScreenFrame;
struct ScreenScheme;
} // namespace kesh

namespace kivu
{
/** The rendering side of a scene: the frame renderer asks it to draw the field into the raster
    (with the clip rows set to 21..168 around the call, so the bars stay untouched). */
class FieldScene
{
public:
    virtual ~FieldScene() = default;
    virtual void renderField (kesh::ScreenBuffers& raster, const kesh::ScreenFrame& frame,
                              const kesh::ScreenScheme& scheme) = 0;
};
} // namespace kivu
