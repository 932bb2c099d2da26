#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kesh
{
/** Decoded pictures by resource name; a name that yields no picture is kept as a null image so
    that it is not decoded again. */
using NamedImageCache = std::map<std::string, juce::Image>;

/** The pictures the editor draws: both 2x case pictures, the screen's glass and mask, the slider
    knob and the two eq-down pictures. Any of them is null when its resource is missing or does not
    decode. */
struct PanelPictures
{
    juce::Image caseOn, caseOff, glass, mask, sliderKnob, eqDownOn, eqDownOff;
};

/** A picture from bytes in memory (JPEG or PNG); null when the data are absent, no longer than
    4 bytes or not a picture. */
juce::Image decodeImageBytes (const void* data, int size);

/** The decoded picture of a compiled-in resource; null when the name yields no picture. */
juce::Image decodeNamedResource (const char* name);

/** The picture of a resource name through the cache: decoded on the first request (a failure is
    stored too), then returned from the cache. Null when the name yields no picture. */
const juce::Image* findNamedImage (NamedImageCache& cache, const char* name);

/** The editor's picture set as it is made at construction: the seven pictures decoded, the knob's
    shadow evened right after decoding, a panel skin's case pictures (its names for 2x on, 1x on,
    2x off and 1x off; null for none) put in place of the built-in ones where they yield a picture,
    and last the case corners squared. The set keeps the 2x case pictures only, so of a skin's
    names the two 2x ones replace pictures. */
PanelPictures loadPanelPictures (NamedImageCache& cache, const std::array<const char*, 4>* skinCaseNames = nullptr);

/** Paints the case picture's rounded outer corners over with the straight edges' profile, so that
    the window's corners show square case edges. Does nothing unless the picture is 1800 x 1200. */
void squareCaseCorners (juce::Image& image);

/** Evens out the slider knob's drop shadow: two bands of rows are smoothed column by column and
    the far tail capped. Does nothing unless the picture is 160 x 168. */
void evenKnobShadow (juce::Image& image);

/** An ARGB copy of exactly width x height pixels: halved with high-quality resampling while at
    least twice the target in both directions, then resampled to the target. */
juce::Image downscaleImage (const juce::Image& image, int width, int height);

/** R, G, B per pixel, rows from the top, pixels from the left (ARGB unpremultiplied; a single
    channel picture gives its grey value in all three). */
std::vector<uint8_t> extractRgbBytes (const juce::Image& image);

/** The red channel per pixel in the same order: a grey picture's grey value. */
std::vector<uint8_t> extractRedChannel (const juce::Image& image);
} // namespace kesh
