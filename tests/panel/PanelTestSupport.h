#pragma once

// Pixel reading helpers for the panel picture tests.

#include "editor/PanelImages.h"

#include <algorithm>
#include <cmath>

namespace paneltest
{
/** Brightness as the case repair measures it: max(R, G, B). */
inline int brightness (juce::Colour c)
{
    return std::max ({ c.getRed(), c.getGreen(), c.getBlue() });
}

/** Rec. 709 luma of the sRGB bytes, 0..255. */
inline double luma (juce::Colour c)
{
    return 0.2126 * c.getRed() + 0.7152 * c.getGreen() + 0.0722 * c.getBlue();
}

struct Mean
{
    double r = 0, g = 0, b = 0;
    double luma() const { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }
};

/** Mean colour over columns x0..x1 and rows y0..y1 (both inclusive). */
inline Mean meanColour (const juce::Image& image, int x0, int y0, int x1, int y1)
{
    Mean m;
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
        {
            const juce::Colour c = image.getPixelAt (x, y);
            m.r += c.getRed();
            m.g += c.getGreen();
            m.b += c.getBlue();
            ++n;
        }
    m.r /= n;
    m.g /= n;
    m.b /= n;
    return m;
}

/** Mean luma over a circle. */
inline double meanLumaInCircle (const juce::Image& image, double cx, double cy, double radius)
{
    double sum = 0;
    int n = 0;
    for (int y = static_cast<int> (cy - radius); y <= static_cast<int> (cy + radius); ++y)
        for (int x = static_cast<int> (cx - radius); x <= static_cast<int> (cx + radius); ++x)
            if (std::hypot (x + 0.5 - cx, y + 0.5 - cy) <= radius)
            {
                sum += luma (image.getPixelAt (x, y));
                ++n;
            }
    return sum / n;
}

/** A beige panel colour: light, warm (red over blue), not saturated. */
inline bool isBeige (juce::Colour c)
{
    return brightness (c) >= 120 && c.getRed() >= c.getBlue() + 8 && c.getRed() - c.getBlue() <= 70
        && c.getRed() >= c.getGreen() - 4;
}
} // namespace paneltest
