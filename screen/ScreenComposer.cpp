#include "screen/ScreenComposer.h"

#include "screen/ScreenBuffers.h"
#include "screen/ScreenScheme.h"
#include "screen/ScreenWorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The pixel pass and the grids use SSE2 intrinsics where the target has them. HALLWICK_FORCE_SCALAR
// (a CMake option) builds their portable forms instead, as a target without SSE2 does, so that
// those are tested too; both give the same bits.
#if defined(__SSE2__) && ! defined(HALLWICK_FORCE_SCALAR)
#define HALLWICK_SCREEN_SSE2 1
#include <emmintrin.h>
#else
#define HALLWICK_SCREEN_SSE2 0
#endif

namespace kesh
{
namespace
{
constexpr int GW = ScreenComposer::gridWidth;
constexpr int GH = ScreenComposer::gridHeight;
constexpr int BW = ScreenComposer::bloomWidth;
constexpr int BH = ScreenComposer::bloomHeight;
constexpr int ringRows = 16; // the widest bloom box kept in a ring of rows: radius 15
static_assert (ScreenComposer::gridCells <= 65536, "a quad holds grid indices in 16 bits");

// Raster values are sanitised on their way into the grids: a cell that is not a number reads as
// dark, negative light as none, and anything brighter than this as this (already far beyond the
// soft knee's saturation), so no later table index can leave its table.
constexpr float maxIntensity = 64.0f;
constexpr float maxColour = 4.0f;

inline float sanitise (float v, float top)
{
    return v > 0.0f ? (v < top ? v : top) : 0.0f; // NaN fails the first test
}

inline uint8_t q8 (double v)
{
    v = std::clamp (v, 0.0, 1.0);
    return static_cast<uint8_t> (v * 255.0 + 0.5);
}

inline uint16_t q16 (double v)
{
    v = std::clamp (v, 0.0, 1.0);
    return static_cast<uint16_t> (v * 65535.0 + 0.5);
}

inline int roundHalfAway (double v)
{
    return static_cast<int> (std::lround (v));
}
} // namespace

float srgbToLinear (float v)
{
    return v <= 0.04045f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f);
}

float sharpenFraction (float f)
{
    return std::clamp ((f - 0.5f) * 1.8f + 0.5f, 0.0f, 1.0f);
}

ScreenComposer::ScreenComposer (int threadCount)
    : pool (std::make_unique<ScreenWorkerPool> (threadCount > 0 ? std::min (threadCount, 16)
                                                                : ScreenWorkerPool::defaultThreadCount()))
{
}

ScreenComposer::~ScreenComposer() = default;

int ScreenComposer::threadCount() const
{
    return pool->threadCount();
}

std::vector<PixelSample> ScreenComposer::pixelSamples() const
{
    std::vector<PixelSample> result;
    for (size_t si = 0; si < spans.size(); ++si)
        for (int i = 0; i < spans[si].end - spans[si].first; ++i)
        {
            const PixelQuad& q = quads[spanQuadStart[si] + static_cast<size_t> (i / 4)];
            const int lane = i % 4;
            PixelSample s {};
            s.cell = q.cell[lane];
            std::memcpy (s.beamWeight, q.weights[lane], 4);
            std::memcpy (s.glowWeight, q.weights[lane] + 4, 4);
            s.vignette = q.vignette[lane];
            s.falloff = q.falloff[lane];
            s.profileColumn = q.profileColumn[lane];
            s.quadrant = q.quadrant[lane];
            for (int c = 0; c < 3; ++c)
            {
                s.base[c] = q.base[c][lane];
                s.transmission[c] = q.transmission[c][lane];
            }
            result.push_back (s);
        }
    return result;
}

void ScreenComposer::imageToRaster (double x, double y, double& rasterX, double& rasterY) const
{
    const double hw = width / 2.0, hh = height / 2.0;
    const double offX = (width - 256.0 * cellSize) / 2.0;
    const double offY = (height - 184.0 * cellSize) / 2.0;
    const double nx = hw > 0.0 ? (x - hw) / hw : 0.0;
    const double ny = hh > 0.0 ? (y - hh) / hh : 0.0;
    const double k = (0.75 * nx * nx + 0.6 * ny * ny) * curvature + 1.0;
    rasterX = (k * nx * hw + hw - offX) / cellSize;
    rasterY = (k * ny * hh + hh - offY) / cellSize;
}

void ScreenComposer::prepareScreenImage (int newWidth, int newHeight, double newCellSize, double newCurvature,
                                         const uint8_t* backdropImage, const uint8_t* glassImage,
                                         const uint8_t* maskImage)
{
    // A size or scale that cannot describe an image leaves the composer idle until a valid prepare.
    const bool valid = newWidth > 0 && newHeight > 0 && std::isfinite (newCellSize) && newCellSize > 0.0
        && std::isfinite (newCurvature);
    width = valid ? newWidth : 0;
    height = valid ? newHeight : 0;
    if (valid)
    {
        canvasWidth = width;
        canvasHeight = height;
    }
    cellSize = valid ? newCellSize : 4.8;
    curvature = valid ? newCurvature : 0.06;
    bigCells = cellSize >= 2.5;
    noImages = backdropImage == nullptr;
    staticWritten = false;

    const size_t pixelCount = static_cast<size_t> (width) * static_cast<size_t> (height);
    backdrop.assign (pixelCount * 3, 0);
    glass.assign (pixelCount * 3, 0);
    if (backdropImage != nullptr && pixelCount > 0)
        std::memcpy (backdrop.data(), backdropImage, pixelCount * 3);
    if (glassImage != nullptr && pixelCount > 0)
        std::memcpy (glass.data(), glassImage, pixelCount * 3);
    if (maskImage != nullptr)
        mask.assign (maskImage, maskImage + pixelCount);
    else
        mask.clear();

    cachedBackground[0] = cachedBackground[1] = cachedBackground[2] = -1.0f;

    for (int i = 0; i < 256; ++i)
        toLinear[i] = srgbToLinear (static_cast<float> (i / 255.0));
    for (int i = 0; i <= 4096; ++i)
    {
        double v = i / 4096.0;
        v = v <= 0.0031308 ? v * 12.92 : std::pow (v, 1.0 / 2.4) * 1.055 - 0.055;
        toSrgb8[i] = static_cast<uint8_t> (std::clamp (v, 0.0, 1.0) * 255.0 + 0.5);
    }
    for (int i = 0; i <= 1024; ++i)
        softKnee[i] = static_cast<float> (0.8 + 0.2 * std::tanh ((i * 3.2 / 1024.0) / 0.2));
    for (int j = 0; j <= 16; ++j)
        for (int i = 0; i <= 32; ++i)
        {
            if (! bigCells)
            {
                beamProfile[j][i] = 0.93f;
                continue;
            }
            const double t = (i / 32.0 - 0.5) / ((j / 16.0) * 0.14 + 0.2);
            beamProfile[j][i] = static_cast<float> ((std::exp (-t * t / 2.0) * 0.7 + 0.3) * 1.25);
        }

    std::vector<PixelSample> samples;
    samples.reserve (pixelCount);
    spans.clear();
    staticIndices.clear();
    spanSampleStart.clear();
    staticPixels.assign (pixelCount, 0xFF000000u);

    const double hw = width / 2.0, hh = height / 2.0;
    const double offX = (width - 256.0 * cellSize) / 2.0;
    const double offY = (height - 184.0 * cellSize) / 2.0;
    const bool haveMask = ! mask.empty();

    for (int y = 0; y < height; ++y)
    {
        int first = 0, end = width;
        if (haveMask)
        {
            const uint8_t* row = mask.data() + static_cast<size_t> (y) * width;
            first = width;
            end = 0;
            for (int x = 0; x < width; ++x)
                if (row[x] != 0)
                {
                    first = std::min (first, x);
                    end = x + 1;
                }
            if (end == 0)
                first = end = width; // no span: every pixel is static
        }
        const bool hasSpan = end > first;
        if (hasSpan)
            spanSampleStart.push_back (samples.size());

        for (int x = 0; x < width; ++x)
        {
            const size_t p = static_cast<size_t> (y) * width + x;
            const uint8_t* b = &backdrop[p * 3];
            const uint8_t* g = &glass[p * 3];
            if (! hasSpan || x < first || x >= end)
            {
                uint32_t argb = 0xFF000000u;
                for (int c = 0; c < 3; ++c)
                {
                    const double s = std::min (1.0, 1.0 - (1.0 - toLinear[b[c]]) * (1.0 - toLinear[g[c]]));
                    argb |= static_cast<uint32_t> (toSrgb8[static_cast<int> (s * 4096.0)]) << (16 - 8 * c);
                }
                staticPixels[p] = argb;
                staticIndices.push_back (static_cast<int32_t> (p));
                continue;
            }

            PixelSample s {};
            const double nx = (x - hw) / hw;
            const double ny = (y - hh) / hh;
            const double k = (0.75 * nx * nx + 0.6 * ny * ny) * curvature + 1.0;
            const double X = (k * nx * hw + hw - offX) / cellSize;
            const double Y = (k * ny * hh + hh - offY) / cellSize;
            const double px = std::clamp (X + 11.5, 0.0, 278.999);
            const double py = std::clamp (Y + 11.5, 0.0, 206.999);
            s.cell = static_cast<int32_t> (std::floor (py)) * GW + static_cast<int32_t> (std::floor (px));
            const double fx = px - std::floor (px);
            const double fy = py - std::floor (py);
            const double sx = sharpenFraction (static_cast<float> (fx));
            const double sy = sharpenFraction (static_cast<float> (fy));

            double v = 0.0;
            if (! (X < -11.0 || Y < -11.0 || X > 267.0 || Y > 195.0))
                v = std::max (
                    1.0 - std::pow (std::min (0.7 * nx * nx + 0.9 * ny * ny, 1.5), 1.3) * (noImages ? 0.12 : 0.35),
                    1.0 / 255.0);

            s.beamWeight[0] = q8 ((1 - sx) * (1 - sy));
            s.beamWeight[1] = q8 (sx * (1 - sy));
            s.beamWeight[2] = q8 ((1 - sx) * sy);
            s.beamWeight[3] = q8 (sx * sy);
            s.glowWeight[0] = q8 ((1 - fx) * (1 - fy) * v);
            s.glowWeight[1] = q8 (fx * (1 - fy) * v);
            s.glowWeight[2] = q8 ((1 - fx) * fy * v);
            s.glowWeight[3] = q8 (fx * fy * v);
            s.vignette = q8 (v);
            s.falloff = q8 (1.0 - std::min (nx * nx + ny * ny, 1.0) * 0.5);
            s.profileColumn = static_cast<uint8_t> (std::clamp (roundHalfAway ((Y - std::floor (Y)) * 32.0), 0, 32));
            s.quadrant = static_cast<uint8_t> ((fy >= 0.5 ? 2 : 0) | (fx >= 0.5 ? 1 : 0));
            const double m = haveMask ? mask[p] / 255.0 : 1.0;
            for (int c = 0; c < 3; ++c)
            {
                s.base[c] = q16 (1.0 - (1.0 - toLinear[b[c]]) * (1.0 - toLinear[g[c]]));
                s.transmission[c] = q16 ((1.0 - toLinear[g[c]]) * m);
            }
            samples.push_back (s);
        }
        if (hasSpan)
            spans.push_back ({ y, first, end });
    }
    spanSampleStart.push_back (samples.size());

    spanGridRows.assign (spans.size() * 2, 0);
    for (size_t si = 0; si < spans.size(); ++si)
    {
        int32_t lo = GH, hi = 0;
        for (size_t i = spanSampleStart[si]; i < spanSampleStart[si + 1]; ++i)
        {
            const int32_t r = samples[i].cell / GW;
            lo = std::min (lo, r);
            hi = std::max (hi, r + 1); // the neighbourhood reaches one row down
        }
        spanGridRows[2 * si] = lo;
        spanGridRows[2 * si + 1] = std::min (hi, GH - 1);
    }
    quads.clear();
    spanQuadStart.clear();
    for (size_t si = 0; si < spans.size(); ++si)
    {
        spanQuadStart.push_back (quads.size());
        const size_t first = spanSampleStart[si], count = spanSampleStart[si + 1] - first;
        for (size_t i = 0; i < count; i += 4)
        {
            PixelQuad q {};
            for (size_t lane = 0; lane < 4; ++lane)
            {
                const PixelSample& p = samples[first + std::min (i + lane, count - 1)];
                std::memcpy (q.weights[lane], p.beamWeight, 4);
                std::memcpy (q.weights[lane] + 4, p.glowWeight, 4);
                for (int c = 0; c < 3; ++c)
                {
                    q.base[c][lane] = p.base[c];
                    q.transmission[c][lane] = p.transmission[c];
                }
                q.cell[lane] = static_cast<uint16_t> (p.cell);
                q.vignette[lane] = p.vignette;
                q.falloff[lane] = p.falloff;
                q.profileColumn[lane] = p.profileColumn;
                q.quadrant[lane] = p.quadrant;
            }
            quads.push_back (q);
        }
    }
    spanQuadStart.push_back (quads.size());

    rowChanged.assign (GH, 1);
    dirtyBefore.assign (GH + 1, 0);
    lastPixels = nullptr;
    lastStride = 0;
    everythingDirty = true;

    // Threads: one per pixelsPerThread screen pixels, at most the pool's. With more than one, the
    // pixels are cut into slices of roughly equal pixel counts at span boundaries, a few per
    // thread so that uneven rows balance out.
    composeThreads = static_cast<int> (std::clamp<size_t> (
        spanSampleStart.back() / static_cast<size_t> (pixelsPerThread), 1, static_cast<size_t> (pool->threadCount())));
    sampleChunks.clear();
    const size_t sliceCount = composeThreads > 1 ? static_cast<size_t> (composeThreads) * 4 : 1;
    const size_t perSlice = std::max<size_t> (1, spanSampleStart.back() / sliceCount);
    sampleChunks.push_back (0);
    for (size_t i = 1; i < spans.size() && sliceCount > 1; ++i)
        if (spanSampleStart[i] - spanSampleStart[static_cast<size_t> (sampleChunks.back())] >= perSlice)
            sampleChunks.push_back (static_cast<int32_t> (i));
    sampleChunks.push_back (static_cast<int32_t> (spans.size()));

    beamGrid.assign (gridCells, 0.0f);
    haloGrid.assign (gridCells, 0.0f);
    haloRows.assign (gridCells, 0.0f);
    colourGrid.assign (static_cast<size_t> (gridCells) * 4, 0.0f);
    glowColour.assign (static_cast<size_t> (gridCells) * 4, 0.0f);
    bloomPlanes.assign (static_cast<size_t> (bloomCells) * 4, 0.0f);
    bloomWide.assign (static_cast<size_t> (bloomCells) * 4, 0.0f);
    bloomTransposed.assign (static_cast<size_t> (bloomCells) * 4, 0.0f);
    bloomRing.assign (static_cast<size_t> (ringRows) * bloomWidth * 4, 0.0f);
    gridRow.assign (static_cast<size_t> (GW) * 4, 0.0f);
    borderColour[0] = borderColour[1] = borderColour[2] = -1.0f; // the border is coloured by the next compose
}

void ScreenComposer::applyBackgroundColour (float r, float g, float b)
{
    cachedBackground[0] = r;
    cachedBackground[1] = g;
    cachedBackground[2] = b;
    ++backgroundUpdateCount;
    const float bg[3] = { r, g, b };
    const bool haveMask = ! mask.empty();

    double weighted = 0.0, weights = 0.0;
    for (size_t si = 0; si < spans.size(); ++si)
    {
        const PixelSpan& span = spans[si];
        for (int x = span.first; x < span.end; ++x)
        {
            const size_t p = static_cast<size_t> (span.row) * width + x;
            const uint8_t* c = &backdrop[p * 3];
            const double lum = 0.2126 * toLinear[c[0]] + 0.7152 * toLinear[c[1]] + 0.0722 * toLinear[c[2]];
            const double w = haveMask ? mask[p] / 255.0 : 1.0;
            weighted += lum * w;
            weights += w;
        }
    }
    const double average = weights > 0.0 ? std::max (weighted / weights, 0.000001) : 1.0;

    for (size_t si = 0; si < spans.size(); ++si)
    {
        const PixelSpan& span = spans[si];
        for (int x = span.first; x < span.end; ++x)
        {
            const size_t p = static_cast<size_t> (span.row) * width + x;
            const uint8_t* c = &backdrop[p * 3];
            const uint8_t* gl = &glass[p * 3];
            const double m = haveMask ? mask[p] / 255.0 : 1.0;
            double a = 1.0;
            if (! noImages)
            {
                const double lum = 0.2126 * toLinear[c[0]] + 0.7152 * toLinear[c[1]] + 0.0722 * toLinear[c[2]];
                a = std::clamp (lum / average, 0.5, 1.5);
            }
            const int i = x - span.first;
            PixelQuad& q = quads[spanQuadStart[si] + static_cast<size_t> (i / 4)];
            for (int ch = 0; ch < 3; ++ch)
                q.base[ch][i % 4] =
                    q16 (1.0 - (1.0 - (toLinear[c[ch]] * (1.0 - m) + bg[ch] * a * m)) * (1.0 - toLinear[gl[ch]]));
        }
    }
}

namespace
{
/** Four floats that travel together: the R, G, B and fourth float of a grid cell, or four
    neighbouring values of a row. Every operation is the single-precision one, lane by lane, so the
    SSE2 form and the portable form give the same bits. */
struct Lanes
{
#if HALLWICK_SCREEN_SSE2
    __m128 v;
    /** p 16-byte aligned. */
    static Lanes load (const float* p)
    {
        return { _mm_load_ps (p) };
    }
    static Lanes loadUnaligned (const float* p)
    {
        return { _mm_loadu_ps (p) };
    }
    static Lanes splat (float x)
    {
        return { _mm_set1_ps (x) };
    }
    void store (float* p) const
    {
        _mm_store_ps (p, v);
    }
    void storeUnaligned (float* p) const
    {
        _mm_storeu_ps (p, v);
    }
    friend Lanes operator+ (Lanes a, Lanes b)
    {
        return { _mm_add_ps (a.v, b.v) };
    }
    friend Lanes operator- (Lanes a, Lanes b)
    {
        return { _mm_sub_ps (a.v, b.v) };
    }
    friend Lanes operator* (Lanes a, Lanes b)
    {
        return { _mm_mul_ps (a.v, b.v) };
    }
    /** sanitise (v, top) lane by lane: max with 0 first, which turns a NaN into 0. */
    static Lanes clampLight (Lanes a, float top)
    {
        return { _mm_min_ps (_mm_max_ps (a.v, _mm_setzero_ps()), _mm_set1_ps (top)) };
    }
#else
    float v[4];
    static Lanes load (const float* p)
    {
        return { { p[0], p[1], p[2], p[3] } };
    }
    static Lanes loadUnaligned (const float* p)
    {
        return load (p);
    }
    static Lanes splat (float x)
    {
        return { { x, x, x, x } };
    }
    void store (float* p) const
    {
        for (int i = 0; i < 4; ++i)
            p[i] = v[i];
    }
    void storeUnaligned (float* p) const
    {
        store (p);
    }
    friend Lanes operator+ (Lanes a, Lanes b)
    {
        return { { a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3] } };
    }
    friend Lanes operator- (Lanes a, Lanes b)
    {
        return { { a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3] } };
    }
    friend Lanes operator* (Lanes a, Lanes b)
    {
        return { { a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3] } };
    }
    static Lanes clampLight (Lanes a, float top)
    {
        return { { sanitise (a.v[0], top), sanitise (a.v[1], top), sanitise (a.v[2], top), sanitise (a.v[3], top) } };
    }
#endif
};

/** out (cols x rows cells) := in (rows x cols cells) turned on its side; a cell is `lanes` floats. */
void transposeCells (const float* in, int rows, int cols, int lanes, float* out)
{
    if (lanes == 4)
    {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                Lanes::loadUnaligned (in + 4 * (r * cols + c)).storeUnaligned (out + 4 * (c * rows + r));
        return;
    }
    // Single floats: blocks of 8 x 8 keep both sides in the cache.
    for (int r0 = 0; r0 < rows; r0 += 8)
        for (int c0 = 0; c0 < cols; c0 += 8)
            for (int r = r0; r < std::min (r0 + 8, rows); ++r)
                for (int c = c0; c < std::min (c0 + 8, cols); ++c)
                    out[c * rows + r] = in[r * cols + c];
}

/** The box of 2 radius + 1 taps down every column of a plane `width` floats wide (a multiple of
    4) and `rows` tall, values outside the plane counted as 0, the sum times `scale`: a running
    sum, kept for all columns at once so that the walk goes row by row through memory. The rows
    that leave the window are read back from `ring`, the radius + 1 most recent original rows. */
void boxColumns (float* plane, int width, int rows, int radius, float scale, float* ring, float* sums)
{
    const int ringSize = radius + 1;
    const Lanes k = Lanes::splat (scale);
    for (int u = 0; u < width; u += 4)
        Lanes::splat (0.0f).storeUnaligned (sums + u);
    for (int i = 0; i <= radius && i < rows; ++i)
        for (int u = 0; u < width; u += 4)
            (Lanes::loadUnaligned (sums + u) + Lanes::loadUnaligned (plane + i * width + u)).storeUnaligned (sums + u);
    for (int v = 0; v < rows; ++v)
    {
        float* row = plane + v * width;
        std::memcpy (ring + (v % ringSize) * width, row, sizeof (float) * static_cast<size_t> (width));
        const float* enter = v + radius + 1 < rows ? plane + (v + radius + 1) * width : nullptr; // not yet overwritten
        const float* leave = v - radius >= 0 ? ring + ((v - radius) % ringSize) * width : nullptr;
        for (int u = 0; u < width; u += 4)
        {
            Lanes sum = Lanes::loadUnaligned (sums + u);
            (sum * k).storeUnaligned (row + u);
            if (enter != nullptr)
                sum = sum + Lanes::loadUnaligned (enter + u);
            if (leave != nullptr)
                sum = sum - Lanes::loadUnaligned (leave + u);
            sum.storeUnaligned (sums + u);
        }
    }
}

/** Three passes of the box blur, each along the rows and then along the columns, of a 140 x 104
    plane of `lanes`-float cells. The rows are blurred as the columns of the plane turned on its
    side, which gives the running sums of the rows, value for value, in the same order. */
void boxBlurPlane (float* plane, int lanes, int radius, float* transposed, float* ring, float* sums)
{
    const float scale = 1.0f / static_cast<float> (2 * radius + 1);
    for (int pass = 0; pass < 3; ++pass)
    {
        transposeCells (plane, BH, BW, lanes, transposed);
        boxColumns (transposed, BH * lanes, BW, radius, scale, ring, sums);
        transposeCells (transposed, BW, BH, lanes, plane);
        boxColumns (plane, BW * lanes, BH, radius, scale, ring, sums);
    }
}
} // namespace

void ScreenComposer::blurBloomPlane (float* plane, int radius)
{
    if (plane == nullptr || radius <= 0)
        return;
    if (radius + 1 <= ringRows)
    {
        alignas (16) float transposed[bloomCells];
        alignas (16) float ring[ringRows * BW];
        alignas (16) float sums[BW];
        boxBlurPlane (plane, 1, radius, transposed, ring, sums);
        return;
    }
    // Very wide boxes (not used by the composer): the plain walks along rows and columns.
    const float scale = 1.0f / static_cast<float> (2 * radius + 1);
    float line[BW > BH ? BW : BH];
    for (int pass = 0; pass < 3; ++pass)
    {
        for (int v = 0; v < BH; ++v)
        {
            float* row = plane + v * BW;
            std::memcpy (line, row, sizeof (float) * BW);
            float sum = 0.0f;
            for (int i = 0; i <= radius && i < BW; ++i)
                sum += line[i];
            for (int i = 0; i < BW; ++i)
            {
                row[i] = sum * scale;
                if (i + radius + 1 < BW)
                    sum += line[i + radius + 1];
                if (i - radius >= 0)
                    sum -= line[i - radius];
            }
        }
        for (int u = 0; u < BW; ++u)
        {
            for (int v = 0; v < BH; ++v)
                line[v] = plane[v * BW + u];
            float sum = 0.0f;
            for (int i = 0; i <= radius && i < BH; ++i)
                sum += line[i];
            for (int v = 0; v < BH; ++v)
            {
                plane[v * BW + u] = sum * scale;
                if (v + radius + 1 < BH)
                    sum += line[v + radius + 1];
                if (v - radius >= 0)
                    sum -= line[v - radius];
            }
        }
    }
}

void ScreenComposer::buildGrids (const ScreenBuffers& raster, const ScreenScheme& scheme)
{
    // The border (12 cells round the raster) holds no light and the phosphor colour; it is
    // written again only when that colour changes, which changes every grid row.
    const float p[3] = { sanitise (scheme.phosphor.r, maxColour), sanitise (scheme.phosphor.g, maxColour),
                         sanitise (scheme.phosphor.b, maxColour) };
    if (std::memcmp (p, borderColour, sizeof (p)) != 0)
    {
        std::memcpy (borderColour, p, sizeof (p));
        for (int gy = 0; gy < GH; ++gy)
            for (int gx = 0; gx < GW; ++gx)
                if (gy < 12 || gy >= 12 + ScreenBuffers::height || gx < 12 || gx >= 12 + ScreenBuffers::width)
                    for (int c = 0; c < 3; ++c)
                        colourGrid[4 * static_cast<size_t> (gy * GW + gx) + static_cast<size_t> (c)] = p[c];
        everythingDirty = true;
    }

    // The raster's cells, sanitised, over the previous frame's; a colour row that differs marks
    // its grid row as changed (the beam's rows are compared in the glow colour, which carries it).
    std::fill (rowChanged.begin(), rowChanged.end(), uint8_t { 0 });
    const float* in = raster.intensity.data();
    const float* col = raster.colour.data();
    float* row = gridRow.data();
    for (int y = 0; y < ScreenBuffers::height; ++y)
    {
        const int g0 = (y + 12) * GW + 12;
        const int r0 = y * ScreenBuffers::width;
        for (int x = 0; x < ScreenBuffers::width; x += 4)
            Lanes::clampLight (Lanes::loadUnaligned (in + r0 + x), maxIntensity)
                .storeUnaligned (&beamGrid[static_cast<size_t> (g0 + x)]);
        for (int x = 0; x < ScreenBuffers::width; ++x)
        {
            const float* c = col + 3 * (r0 + x);
            row[4 * x] = sanitise (c[0], maxColour);
            row[4 * x + 1] = sanitise (c[1], maxColour);
            row[4 * x + 2] = sanitise (c[2], maxColour);
            row[4 * x + 3] = 0.0f;
        }
        float* grid = &colourGrid[4 * static_cast<size_t> (g0)];
        const size_t bytes = sizeof (float) * 4 * ScreenBuffers::width;
        const bool changed = std::memcmp (grid, row, bytes) != 0;
        if (changed)
            std::memcpy (grid, row, bytes);
        rowChanged[static_cast<size_t> (y + 12)] = changed ? 1 : 0;
    }
}

void ScreenComposer::buildHalo()
{
    static constexpr float taps[5] = { 0.0152f, 0.2187f, 0.5322f, 0.2187f, 0.0152f };
    const Lanes t0 = Lanes::splat (taps[0]), t1 = Lanes::splat (taps[1]), t2 = Lanes::splat (taps[2]),
                t3 = Lanes::splat (taps[3]), t4 = Lanes::splat (taps[4]);
    for (int gy = 0; gy < GH; ++gy)
    {
        const float* row = beamGrid.data() + gy * GW;
        float* out = haloRows.data() + gy * GW;
        // The two cells at each end leave out the taps beyond the row; the others take all five,
        // added in the same order, four cells at a time.
        for (int gx : { 0, 1, GW - 2, GW - 1 })
        {
            float sum = 0.0f;
            for (int k = -2; k <= 2; ++k)
                if (gx + k >= 0 && gx + k < GW)
                    sum += taps[k + 2] * row[gx + k];
            out[gx] = sum;
        }
        for (int gx = 2; gx < GW - 2; gx += 4)
        {
            Lanes sum = Lanes::splat (0.0f);
            sum = sum + t0 * Lanes::loadUnaligned (row + gx - 2);
            sum = sum + t1 * Lanes::loadUnaligned (row + gx - 1);
            sum = sum + t2 * Lanes::loadUnaligned (row + gx);
            sum = sum + t3 * Lanes::loadUnaligned (row + gx + 1);
            sum = sum + t4 * Lanes::loadUnaligned (row + gx + 2);
            sum.storeUnaligned (out + gx);
        }
    }
    const Lanes scale = Lanes::splat (0.5f * 0.93f);
    for (int gy = 0; gy < GH; ++gy)
    {
        float* out = haloGrid.data() + gy * GW;
        for (int gx = 0; gx < GW; gx += 4)
        {
            Lanes sum = Lanes::splat (0.0f);
            for (int k = -2; k <= 2; ++k)
                if (gy + k >= 0 && gy + k < GH)
                    sum = sum + Lanes::splat (taps[k + 2]) * Lanes::load (haloRows.data() + (gy + k) * GW + gx);
            (sum * scale).store (out + gx);
        }
    }
}

void ScreenComposer::buildBloom()
{
    // The three channels side by side in each half-resolution cell: the beam's light in its
    // colour over each 2 x 2 block of grid cells, a narrow and a wide blur, and their mix.
    float* plane = bloomPlanes.data();
    float* wide = bloomWide.data();
    const Lanes quarter = Lanes::splat (0.25f);
    for (int v = 0; v < BH; ++v)
        for (int u = 0; u < BW; ++u)
        {
            Lanes sum = Lanes::splat (0.0f);
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                {
                    const int g = (2 * v + j) * GW + 2 * u + i;
                    sum = sum
                        + Lanes::load (&colourGrid[4 * static_cast<size_t> (g)])
                            * Lanes::splat (beamGrid[static_cast<size_t> (g)]);
                }
            (quarter * sum).store (plane + 4 * (v * BW + u));
        }
    std::memcpy (wide, plane, sizeof (float) * 4 * bloomCells);
    alignas (16) float sums[4 * BW];
    boxBlurPlane (plane, 4, 1, bloomTransposed.data(), bloomRing.data(), sums);
    boxBlurPlane (wide, 4, 4, bloomTransposed.data(), bloomRing.data(), sums);
    const Lanes narrowShare = Lanes::splat (0.28f), wideShare = Lanes::splat (0.14f), strength = Lanes::splat (0.93f);
    for (int i = 0; i < 4 * bloomCells; i += 4)
        ((narrowShare * Lanes::load (plane + i) + wideShare * Lanes::load (wide + i)) * strength).store (plane + i);
}

void ScreenComposer::buildGlowColour()
{
    const float* plane = bloomPlanes.data();
    float* row = gridRow.data();
    // Where each grid column falls in the half-resolution plane: the same for every row.
    int columnCell[GW];
    float columnFraction[GW];
    for (int gx = 0; gx < GW; ++gx)
    {
        const float bx = std::clamp (0.5f * gx - 0.25f, 0.0f, 138.999f);
        columnCell[gx] = static_cast<int> (bx);
        columnFraction[gx] = bx - static_cast<float> (columnCell[gx]);
    }
    for (int gy = 0; gy < GH; ++gy)
    {
        const float by = std::clamp (0.5f * gy - 0.25f, 0.0f, 102.999f);
        const int y0 = static_cast<int> (by);
        const Lanes fy = Lanes::splat (by - y0);
        for (int gx = 0; gx < GW; ++gx)
        {
            const Lanes fx = Lanes::splat (columnFraction[gx]);
            const size_t g = static_cast<size_t> (gy * GW + gx);
            const float* b0 = plane + 4 * (y0 * BW + columnCell[gx]);
            const Lanes a = Lanes::load (b0), b = Lanes::load (b0 + 4), c = Lanes::load (b0 + 4 * BW),
                        d = Lanes::load (b0 + 4 * BW + 4);
            const Lanes top = a + (b - a) * fx;
            const Lanes bottom = c + (d - c) * fx;
            (top + (bottom - top) * fy + Lanes::splat (haloGrid[g]) * Lanes::load (&colourGrid[4 * g]))
                .store (row + 4 * gx);
            row[4 * gx + 3] = beamGrid[g]; // the beam rides in the fourth float
        }
        // Compared with the previous frame's row, bit for bit, beam and glow together.
        float* grid = &glowColour[4 * static_cast<size_t> (gy * GW)];
        if (std::memcmp (grid, row, sizeof (float) * 4 * GW) != 0)
        {
            std::memcpy (grid, row, sizeof (float) * 4 * GW);
            rowChanged[static_cast<size_t> (gy)] = 1;
        }
    }
}

#if HALLWICK_SCREEN_SSE2
void ScreenComposer::composeSpans (size_t spanBegin, size_t spanEnd, uint32_t* pixels, int stride) const
{
    // Four pixels at a time. The four-corner sums of the glow and the beam are taken per pixel,
    // the three channels and the beam in one four-lane vector (the glow colour's fourth float
    // carries the beam, so one set of four multiplications sums both); the sums of the four pixels
    // are then turned into one vector per channel, and the rest (beam profile, white core, cell
    // colour, background glow, soft knee, the blend with the panel and the encoding) runs on the
    // four pixels side by side. The arithmetic and its order are those of one pixel at a time. A
    // pixel without vignette has no glow weights and its beam is multiplied by 0, so it needs no
    // path of its own.
    static constexpr int quadrantOffset[4] = { 0, 1, GW, GW + 1 };
    const float* colours = colourGrid.data();
    const float* glows = glowColour.data();
    const float* profile = &beamProfile[0][0];
    const __m128 glowR = _mm_set1_ps (glow[0]), glowG = _mm_set1_ps (glow[1]), glowB = _mm_set1_ps (glow[2]);
    const __m128 coreR = _mm_set1_ps (0.55f), coreG = _mm_set1_ps (0.35f), coreB = _mm_set1_ps (0.4f);
    const __m128 coreStart = _mm_set1_ps (0.85f), coreGain = _mm_set1_ps (1.6f);
    const __m128 kneeStart = _mm_set1_ps (0.8f);
    const __m128 inv65535 = _mm_set1_ps (1.0f / 65535.0f);
    const __m128 one = _mm_set1_ps (1.0f), half = _mm_set1_ps (0.5f), sixteen = _mm_set1_ps (16.0f);
    const __m128 tableScale = _mm_set1_ps (4096.0f);
    const __m128 scale255 = _mm_set1_ps (1.0f / 255.0f);
    const __m128i zero = _mm_setzero_si128();
    const __m128 zerof = _mm_setzero_ps();
    const auto bytes4 = [zero] (const uint8_t* p) {
        int32_t v;
        std::memcpy (&v, p, 4);
        return _mm_cvtepi32_ps (_mm_unpacklo_epi16 (_mm_unpacklo_epi8 (_mm_cvtsi32_si128 (v), zero), zero));
    };
    const auto words4 = [zero] (const uint16_t* p) {
        return _mm_cvtepi32_ps (_mm_unpacklo_epi16 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p)), zero));
    };
    alignas (16) int32_t lanes[4];
    alignas (16) int32_t index[3][4];
    alignas (16) float value[3][4];

    for (size_t si = spanBegin; si < spanEnd; ++si)
    {
        const PixelSpan& span = spans[si];
        const PixelQuad* q = quads.data() + spanQuadStart[si];
        uint32_t* out = pixels + static_cast<size_t> (span.row) * static_cast<size_t> (stride) + span.first;
        for (int first = 0, count = span.end - span.first; first < count; first += 4, ++q)
        {
            __m128 sum[4];
            for (int i = 0; i < 4; ++i)
            {
                // The weights' 8 bytes as floats: the glow's scaled by 1/255, the beam's as they
                // are; one weight vector per corner, (glow, glow, glow, beam).
                const __m128i bytes =
                    _mm_unpacklo_epi8 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (q->weights[i])), zero);
                const __m128 bw = _mm_cvtepi32_ps (_mm_unpacklo_epi16 (bytes, zero));
                const __m128 gw = _mm_mul_ps (_mm_cvtepi32_ps (_mm_unpackhi_epi16 (bytes, zero)), scale255);
                const __m128 lo = _mm_unpacklo_ps (gw, bw); // g0 b0 g1 b1
                const __m128 hi = _mm_unpackhi_ps (gw, bw); // g2 b2 g3 b3
                const float* g = glows + 4 * q->cell[i];
                __m128 s = _mm_mul_ps (_mm_shuffle_ps (lo, lo, 0x40), _mm_load_ps (g));
                s = _mm_add_ps (s, _mm_mul_ps (_mm_shuffle_ps (lo, lo, 0xEA), _mm_load_ps (g + 4)));
                s = _mm_add_ps (s, _mm_mul_ps (_mm_shuffle_ps (hi, hi, 0x40), _mm_load_ps (g + 4 * GW)));
                sum[i] = _mm_add_ps (s, _mm_mul_ps (_mm_shuffle_ps (hi, hi, 0xEA), _mm_load_ps (g + 4 * GW + 4)));
            }
            _MM_TRANSPOSE4_PS (sum[0], sum[1], sum[2], sum[3]); // now R, G, B and the beam of the four

            const __m128 falloff = bytes4 (q->falloff);
            __m128 r, g, b;
            if (_mm_movemask_ps (_mm_cmpneq_ps (sum[3], zerof)) == 0)
            {
                // No beam on any of the four: the beam's light and its core are exactly 0, and
                // adding them changes no sum.
                r = _mm_add_ps (_mm_mul_ps (glowR, falloff), sum[0]);
                g = _mm_add_ps (_mm_mul_ps (glowG, falloff), sum[1]);
                b = _mm_add_ps (_mm_mul_ps (glowB, falloff), sum[2]);
            }
            else
            {
                // The beam through its profile and the vignette, and the white core above 0.85.
                __m128 B = _mm_mul_ps (sum[3], scale255);
                const __m128i level = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (_mm_min_ps (B, one), sixteen), half));
                _mm_store_si128 (reinterpret_cast<__m128i*> (lanes),
                                 _mm_add_epi32 (_mm_add_epi32 (_mm_slli_epi32 (level, 5), level),
                                                _mm_cvttps_epi32 (bytes4 (q->profileColumn))));
                const __m128 shape =
                    _mm_setr_ps (profile[lanes[0]], profile[lanes[1]], profile[lanes[2]], profile[lanes[3]]);
                B = _mm_mul_ps (B, _mm_mul_ps (shape, _mm_mul_ps (bytes4 (q->vignette), scale255)));
                const __m128 core =
                    _mm_and_ps (_mm_cmpgt_ps (B, coreStart), _mm_mul_ps (_mm_sub_ps (B, coreStart), coreGain));

                __m128 cell[4];
                for (int i = 0; i < 4; ++i)
                    cell[i] = _mm_load_ps (colours + 4 * (q->cell[i] + quadrantOffset[q->quadrant[i]]));
                _MM_TRANSPOSE4_PS (cell[0], cell[1], cell[2], cell[3]);

                r = _mm_add_ps (_mm_mul_ps (glowR, falloff),
                                _mm_add_ps (sum[0], _mm_add_ps (_mm_mul_ps (B, cell[0]), _mm_mul_ps (core, coreR))));
                g = _mm_add_ps (_mm_mul_ps (glowG, falloff),
                                _mm_add_ps (sum[1], _mm_add_ps (_mm_mul_ps (B, cell[1]), _mm_mul_ps (core, coreG))));
                b = _mm_add_ps (_mm_mul_ps (glowB, falloff),
                                _mm_add_ps (sum[2], _mm_add_ps (_mm_mul_ps (B, cell[2]), _mm_mul_ps (core, coreB))));
            }

            // The soft knee, rarely reached, one value at a time.
            const __m128 over = _mm_or_ps (_mm_or_ps (_mm_cmpgt_ps (r, kneeStart), _mm_cmpgt_ps (g, kneeStart)),
                                           _mm_cmpgt_ps (b, kneeStart));
            if (_mm_movemask_ps (over) != 0)
            {
                _mm_store_ps (value[0], r);
                _mm_store_ps (value[1], g);
                _mm_store_ps (value[2], b);
                for (auto& channel : value)
                    for (float& v : channel)
                        if (v > 0.8f)
                        {
                            const float k = (v - 0.8f) * 320.0f;
                            v = softKnee[k < 1024.0f ? static_cast<int> (k) : 1024];
                        }
                r = _mm_load_ps (value[0]);
                g = _mm_load_ps (value[1]);
                b = _mm_load_ps (value[2]);
            }

            // The blend with the panel, then the sRGB table.
            const __m128 light[3] = { r, g, b };
            for (int c = 0; c < 3; ++c)
            {
                const __m128 o =
                    _mm_max_ps (_mm_min_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (words4 (q->transmission[c]), light[c]),
                                                                    words4 (q->base[c])),
                                                        inv65535),
                                            one),
                                zerof);
                _mm_store_si128 (reinterpret_cast<__m128i*> (index[c]), _mm_cvttps_epi32 (_mm_mul_ps (o, tableScale)));
            }
            const int n = std::min (4, count - first);
            for (int i = 0; i < n; ++i)
                out[first + i] = 0xFF000000u | (static_cast<uint32_t> (toSrgb8[index[0][i]]) << 16)
                    | (static_cast<uint32_t> (toSrgb8[index[1][i]]) << 8) | toSrgb8[index[2][i]];
        }
    }
}
#else
void ScreenComposer::composeSpans (size_t spanBegin, size_t spanEnd, uint32_t* pixels, int stride) const
{
    // One pixel at a time, in the order of operations of the SSE2 form (which gives the same bits).
    constexpr float inv255 = 1.0f / 255.0f;
    static constexpr int quadrantOffset[4] = { 0, 1, GW, GW + 1 };
    static constexpr float coreWeight[3] = { 0.55f, 0.35f, 0.4f };
    const float* colours = colourGrid.data();
    const float* glows = glowColour.data();
    for (size_t si = spanBegin; si < spanEnd; ++si)
    {
        const PixelSpan& span = spans[si];
        const PixelQuad* q = quads.data() + spanQuadStart[si];
        uint32_t* out = pixels + static_cast<size_t> (span.row) * static_cast<size_t> (stride) + span.first;
        for (int i = 0, count = span.end - span.first; i < count; ++i)
        {
            const PixelQuad& s = q[i / 4];
            const int lane = i % 4;
            const uint8_t* w = s.weights[lane];
            const int c = s.cell[lane];
            const float* g[4] = { glows + 4 * c, glows + 4 * (c + 1), glows + 4 * (c + GW), glows + 4 * (c + GW + 1) };
            float sum[4]; // glow R, G, B and the beam
            for (int ch = 0; ch < 4; ++ch)
            {
                const auto weight = [w, ch] (int k) { return ch < 3 ? w[4 + k] * inv255 : static_cast<float> (w[k]); };
                sum[ch] = weight (0) * g[0][ch];
                sum[ch] += weight (1) * g[1][ch];
                sum[ch] += weight (2) * g[2][ch];
                sum[ch] += weight (3) * g[3][ch];
            }
            float B = sum[3] * inv255;
            const int level = static_cast<int> ((B < 1.0f ? B : 1.0f) * 16.0f + 0.5f);
            B *= beamProfile[level][s.profileColumn[lane]] * (static_cast<float> (s.vignette[lane]) * inv255);
            const float core = B > 0.85f ? (B - 0.85f) * 1.6f : 0.0f;
            const float* cell = colours + 4 * (c + quadrantOffset[s.quadrant[lane]]);
            const float falloff = s.falloff[lane];
            uint32_t argb = 0xFF000000u;
            for (int ch = 0; ch < 3; ++ch)
            {
                float value = glow[ch] * falloff + (sum[ch] + (B * cell[ch] + core * coreWeight[ch]));
                if (value > 0.8f)
                {
                    const float k = (value - 0.8f) * 320.0f;
                    value = softKnee[k < 1024.0f ? static_cast<int> (k) : 1024];
                }
                float o = (s.transmission[ch][lane] * value + s.base[ch][lane]) * (1.0f / 65535.0f);
                o = o < 1.0f ? (o > 0.0f ? o : 0.0f) : 1.0f;
                argb |= static_cast<uint32_t> (toSrgb8[static_cast<int> (o * 4096.0f)]) << (16 - 8 * ch);
            }
            out[i] = argb;
        }
    }
}
#endif

void ScreenComposer::composeSlice (int slice) const
{
    const size_t end = static_cast<size_t> (sampleChunks[static_cast<size_t> (slice) + 1]);
    for (size_t si = static_cast<size_t> (sampleChunks[static_cast<size_t> (slice)]); si < end; ++si)
    {
        const int lo = spanGridRows[2 * si], hi = spanGridRows[2 * si + 1];
        if (dirtyBefore[static_cast<size_t> (hi) + 1] != dirtyBefore[static_cast<size_t> (lo)])
            composeSpans (si, si + 1, slicePixels, sliceStride);
    }
}

void ScreenComposer::composeScreenImage (ScreenBuffers& raster, const ScreenScheme& scheme, uint32_t* pixels,
                                         int stride)
{
    if (width <= 0 || height <= 0 || pixels == nullptr || stride < width)
        return;

    // Static pixels go in once per image: after a prepare, and again whenever the caller hands
    // over another pixel buffer (or asked for a full rewrite).
    if (! staticWritten || pixels != lastPixels || stride != lastStride)
    {
        for (int32_t i : staticIndices)
            pixels[static_cast<size_t> (i / width) * static_cast<size_t> (stride) + static_cast<size_t> (i % width)] =
                staticPixels[static_cast<size_t> (i)];
        staticWritten = true;
    }

    // The grids, halo, bloom and glow on this thread: together they cost less than handing them
    // to other threads.
    buildGrids (raster, scheme);
    buildHalo();
    buildBloom();
    buildGlowColour();

    float bg[3] = { srgbToLinear (scheme.background.r), srgbToLinear (scheme.background.g),
                    srgbToLinear (scheme.background.b) };
    for (float& v : bg)
        v = std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
    const bool backgroundChanged =
        bg[0] != cachedBackground[0] || bg[1] != cachedBackground[1] || bg[2] != cachedBackground[2];
    if (backgroundChanged)
        applyBackgroundColour (bg[0], bg[1], bg[2]);
    for (int c = 0; c < 3; ++c)
        glow[c] = bg[c] * 0.35f / 255.0f;

    // Which grid rows changed since the previous compose into this image.
    const bool all = everythingDirty || pixels != lastPixels || stride != lastStride || backgroundChanged;
    dirtyBefore[0] = 0;
    for (int gy = 0; gy < GH; ++gy)
        dirtyBefore[static_cast<size_t> (gy) + 1] =
            dirtyBefore[static_cast<size_t> (gy)] + (all || rowChanged[static_cast<size_t> (gy)] != 0 ? 1 : 0);
    everythingDirty = false;
    lastPixels = pixels;
    lastStride = stride;

    slicePixels = pixels;
    sliceStride = stride;
    const int slices = static_cast<int> (sampleChunks.size()) - 1;
    if (slices == 1)
        composeSlice (0);
    else
        pool->run (
            slices, [this] (int slice) { composeSlice (slice); }, composeThreads);
}
} // namespace kesh
