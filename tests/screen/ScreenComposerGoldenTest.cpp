// The composed picture, byte for byte: a few representative rasters at the window's size with the
// panel pictures and the curved glass, at a small flat size with small cells, and on the zoomed
// screen. The fingerprints were recorded from the composer's straightforward per-pixel pass (one
// pixel at a time, the three channels side by side); every faster way of composing must give the
// same bytes. A change here that is meant (a new look of the screen) needs new fingerprints; a change
// that is not meant shows up as a different fingerprint.

#include "AllocationCounter.h"
#include "screen/ScreenBuffers.h"
#include "screen/ScreenComposer.h"
#include "screen/ScreenScheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using kesh::ScreenBuffers;
using kesh::ScreenComposer;

/** A fixed sequence of numbers, the same on every machine. */
struct Numbers
{
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    float unit() { return static_cast<float> (next()) * (1.0f / 16777216.0f); } // 0 .. 1
    int below (int n) { return static_cast<int> (next() % static_cast<uint32_t> (n)); }
};

void setCell (ScreenBuffers& raster, int x, int y, float level, float r, float g, float b)
{
    if (x < 0 || y < 0 || x >= ScreenBuffers::width || y >= ScreenBuffers::height)
        return;
    const size_t i = static_cast<size_t> (y * ScreenBuffers::width + x);
    raster.intensity[i] = level;
    raster.colour[3 * i] = r;
    raster.colour[3 * i + 1] = g;
    raster.colour[3 * i + 2] = b;
}

/** Like the echo field: faint fading light over half the cells, balls, streaks, a row of lettering
    at the top and bottom, and a few cells far brighter than white. */
ScreenBuffers fieldRaster()
{
    ScreenBuffers raster;
    Numbers n { 7 };
    for (int i = 0; i < ScreenBuffers::cellCount; ++i)
        if (n.below (100) < 45)
        {
            const float f = n.unit();
            setCell (raster, i % 256, i / 256, f * f * f * 0.15f, 0.3f + 0.2f * n.unit(), 0.6f, 1.0f);
        }
    const float palette[5][3] = {
        { 0.35f, 0.75f, 1.0f }, { 1.0f, 0.64f, 0.14f }, { 0.22f, 1.0f, 0.36f },
        { 1.0f, 1.0f, 1.0f },   { 1.4f, 0.3f, 0.9f },
    };
    for (int ball = 0; ball < 12; ++ball)
    {
        const int cx = 10 + n.below (236), cy = 24 + n.below (140), r = 3 + n.below (7);
        const float level = 0.6f + 0.7f * n.unit();
        const float* c = palette[ball % 5];
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x)
                if (x * x + y * y <= r * r)
                    setCell (raster, cx + x, cy + y,
                             level * (1.0f - 0.5f * static_cast<float> (x * x + y * y) / (r * r)), c[0], c[1], c[2]);
    }
    for (int streak = 0; streak < 20; ++streak)
    {
        const int x0 = n.below (256), y0 = 21 + n.below (148), len = 10 + n.below (60);
        const int dx = n.below (3) - 1, dy = n.below (3) - 1;
        for (int k = 0; k < len; ++k)
            setCell (raster, x0 + dx * k, y0 + dy * k + (k % 3 == 0 ? 1 : 0),
                     0.9f * (1.0f - static_cast<float> (k) / len), 0.9f, 0.9f, 0.5f + 0.5f * n.unit());
    }
    for (int y = 3; y < 18; ++y) // lettering-like bit rows in the header and the footer
        for (int x = 4; x < 252; ++x)
        {
            if (n.below (3) == 0)
                setCell (raster, x, y, 0.9f, 0.35f, 0.75f, 1.0f);
            if (n.below (4) == 0)
                setCell (raster, x, y + 168, 0.7f, 0.35f, 0.75f, 1.0f);
        }
    for (int hot = 0; hot < 30; ++hot)
    {
        // One draw per statement, so that every compiler draws in the same order (the order in which
        // a call's arguments are evaluated is unspecified).
        const float green = n.unit();
        const float red = n.unit() * 4.0f;
        const float level = 2.0f + 62.0f * n.unit();
        const int y = n.below (184);
        const int x = n.below (256);
        setCell (raster, x, y, level, red, green, 0.0f);
    }
    return raster;
}

/** Large bright areas: a gradient across the whole width, a white-hot block and colours beyond 1,
    so that the white core and the soft knee are everywhere. */
ScreenBuffers blazeRaster()
{
    ScreenBuffers raster;
    for (int y = 0; y < ScreenBuffers::height; ++y)
        for (int x = 0; x < ScreenBuffers::width; ++x)
        {
            const float level = y < 92     ? 2.2f * static_cast<float> (x) / 255.0f
                : (x / 8 + y / 8) % 2 == 0 ? 1.0f
                                           : 0.45f;
            setCell (raster, x, y, level, 1.0f - static_cast<float> (y) / 184.0f,
                     0.5f + static_cast<float> (x) / 255.0f, static_cast<float> ((x + y) % 5) * 0.5f);
        }
    for (int y = 60; y < 100; ++y)
        for (int x = 100; x < 160; ++x)
            setCell (raster, x, y, 3.0f, 1.0f, 1.0f, 1.0f);
    return raster;
}

/** Stand-in panel pictures at an image size: a textured case, a glass with a reflection, and a
    mask whose rounded window has a soft edge and one empty row. */
struct Panel
{
    std::vector<uint8_t> backdrop, glass, mask;
    Panel (int w, int h)
        : backdrop (static_cast<size_t> (w) * h * 3), glass (backdrop.size()), mask (static_cast<size_t> (w) * h)
    {
        const double rx = w * 0.44, ry = h * 0.43, corner = h * 0.08;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const size_t p = static_cast<size_t> (y) * w + x;
                backdrop[3 * p] = static_cast<uint8_t> (70 + (x * 3 + y) % 50);
                backdrop[3 * p + 1] = static_cast<uint8_t> (50 + (x ^ y) % 40);
                backdrop[3 * p + 2] = static_cast<uint8_t> (30 + y % 20);
                const double reflection = std::max (0.0, 1.0 - std::hypot (x - w * 0.25, y - h * 0.2) / (w * 0.3));
                for (int c = 0; c < 3; ++c)
                    glass[3 * p + static_cast<size_t> (c)] =
                        static_cast<uint8_t> (6 + (x * 7 + y * 3 + c) % 9 + 60.0 * reflection);
                // Distance inside a rounded rectangle, in pixels; 6 pixels of soft edge.
                const double qx = std::max (std::abs (x + 0.5 - w / 2.0) - (rx - corner), 0.0);
                const double qy = std::max (std::abs (y + 0.5 - h / 2.0) - (ry - corner), 0.0);
                const double inside = corner - std::hypot (qx, qy);
                mask[p] = y == h / 3 ? 0 : static_cast<uint8_t> (std::clamp (inside / 6.0, 0.0, 1.0) * 255.0 + 0.5);
            }
    }
};

enum class Geometry
{
    window, // the window's screen: curved glass, panel pictures, big cells
    small,  // a narrow window: flat glass, panel pictures, small cells
    zoomed, // the zoomed screen: flat, no pictures
};

void prepare (ScreenComposer& composer, Geometry geometry, const Panel* panel)
{
    switch (geometry)
    {
        case Geometry::window:
            composer.prepareScreenImage (842, 646, 842 * 2.4 / 645.0, 0.06, panel->backdrop.data(), panel->glass.data(),
                                         panel->mask.data());
            break;
        case Geometry::small:
            composer.prepareScreenImage (400, 307, 400 * 2.4 / 645.0, 0.0, panel->backdrop.data(), panel->glass.data(),
                                         panel->mask.data());
            break;
        case Geometry::zoomed:
            composer.prepareScreenImage (1000, 700, std::min (700 / 190.0, 1000 / 264.0), 0.0, nullptr, nullptr,
                                         nullptr);
            break;
    }
}

uint64_t fingerprint (const std::vector<uint32_t>& pixels)
{
    uint64_t h = 14695981039346656037ull; // FNV-1a over the pixels' bytes, least significant first
    for (uint32_t p : pixels)
        for (int b = 0; b < 4; ++b)
        {
            h ^= (p >> (8 * b)) & 0xFFu;
            h *= 1099511628211ull;
        }
    return h;
}

struct GoldenCase
{
    const char* name;
    Geometry geometry;
    int raster; // 0 field, 1 dark, 2 blaze
    int scheme;
    uint64_t expected;
};

const GoldenCase goldenCases[] = {
    { "window field", Geometry::window, 0, 11, 0x569acc268ae0804eull },
    { "window dark", Geometry::window, 1, 11, 0x3ebad133945a50f3ull },
    { "window blaze", Geometry::window, 2, 11, 0xc3960af8e462f774ull },
    { "window field amber", Geometry::window, 0, 0, 0xe991d38871d4b6ccull },
    { "small field", Geometry::small, 0, 11, 0xa746c16316a13df5ull },
    { "small blaze", Geometry::small, 2, 3, 0xa4b4811b365dd642ull },
    { "zoomed field", Geometry::zoomed, 0, 11, 0x109e01d37d96f20cull },
    { "zoomed dark", Geometry::zoomed, 1, 4, 0xa92d5f78471220b7ull },
};

TEST (ScreenComposerGolden, RepresentativeRastersComposeToTheRecordedBytes)
{
    const ScreenBuffers rasters[3] = { fieldRaster(), ScreenBuffers(), blazeRaster() };
    const Panel windowPanel (842, 646), smallPanel (400, 307);
    for (const GoldenCase& c : goldenCases)
    {
        SCOPED_TRACE (c.name);
        const Panel* panel = c.geometry == Geometry::small ? &smallPanel : &windowPanel;
        // On the caller's thread and spread over a pool: the same bytes.
        for (int threads : { 1, 3 })
        {
            ScreenComposer composer (threads);
            prepare (composer, c.geometry, panel);
            std::vector<uint32_t> pixels (static_cast<size_t> (composer.width) * composer.height, 0u);
            ScreenBuffers raster = rasters[c.raster];
            composer.composeScreenImage (raster, kesh::screenSchemeAt (c.scheme), pixels.data(), composer.width);
            const uint64_t got = fingerprint (pixels);
            EXPECT_EQ (got, c.expected) << std::hex << "0x" << got << "ull, threads " << std::dec << threads;
        }
    }
}
} // namespace
