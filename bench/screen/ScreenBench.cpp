// Milliseconds per composed screen image and per rendered screen frame.

#include "screen/ScreenComposer.h"
#include "screen/ScreenFrameRenderer.h"
#include "screen/ScreenScheme.h"
#include "tools/ScreenSampleFrame.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Two successive frames of the animated sample: balls move, so most of the field changes.
kesh::ScreenBuffers& sampleRaster (int which)
{
    // The two rasters and their scene are static, so they are rendered once and every benchmark
    // run shares them.
    static kesh::ScreenBuffers rasters[2];
    static kesh::sample::ShapesScene scene;
    static bool rendered = false;
    if (! rendered)
    {
        for (int r = 0; r < 2; ++r)
        {
            rasters[r].fieldScene = &scene;
            // Raster 0 renders sample frames 0, 6, 12 and 18, and raster 1 also renders 24, so the
            // two are one animation step apart.
            for (int f = 0; f < 4 + r; ++f)
                kesh::renderScreenFrame (rasters[r], kesh::sample::makeSampleFrame (false, f * 6));
        }
        rendered = true;
    }
    // `which & 1` turns any frame counter into alternating rasters: even values pick 0 and odd
    // values pick 1.
    return rasters[which & 1];
}

// args: width, height, threads (0 = one per core), panel pictures (1) or zoomed screen (0),
// mode: 0 every pixel recomposed, 1 alternating animated frames, 2 an unchanged raster. The CPU
// column counts every thread, the pool's included.
void composeScreen (benchmark::State& state)
{
    const int w = static_cast<int> (state.range (0));
    const int h = static_cast<int> (state.range (1));
    const bool panel = state.range (3) != 0;
    kesh::ScreenComposer composer (static_cast<int> (state.range (2)));
    std::vector<uint8_t> backdrop (static_cast<size_t> (w) * h * 3, 40), glass (backdrop.size(), 8),
        mask (static_cast<size_t> (w) * h, 255);
    if (panel)
        composer.prepareScreenImage (w, h, w * 2.4 / 645.0, 0.06, backdrop.data(), glass.data(), mask.data());
    else
        composer.prepareScreenImage (w, h, std::min (h / 190.0, w / 264.0), 0.0, nullptr, nullptr, nullptr);
    std::vector<uint32_t> pixels (static_cast<size_t> (w) * h);
    const int mode = static_cast<int> (state.range (4));
    const auto& scheme = kesh::screenSchemeAt (11);
    // This untimed first compose uses raster 1. The first timed call in modes 1 and 2 uses raster
    // 0 and so sees a change; after that, mode 2 keeps composing the same raster.
    composer.composeScreenImage (sampleRaster (1), scheme, pixels.data(), w);
    int frame = 0;
    for (auto _ : state)
    {
        if (mode == 0)
            composer.invalidateImage();
        composer.composeScreenImage (sampleRaster (mode == 1 ? frame++ : 0), scheme, pixels.data(), w);
        benchmark::DoNotOptimize (pixels.data());
    }
    state.counters["threads"] = composer.threadCount();
    state.counters["composing"] = composer.threadsInUse();
}

void composeArgs (benchmark::internal::Benchmark* b)
{
    // Twelve runs cover four panel sizes for each thread setting. Four more cover modes 1 and 2
    // with one thread per core, and the last run is the zoomed screen.
    for (int threads : { 0, 2, 1 })
        for (auto size :
             { std::pair { 646, 496 }, std::pair { 842, 646 }, std::pair { 1290, 990 }, std::pair { 2670, 2049 } })
            b->Args ({ size.first, size.second, threads, 1, 0 });
    for (int mode : { 1, 2 })
        for (auto size : { std::pair { 842, 646 }, std::pair { 1290, 990 } })
            b->Args ({ size.first, size.second, 0, 1, mode });
    b->Args ({ 842, 646, 0, 0, 0 });
    b->ArgNames ({ "w", "h", "threads", "panel", "mode" });
}
// Process CPU time adds up every thread's work, while UseRealTime makes wall time the figure used
// to set the iteration count.
BENCHMARK (composeScreen)->Apply (composeArgs)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void renderFrame (benchmark::State& state)
{
    // Every run gets its own raster and scene, not the shared static pair.
    kesh::ScreenBuffers raster;
    kesh::sample::ShapesScene scene;
    raster.fieldScene = &scene;
    int f = 0;
    const bool page = state.range (0) != 0;
    auto frame = kesh::sample::makeSampleFrame (page, 0);
    frame.displayOption1 = state.range (1) != 0;
    for (auto _ : state)
    {
        // A new frame number on every pass means each render is of a fresh frame.
        frame.frameNumber = ++f;
        kesh::renderScreenFrame (raster, frame);
        benchmark::DoNotOptimize (raster.intensity.data());
    }
}
// The product yields four runs: page and outline, each off and on.
BENCHMARK (renderFrame)
    ->ArgsProduct ({ { 0, 1 }, { 0, 1 } })
    ->ArgNames ({ "page", "outline" })
    ->Unit (benchmark::kMillisecond);
} // namespace
