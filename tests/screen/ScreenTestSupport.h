#pragma once

#include "screen/FieldScene.h"
#include "screen/ScreenBuffers.h"
#include "screen/ScreenFrame.h"

#include <functional>
#include <string>

namespace kesh::test
{
inline float cellAt (const ScreenBuffers& raster, int x, int y)
{
    return raster.intensity[static_cast<size_t> (y * ScreenBuffers::width + x)];
}

inline int litCount (const ScreenBuffers& raster, float above = 0.0f)
{
    int n = 0;
    for (float v : raster.intensity)
        n += v > above ? 1 : 0;
    return n;
}

/** A scene whose field is whatever the test's function draws. */
class LambdaScene : public kivu::FieldScene
{
public:
    std::function<void (ScreenBuffers&, const ScreenFrame&)> draw;
    int calls = 0;
    int clipTopSeen = -1, clipBottomSeen = -1;
    void renderField (ScreenBuffers& raster, const ScreenFrame& frame, const ScreenScheme&) override
    {
        ++calls;
        clipTopSeen = raster.clipTop;
        clipBottomSeen = raster.clipBottom;
        if (draw)
            draw (raster, frame);
    }
};

/** Reads a w x h block of cells back as rows of bits (bit w-1 = left column). */
inline std::string readRowsHex (const ScreenBuffers& raster, int x, int y, int w, int h, bool threeBit)
{
    std::string out;
    for (int r = 0; r < h; ++r)
    {
        int v = 0;
        for (int c = 0; c < w; ++c)
            if (cellAt (raster, x + c, y + r) > 0.0f)
                v |= 1 << (w - 1 - c);
        char buf[12]; // room for any int
        if (threeBit)
            snprintf (buf, sizeof buf, "%d", v);
        else
            snprintf (buf, sizeof buf, "%02X", v);
        if (! out.empty())
            out += ' ';
        out += buf;
    }
    return out;
}
} // namespace kesh::test
