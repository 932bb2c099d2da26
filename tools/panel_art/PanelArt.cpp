// hallwick_panel_art: draws the ten panel pictures into resources/images/ and the picture of the
// whole window shown in the README into docs/.
//
//   hallwick_panel_art [REPOSITORY]
//
// REPOSITORY defaults to the source tree the tool was built from. The output is the same on every
// run: all noise is seeded, nothing depends on the clock. The window picture is put together the way
// the editor does it: the pictures are read back from the files just written, repaired, cut and
// scaled with the editor's own routines, and the screen is composed through the mask and glass.

#include "editor/PanelImages.h"
#include "screen/ScreenComposer.h"
#include "screen/ScreenFrameRenderer.h"
#include "screen/ScreenScheme.h"
#include "tools/ScreenSampleFrame.h"
#include "tools/panel_art/ArtKit.h"
#include "tools/panel_art/CaseArt.h"
#include "tools/panel_art/PanelLayout.h"

#include <juce_events/juce_events.h>
#include <png.h>

#include <cstdio>

namespace
{
using namespace art::layout;

/** Writes a PNG with libpng: colour type grey (1 channel), RGB (3) or RGB with alpha (4). */
bool writePng (const juce::File& file, int width, int height, int channels, const std::vector<uint8_t>& bytes)
{
    FILE* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr)
        return false;
    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct (png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, &info);
        std::fclose (out);
        return false;
    }
    png_init_io (png, out);
    png_set_compression_level (png, 9);
    const int type =
        channels == 1 ? PNG_COLOR_TYPE_GRAY : (channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA);
    png_set_IHDR (png, info, static_cast<png_uint_32> (width), static_cast<png_uint_32> (height), 8, type,
                  PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info (png, info);
    for (int y = 0; y < height; ++y)
        png_write_row (png, const_cast<png_bytep> (bytes.data() + static_cast<size_t> (y * width * channels)));
    png_write_end (png, nullptr);
    png_destroy_write_struct (&png, &info);
    return std::fclose (out) == 0;
}

/** The picture's bytes with 1 (its first channel), 3 or 4 (unpremultiplied, alpha last) channels. */
std::vector<uint8_t> pixelBytes (const juce::Image& image, int channels)
{
    std::vector<uint8_t> bytes;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (channels == 1)
            {
                bytes.push_back (*data.getPixelPointer (x, y));
                continue;
            }
            const juce::Colour c = data.getPixelColour (x, y);
            bytes.push_back (c.getRed());
            bytes.push_back (c.getGreen());
            bytes.push_back (c.getBlue());
            if (channels == 4)
                bytes.push_back (c.getAlpha());
        }
    return bytes;
}

bool writeJpeg (const juce::File& file, const juce::Image& image)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.9f);
    return out.openedOk() && jpeg.writeImageToStream (image, out);
}

/** Exact 2 x 2 box average (the 1x case pictures). */
juce::Image halve (const juce::Image& image)
{
    const int w = image.getWidth() / 2, h = image.getHeight() / 2;
    juce::Image out (juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    const juce::Image::BitmapData src (image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (out, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            int sum[3] = { 0, 0, 0 };
            for (int k = 0; k < 4; ++k)
            {
                const juce::Colour c = src.getPixelColour (2 * x + (k & 1), 2 * y + (k >> 1));
                sum[0] += c.getRed();
                sum[1] += c.getGreen();
                sum[2] += c.getBlue();
            }
            dst.setPixelColour (x, y,
                                juce::Colour (static_cast<juce::uint8> ((sum[0] + 2) / 4),
                                              static_cast<juce::uint8> ((sum[1] + 2) / 4),
                                              static_cast<juce::uint8> ((sum[2] + 2) / 4)));
        }
    return out;
}

/** A part of a case picture as ARGB, opaque inside the rounded box (x0, y0, x1, y1) of the part
    and fading out over `feather` pixels outside it. */
juce::Image cutOut (const juce::Image& source, juce::Rectangle<int> area, float x0, float y0, float x1, float y1,
                    float feather)
{
    juce::Image out (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (out, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const float sd = art::sdBox (x + 0.5f, y + 0.5f, x0, y0, x1, y1, 10.0f);
            const float a = art::smoothstep (feather, 0.0f, sd);
            if (a > 0.0f)
                dst.setPixelColour (x, y, src.getPixelColour (area.getX() + x, area.getY() + y).withAlpha (a));
        }
    return out;
}

juce::Image readImage (const juce::File& file)
{
    return juce::ImageFileFormat::loadFrom (file);
}

/** The window at twice its 870 x 580 size: the case as the editor cuts it, the screen composed over
    the opening with a sample frame, and the character knob at its middle stop. */
juce::Image composeWindow (const juce::File& images)
{
    juce::Image caseOn = readImage (images.getChildFile ("case_on_2x.jpg"));
    juce::Image glass = readImage (images.getChildFile ("glass_2x.png"));
    juce::Image mask = readImage (images.getChildFile ("mask_2x.png"));
    juce::Image knob = readImage (images.getChildFile ("slider_knob_2x.png"));
    kesh::squareCaseCorners (caseOn);
    kesh::evenKnobShadow (knob);

    juce::Image window (juce::Image::RGB, 1740, 1160, true, juce::SoftwareImageType());
    juce::Graphics g (window);
    g.drawImageAt (caseOn.getClippedImage ({ 30, 20, 1740, 1160 }), 0, 0);

    // The screen: 1290 x 990 pixels at this size, exactly the opening.
    const int sw = screenW, sh = screenH;
    const auto backdrop = kesh::extractRgbBytes (
        kesh::downscaleImage (caseOn.getClippedImage ({ screenX, screenY, screenW, screenH }), sw, sh));
    const auto glassBytes = kesh::extractRgbBytes (kesh::downscaleImage (glass, sw, sh));
    const auto maskBytes = kesh::extractRedChannel (kesh::downscaleImage (mask, sw, sh));
    kesh::ScreenComposer composer (1);
    composer.prepareScreenImage (sw, sh, sw * 2.4 / 645.0, 0.06, backdrop.data(), glassBytes.data(), maskBytes.data());
    kesh::ScreenBuffers raster;
    kesh::sample::ShapesScene scene;
    raster.fieldScene = &scene;
    kesh::ScreenFrame frame;
    for (int f = 0; f < 8; ++f)
    {
        frame = kesh::sample::makeSampleFrame (false, f * 3);
        kesh::renderScreenFrame (raster, frame);
    }
    std::vector<uint32_t> pixels (static_cast<size_t> (sw * sh));
    composer.composeScreenImage (raster, kesh::screenSchemeAt (frame.schemeIndex), pixels.data(), sw);
    juce::Image screen (juce::Image::RGB, sw, sh, false, juce::SoftwareImageType());
    {
        juce::Image::BitmapData data (screen, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
                data.setPixelColour (x, y, juce::Colour (pixels[static_cast<size_t> (y * sw + x)]));
    }
    g.drawImageAt (screen, screenX - 30, screenY - 20);

    // The knob at the middle of three stops: panel (799, 193), clipped at the strip's edge.
    g.saveState();
    g.reduceClipRegion (0, 0, (stripRight - 30) > 0 ? static_cast<int> (stripRight) - 30 : 0, 1160);
    g.drawImageAt (knob, (799 - 15) * 2, (193 - 10) * 2);
    g.restoreState();
    return window;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::File root (argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                    : juce::File (HALLWICK_SOURCE_DIR));
    const juce::File images = root.getChildFile ("resources/images");
    const juce::File docs = root.getChildFile ("docs");
    images.createDirectory();

    juce::MemoryBlock fontData;
    if (! root.getChildFile ("resources/fonts/LiberationSans-Bold.ttf").loadFileAsData (fontData))
    {
        std::fprintf (stderr, "cannot read resources/fonts/LiberationSans-Bold.ttf under %s\n",
                      root.getFullPathName().toRawUTF8());
        return 1;
    }
    const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());

    bool ok = true;
    const auto report = [&ok] (bool written, const char* name) {
        std::printf ("%s %s\n", written ? "wrote" : "FAILED", name);
        ok = ok && written;
    };

    const juce::Image caseOn = art::renderCase ({ true, false, false }, face);
    const juce::Image caseOff = art::renderCase ({ false, false, false }, face);
    report (writeJpeg (images.getChildFile ("case_on_2x.jpg"), caseOn), "case_on_2x.jpg");
    report (writeJpeg (images.getChildFile ("case_off_2x.jpg"), caseOff), "case_off_2x.jpg");
    report (writeJpeg (images.getChildFile ("case_on_1x.jpg"), halve (caseOn)), "case_on_1x.jpg");
    report (writeJpeg (images.getChildFile ("case_off_1x.jpg"), halve (caseOff)), "case_off_1x.jpg");

    // The eq button held down: only the button, its lamp and the button's shadow change, so the
    // pictures are opaque there and clear over the printed captions above and below.
    const juce::Rectangle<int> eqArea (eqDownX, eqDownY, eqDownW, eqDownH);
    const float ex0 = 1590.0f - eqDownX, ey0 = 508.0f - eqDownY, ex1 = 1716.0f - eqDownX, ey1 = 608.0f - eqDownY;
    for (const bool on : { true, false })
    {
        const juce::Image pressed = art::renderCase ({ on, true, on }, face);
        const juce::Image part = cutOut (pressed, eqArea, ex0, ey0, ex1, ey1, 6.0f);
        const char* name = on ? "eq_down_on_2x.png" : "eq_down_off_2x.png";
        report (writePng (images.getChildFile (name), eqDownW, eqDownH, 4, pixelBytes (part, 4)), name);
    }

    // The empty slot where the knob's first stop is: panel (769, 193), 80 x 84 units.
    const juce::Image slot = cutOut (caseOn, { 1538, 386, knobW, knobH }, 8, 22, 152, 70, 6.0f);
    report (writePng (images.getChildFile ("slot_empty_2x.png"), knobW, knobH, 4, pixelBytes (slot, 4)),
            "slot_empty_2x.png");

    const juce::Image knob = art::renderKnob();
    report (writePng (images.getChildFile ("slider_knob_2x.png"), knobW, knobH, 4, pixelBytes (knob, 4)),
            "slider_knob_2x.png");
    const juce::Image glass = art::renderGlass();
    report (writePng (images.getChildFile ("glass_2x.png"), screenW, screenH, 3, pixelBytes (glass, 3)),
            "glass_2x.png");
    const juce::Image mask = art::renderMask();
    report (writePng (images.getChildFile ("mask_2x.png"), screenW, screenH, 1, pixelBytes (mask, 1)), "mask_2x.png");

    const juce::Image window = kesh::downscaleImage (composeWindow (images), 1305, 870);
    report (writePng (docs.getChildFile ("window-case.png"), 1305, 870, 3, pixelBytes (window, 3)), "window-case.png");
    return ok ? 0 : 1;
}
