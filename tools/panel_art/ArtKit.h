#pragma once

// Small building blocks of the panel picture generator: float planes, seeded noise, signed
// distances of rounded rectangles, blurs and colour conversion. Everything is deterministic: the
// noise is a hash of the pixel position and a seed, never a clock or a global random state.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace art
{
/** A width x height plane of floats. */
struct Plane
{
    int w = 0, h = 0;
    std::vector<float> v;

    Plane() = default;
    Plane (int width, int height, float fill = 0.0f)
        : w (width), h (height), v (static_cast<size_t> (width) * static_cast<size_t> (height), fill)
    {
    }

    float& at (int x, int y) { return v[static_cast<size_t> (y) * static_cast<size_t> (w) + static_cast<size_t> (x)]; }
    float at (int x, int y) const
    {
        return v[static_cast<size_t> (y) * static_cast<size_t> (w) + static_cast<size_t> (x)];
    }
    /** The value at (x, y) with the coordinates clamped into the plane. */
    float clamped (int x, int y) const { return at (std::clamp (x, 0, w - 1), std::clamp (y, 0, h - 1)); }
    /** Bilinear sample at a continuous position (pixel centres at integer + 0.5). */
    float sample (float fx, float fy) const
    {
        fx -= 0.5f;
        fy -= 0.5f;
        const float x0 = std::floor (fx), y0 = std::floor (fy);
        const float ax = fx - x0, ay = fy - y0;
        const int ix = static_cast<int> (x0), iy = static_cast<int> (y0);
        const float top = clamped (ix, iy) * (1.0f - ax) + clamped (ix + 1, iy) * ax;
        const float bottom = clamped (ix, iy + 1) * (1.0f - ax) + clamped (ix + 1, iy + 1) * ax;
        return top * (1.0f - ay) + bottom * ay;
    }
};

/** Linear-light colour. */
struct Rgb
{
    float r = 0, g = 0, b = 0;
};

inline Rgb operator* (Rgb c, float k)
{
    return { c.r * k, c.g * k, c.b * k };
}
inline Rgb operator+ (Rgb a, Rgb b)
{
    return { a.r + b.r, a.g + b.g, a.b + b.b };
}
inline Rgb mix (Rgb a, Rgb b, float t)
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

inline float srgbToLinear (float v)
{
    return v <= 0.04045f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f);
}
inline float linearToSrgb (float v)
{
    v = std::clamp (v, 0.0f, 1.0f);
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow (v, 1.0f / 2.4f) - 0.055f;
}
/** An sRGB colour written as 0xRRGGBB, in linear light. */
inline Rgb hexColour (uint32_t rgb)
{
    return { srgbToLinear (static_cast<float> ((rgb >> 16) & 0xff) / 255.0f),
             srgbToLinear (static_cast<float> ((rgb >> 8) & 0xff) / 255.0f),
             srgbToLinear (static_cast<float> (rgb & 0xff) / 255.0f) };
}
inline uint8_t toByte (float srgb)
{
    return static_cast<uint8_t> (std::clamp (srgb, 0.0f, 1.0f) * 255.0f + 0.5f);
}

inline float clamp01 (float x)
{
    return std::clamp (x, 0.0f, 1.0f);
}
inline float smoothstep (float e0, float e1, float x)
{
    const float t = clamp01 ((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

// ---------------------------------------------------------------------------------------------
// Seeded noise

inline uint32_t hash3 (int x, int y, uint32_t seed)
{
    uint32_t h = static_cast<uint32_t> (x) * 0x8da6b343u ^ static_cast<uint32_t> (y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}
/** Uniform noise in -1..1 per integer position. */
inline float whiteNoise (int x, int y, uint32_t seed)
{
    return static_cast<float> (hash3 (x, y, seed) & 0xffffffu) / 8388607.5f - 1.0f;
}
/** Smooth value noise in -1..1 with features about one unit apart. */
inline float valueNoise (float fx, float fy, uint32_t seed)
{
    const float x0 = std::floor (fx), y0 = std::floor (fy);
    const int ix = static_cast<int> (x0), iy = static_cast<int> (y0);
    float ax = fx - x0, ay = fy - y0;
    ax = ax * ax * (3.0f - 2.0f * ax);
    ay = ay * ay * (3.0f - 2.0f * ay);
    const float a = whiteNoise (ix, iy, seed), b = whiteNoise (ix + 1, iy, seed);
    const float c = whiteNoise (ix, iy + 1, seed), d = whiteNoise (ix + 1, iy + 1, seed);
    return (a + (b - a) * ax) * (1.0f - ay) + (c + (d - c) * ax) * ay;
}
/** Fractal sum of value noise, roughly -1..1. */
inline float fbm (float fx, float fy, uint32_t seed, int octaves)
{
    float sum = 0.0f, amp = 0.5f;
    for (int i = 0; i < octaves; ++i)
    {
        sum += amp * valueNoise (fx, fy, seed + static_cast<uint32_t> (i) * 101u);
        fx *= 2.03f;
        fy *= 2.03f;
        amp *= 0.5f;
    }
    return sum * 1.07f;
}

// ---------------------------------------------------------------------------------------------
// Shapes

/** Signed distance to a rounded rectangle (negative inside): centre (cx, cy), inner half size
    (qx, qy), corner radius r; its outer half size is (qx + r, qy + r). */
inline float sdRoundRect (float px, float py, float cx, float cy, float qx, float qy, float r)
{
    const float dx = std::abs (px - cx) - qx, dy = std::abs (py - cy) - qy;
    return std::hypot (std::max (dx, 0.0f), std::max (dy, 0.0f)) + std::min (std::max (dx, dy), 0.0f) - r;
}
/** The same for a box given by its outer edges x0..x1, y0..y1. */
inline float sdBox (float px, float py, float x0, float y0, float x1, float y1, float r)
{
    return sdRoundRect (px, py, 0.5f * (x0 + x1), 0.5f * (y0 + y1), 0.5f * (x1 - x0) - r, 0.5f * (y1 - y0) - r, r);
}
/** Coverage of a shape at signed distance d, anti-aliased over one pixel. */
inline float coverage (float d)
{
    return clamp01 (0.5f - d);
}
/** A rounded edge that rises from 0 at d = 0 to 1 at d = width (d measured inwards). */
inline float roundedEdge (float d, float width)
{
    const float u = clamp01 (d / width);
    return std::sqrt (std::max (0.0f, 1.0f - (1.0f - u) * (1.0f - u)));
}

// ---------------------------------------------------------------------------------------------
// Blurs

inline void blurRows (Plane& p, float sigma)
{
    const int radius = static_cast<int> (std::ceil (3.0f * sigma));
    std::vector<float> kernel (static_cast<size_t> (2 * radius + 1));
    float sum = 0.0f;
    for (int k = -radius; k <= radius; ++k)
        sum += kernel[static_cast<size_t> (k + radius)] = std::exp (-0.5f * k * k / (sigma * sigma));
    for (auto& k : kernel)
        k /= sum;
    std::vector<float> row (static_cast<size_t> (p.w));
    for (int y = 0; y < p.h; ++y)
    {
        for (int x = 0; x < p.w; ++x)
            row[static_cast<size_t> (x)] = p.at (x, y);
        for (int x = 0; x < p.w; ++x)
        {
            float acc = 0.0f;
            for (int k = -radius; k <= radius; ++k)
                acc += kernel[static_cast<size_t> (k + radius)]
                    * row[static_cast<size_t> (std::clamp (x + k, 0, p.w - 1))];
            p.at (x, y) = acc;
        }
    }
}
inline void blurColumns (Plane& p, float sigma)
{
    const int radius = static_cast<int> (std::ceil (3.0f * sigma));
    std::vector<float> kernel (static_cast<size_t> (2 * radius + 1));
    float sum = 0.0f;
    for (int k = -radius; k <= radius; ++k)
        sum += kernel[static_cast<size_t> (k + radius)] = std::exp (-0.5f * k * k / (sigma * sigma));
    for (auto& k : kernel)
        k /= sum;
    std::vector<float> column (static_cast<size_t> (p.h));
    for (int x = 0; x < p.w; ++x)
    {
        for (int y = 0; y < p.h; ++y)
            column[static_cast<size_t> (y)] = p.at (x, y);
        for (int y = 0; y < p.h; ++y)
        {
            float acc = 0.0f;
            for (int k = -radius; k <= radius; ++k)
                acc += kernel[static_cast<size_t> (k + radius)]
                    * column[static_cast<size_t> (std::clamp (y + k, 0, p.h - 1))];
            p.at (x, y) = acc;
        }
    }
}
inline void gaussianBlur (Plane& p, float sigma)
{
    blurRows (p, sigma);
    blurColumns (p, sigma);
}

// ---------------------------------------------------------------------------------------------
// Drawing through JUCE

/** Draws with JUCE's renderer into a single-channel picture and returns it as a 0..1 plane. */
template <typename Draw>
Plane drawnPlane (int width, int height, Draw&& draw)
{
    juce::Image image (juce::Image::SingleChannel, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        draw (g);
    }
    Plane plane (width, height);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            plane.at (x, y) = static_cast<float> (*data.getPixelPointer (x, y)) / 255.0f;
    return plane;
}
} // namespace art
