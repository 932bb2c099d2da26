#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kesh
{
class ScreenBuffers;
class ScreenWorkerPool;
struct ScreenScheme;

/** sRGB-encoded value 0..1 to linear light. */
float srgbToLinear (float v);
/** Pushes a bilinear fraction toward the nearer cell: clamp((f - 0.5) * 1.8 + 0.5, 0, 1). */
float sharpenFraction (float f);

/** One screen pixel's precomputed lookups (see ScreenComposer), as prepareScreenImage works them out. */
struct PixelSample
{
    int32_t cell;             // grid index of the top-left cell of the 2 x 2 neighbourhood
    uint8_t beamWeight[4];    // sharpened bilinear weights x 255 (TL, TR, BL, BR)
    uint8_t glowWeight[4];    // plain bilinear weights x vignette x 255
    uint8_t vignette;         // x 255; 0 = background glow only
    uint8_t falloff;          // background glow strength x 255
    uint8_t profileColumn;    // 0..32, position within the raster cell, top to bottom
    uint8_t quadrant;         // bit 1 lower half, bit 0 right half of the neighbourhood
    uint16_t base[3];         // the panel without beam light x 65535
    uint16_t transmission[3]; // beam light reaching the viewer x 65535
};

/** Four neighbouring pixels of one span, their lookups side by side so that composing reads them
    as vectors and the stream read per frame stays small (26 bytes a pixel). A span whose length is
    not a multiple of four repeats its last pixel in the spare lanes, which are computed and never
    written. */
struct PixelQuad
{
    uint8_t weights[4][8];       // per pixel: the four beam weights, then the four glow weights
    uint16_t base[3][4];         // per channel R, G, B, per pixel
    uint16_t transmission[3][4]; // per channel R, G, B, per pixel
    uint16_t cell[4];            // PixelSample::cell (the grid has fewer than 65536 cells)
    uint8_t vignette[4];
    uint8_t falloff[4];
    uint8_t profileColumn[4];
    uint8_t quadrant[4];
};

/** The screen pixels of one image row: columns first .. end - 1. */
struct PixelSpan
{
    int32_t row;
    int32_t first;
    int32_t end;
};

/** Turns the raster into the screen image: curved glass, beam profile, halo, bloom, white core,
    vignette, background glow and the panel's case and glass pictures, blended in linear light.
    prepareScreenImage does everything that depends on the size and pictures once; composing is a
    table walk. The grids are built on the caller's thread; the pixels are spread over as many
    threads of a fixed pool as the image is large (see pixelsPerThread): every extra thread costs
    some processor time, so a small image stays on the caller's thread alone. */
class ScreenComposer
{
public:
    static constexpr int gridWidth = 280;
    static constexpr int gridHeight = 208;
    static constexpr int gridCells = gridWidth * gridHeight;
    static constexpr int bloomWidth = 140;
    static constexpr int bloomHeight = 104;
    static constexpr int bloomCells = bloomWidth * bloomHeight;

    /** Screen pixels per thread: an image of fewer pixels than twice this is composed on the
        caller's thread only, a larger one on one thread per this many pixels (at most the pool's).
        The default window's screen (about half a million pixels) takes three, so that its frame
        takes no longer than it did on the whole pool, at much less processor time. */
    static constexpr int pixelsPerThread = 160000;

    /** threadCount 0 picks one per core (at most 8); 1 composes on the caller's thread only. */
    explicit ScreenComposer (int threadCount = 0);
    ~ScreenComposer();

    void prepareScreenImage (int width, int height, double cellSize, double curvature, const uint8_t* backdrop,
                             const uint8_t* glass, const uint8_t* mask);
    void composeScreenImage (ScreenBuffers& raster, const ScreenScheme& scheme, uint32_t* pixels, int stride);
    void applyBackgroundColour (float r, float g, float b);
    static void blurBloomPlane (float* plane, int radius);

    /** Raster coordinates (cells, cell c spanning c..c+1) of an image point, through the curvature. */
    void imageToRaster (double x, double y, double& rasterX, double& rasterY) const;

    /** Forget what the last compose wrote: the next compose writes every pixel again.
        Composing skips the image rows whose inputs did not change since the previous compose into
        the same pixel buffer; call this when the image's pixels were changed by someone else. */
    void invalidateImage()
    {
        lastPixels = nullptr;
        staticWritten = false;
    }

    int threadCount() const;
    /** Every span's pixel lookups in image order, unpacked from the quads (for checks). */
    std::vector<PixelSample> pixelSamples() const;
    /** How many threads compose the pixels of the prepared image (see pixelsPerThread). */
    int threadsInUse() const { return composeThreads; }
    /** How many times the base values were recomputed (for checks of the background cache). */
    int backgroundUpdates() const { return backgroundUpdateCount; }

    double canvasWidth = 1290.0;
    double canvasHeight = 990.0;
    int width = 0;
    int height = 0;
    double cellSize = 4.8;
    double curvature = 0.06;
    bool bigCells = true;
    bool noImages = true;
    bool staticWritten = false;
    std::vector<PixelQuad> quads; // every span's pixels, four at a time
    std::vector<PixelSpan> spans;
    std::vector<uint8_t> backdrop;
    std::vector<uint8_t> glass;
    std::vector<uint8_t> mask;
    std::vector<uint32_t> staticPixels;
    std::vector<int32_t> staticIndices;
    std::vector<float> beamGrid;
    std::vector<float> colourGrid; // per grid cell R, G, B and a fourth float, 0
    std::vector<float> haloGrid;
    std::vector<float> bloomPlanes; // per half-resolution cell R, G, B and a fourth float, 0
    std::vector<float> bloomWide;   // the same layout: the work plane of the wide blur
    std::vector<float> glowColour;  // per grid cell R, G, B and, in the fourth float, the beam
    float toLinear[256] = {};
    uint8_t toSrgb8[4097] = {};
    float softKnee[1025] = {};
    float beamProfile[17][33] = {};
    float cachedBackground[3] = { -1.0f, -1.0f, -1.0f };

private:
    void buildGrids (const ScreenBuffers& raster, const ScreenScheme& scheme);
    void buildHalo();
    void buildBloom();
    void buildGlowColour();
    void composeSpans (size_t spanBegin, size_t spanEnd, uint32_t* pixels, int stride) const;
    void composeSlice (int slice) const;

    std::unique_ptr<ScreenWorkerPool> pool;
    std::vector<size_t> spanSampleStart; // pixels before each span (+ the total)
    std::vector<size_t> spanQuadStart;   // index of each span's first quad
    std::vector<int32_t> sampleChunks;   // span index at which each compose slice starts (+ end)
    std::vector<float> haloRows;         // row pass of the halo blur
    std::vector<float> gridRow;          // one grid row of four floats per cell, being built
    std::vector<float> bloomTransposed;  // the bloom plane turned on its side (rows as columns)
    std::vector<float> bloomRing;        // rows that leave the running sums of the bloom blur
    float glow[3] = {};
    float borderColour[3] = { -1.0f, -1.0f, -1.0f }; // phosphor colour the grids' border holds
    int backgroundUpdateCount = 0;

    // Change tracking: which grid rows differ from the previous compose (found while the grids
    // are rebuilt over the previous frame's), and per span the grid rows its pixels read.
    std::vector<uint8_t> rowChanged;   // per grid row
    std::vector<int32_t> dirtyBefore;  // prefix count of changed grid rows
    std::vector<int32_t> spanGridRows; // per span: first and last grid row read
    const uint32_t* lastPixels = nullptr;
    int lastStride = 0;
    bool everythingDirty = true;
    int composeThreads = 1;
    uint32_t* slicePixels = nullptr; // the image being composed, for the slices
    int sliceStride = 0;
};
} // namespace kesh
