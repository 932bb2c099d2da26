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
    const auto sample = composer.pixelSamples()[static_cast<size_t> (323) * 842 + 421];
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
    const auto samples = composer.pixelSamples();
    for (const auto& s : samples)
        for (int c = 0; c < 3; ++c)
        {
            ASSERT_EQ (s.transmission[c], 65535);
            ASSERT_EQ (s.base[c], static_cast<uint16_t> (linear[c] * 65535.0f + 0.5f));
        }
    // Vignette strength 0.12: the corner keeps 1 - 1.5^1.3 * 0.12 of the beam.
    EXPECT_EQ (samples[0].vignette, static_cast<uint8_t> ((1.0 - std::pow (1.5, 1.3) * 0.12) * 255.0 + 0.5));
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
    EXPECT_EQ (composer.pixelSamples().size() + composer.staticIndices.size(), static_cast<size_t> (w) * h);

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

//==============================================================================
namespace
{
/** The composed picture of one lit cell, worked out in the test from the composer's own description: halo
    taps, bloom planes and their blurs, background glow, beam, white core, soft knee and the final per-pixel sum
    and encoding. */
struct LitCellModel
{
    static constexpr int W = 600, H = 440;     // cell size 2: the raster spans 512 x 368 pixels
    static constexpr int offX = 44, offY = 36; // (600 - 512) / 2, (440 - 368) / 2
    static constexpr int litX = 128, litY = 92;
    static constexpr double cellColour[3] = { 1.0, 0.5, 0.25 }; // every raster cell's colour
    // Red and green see no background, so that faint halo and bloom light is encoded where sRGB is steepest;
    // blue carries the background's base and glow.
    static constexpr double backgroundSrgb[3] = { 0.0, 0.0, 0.2 };

    double level = 1.0; // the lit cell's intensity

    static double srgbToLinear (double v) { return v <= 0.04045 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4); }

    static int q8 (double v) { return static_cast<int> (std::floor (std::clamp (v, 0.0, 1.0) * 255.0 + 0.5)); }

    /** A box of 2r + 1 taps, three passes: the one-dimensional kernel, centred at index 3r. */
    static std::vector<double> threeBoxes (int r)
    {
        std::vector<double> k { 1.0 };
        for (int pass = 0; pass < 3; ++pass)
        {
            std::vector<double> next (k.size() + 2 * static_cast<size_t> (r), 0.0);
            for (size_t i = 0; i < k.size(); ++i)
                for (int j = 0; j <= 2 * r; ++j)
                    next[i + static_cast<size_t> (j)] += k[i] / (2 * r + 1);
            k = next;
        }
        return k;
    }

    static double tap (const std::vector<double>& k, int r, int offset)
    {
        const int i = offset + 3 * r;
        return i >= 0 && i < static_cast<int> (k.size()) ? k[static_cast<size_t> (i)] : 0.0;
    }

    /** Bloom of channel c at half-resolution cell (u, v): the lit cell's 2 x 2 block carries a quarter of
        its light; 0.28 of its radius-1 blur and 0.14 of its radius-4 blur, times 0.93. */
    double bloom (int c, int u, int v) const
    {
        static const auto k1 = threeBoxes (1), k4 = threeBoxes (4);
        const int u0 = (litX + 12) / 2, v0 = (litY + 12) / 2;
        const double d = 0.25 * cellColour[c] * level;
        return (0.28 * tap (k1, 1, u - u0) * tap (k1, 1, v - v0) + 0.14 * tap (k4, 4, u - u0) * tap (k4, 4, v - v0))
            * 0.93 * d;
    }

    /** Halo plus bloom in colour c at grid cell (gx, gy). */
    double glowColour (int c, int gx, int gy) const
    {
        static constexpr double taps[5] = { 0.0152, 0.2187, 0.5322, 0.2187, 0.0152 };
        const int dx = gx - (litX + 12), dy = gy - (litY + 12);
        const double halo =
            std::abs (dx) <= 2 && std::abs (dy) <= 2 ? level * taps[dx + 2] * taps[dy + 2] * 0.5 * 0.93 : 0.0;
        const double bx = std::clamp (0.5 * gx - 0.25, 0.0, 138.999), by = std::clamp (0.5 * gy - 0.25, 0.0, 102.999);
        const int u = static_cast<int> (bx), v = static_cast<int> (by);
        const double fu = bx - u, fv = by - v;
        const double b = (1 - fu) * (1 - fv) * bloom (c, u, v) + fu * (1 - fv) * bloom (c, u + 1, v)
            + (1 - fu) * fv * bloom (c, u, v + 1) + fu * fv * bloom (c, u + 1, v + 1);
        return b + halo * cellColour[c];
    }

    /** Channel c of the pixel at the centre of raster cell (x, y), which reads that cell alone: the linear
        value after the soft knee, with the panel's base (no images: the background) added. */
    double value (int c, int x, int y) const
    {
        const int px = offX + 2 * x + 1, py = offY + 2 * y + 1; // X = x + 0.5: fraction 0 on the grid
        const double nx = (px - W / 2.0) / (W / 2.0), ny = (py - H / 2.0) / (H / 2.0);
        const double vignette =
            std::max (1.0 - std::pow (std::min (0.7 * nx * nx + 0.9 * ny * ny, 1.5), 1.3) * 0.12, 1.0 / 255.0);
        const int v8 = q8 (vignette);
        const int falloff = q8 (1.0 - std::min (nx * nx + ny * ny, 1.0) * 0.5);
        const double bg = srgbToLinear (backgroundSrgb[c]);

        const double lit = x == litX && y == litY ? level : 0.0;
        const double beam = lit * 0.93 * v8 / 255.0; // the whole beam weight (255) on the cell; flat profile
        static constexpr double coreWeight[3] = { 0.55, 0.35, 0.4 };
        const double core = beam > 0.85 ? (beam - 0.85) * 1.6 * coreWeight[c] : 0.0;
        const double glow = v8 / 255.0 * glowColour (c, x + 12, y + 12);
        double v = beam * cellColour[c] + core + glow + bg * 0.35 / 255.0 * falloff;
        if (v > 0.8)
        {
            const int i = std::min (static_cast<int> (std::floor ((v - 0.8) * 320.0)), 1024);
            v = 0.8 + 0.2 * std::tanh ((i * 3.2 / 1024.0) / 0.2);
        }
        return v + std::floor (bg * 65535.0 + 0.5) / 65535.0;
    }

    /** The sRGB byte of a linear value o through the 4096-step encoding table. */
    static int encode (double o)
    {
        double v = std::floor (std::min (o, 1.0) * 4096.0) / 4096.0;
        v = v <= 0.0031308 ? v * 12.92 : std::pow (v, 1.0 / 2.4) * 1.055 - 0.055;
        return static_cast<int> (std::floor (std::clamp (v, 0.0, 1.0) * 255.0 + 0.5));
    }
};
} // namespace

TEST (ScreenComposerProfile, OneLitCellComposesToItsBeamHaloBloomAndBackgroundGlow)
{
    // A zoomed screen of cell size 2 (flat beam profile, no images, no curvature) with one cell lit in the
    // colour (1, 0.5, 0.25) that every cell has, over a background of sRGB (0, 0, 0.2). The pixel at the
    // centre of each cell of the lit row and column, 24 cells each way, is worked out from the beam, the white
    // core, the halo taps, the bloom's half planes and blurs, the background glow, the soft knee and the final
    // sum. At 1.2 the lit cell is white-hot and in the knee; at 16 and 64 its halo and bloom light up the cells
    // around it. The only rounding left to chance is that of single against double precision ahead of the
    // 4096-step encoding table (or of the knee's 1025 steps): one step, at most one sRGB byte.
    for (const double level : { 1.2, 16.0, 64.0 })
    {
        SCOPED_TRACE (testing::Message() << "level " << level);
        LitCellModel m;
        m.level = level;
        using M = LitCellModel;
        ScreenComposer composer (1);
        composer.prepareScreenImage (M::W, M::H, 2.0, 0.0, nullptr, nullptr, nullptr);
        ScreenBuffers raster;
        for (int i = 0; i < ScreenBuffers::cellCount; ++i)
            for (int c = 0; c < 3; ++c)
                raster.colour[static_cast<size_t> (i) * 3 + static_cast<size_t> (c)] =
                    static_cast<float> (M::cellColour[c]);
        raster.intensity[static_cast<size_t> (M::litY * 256 + M::litX)] = static_cast<float> (level);
        kesh::ScreenScheme scheme = kesh::screenSchemeAt (11);
        scheme.background = { static_cast<float> (M::backgroundSrgb[0]), static_cast<float> (M::backgroundSrgb[1]),
                              static_cast<float> (M::backgroundSrgb[2]) };
        std::vector<uint32_t> pixels (static_cast<size_t> (M::W) * M::H, 0u);
        composer.composeScreenImage (raster, scheme, pixels.data(), M::W);

        for (int d = -24; d <= 24; ++d)
            for (const auto& [x, y] : { std::pair { M::litX + d, M::litY }, std::pair { M::litX, M::litY + d } })
            {
                const uint32_t p = pixels[static_cast<size_t> (M::offY + 2 * y + 1) * M::W + M::offX + 2 * x + 1];
                for (int c = 0; c < 3; ++c)
                {
                    const int got = static_cast<int> ((p >> (16 - 8 * c)) & 255u);
                    EXPECT_NEAR (got, M::encode (m.value (c, x, y)), 1)
                        << "cell (" << x << ", " << y << ") channel " << c;
                }
            }
    }
}
