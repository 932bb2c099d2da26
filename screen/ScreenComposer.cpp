#include "screen/ScreenComposer.h"

#include "screen/ScreenBuffers.h"
#include "screen/ScreenScheme.h"
#include "screen/ScreenWorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kesh
{
namespace
{
constexpr int GW = ScreenComposer::gridWidth;
constexpr int GH = ScreenComposer::gridHeight;
constexpr int BW = ScreenComposer::bloomWidth;
constexpr int BH = ScreenComposer::bloomHeight;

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

    samples.clear();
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
    previousBeam.assign (gridCells, 0.0f);
    previousColour.assign (static_cast<size_t> (gridCells) * 4, 0.0f);
    previousGlow.assign (static_cast<size_t> (gridCells) * 4, 0.0f);
    dirtyBefore.assign (GH + 1, 0);
    lastPixels = nullptr;
    lastStride = 0;
    everythingDirty = true;

    // Slices of roughly equal pixel counts, cut at span boundaries, a few per thread so that
    // uneven rows balance out.
    sampleChunks.clear();
    const size_t sliceCount = static_cast<size_t> (pool->threadCount()) * 4;
    const size_t perSlice = std::max<size_t> (1, samples.size() / sliceCount);
    sampleChunks.push_back (0);
    for (size_t i = 1; i < spans.size(); ++i)
        if (spanSampleStart[i] - spanSampleStart[static_cast<size_t> (sampleChunks.back())] >= perSlice)
            sampleChunks.push_back (static_cast<int32_t> (i));
    sampleChunks.push_back (static_cast<int32_t> (spans.size()));

    beamGrid.assign (gridCells, 0.0f);
    haloGrid.assign (gridCells, 0.0f);
    haloRows.assign (gridCells, 0.0f);
    colourGrid.assign (static_cast<size_t> (gridCells) * 4, 0.0f);
    glowColour.assign (static_cast<size_t> (gridCells) * 4, 0.0f);
    bloomPlanes.assign (static_cast<size_t> (bloomCells) * 3, 0.0f);
    bloomWide.assign (static_cast<size_t> (bloomCells) * 3, 0.0f);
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

    size_t index = 0;
    for (const PixelSpan& span : spans)
        for (int x = span.first; x < span.end; ++x, ++index)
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
            PixelSample& s = samples[index];
            for (int ch = 0; ch < 3; ++ch)
                s.base[ch] =
                    q16 (1.0 - (1.0 - (toLinear[c[ch]] * (1.0 - m) + bg[ch] * a * m)) * (1.0 - toLinear[gl[ch]]));
        }
}

void ScreenComposer::blurBloomPlane (float* plane, int radius)
{
    if (plane == nullptr || radius <= 0)
        return;
    const float scale = 1.0f / static_cast<float> (2 * radius + 1);
    float line[BW];
    float sums[BW];
    for (int pass = 0; pass < 3; ++pass)
    {
        // Rows: a running sum over a copy of the row; values outside the plane count as 0.
        for (int v = 0; v < BH; ++v)
        {
            float* row = plane + v * BW;
            std::memcpy (line, row, sizeof (line));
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
        // Columns: the same running sum, kept for all 140 columns at once so the walk goes row by
        // row through memory. The rows that leave the window are read back from a ring of the
        // radius + 1 most recent original rows.
        constexpr int maxRing = 16;
        float ring[maxRing][BW];
        const int ringSize = std::min (radius + 1, maxRing);
        if (radius + 1 > maxRing)
        {
            // Very wide boxes (not used by the composer) take the plain column walk.
            float column[BH];
            for (int u = 0; u < BW; ++u)
            {
                for (int v = 0; v < BH; ++v)
                    column[v] = plane[v * BW + u];
                float sum = 0.0f;
                for (int i = 0; i <= radius && i < BH; ++i)
                    sum += column[i];
                for (int v = 0; v < BH; ++v)
                {
                    plane[v * BW + u] = sum * scale;
                    if (v + radius + 1 < BH)
                        sum += column[v + radius + 1];
                    if (v - radius >= 0)
                        sum -= column[v - radius];
                }
            }
            continue;
        }
        for (int u = 0; u < BW; ++u)
            sums[u] = 0.0f;
        for (int i = 0; i <= radius && i < BH; ++i)
            for (int u = 0; u < BW; ++u)
                sums[u] += plane[i * BW + u];
        for (int v = 0; v < BH; ++v)
        {
            float* row = plane + v * BW;
            float* saved = ring[v % ringSize];
            std::memcpy (saved, row, sizeof (float) * BW); // original row v, needed when it leaves
            for (int u = 0; u < BW; ++u)
                row[u] = sums[u] * scale;
            if (v + radius + 1 < BH)
            {
                const float* enter = plane + (v + radius + 1) * BW; // not yet overwritten
                for (int u = 0; u < BW; ++u)
                    sums[u] += enter[u];
            }
            if (v - radius >= 0)
            {
                const float* leave = ring[(v - radius) % ringSize];
                for (int u = 0; u < BW; ++u)
                    sums[u] -= leave[u];
            }
        }
    }
}

void ScreenComposer::buildGrids (const ScreenBuffers& raster, const ScreenScheme& scheme)
{
    std::fill (beamGrid.begin(), beamGrid.end(), 0.0f);
    const float p[3] = { sanitise (scheme.phosphor.r, maxColour), sanitise (scheme.phosphor.g, maxColour),
                         sanitise (scheme.phosphor.b, maxColour) };
    for (int i = 0; i < gridCells; ++i)
    {
        colourGrid[4 * static_cast<size_t> (i)] = p[0];
        colourGrid[4 * static_cast<size_t> (i) + 1] = p[1];
        colourGrid[4 * static_cast<size_t> (i) + 2] = p[2];
    }
    const float* in = raster.intensity.data();
    const float* col = raster.colour.data();
    for (int y = 0; y < ScreenBuffers::height; ++y)
    {
        const int g0 = (y + 12) * GW + 12;
        const int r0 = y * ScreenBuffers::width;
        for (int x = 0; x < ScreenBuffers::width; ++x)
        {
            beamGrid[static_cast<size_t> (g0 + x)] = sanitise (in[r0 + x], maxIntensity);
            for (int c = 0; c < 3; ++c)
                colourGrid[4 * static_cast<size_t> (g0 + x) + c] = sanitise (col[3 * (r0 + x) + c], maxColour);
        }
    }
}

void ScreenComposer::buildHalo()
{
    static constexpr float taps[5] = { 0.0152f, 0.2187f, 0.5322f, 0.2187f, 0.0152f };
    for (int gy = 0; gy < GH; ++gy)
    {
        const float* row = beamGrid.data() + gy * GW;
        float* out = haloRows.data() + gy * GW;
        for (int gx = 0; gx < GW; ++gx)
        {
            float sum = 0.0f;
            for (int k = -2; k <= 2; ++k)
                if (gx + k >= 0 && gx + k < GW)
                    sum += taps[k + 2] * row[gx + k];
            out[gx] = sum;
        }
    }
    for (int gy = 0; gy < GH; ++gy)
    {
        float* out = haloGrid.data() + gy * GW;
        for (int gx = 0; gx < GW; ++gx)
            out[gx] = 0.0f;
        for (int k = -2; k <= 2; ++k)
        {
            if (gy + k < 0 || gy + k >= GH)
                continue;
            const float* in = haloRows.data() + (gy + k) * GW;
            const float t = taps[k + 2];
            for (int gx = 0; gx < GW; ++gx)
                out[gx] += t * in[gx];
        }
        for (int gx = 0; gx < GW; ++gx)
            out[gx] *= 0.5f * 0.93f;
    }
}

void ScreenComposer::buildBloom (int c)
{
    float* plane = bloomPlanes.data() + static_cast<size_t> (c) * bloomCells;
    float* wide = bloomWide.data() + static_cast<size_t> (c) * bloomCells;
    for (int v = 0; v < BH; ++v)
        for (int u = 0; u < BW; ++u)
        {
            float sum = 0.0f;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                {
                    const size_t g = static_cast<size_t> ((2 * v + j) * GW + 2 * u + i);
                    sum += colourGrid[4 * g + static_cast<size_t> (c)] * beamGrid[g];
                }
            plane[v * BW + u] = 0.25f * sum;
        }
    std::memcpy (wide, plane, sizeof (float) * bloomCells);
    blurBloomPlane (plane, 1);
    blurBloomPlane (wide, 4);
    for (int i = 0; i < bloomCells; ++i)
        plane[i] = (0.28f * plane[i] + 0.14f * wide[i]) * 0.93f;
}

void ScreenComposer::buildGlowColour (int rowBegin, int rowEnd)
{
    for (int gy = rowBegin; gy < rowEnd; ++gy)
    {
        const float by = std::clamp (0.5f * gy - 0.25f, 0.0f, 102.999f);
        const int y0 = static_cast<int> (by);
        const float fy = by - y0;
        for (int gx = 0; gx < GW; ++gx)
        {
            const float bx = std::clamp (0.5f * gx - 0.25f, 0.0f, 138.999f);
            const int x0 = static_cast<int> (bx);
            const float fx = bx - x0;
            const size_t g = static_cast<size_t> (gy * GW + gx);
            const int b0 = y0 * BW + x0;
            for (int c = 0; c < 3; ++c)
            {
                const float* plane = bloomPlanes.data() + static_cast<size_t> (c) * bloomCells;
                const float top = plane[b0] + (plane[b0 + 1] - plane[b0]) * fx;
                const float bottom = plane[b0 + BW] + (plane[b0 + BW + 1] - plane[b0 + BW]) * fx;
                glowColour[4 * g + static_cast<size_t> (c)] =
                    top + (bottom - top) * fy + haloGrid[g] * colourGrid[4 * g + static_cast<size_t> (c)];
            }
        }
    }
}

void ScreenComposer::composeSpans (size_t spanBegin, size_t spanEnd, uint32_t* pixels, int stride) const
{
    constexpr float inv255 = 1.0f / 255.0f;
    static constexpr int quadrantOffset[4] = { 0, 1, GW, GW + 1 };
    const float* beam = beamGrid.data();
    const float* colours = colourGrid.data();
    const float* glows = glowColour.data();

#if defined(__SSE2__)
    // The three channels travel together in one 4-lane vector (the fourth lane is padding).
    const __m128 glowBase = _mm_setr_ps (glow[0], glow[1], glow[2], 0.0f);
    const __m128 coreWeights = _mm_setr_ps (0.55f, 0.35f, 0.4f, 0.0f);
    const __m128 kneeStart = _mm_set1_ps (0.8f);
    const __m128 inv65535 = _mm_set1_ps (1.0f / 65535.0f);
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 tableScale = _mm_set1_ps (4096.0f);
    const __m128 scale255 = _mm_set1_ps (inv255);
    alignas (16) float lanes[4];
    alignas (16) int32_t index[4];
#endif

    for (size_t si = spanBegin; si < spanEnd; ++si)
    {
        const PixelSpan& span = spans[si];
        const PixelSample* s = samples.data() + spanSampleStart[si];
        uint32_t* out = pixels + static_cast<size_t> (span.row) * static_cast<size_t> (stride) + span.first;
        for (int x = span.first; x < span.end; ++x, ++s, ++out)
        {
#if defined(__SSE2__)
            __m128 value = _mm_mul_ps (glowBase, _mm_set1_ps (static_cast<float> (s->falloff)));
            if (s->vignette != 0)
            {
                const int c = s->cell;
                float B = (s->beamWeight[0] * beam[c] + s->beamWeight[1] * beam[c + 1] + s->beamWeight[2] * beam[c + GW]
                           + s->beamWeight[3] * beam[c + GW + 1])
                    * inv255;
                const int level = static_cast<int> ((B < 1.0f ? B : 1.0f) * 16.0f + 0.5f);
                B *= beamProfile[level][s->profileColumn] * (s->vignette * inv255);
                const float core = B > 0.85f ? (B - 0.85f) * 1.6f : 0.0f;
                const __m128 cell = _mm_loadu_ps (colours + 4 * (c + quadrantOffset[s->quadrant]));
                const __m128i wi =
                    _mm_setr_epi32 (s->glowWeight[0], s->glowWeight[1], s->glowWeight[2], s->glowWeight[3]);
                const __m128 w = _mm_mul_ps (_mm_cvtepi32_ps (wi), scale255);
                const float* g0 = glows + 4 * c;
                __m128 sum = _mm_mul_ps (_mm_shuffle_ps (w, w, 0x00), _mm_loadu_ps (g0));
                sum = _mm_add_ps (sum, _mm_mul_ps (_mm_shuffle_ps (w, w, 0x55), _mm_loadu_ps (g0 + 4)));
                sum = _mm_add_ps (sum, _mm_mul_ps (_mm_shuffle_ps (w, w, 0xAA), _mm_loadu_ps (g0 + 4 * GW)));
                sum = _mm_add_ps (sum, _mm_mul_ps (_mm_shuffle_ps (w, w, 0xFF), _mm_loadu_ps (g0 + 4 * GW + 4)));
                value = _mm_add_ps (value,
                                    _mm_add_ps (sum,
                                                _mm_add_ps (_mm_mul_ps (_mm_set1_ps (B), cell),
                                                            _mm_mul_ps (_mm_set1_ps (core), coreWeights))));
            }
            if (_mm_movemask_ps (_mm_cmpgt_ps (value, kneeStart)) & 7)
            {
                _mm_store_ps (lanes, value);
                for (int ch = 0; ch < 3; ++ch)
                    if (lanes[ch] > 0.8f)
                    {
                        const float k = (lanes[ch] - 0.8f) * 320.0f;
                        lanes[ch] = softKnee[k < 1024.0f ? static_cast<int> (k) : 1024];
                    }
                value = _mm_load_ps (lanes);
            }
            const __m128 transmission =
                _mm_cvtepi32_ps (_mm_setr_epi32 (s->transmission[0], s->transmission[1], s->transmission[2], 0));
            const __m128 base = _mm_cvtepi32_ps (_mm_setr_epi32 (s->base[0], s->base[1], s->base[2], 0));
            __m128 o = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (transmission, value), base), inv65535);
            o = _mm_max_ps (_mm_min_ps (o, one), zero);
            _mm_store_si128 (reinterpret_cast<__m128i*> (index), _mm_cvttps_epi32 (_mm_mul_ps (o, tableScale)));
            *out = 0xFF000000u | (static_cast<uint32_t> (toSrgb8[index[0]]) << 16)
                | (static_cast<uint32_t> (toSrgb8[index[1]]) << 8) | toSrgb8[index[2]];
#else
            const float falloff = s->falloff;
            float v[3] = { glow[0] * falloff, glow[1] * falloff, glow[2] * falloff };
            if (s->vignette != 0)
            {
                const int c = s->cell;
                float B = (s->beamWeight[0] * beam[c] + s->beamWeight[1] * beam[c + 1] + s->beamWeight[2] * beam[c + GW]
                           + s->beamWeight[3] * beam[c + GW + 1])
                    * inv255;
                const int level = static_cast<int> ((B < 1.0f ? B : 1.0f) * 16.0f + 0.5f);
                B *= beamProfile[level][s->profileColumn] * (s->vignette * inv255);
                const float core = B > 0.85f ? (B - 0.85f) * 1.6f : 0.0f;
                static constexpr float coreWeight[3] = { 0.55f, 0.35f, 0.4f };
                const float* cell = colours + 4 * (c + quadrantOffset[s->quadrant]);
                const float* g[4] = { glows + 4 * c, glows + 4 * (c + 1), glows + 4 * (c + GW),
                                      glows + 4 * (c + GW + 1) };
                for (int ch = 0; ch < 3; ++ch)
                {
                    float sum = 0.0f;
                    for (int k = 0; k < 4; ++k)
                        sum += s->glowWeight[k] * inv255 * g[k][ch];
                    v[ch] += B * cell[ch] + core * coreWeight[ch] + sum;
                }
            }
            uint32_t argb = 0xFF000000u;
            for (int ch = 0; ch < 3; ++ch)
            {
                float value = v[ch];
                if (value > 0.8f)
                {
                    const float k = (value - 0.8f) * 320.0f;
                    value = softKnee[k < 1024.0f ? static_cast<int> (k) : 1024];
                }
                float o = (s->transmission[ch] * value + s->base[ch]) * (1.0f / 65535.0f);
                o = o < 1.0f ? (o > 0.0f ? o : 0.0f) : 1.0f;
                argb |= static_cast<uint32_t> (toSrgb8[static_cast<int> (o * 4096.0f)]) << (16 - 8 * ch);
            }
            *out = argb;
#endif
        }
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

    buildGrids (raster, scheme);
    // The halo and the three bloom channels are independent of each other: one slice each.
    pool->run (4, [this] (int slice) {
        if (slice < 3)
            buildBloom (slice);
        else
            buildHalo();
    });
    const int rowSlices = std::max (1, std::min (pool->threadCount(), 4));
    pool->run (rowSlices,
               [this, rowSlices] (int i) { buildGlowColour (GH * i / rowSlices, GH * (i + 1) / rowSlices); });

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
    {
        const size_t b = static_cast<size_t> (gy) * GW;
        bool changed = all;
        if (! changed)
            changed = std::memcmp (&beamGrid[b], &previousBeam[b], sizeof (float) * GW) != 0
                || std::memcmp (&colourGrid[4 * b], &previousColour[4 * b], sizeof (float) * 4 * GW) != 0
                || std::memcmp (&glowColour[4 * b], &previousGlow[4 * b], sizeof (float) * 4 * GW) != 0;
        if (changed)
        {
            std::memcpy (&previousBeam[b], &beamGrid[b], sizeof (float) * GW);
            std::memcpy (&previousColour[4 * b], &colourGrid[4 * b], sizeof (float) * 4 * GW);
            std::memcpy (&previousGlow[4 * b], &glowColour[4 * b], sizeof (float) * 4 * GW);
        }
        dirtyBefore[static_cast<size_t> (gy) + 1] = dirtyBefore[static_cast<size_t> (gy)] + (changed ? 1 : 0);
    }
    everythingDirty = false;
    lastPixels = pixels;
    lastStride = stride;

    const int chunks = static_cast<int> (sampleChunks.size()) - 1;
    pool->run (chunks, [this, pixels, stride] (int i) {
        const size_t end = static_cast<size_t> (sampleChunks[static_cast<size_t> (i) + 1]);
        for (size_t si = static_cast<size_t> (sampleChunks[static_cast<size_t> (i)]); si < end; ++si)
        {
            const int lo = spanGridRows[2 * si], hi = spanGridRows[2 * si + 1];
            if (dirtyBefore[static_cast<size_t> (hi) + 1] != dirtyBefore[static_cast<size_t> (lo)])
                composeSpans (si, si + 1, pixels, stride);
        }
    });
}
} // namespace kesh
