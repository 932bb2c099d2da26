/*
 * Decodes the editor's compiled-in pictures, caches pictures looked up by name, retouches two of
 * them in place, and turns pictures into resized copies or flat byte arrays. loadPanelPictures
 * decodes the built-in set and evens the knob's shadow straight after decoding. It then lets the
 * skin's 2x case names, found through findNamedImage, replace the two case pictures, and squares
 * the case corners last, so the corner pass works on whichever case picture was kept.
 * squareCaseCorners and evenKnobShadow act only on pictures of one exact size, so other pictures
 * pass through unchanged. Both extract functions share one pixel walk that yields 8-bit R, G, B
 * per pixel in row order.
 */
#include "editor/PanelImages.h"

#include "resources/PanelResources.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
namespace
{
// Brightness is the largest of the three channels, so a saturated colour counts as bright; alpha
// plays no part.
int brightness (juce::Colour c)
{
    return std::max ({ c.getRed(), c.getGreen(), c.getBlue() });
}

// Moves a byte towards a float target by weight: 0 keeps it and 1 gives the rounded target; for
// example from 100 towards 200 at weight 0.25 gives 125.
juce::uint8 lerpChannel (juce::uint8 from, float to, float weight)
{
    const float v = static_cast<float> (from) + (to - static_cast<float> (from)) * weight;
    // The clamp keeps the result a valid byte when the target lies outside 0..255 or the result
    // rounds past the ends.
    return static_cast<juce::uint8> (std::clamp (std::lround (v), 0L, 255L));
}

/** The colour of every pixel, row by row from the top, each row from the left; the stored bytes of
    RGB pictures, the unpremultiplied colour of ARGB ones, the grey value of single-channel ones. */
template <typename Visit>
void forEachPixelColour (const juce::Image& image, Visit&& visit)
{
    // An invalid picture produces no visits, so both extractors then return an empty vector.
    if (! image.isValid())
        return;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < data.height; ++y)
    {
        // The line pointer is fetched for each row and the pointer then advances by pixelStride,
        // so padding at line ends and each format's pixel size are both respected.
        const juce::uint8* p = data.getLinePointer (y);
        for (int x = 0; x < data.width; ++x, p += data.pixelStride)
        {
            switch (data.pixelFormat)
            {
                case juce::Image::RGB:
                {
                    const auto* rgb = reinterpret_cast<const juce::PixelRGB*> (p);
                    visit (rgb->getRed(), rgb->getGreen(), rgb->getBlue());
                    break;
                }
                case juce::Image::ARGB:
                {
                    const juce::Colour c (reinterpret_cast<const juce::PixelARGB*> (p)->getUnpremultiplied());
                    visit (c.getRed(), c.getGreen(), c.getBlue());
                    break;
                }
                case juce::Image::SingleChannel: visit (*p, *p, *p); break;
                case juce::Image::UnknownFormat:
                // An unknown format still visits each pixel, as black, so the output length stays
                // width times height.
                default: visit (juce::uint8 (0), juce::uint8 (0), juce::uint8 (0)); break;
            }
        }
    }
}
} // namespace

juce::Image decodeImageBytes (const void* data, int size)
{
    // A null pointer, or a size of 4 or less (zero and negative included), gives a null image
    // without trying a decoder.
    if (data == nullptr || size < 5)
        return {};
    return juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
}

juce::Image decodeNamedResource (const char* name)
{
    int size = 0;
    // The size comes back through the reference; decodeImageBytes then rejects a null pointer or a
    // size under 5.
    const char* data = getNamedResource (name, size);
    return decodeImageBytes (data, size);
}

const juce::Image* findNamedImage (NamedImageCache& cache, const char* name)
{
    if (name == nullptr)
        return nullptr;
    // Only a miss decodes, and the result is stored even when it is null, so a name that fails is
    // never decoded twice and the first decode is kept.
    auto it = cache.find (name);
    if (it == cache.end())
        it = cache.emplace (name, decodeNamedResource (name)).first;
    // The pointer refers into the map entry, which std::map keeps in place while later names are
    // inserted.
    return it->second.isValid() ? &it->second : nullptr;
}

PanelPictures loadPanelPictures (NamedImageCache& cache, const std::array<const char*, 4>* skinCaseNames)
{
    PanelPictures p;
    p.caseOn = decodeNamedResource ("case_on_2x_jpg");
    p.caseOff = decodeNamedResource ("case_off_2x_jpg");
    p.glass = decodeNamedResource ("glass_2x_png");
    p.mask = decodeNamedResource ("mask_2x_png");
    p.sliderKnob = decodeNamedResource ("slider_knob_2x_png");
    // The knob is evened at once, so every later use sees the corrected shadow.
    evenKnobShadow (p.sliderKnob);
    p.eqDownOn = decodeNamedResource ("eq_down_on_2x_png");
    p.eqDownOff = decodeNamedResource ("eq_down_off_2x_png");

    if (skinCaseNames != nullptr)
    {
        // Entries 0 and 2 are the 2x on and 2x off names; a name that yields no picture leaves the
        // built-in picture in place.
        if (const juce::Image* on = findNamedImage (cache, (*skinCaseNames)[0]))
            p.caseOn = *on;
        if (const juce::Image* off = findNamedImage (cache, (*skinCaseNames)[2]))
            p.caseOff = *off;
    }

    // The case pictures may share pixels with cache entries; squareCaseCorners duplicates shared
    // pixels before writing, so the cache keeps the unaltered skin picture.
    squareCaseCorners (p.caseOn);
    squareCaseCorners (p.caseOff);
    return p;
}

void squareCaseCorners (juce::Image& image)
{
    // All coordinates below are fixed for this size, so any other picture is left untouched.
    if (image.getWidth() != 1800 || image.getHeight() != 1200)
        return;
    image.duplicateIfShared();
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    // Each corner is handled as a 56 x 56 cell box starting 20 pixels in from both edges; a
    // brightness under 60 counts as dark.
    constexpr int box = 56, dark = 60;
    for (int corner = 0; corner < 4; ++corner)
    {
        // Corner 0 is top left, 1 top right, 2 bottom left and 3 bottom right.
        const bool left = corner == 0 || corner == 2, top = corner < 2;
        // Cell indices count inward from the corner: on the left i maps to column 20 + i, on the
        // right to 1779 - i, which is also 20 pixels from the last column 1799.
        const auto px = [left] (int i) { return left ? 20 + i : 1779 - i; };
        const auto py = [top] (int j) { return top ? 20 + j : 1179 - j; };
        // The reference column and row sit 76 pixels in (1723 = 1799 - 76), just past the box, so
        // repainting the box never changes the colours it samples.
        const int refColumn = left ? 76 : 1723, refRow = top ? 76 : 1123;

        // A bright first cell means this corner is taken as not rounded and is skipped.
        if (brightness (data.getPixelColour (px (0), py (0))) >= dark)
            continue;

        // Every dark cell connected to the corner's first cell, found before anything changes.
        std::array<bool, box * box> marked {};
        // A four-connected flood fill with an explicit stack; each cell is marked before it is
        // pushed, so it enters the stack at most once.
        std::vector<std::pair<int, int>> stack { { 0, 0 } };
        marked[0] = true;
        while (! stack.empty())
        {
            const auto [i, j] = stack.back();
            stack.pop_back();
            const int neighbours[4][2] = { { i - 1, j }, { i + 1, j }, { i, j - 1 }, { i, j + 1 } };
            for (const auto& n : neighbours)
            {
                const int ni = n[0], nj = n[1];
                if (ni < 0 || nj < 0 || ni >= box || nj >= box || marked[static_cast<size_t> (nj * box + ni)])
                    continue;
                if (brightness (data.getPixelColour (px (ni), py (nj))) >= dark)
                    continue;
                marked[static_cast<size_t> (nj * box + ni)] = true;
                stack.push_back ({ ni, nj });
            }
        }

        // Repaint the marked cells and the seam within two cells of them towards the straight
        // edges' profile: above the diagonal the top or bottom edge's, below it the side edge's.
        for (int j = 0; j < box; ++j)
            for (int i = 0; i < box; ++i)
            {
                const bool isMarked = marked[static_cast<size_t> (j * box + i)];
                bool nearMark = isMarked;
                // Looks in the 5 x 5 window around the cell for any marked cell and stops at the
                // first one it finds.
                for (int nj = std::max (0, j - 2); nj <= std::min (box - 1, j + 2) && ! nearMark; ++nj)
                    for (int ni = std::max (0, i - 2); ni <= std::min (box - 1, i + 2) && ! nearMark; ++ni)
                        nearMark = marked[static_cast<size_t> (nj * box + ni)];
                if (! nearMark)
                    continue;

                // alongEdge is the top or bottom edge's colour at this cell's depth j; alongSide
                // is the side edge's colour at depth i.
                const juce::Colour alongEdge = data.getPixelColour (refColumn, py (j));
                const juce::Colour alongSide = data.getPixelColour (px (i), refRow);
                float ref[4];
                const auto take = [&ref] (juce::Colour a, juce::Colour b, float t) {
                    ref[0] = a.getRed() + (b.getRed() - a.getRed()) * t;
                    ref[1] = a.getGreen() + (b.getGreen() - a.getGreen()) * t;
                    ref[2] = a.getBlue() + (b.getBlue() - a.getBlue()) * t;
                    ref[3] = a.getAlpha() + (b.getAlpha() - a.getAlpha()) * t;
                };
                // A cell nearer the top or bottom (j < i) takes the edge colour, one nearer the
                // side takes the side colour, and the diagonal takes their average; for example i
                // = 10, j = 3 takes alongEdge alone.
                take (alongEdge, alongSide, j < i ? 0.0f : (j > i ? 1.0f : 0.5f));

                const juce::Colour current = data.getPixelColour (px (i), py (j));
                float weight = 1.0f;
                // Marked cells are replaced outright. Seam cells blend by how much darker they are
                // than the reference: refV 200 and brightness 140 give 60 / 120 = 0.5, and a cell
                // as bright as the reference gets weight 0.
                if (! isMarked)
                {
                    // The max with 1 keeps the divisor above zero for a black reference.
                    const float refV = std::max ({ ref[0], ref[1], ref[2] });
                    weight =
                        std::clamp ((refV - static_cast<float> (brightness (current))) / (0.6f * std::max (1.0f, refV)),
                                    0.0f, 1.0f);
                }
                data.setPixelColour (px (i), py (j),
                                     juce::Colour (lerpChannel (current.getRed(), ref[0], weight),
                                                   lerpChannel (current.getGreen(), ref[1], weight),
                                                   lerpChannel (current.getBlue(), ref[2], weight),
                                                   lerpChannel (current.getAlpha(), ref[3], weight)));
            }
    }
}

void evenKnobShadow (juce::Image& image)
{
    // Only a 160 x 168 picture is changed; the band rows below are fixed for that size.
    if (image.getWidth() != 160 || image.getHeight() != 168)
        return;
    // Always a fresh unshared copy, so any other image sharing the decoded pixels keeps the
    // original shadow.
    image = image.createCopy();
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    // A shadow pixel is not almost opaque (alpha under 250) and near black (every channel under
    // 10).
    const auto isShadow = [] (juce::Colour c) { return c.getAlpha() < 250 && brightness (c) < 10; };
    // Clamps a float alpha into a byte, for example 0.5 gives lround(127.5) = 128.
    const auto alphaByte = [] (float a) {
        return a <= 0.0f ? juce::uint8 (0)
                         : (a >= 1.0f ? juce::uint8 (255) : static_cast<juce::uint8> (std::lround (a * 255.0f)));
    };

    // Two bands of rows where the shadow's alpha is redrawn as a straight ramp between the shadow
    // pixels just outside the band.
    const int bands[2][2] = { { 30, 57 }, { 93, 108 } };
    // Bands are inclusive, rows 30..57 and 93..108; the ramp's ends are the rows just above and
    // below each band.
    for (const auto& band : bands)
    {
        const int start = band[0], end = band[1];
        for (int x = 0; x < data.width; ++x)
        {
            const juce::Colour above = data.getPixelColour (x, start - 1);
            const juce::Colour below = data.getPixelColour (x, end + 1);
            // A column is only ramped when both end pixels are shadow, so columns crossing the
            // knob body keep their pixels.
            if (! isShadow (above) || ! isShadow (below))
                continue;
            const float aTop = above.getFloatAlpha(), aBottom = below.getFloatAlpha();
            for (int y = start; y <= end; ++y)
            {
                // Non-shadow pixels inside the band keep their colour.
                if (! isShadow (data.getPixelColour (x, y)))
                    continue;
                // The denominator is the band's row count plus one, so the ends land on the
                // outside pixels: for rows 93..108 it is 17, row 93 gets 1/17 of the way and row
                // 108 gets 16/17.
                const float a =
                    aTop + static_cast<float> (y - start + 1) * (aBottom - aTop) / static_cast<float> (end - start + 2);
                // Redrawn pixels become pure black carrying only the new alpha.
                data.setPixelColour (x, y,
                                     juce::Colour (juce::uint8 (0), juce::uint8 (0), juce::uint8 (0), alphaByte (a)));
            }
        }
    }

    // The far tail stays faint.
    for (int y = 140; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            const juce::Colour c = data.getPixelColour (x, y);
            // From row 140 down, shadow alpha is capped at 32 out of 255.
            if (isShadow (c) && c.getAlpha() > 32)
                data.setPixelColour (
                    x, y, juce::Colour (juce::uint8 (0), juce::uint8 (0), juce::uint8 (0), juce::uint8 (32)));
        }
}

juce::Image downscaleImage (const juce::Image& image, int width, int height)
{
    // An invalid picture or a target width or height of zero or less gives a null image.
    if (! image.isValid() || width <= 0 || height <= 0)
        return {};
    juce::Image result;
    if (image.getFormat() == juce::Image::SingleChannel)
    {
        // JUCE turns a single channel into white with that alpha; a grey picture stays grey here.
        result = juce::Image (juce::Image::ARGB, image.getWidth(), image.getHeight(), false);
        const juce::Image::BitmapData src (image, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData dst (result, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x)
            {
                // The single byte is read directly as the grey value and written as an opaque
                // grey.
                const juce::uint8 v = *src.getPixelPointer (x, y);
                dst.setPixelColour (x, y, juce::Colour (v, v, v));
            }
    }
    else
    {
        result = image.convertedToFormat (juce::Image::ARGB);
    }
    // Halving stops once either side would fall below twice the target: 1800 x 1200 to 400 x 300
    // halves to 900 x 600, then to 450 x 300, then resamples once to 400 x 300.
    while (result.getWidth() >= 2 * width && result.getHeight() >= 2 * height)
        result = result.rescaled (result.getWidth() / 2, result.getHeight() / 2, juce::Graphics::highResamplingQuality);
    // This final step also enlarges when the target is larger than the picture.
    if (result.getWidth() != width || result.getHeight() != height)
        result = result.rescaled (width, height, juce::Graphics::highResamplingQuality);
    // A copy in every case, never the caller's own picture.
    if (result == image)
        result = result.createCopy();
    return result;
}

std::vector<uint8_t> extractRgbBytes (const juce::Image& image)
{
    std::vector<uint8_t> bytes;
    // Reserves three bytes per pixel so the walk does not reallocate.
    bytes.reserve (static_cast<size_t> (image.getWidth()) * static_cast<size_t> (image.getHeight()) * 3);
    forEachPixelColour (image, [&bytes] (juce::uint8 r, juce::uint8 g, juce::uint8 b) {
        bytes.push_back (r);
        bytes.push_back (g);
        bytes.push_back (b);
    });
    return bytes;
}

std::vector<uint8_t> extractRedChannel (const juce::Image& image)
{
    std::vector<uint8_t> bytes;
    bytes.reserve (static_cast<size_t> (image.getWidth()) * static_cast<size_t> (image.getHeight()));
    // Only the first value is kept: the red channel for colour pictures and the grey value for
    // single-channel ones.
    forEachPixelColour (image, [&bytes] (juce::uint8 r, juce::uint8, juce::uint8) { bytes.push_back (r); });
    return bytes;
}
} // namespace kesh
