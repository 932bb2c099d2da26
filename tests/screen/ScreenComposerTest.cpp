// The composer: geometry, tables, the zoomed and image-backed paths, caching and hostile rasters.

#include "screen/ScreenComposer.h"
#include "screen/ScreenBuffers.h"
#include "screen/ScreenScheme.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
using kesh::ScreenBuffers;
using kesh::ScreenComposer;

constexpr int GW = ScreenComposer::gridWidth;

std::vector<uint32_t> compose (ScreenComposer& composer, ScreenBuffers& raster, int schemeIndex = 11)
{
    std::vector<uint32_t> pixels (static_cast<size_t> (composer.width) * composer.height, 0u);
    composer.composeScreenImage (raster, kesh::screenSchemeAt (schemeIndex), pixels.data(), composer.width);
    return pixels;
}

void fillPattern (ScreenBuffers& raster, int seed)
{
    for (int i = 0; i < ScreenBuffers::cellCount; ++i)
    {
        const int x = i % 256, y = i / 256;
        raster.intensity[static_cast<size_t> (i)] = ((x * 13 + y * 7 + seed) % 17 == 0) ? 1.2f : 0.0f;
        const float colour[3] = { 0.4f, 1.0f, 0.8f - 0.002f * static_cast<float> (x) };
        for (int c = 0; c < 3; ++c)
            raster.colour[static_cast<size_t> (i) * 3 + c] = colour[c];
    }
    raster.drawText ("PHOSPHOR", 40 + seed, 60, 1.0f, true, false);
}

/** Stand-in panel pictures: a textured case, a faint glass, and a mask with a rounded window. */
struct Panel
{
    std::vector<uint8_t> backdrop, glass, mask;
    Panel (int w, int h, bool emptyRow = false)
        : backdrop (static_cast<size_t> (w) * h * 3), glass (backdrop.size()), mask (static_cast<size_t> (w) * h)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const size_t p = static_cast<size_t> (y) * w + x;
                backdrop[3 * p] = static_cast<uint8_t> (90 + (x + y) % 40);
                backdrop[3 * p + 1] = static_cast<uint8_t> (60 + x % 30);
                backdrop[3 * p + 2] = 40;
                glass[3 * p] = glass[3 * p + 1] = glass[3 * p + 2] = static_cast<uint8_t> ((x * y) % 23);
                const bool inside = x >= w / 10 && x < w - w / 10 && y >= h / 12 && y < h - h / 12;
                mask[p] = inside && ! (emptyRow && y == h / 2) ? 255 : 0;
            }
    }
};

TEST (ScreenComposerGeometry, CentreMapsToTheMiddleCellForEvenAndOddSizes)
{
    for (auto size :
         { std::pair { 842, 646 }, std::pair { 843, 647 }, std::pair { 645, 495 }, std::pair { 1291, 991 } })
        for (double curvature : { 0.0, 0.06 })
        {
            ScreenComposer composer (1);
            composer.prepareScreenImage (size.first, size.second, size.first * 2.4 / 645.0, curvature, nullptr, nullptr,
                                         nullptr);
            double X = 0.0, Y = 0.0;
            composer.imageToRaster (size.first / 2.0, size.second / 2.0, X, Y);
            EXPECT_NEAR (X, 128.0, 1e-9) << size.first;
            EXPECT_NEAR (Y, 92.0, 1e-9) << size.second;
        }
    // At the even size's centre pixel the beam takes its colour from raster cell (128, 92).
    ScreenComposer composer (1);
    composer.prepareScreenImage (842, 646, 842 * 2.4 / 645.0, 0.06, nullptr, nullptr, nullptr);
    const auto& sample = composer.samples[static_cast<size_t> (323) * 842 + 421];
    static constexpr int quadrantOffset[4] = { 0, 1, GW, GW + 1 };
    EXPECT_EQ (sample.cell + quadrantOffset[sample.quadrant], (92 + 12) * GW + 128 + 12);
}

TEST (ScreenComposerGeometry, CurvatureStretchesTheEdges)
{
    ScreenComposer composer (1);
    const double cell = 842 * 2.4 / 645.0;
    composer.prepareScreenImage (842, 646, cell, 0.06, nullptr, nullptr, nullptr);
    double X = 0.0, Y = 0.0;
    composer.imageToRaster (842.0, 323.0, X, Y);
    EXPECT_NEAR ((X - 128.0) * cell / 421.0, 1.0 + 0.75 * 0.06, 1e-12); // right edge: k = 1.045
    composer.imageToRaster (421.0, 646.0, X, Y);
    EXPECT_NEAR ((Y - 92.0) * cell / 323.0, 1.0 + 0.6 * 0.06, 1e-12); // bottom edge: k = 1.036
    composer.prepareScreenImage (842, 646, cell, 0.0, nullptr, nullptr, nullptr);
    composer.imageToRaster (842.0, 323.0, X, Y);
    EXPECT_NEAR (X, (842.0 - (842.0 - 256.0 * cell) / 2.0) / cell, 1e-12); // flat: X = (x - offX) / cellSize
}

TEST (ScreenComposerTables, ConversionsKneeAndProfile)
{
    ScreenComposer composer (1);
    composer.prepareScreenImage (300, 200, 1.0, 0.0, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ (composer.toLinear[0], 0.0f);
    EXPECT_FLOAT_EQ (composer.toLinear[255], 1.0f);
    EXPECT_NEAR (composer.toLinear[128], 0.2158605f, 1e-6f);
    EXPECT_EQ (composer.toSrgb8[0], 0);
    EXPECT_EQ (composer.toSrgb8[4096], 255);
    for (int i = 0; i < 256; ++i) // the two tables invert each other on byte values
        EXPECT_NEAR (composer.toSrgb8[static_cast<int> (composer.toLinear[i] * 4096.0f)], i, 2) << i;
    EXPECT_FLOAT_EQ (composer.softKnee[0], 0.8f);
    EXPECT_NEAR (composer.softKnee[1024], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ (kesh::sharpenFraction (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (kesh::sharpenFraction (0.25f), 0.05f);
    EXPECT_FLOAT_EQ (kesh::sharpenFraction (0.5f), 0.5f);
    EXPECT_FLOAT_EQ (kesh::sharpenFraction (0.9f), 1.0f);
    // Small cells: a flat profile.
    for (const auto& row : composer.beamProfile)
        for (float v : row)
            EXPECT_EQ (v, 0.93f);
    // Big cells: a Gaussian across the cell that widens as the beam brightens.
    composer.prepareScreenImage (1290, 990, 4.8, 0.06, nullptr, nullptr, nullptr);
    EXPECT_NEAR (composer.beamProfile[16][16], 1.25f, 1e-6f);
    EXPECT_LT (composer.beamProfile[0][0], composer.beamProfile[16][0]);
    EXPECT_NEAR (composer.beamProfile[0][0], (std::exp (-6.25 / 2.0) * 0.7 + 0.3) * 1.25, 1e-6);
}

TEST (ScreenComposerTables, BloomBlurIsAThreeTimesRepeatedBoxBlur)
{
    constexpr int W = ScreenComposer::bloomWidth, H = ScreenComposer::bloomHeight;
    for (int radius : { 1, 4, 20 })
    {
        std::vector<float> plane (W * H), reference;
        for (int i = 0; i < W * H; ++i)
            plane[static_cast<size_t> (i)] = static_cast<float> ((i * 37) % 101) / 100.0f;
        reference = plane;
        for (int pass = 0; pass < 3; ++pass)
        {
            std::vector<float> rows (reference.size());
            for (int v = 0; v < H; ++v)
                for (int u = 0; u < W; ++u)
                {
                    double sum = 0.0;
                    for (int k = -radius; k <= radius; ++k)
                        if (u + k >= 0 && u + k < W)
                            sum += reference[static_cast<size_t> (v * W + u + k)];
                    rows[static_cast<size_t> (v * W + u)] = static_cast<float> (sum / (2 * radius + 1));
                }
            for (int v = 0; v < H; ++v)
                for (int u = 0; u < W; ++u)
                {
                    double sum = 0.0;
                    for (int k = -radius; k <= radius; ++k)
                        if (v + k >= 0 && v + k < H)
                            sum += rows[static_cast<size_t> ((v + k) * W + u)];
                    reference[static_cast<size_t> (v * W + u)] = static_cast<float> (sum / (2 * radius + 1));
                }
        }
        ScreenComposer::blurBloomPlane (plane.data(), radius);
        for (size_t i = 0; i < plane.size(); ++i)
            ASSERT_NEAR (plane[i], reference[i], 1e-4f) << "radius " << radius << " at " << i;
    }
}

TEST (ScreenComposerPaths, ZoomedScreenHasFullRowsAndTheBackgroundAsBase)
{
    ScreenComposer composer (1);
    const int w = 527, h = 380;
    composer.prepareScreenImage (w, h, std::min (h / 190.0, w / 264.0), 0.0, nullptr, nullptr, nullptr);
    EXPECT_TRUE (composer.noImages);
    EXPECT_TRUE (composer.staticIndices.empty());
    ASSERT_EQ (composer.spans.size(), static_cast<size_t> (h));
    for (int y = 0; y < h; ++y)
    {
        EXPECT_EQ (composer.spans[static_cast<size_t> (y)].row, y);
        EXPECT_EQ (composer.spans[static_cast<size_t> (y)].first, 0);
        EXPECT_EQ (composer.spans[static_cast<size_t> (y)].end, w);
    }
    ScreenBuffers dark;
    const auto pixels = compose (composer, dark, 11);
    const auto& bg = kesh::screenSchemeAt (11).background;
    const float linear[3] = { kesh::srgbToLinear (bg.r), kesh::srgbToLinear (bg.g), kesh::srgbToLinear (bg.b) };
    for (const auto& s : composer.samples)
        for (int c = 0; c < 3; ++c)
        {
            ASSERT_EQ (s.transmission[c], 65535);
            ASSERT_EQ (s.base[c], static_cast<uint16_t> (linear[c] * 65535.0f + 0.5f));
        }
    // Vignette strength 0.12: the corner keeps 1 - 1.5^1.3 * 0.12 of the beam.
    EXPECT_EQ (composer.samples[0].vignette, static_cast<uint8_t> ((1.0 - std::pow (1.5, 1.3) * 0.12) * 255.0 + 0.5));
    for (uint32_t p : pixels)
        ASSERT_EQ (p >> 24, 0xFFu);
}

TEST (ScreenComposerPaths, VeryBrightCellsGetAWhiteCore)
{
    ScreenComposer composer (1);
    composer.prepareScreenImage (842, 646, std::min (646 / 190.0, 842 / 264.0), 0.0, nullptr, nullptr, nullptr);
    // The pixel nearest the middle of cell (128, 92), where the beam profile peaks.
    int px = 0, py = 0;
    double best = 1.0e9;
    for (int y = 310; y < 340; ++y)
        for (int x = 410; x < 440; ++x)
        {
            double X = 0.0, Y = 0.0;
            composer.imageToRaster (x, y, X, Y);
            const double d = std::abs (X - 128.5) + std::abs (Y - 92.5);
            if (d < best)
            {
                best = d;
                px = x;
                py = y;
            }
        }
    const auto channelsAt = [&] (float level) {
        ScreenBuffers raster;
        for (int y = 90; y <= 94; ++y)
            for (int x = 126; x <= 130; ++x)
            {
                raster.intensity[static_cast<size_t> (y * 256 + x)] = level;
                raster.colour[static_cast<size_t> (y * 256 + x) * 3] = 1.0f; // pure red light
            }
        composer.invalidateImage();
        const uint32_t p = compose (composer, raster, 11)[static_cast<size_t> (py) * 842 + px];
        return std::array<int, 3> { static_cast<int> ((p >> 16) & 255), static_cast<int> ((p >> 8) & 255),
                                    static_cast<int> (p & 255) };
    };
    const auto dark = channelsAt (0.0f);
    const auto dim = channelsAt (0.5f); // B below 0.85: red light only
    const auto hot = channelsAt (1.0f); // B above 0.85: the core adds green and blue
    EXPECT_GT (dim[0], dark[0] + 100);
    EXPECT_EQ (dim[1], dark[1]);
    EXPECT_EQ (dim[2], dark[2]);
    EXPECT_GT (hot[1], dark[1] + 20);
    EXPECT_GT (hot[2], dark[2] + 20);
    EXPECT_GT (hot[2], hot[1]); // blue is weighted 0.4, green 0.35
}

TEST (ScreenComposerPaths, PanelImagesMaskAndStaticPixels)
{
    const int w = 500, h = 380;
    Panel panel (w, h, true);
    ScreenComposer composer (1);
    composer.prepareScreenImage (w, h, w * 2.4 / 645.0, 0.06, panel.backdrop.data(), panel.glass.data(),
                                 panel.mask.data());
    EXPECT_FALSE (composer.noImages);
    // Rows outside the window and the empty row have no span.
    for (const auto& span : composer.spans)
    {
        EXPECT_NE (span.row, h / 2);
        EXPECT_EQ (span.first, w / 10);
        EXPECT_EQ (span.end, w - w / 10);
    }
    EXPECT_EQ (composer.spans.size(), static_cast<size_t> (h - 2 * (h / 12) - 1));
    EXPECT_EQ (composer.samples.size() + composer.staticIndices.size(), static_cast<size_t> (w) * h);

    ScreenBuffers raster;
    fillPattern (raster, 0);
    std::vector<uint32_t> pixels (static_cast<size_t> (w + 7) * h, 0u); // stride wider than the image
    composer.composeScreenImage (raster, kesh::screenSchemeAt (2), pixels.data(), w + 7);
    // A static pixel shows the screen blend of case and glass.
    for (int x : { 0, 17, w / 2, w - 1 })
    {
        const size_t p = static_cast<size_t> (h / 2) * w + x;
        uint32_t expect = 0xFF000000u;
        for (int c = 0; c < 3; ++c)
        {
            const float s = 1.0f
                - (1.0f - composer.toLinear[panel.backdrop[3 * p + c]])
                    * (1.0f - composer.toLinear[panel.glass[3 * p + c]]);
            expect |= static_cast<uint32_t> (composer.toSrgb8[static_cast<int> (std::min (1.0f, s) * 4096.0f)])
                << (16 - 8 * c);
        }
        EXPECT_EQ (pixels[static_cast<size_t> (h / 2) * (w + 7) + x], expect) << x;
    }
    // Padding columns of the wider stride are never written.
    for (int y = 0; y < h; ++y)
        for (int x = w; x < w + 7; ++x)
            ASSERT_EQ (pixels[static_cast<size_t> (y) * (w + 7) + x], 0u);
    // Screen pixels are lit somewhere, and the beam shows through.
    int bright = 0;
    for (const auto& span : composer.spans)
        for (int x = span.first; x < span.end; ++x)
            bright += ((pixels[static_cast<size_t> (span.row) * (w + 7) + x] >> 8) & 0xFF) > 150;
    EXPECT_GT (bright, 100);
}

TEST (ScreenComposerPaths, BackgroundIsRecomputedOnlyWhenItsColourChanges)
{
    ScreenComposer composer (1);
    composer.prepareScreenImage (400, 300, 400 * 2.4 / 645.0, 0.0, nullptr, nullptr, nullptr);
    ScreenBuffers raster;
    std::vector<uint32_t> pixels (400 * 300);
    kesh::ScreenScheme custom = kesh::screenSchemeAt (11);
    custom.phosphor = { 1.0f, 0.0f, 0.0f };
    composer.composeScreenImage (raster, kesh::screenSchemeAt (11), pixels.data(), 400);
    EXPECT_EQ (composer.backgroundUpdates(), 1);
    composer.composeScreenImage (raster, kesh::screenSchemeAt (11), pixels.data(), 400);
    composer.composeScreenImage (raster, custom, pixels.data(), 400); // same background, other phosphor
    EXPECT_EQ (composer.backgroundUpdates(), 1);
    composer.composeScreenImage (raster, kesh::screenSchemeAt (3), pixels.data(), 400);
    composer.composeScreenImage (raster, kesh::screenSchemeAt (3), pixels.data(), 400);
    EXPECT_EQ (composer.backgroundUpdates(), 2);
    composer.prepareScreenImage (400, 300, 400 * 2.4 / 645.0, 0.0, nullptr, nullptr, nullptr);
    composer.composeScreenImage (raster, kesh::screenSchemeAt (3), pixels.data(), 400);
    EXPECT_EQ (composer.backgroundUpdates(), 3); // every prepare forgets the cached colour
}

TEST (ScreenComposerPaths, NothingIsComposedBeforeAValidPrepare)
{
    ScreenComposer composer (1);
    EXPECT_EQ (composer.canvasWidth, 1290.0);
    EXPECT_EQ (composer.canvasHeight, 990.0);
    ScreenBuffers raster;
    std::vector<uint32_t> pixels (16, 7u);
    composer.composeScreenImage (raster, kesh::screenSchemeAt (0), pixels.data(), 4);
    EXPECT_EQ (pixels, std::vector<uint32_t> (16, 7u));
    for (double cell : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() })
    {
        composer.prepareScreenImage (4, 4, cell, 0.0, nullptr, nullptr, nullptr);
        composer.composeScreenImage (raster, kesh::screenSchemeAt (0), pixels.data(), 4);
        EXPECT_EQ (pixels, std::vector<uint32_t> (16, 7u)) << cell;
    }
}

// Hostile rasters: whatever the planes hold, composing stays inside its tables (the sanitizer
// build checks every access) and the image is what the nearest sane raster would give.
TEST (ScreenComposerHostile, NonFiniteNegativeAndHugeValuesAreClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float intensity, colour;
        float saneIntensity, saneColour;
    };
    const Case cases[] = {
        { nan, 1.0f, 0.0f, 1.0f },  { -inf, 1.0f, 0.0f, 1.0f },     { -5.0f, 1.0f, 0.0f, 1.0f },
        { inf, 1.0f, 64.0f, 1.0f }, { 1.0e30f, 1.0f, 64.0f, 1.0f }, { 1.0f, nan, 1.0f, 0.0f },
        { 1.0f, -inf, 1.0f, 0.0f }, { 1.0f, inf, 1.0f, 4.0f },
    };
    for (bool panelImages : { false, true })
    {
        const int w = 321, h = 247; // odd sizes
        Panel panel (w, h);
        ScreenComposer composer (2);
        if (panelImages)
            composer.prepareScreenImage (w, h, w * 2.4 / 645.0, 0.0, panel.backdrop.data(), panel.glass.data(),
                                         panel.mask.data());
        else
            composer.prepareScreenImage (w, h, std::min (h / 190.0, w / 264.0), 0.0, nullptr, nullptr, nullptr);
        for (const Case& c : cases)
        {
            ScreenBuffers hostile, sane;
            for (int i = 0; i < ScreenBuffers::cellCount; i += 3)
            {
                hostile.intensity[static_cast<size_t> (i)] = c.intensity;
                sane.intensity[static_cast<size_t> (i)] = c.saneIntensity;
                for (int k = 0; k < 3; ++k)
                {
                    hostile.colour[static_cast<size_t> (i) * 3 + k] = c.colour;
                    sane.colour[static_cast<size_t> (i) * 3 + k] = c.saneColour;
                }
            }
            composer.invalidateImage();
            const auto a = compose (composer, hostile, 4);
            composer.invalidateImage();
            const auto b = compose (composer, sane, 4);
            EXPECT_EQ (a, b) << c.intensity << " / " << c.colour;
            for (uint32_t p : a)
                ASSERT_EQ (p >> 24, 0xFFu);
        }
        // A hostile scheme colour is clamped too.
        kesh::ScreenScheme broken = kesh::screenSchemeAt (0);
        broken.phosphor = { nan, inf, -1.0f };
        broken.background = { nan, 2.0f, -inf };
        ScreenBuffers raster;
        fillPattern (raster, 3);
        std::vector<uint32_t> pixels (static_cast<size_t> (w) * h);
        composer.composeScreenImage (raster, broken, pixels.data(), w);
        for (uint32_t p : pixels)
            ASSERT_EQ (p >> 24, 0xFFu);
    }
}

TEST (ScreenComposerSpeedPaths, ThreadsAndSkippedRowsGiveTheSameImage)
{
    const int w = 842, h = 646;
    Panel panel (w, h);
    ScreenComposer single (1), pooled (4), incremental (3);
    for (ScreenComposer* c : { &single, &pooled, &incremental })
        c->prepareScreenImage (w, h, w * 2.4 / 645.0, 0.06, panel.backdrop.data(), panel.glass.data(),
                               panel.mask.data());
    EXPECT_EQ (pooled.threadCount(), 4);

    ScreenBuffers frames[3];
    fillPattern (frames[0], 0);
    fillPattern (frames[1], 0);
    frames[1].plot (200, 150, 1.0f); // a small change near the bottom
    fillPattern (frames[2], 5);      // a large change

    std::vector<uint32_t> image (static_cast<size_t> (w) * h, 0u);
    for (int f = 0; f < 3; ++f)
    {
        const auto expected = compose (single, frames[f]);
        EXPECT_EQ (compose (pooled, frames[f]), expected) << f;
        incremental.composeScreenImage (frames[f], kesh::screenSchemeAt (11), image.data(), w);
        EXPECT_EQ (image, expected) << "incremental frame " << f;
        single.invalidateImage();
        pooled.invalidateImage();
    }
    // A scheme change recolours everything, also rows whose light did not change.
    const auto recoloured = compose (single, frames[2], 3);
    incremental.composeScreenImage (frames[2], kesh::screenSchemeAt (3), image.data(), w);
    EXPECT_EQ (image, recoloured);
}
} // namespace
