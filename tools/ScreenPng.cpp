// screen_png: writes the screen's raster, or the composed screen image, of a sample frame to PNG.
//
//   screen_png raster OUT.png [page]            the raw raster, 256 x 184, scaled up 3x
//   screen_png compose OUT.png WIDTH HEIGHT [page] [panel]
//                                               the composed image; "panel" adds generated
//                                               stand-in case, glass and mask pictures

#include "screen/ScreenComposer.h"
#include "screen/ScreenFrameRenderer.h"
#include "screen/ScreenScheme.h"
#include "tools/ScreenSampleFrame.h"

#include <png.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Writes rgb as an 8-bit RGB PNG, top row first, with each row taking width * 3 bytes, so rgb must
// hold at least width * height * 3 bytes. It returns false if the file cannot be opened, if libpng
// cannot be set up, or if libpng hits an error, and it also returns false if the final fclose
// fails.
bool writePng (const std::string& path, int width, int height, const std::vector<uint8_t>& rgb)
{
    FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct (png) : nullptr;
    // libpng reports a later error by jumping back to this setjmp, so this single cleanup covers
    // both a failed setup and any error during writing.
    if (png == nullptr || info == nullptr || setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, &info);
        std::fclose (file);
        return false;
    }
    png_init_io (png, file);
    png_set_IHDR (png, info, static_cast<png_uint_32> (width), static_cast<png_uint_32> (height), 8, PNG_COLOR_TYPE_RGB,
                  PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info (png, info);
    for (int y = 0; y < height; ++y)
        png_write_row (png, const_cast<png_bytep> (rgb.data() + static_cast<size_t> (y) * width * 3));
    png_write_end (png, nullptr);
    png_destroy_write_struct (&png, &info);
    return std::fclose (file) == 0;
}

// Accepts only a string that is entirely a decimal int. For example, "640" passes, while "640px",
// "", " 640" and values out of int range fail.
bool parseInt (const char* text, int& value)
{
    const char* end = text + std::strlen (text);
    const auto result = std::from_chars (text, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

void renderSample (kesh::ScreenBuffers& raster, bool withPage)
{
    // The scene is static so the pointer stored in raster.fieldScene stays valid after this
    // function returns.
    static kesh::sample::ShapesScene scene;
    raster.fieldScene = &scene;
    // A few frames so that the afterglow has trails to show.
    for (int f = 0; f < 8; ++f)
        kesh::renderScreenFrame (raster, kesh::sample::makeSampleFrame (withPage, f * 3));
}

// Stand-in panel pictures: a brushed dark case, a faint diagonal glass sheen, and a rounded mask.
void makePanel (int w, int h, std::vector<uint8_t>& backdrop, std::vector<uint8_t>& glass, std::vector<uint8_t>& mask)
{
    backdrop.resize (static_cast<size_t> (w) * h * 3);
    glass.resize (backdrop.size());
    mask.resize (static_cast<size_t> (w) * h);
    // The radii are 47% and 46% of the size, so the mask rim stays just inside the picture.
    const double rx = w * 0.47, ry = h * 0.46;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const size_t p = static_cast<size_t> (y) * w + x;
            // The grain runs from 30 to 38 and repeats along both axes. The blue channel is 4
            // higher, which tints the case slightly.
            const uint8_t grain = static_cast<uint8_t> (30 + (x * 7 + y * 13) % 9);
            backdrop[3 * p] = grain;
            backdrop[3 * p + 1] = grain;
            backdrop[3 * p + 2] = static_cast<uint8_t> (grain + 4);
            // This gives a diagonal band 80 pixels wide that repeats every 400 along x + y. For
            // example, x + y = 210 gives |10 - 200|... more exactly, (210 % 400) - 200 = 10, which
            // is under 40, so the value is 18. Elsewhere it is 4.
            const uint8_t sheen = static_cast<uint8_t> (std::abs ((x + y) % 400 - 200) < 40 ? 18 : 4);
            glass[3 * p] = glass[3 * p + 1] = glass[3 * p + 2] = sheen;
            // Superellipse: the screen's rounded rectangle, soft at the rim.
            const double dx = std::abs (x - w / 2.0) / rx, dy = std::abs (y - h / 2.0) / ry;
            // This is the exponent-6 superellipse norm, where d = 1 on the rim.
            const double d = std::pow (std::pow (dx, 6.0) + std::pow (dy, 6.0), 1.0 / 6.0);
            // The mask is fully on below 0.97 and fades to 0 linearly by 1.0. For example, d =
            // 0.985 gives 127.
            mask[p] = static_cast<uint8_t> (d < 0.97 ? 255 : (d < 1.0 ? 255 * (1.0 - d) / 0.03 : 0));
        }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s raster OUT.png [page] | compose OUT.png WIDTH HEIGHT [page] [panel]\n",
                      argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string out = argv[2];
    bool withPage = false, withPanel = false;
    // The flags may appear anywhere after OUT.png. In compose mode, WIDTH and HEIGHT are scanned
    // too, but they can never match either flag.
    for (int i = 3; i < argc; ++i)
    {
        withPage = withPage || std::strcmp (argv[i], "page") == 0;
        withPanel = withPanel || std::strcmp (argv[i], "panel") == 0;
    }

    kesh::ScreenBuffers raster;
    // Rendering happens before the mode is checked, so an unknown mode still renders before it
    // fails.
    renderSample (raster, withPage);

    if (mode == "raster")
    {
        constexpr int scale = 3;
        const int w = kesh::ScreenBuffers::width * scale, h = kesh::ScreenBuffers::height * scale;
        std::vector<uint8_t> rgb (static_cast<size_t> (w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // This is a nearest-neighbour upscale. Output x = 7 reads raster column 7 / 3 = 2.
                const size_t cell = static_cast<size_t> (y / scale) * kesh::ScreenBuffers::width + x / scale;
                // Intensity is clamped to 0..1, and each channel's product with the colour is
                // capped at 1 before rounding to a byte.
                const float v = std::min (std::max (raster.intensity[cell], 0.0f), 1.0f);
                for (int c = 0; c < 3; ++c)
                    rgb[(static_cast<size_t> (y) * w + x) * 3 + c] =
                        static_cast<uint8_t> (std::min (1.0f, v * raster.colour[cell * 3 + c]) * 255.0f + 0.5f);
            }
        return writePng (out, w, h, rgb) ? 0 : 1;
    }

    // Compose with fewer than five arguments falls through to "unknown mode".
    if (mode == "compose" && argc >= 5)
    {
        int w = 0, h = 0;
        if (! parseInt (argv[3], w) || ! parseInt (argv[4], h) || w <= 0 || h <= 0 || w > 8192 || h > 8192)
        {
            std::fprintf (stderr, "bad size\n");
            return 2;
        }
        kesh::ScreenComposer composer;
        std::vector<uint8_t> backdrop, glass, mask;
        if (withPanel)
        {
            makePanel (w, h, backdrop, glass, mask);
            // In panel mode the scale depends on width only, so w = 645 gives 2.4. The next
            // argument is 0.06 from width 450 upwards and 0 below that.
            composer.prepareScreenImage (w, h, w * 2.4 / 645.0, w < 450 ? 0.0 : 0.06, backdrop.data(), glass.data(),
                                         mask.data());
        }
        else
        {
            // Without a panel, the scale is the smaller of the two fits. For example, 800 x 600
            // gives min(3.16, 3.03) = 3.03.
            composer.prepareScreenImage (w, h, std::min (h / 190.0, w / 264.0), 0.0, nullptr, nullptr, nullptr);
        }
        std::vector<uint32_t> pixels (static_cast<size_t> (w) * h);
        // Scheme 11 is the same one the sample frame sets.
        composer.composeScreenImage (raster, kesh::screenSchemeAt (11), pixels.data(), w);
        std::vector<uint8_t> rgb (pixels.size() * 3);
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            // Each pixel is unpacked as 0xRRGGBB from its low 24 bits, and the top byte is
            // dropped.
            rgb[3 * i] = static_cast<uint8_t> (pixels[i] >> 16);
            rgb[3 * i + 1] = static_cast<uint8_t> (pixels[i] >> 8);
            rgb[3 * i + 2] = static_cast<uint8_t> (pixels[i]);
        }
        return writePng (out, w, h, rgb) ? 0 : 1;
    }
    std::fprintf (stderr, "unknown mode\n");
    return 2;
}
