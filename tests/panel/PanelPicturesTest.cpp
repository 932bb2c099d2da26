// The drawn pictures carry their features where the editor looks for them: the corner wedges, the
// screen opening, the lamps, the caption boxes and the clean rows around the print, the position
// dot, the plain rows of the blank patch, the power button's shapes and shadow band, the thumbwheel
// drums, the eq-down pictures' registration, the knob, the mask and the glass.

#include "PanelTestSupport.h"
#include "editor/PanelImages.h"
#include "screen/ScreenComposer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace paneltest;

namespace
{
const juce::Image& picture (const char* name)
{
    static kesh::NamedImageCache cache;
    const juce::Image* image = kesh::findNamedImage (cache, name);
    static const juce::Image none;
    return image != nullptr ? *image : none;
}

const juce::Image& caseOn()
{
    return picture ("case_on_2x_jpg");
}
const juce::Image& caseOff()
{
    return picture ("case_off_2x_jpg");
}

double pixelLuma (const juce::Image& image, int x, int y)
{
    return luma (image.getPixelAt (x, y));
}

/** Mean luma of a 3 x 3 neighbourhood (the grain and the JPEG blocks average out). */
double localLuma (const juce::Image& image, int x, int y)
{
    return meanColour (image, x - 1, y - 1, x + 1, y + 1).luma();
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

// Rounded-rectangle distance and the power button's shapes (pixels of the case picture).
double sdRoundRect (double px, double py, double cx, double cy, double qx, double qy, double r)
{
    const double dx = std::abs (px - cx) - qx, dy = std::abs (py - cy) - qy;
    return std::hypot (std::max (dx, 0.0), std::max (dy, 0.0)) + std::min (std::max (dx, dy), 0.0) - r;
}
double outlineDistance (double x, double y)
{
    return sdRoundRect (x, y, 1634.75, 160, 34.25, 34.5, 13);
}

/** Where the long shadow of the power button may lie, and how surely (the band's weight h). */
struct Band
{
    bool inside;
    double weight;
};
Band shadowBand (double x, double y)
{
    const double m = outlineDistance (x, y);
    const bool outside = x > 1676 || y > 200;
    const double k = std::hypot (1.8, 1.0);
    const double o = (x - (1581.5 + 1.8 * (y - 199))) / k;
    const double n = (y - (111.5 + (x - 1673.5) / 1.8)) * 1.8 / k;
    const double r = 258 - y;
    const auto ss = [] (double t) {
        t = std::clamp (t, 0.0, 1.0);
        return t * t * (3 - 2 * t);
    };
    const double h = outside ? ss (n / 6) * ss (o / 6) * ss (r / 6) * std::clamp (m - 0.5, 0.0, 1.0) : 0.0;
    return { m > 0.5 && outside && n > 0 && o > 0 && r > 0, h };
}

/** The thumbwheel picture's luma as the editor samples it from the case picture at turn angle e:
    centre (a, b), cylinder radius c, width w and height h in panel units. */
std::vector<double> wheelPicture (const juce::Image& source, double a, double b, double c, double w, double h, double e)
{
    const int o = static_cast<int> (std::floor (2 * a - w)), count = static_cast<int> (std::ceil (2 * w));
    const int y0 = static_cast<int> (std::floor (2 * b - 0.86 * h)), n = static_cast<int> (std::ceil (1.72 * h));
    std::vector<double> out;
    for (int i = 0; i < n; ++i)
    {
        const double y = y0 + i + 0.5;
        const double s = std::clamp ((y - 2 * b) / (2 * c), -1.0, 1.0);
        const double q = std::clamp (std::sin (std::asin (s) - e) * 2 * c + 2 * b - 0.5, 0.0, source.getHeight() - 2.0);
        const int q0 = static_cast<int> (std::floor (q));
        const double f = q - q0;
        for (int j = 0; j < count; ++j)
            out.push_back (pixelLuma (source, o + j, q0) * (1 - f) + pixelLuma (source, o + j, q0 + 1) * f);
    }
    return out;
}

double meanAbsDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs (a[i] - b[i]);
    return sum / static_cast<double> (a.size());
}
} // namespace

TEST (PanelPictures, CaseHasADarkOutsideBandAndRoundedCornersThatTheCornerRepairFinds)
{
    for (const juce::Image* image : { &caseOn(), &caseOff() })
    {
        ASSERT_TRUE (image->isValid());
        for (int k = 0; k < 1800; k += 7)
        {
            ASSERT_LT (brightness (image->getPixelAt (k, 10)), 40) << k;
            ASSERT_LT (brightness (image->getPixelAt (k, 1190)), 40) << k;
        }
        for (int k = 0; k < 1200; k += 7)
        {
            ASSERT_LT (brightness (image->getPixelAt (10, k)), 40) << k;
            ASSERT_LT (brightness (image->getPixelAt (1790, k)), 40) << k;
        }
        // In each 56 x 56 corner box: dark beyond a radius of about 50 pixels round the corner's
        // centre (so the flood from the first cell reaches the whole wedge), case within it.
        for (int corner = 0; corner < 4; ++corner)
        {
            const bool left = corner % 2 == 0, top = corner < 2;
            for (int j = 0; j < 56; ++j)
                for (int i = 0; i < 56; ++i)
                {
                    const int x = left ? 20 + i : 1779 - i, y = top ? 20 + j : 1179 - j;
                    const double dx = std::max (0.0, 49.5 - i), dy = std::max (0.0, 49.5 - j);
                    const double fromCentre = std::hypot (dx, dy);
                    if (fromCentre > 53)
                    {
                        ASSERT_LT (brightness (image->getPixelAt (x, y)), 60) << corner << ": " << i << "," << j;
                    }
                    if (fromCentre < 46)
                    {
                        ASSERT_GE (brightness (image->getPixelAt (x, y)), 60) << corner << ": " << i << "," << j;
                    }
                }
            // The straight edges beside the box, which the repair copies, are case: bright from the
            // edge in and beige past the edge's rounding.
            const int refColumn = left ? 76 : 1723, refRow = top ? 76 : 1123;
            for (int k = 0; k < 56; ++k)
            {
                const int y = top ? 20 + k : 1179 - k, x = left ? 20 + k : 1779 - k;
                EXPECT_GE (brightness (image->getPixelAt (refColumn, y)), 60) << corner << ": " << k;
                EXPECT_GE (brightness (image->getPixelAt (x, refRow)), 60) << corner << ": " << k;
                if (k >= 16)
                {
                    EXPECT_TRUE (isBeige (image->getPixelAt (refColumn, y))) << corner << ": " << k;
                    EXPECT_TRUE (isBeige (image->getPixelAt (x, refRow))) << corner << ": " << k;
                }
            }
        }
    }
}

TEST (PanelPictures, ScreenOpeningIsDarkGlassInsideTheBeigeBezel)
{
    const juce::Image& image = caseOn();
    int bright = 0;
    for (int y = 105; y < 1095; y += 3)
        for (int x = 105; x < 1395; x += 3)
            bright += brightness (image.getPixelAt (x, y)) >= 90 ? 1 : 0;
    EXPECT_EQ (bright, 0);
    EXPECT_LT (meanColour (image, 105, 105, 1394, 1094).luma(), 50);
    // The bezel just outside the opening and the case around it are light.
    EXPECT_GT (meanColour (image, 1420, 300, 1460, 900).luma(), 120);
    EXPECT_GT (meanColour (image, 300, 50, 1200, 80).luma(), 120);
    EXPECT_GT (meanColour (image, 300, 1120, 1200, 1150).luma(), 120);
}

TEST (PanelPictures, OnlyThePowerLampDiffersBetweenTheOnAndOffPictures)
{
    const Mean on = meanColour (caseOn(), 1629, 249, 1639, 259);
    const Mean off = meanColour (caseOff(), 1629, 249, 1639, 259);
    EXPECT_GT (on.g, 150);
    EXPECT_GT (on.g, on.r + 60);
    EXPECT_GT (on.g, on.b + 40);
    EXPECT_LT (off.g, 90);
    EXPECT_LT (off.luma(), on.luma() * 0.5);

    // Outside the lamp box (1612..1652 x 240..270), widened to whole 16-pixel JPEG blocks and one
    // block more for the decoder's smoothing of colour, the pictures are the same.
    int differing = 0;
    for (int y = 0; y < 1200; ++y)
        for (int x = 0; x < 1800; ++x)
        {
            if (x >= 1584 && x < 1680 && y >= 224 && y < 288)
                continue;
            const juce::Colour a = caseOn().getPixelAt (x, y), b = caseOff().getPixelAt (x, y);
            differing += std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                        + std::abs (a.getBlue() - b.getBlue())
                    > 3
                ? 1
                : 0;
        }
    EXPECT_EQ (differing, 0);
}

TEST (PanelPictures, CaptionBoxesHoldInkBetweenCleanRows)
{
    struct Box
    {
        const char* caption;
        int x0, y0, x1, y1;
    };
    const Box boxes[] = { { "character", 1556, 476, 1714, 498 },
                          { "eq", 1556, 616, 1714, 638 },
                          { "drive", 1556, 861, 1714, 883 },
                          { "output", 1572, 985, 1628, 1007 },
                          { "mix", 1642, 985, 1698, 1007 } };
    for (const juce::Image* image : { &caseOn(), &caseOff() })
        for (const Box& box : boxes)
        {
            SCOPED_TRACE (box.caption);
            // The rows just outside the box are plain panel: the erase patch is made from them.
            for (const int row : { box.y0 - 1, box.y1 })
            {
                std::vector<double> lumas;
                for (int x = box.x0; x < box.x1; ++x)
                    lumas.push_back (pixelLuma (*image, x, row));
                const double typical = median (lumas);
                EXPECT_GT (typical, 140);
                for (int x = box.x0; x < box.x1; ++x)
                    ASSERT_GT (pixelLuma (*image, x, row), typical * 0.88) << "row " << row << " column " << x;
            }
            // The printed caption: its darkest pixel, the ink the editor reprints with, is dark.
            double darkest = 255;
            for (int y = box.y0; y < box.y1; ++y)
                for (int x = box.x0; x < box.x1; ++x)
                    darkest = std::min (darkest, pixelLuma (*image, x, y));
            EXPECT_LT (darkest, 80);
        }
}

TEST (PanelPictures, PositionMarksPrintTheSingleDotAtItsPlaceBetweenCleanRows)
{
    const juce::Image& image = caseOn();
    // Rows 387 and 408 over the marks picture's columns are plain panel.
    for (const int row : { 387, 408 })
    {
        std::vector<double> lumas;
        for (int x = 1556; x < 1722; ++x)
            lumas.push_back (pixelLuma (image, x, row));
        const double typical = median (lumas);
        EXPECT_GT (typical, 140);
        for (int x = 1556; x < 1722; ++x)
            ASSERT_GT (pixelLuma (image, x, row), typical * 0.9) << "row " << row << " column " << x;
    }
    // The dot at (1573, 397): dark at its centre, and nothing else printed in the 13 x 13 window
    // the editor copies it from.
    const double panel = localLuma (image, 1573, 387);
    EXPECT_LT (pixelLuma (image, 1573, 397), panel * 0.5);
    for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx)
            if (std::hypot (dx, dy) > 5.5)
            {
                ASSERT_GT (pixelLuma (image, 1573 + dx, 397 + dy), panel * 0.85) << dx << "," << dy;
            }
    // Two and three dots over the other stops.
    EXPECT_LT (localLuma (image, 1630, 397), panel * 0.8);
    EXPECT_LT (localLuma (image, 1695, 397), panel * 0.8);
}

TEST (PanelPictures, BlankPatchRowsArePlainPanelInEveryColumn)
{
    // Rows 296..375 over columns 1512..1755 are copied up and down to cover the slot, the eq button
    // and their captions: each column must look the same all the way down.
    for (const juce::Image* image : { &caseOn(), &caseOff() })
        for (int x = 1512; x < 1756; ++x)
        {
            std::vector<double> lumas;
            for (int y = 296; y < 376; ++y)
                lumas.push_back (pixelLuma (*image, x, y));
            const double typical = median (lumas);
            for (int y = 296; y < 376; ++y)
                ASSERT_NEAR (pixelLuma (*image, x, y), typical, std::max (10.0, typical * 0.08)) << x << "," << y;
        }
}

TEST (PanelPictures, PowerButtonCapStandsInItsWellInsideThePrintedOutline)
{
    const juce::Image& image = caseOn();
    // P1, the panel just left of the button inside its outline, is the panel's colour.
    const Mean p1 = meanColour (image, 1589, 140, 1592, 180);
    const Mean panel = meanColour (image, 1560, 140, 1575, 180);
    EXPECT_NEAR (p1.luma(), panel.luma(), panel.luma() * 0.1);
    EXPECT_TRUE (isBeige (juce::Colour (static_cast<juce::uint8> (p1.r), static_cast<juce::uint8> (p1.g),
                                        static_cast<juce::uint8> (p1.b))));
    // P2, the face at rest: an even light surface.
    const Mean p2 = meanColour (image, 1604, 178, 1614, 188);
    double spread = 0;
    for (int y = 178; y <= 188; ++y)
        for (int x = 1604; x <= 1614; ++x)
            spread = std::max (spread, std::abs (pixelLuma (image, x, y) - p2.luma()));
    EXPECT_GT (p2.luma(), 150);
    EXPECT_LT (spread, 14);
    // The face's bright bevel along its left and top edges (within 5 and 6 pixels of the well).
    double leftBevel = 0, topBevel = 0;
    for (int x = 1596; x <= 1600; ++x)
        leftBevel = std::max (leftBevel, meanColour (image, x, 140, x, 180).luma());
    for (int y = 122; y <= 127; ++y)
        topBevel = std::max (topBevel, meanColour (image, 1615, y, 1655, y).luma());
    EXPECT_GT (leftBevel, p2.luma() + 6);
    EXPECT_GT (topBevel, p2.luma() + 6);
    // The printed outline: a line darker than the panel on either side of it.
    EXPECT_LT (localLuma (image, 1588, 160), localLuma (image, 1580, 160) * 0.85);
}

TEST (PanelPictures, PowerButtonsLongShadowLiesInsideItsBand)
{
    // Shadow-free background for a column: the plain rows below the band and the lamp.
    const auto background = [] (const juce::Image& image, int x) { return meanColour (image, x, 280, x, 292).luma(); };
    for (const juce::Image* image : { &caseOn(), &caseOff() })
    {
        // Well inside the band, next to the button: clearly darker.
        const int insidePoints[][2] = { { 1660, 215 }, { 1640, 212 }, { 1690, 150 }, { 1685, 200 } };
        for (const auto& p : insidePoints)
        {
            ASSERT_TRUE (shadowBand (p[0] + 0.5, p[1] + 0.5).inside);
            EXPECT_LT (localLuma (*image, p[0], p[1]), 0.85 * background (*image, p[0])) << p[0] << "," << p[1];
        }
        // Outside the band, away from the outline, the lamp and the strip's edge: no shadow.
        int shadowed = 0, checked = 0;
        for (int y = 100; y < 272; y += 2)
            for (int x = 1592; x < 1724; x += 2)
            {
                const double cx = x + 0.5, cy = y + 0.5;
                if (outlineDistance (cx, cy) <= 5 || shadowBand (cx, cy).weight > 0 || shadowBand (cx, cy).inside)
                    continue;
                if (x > 1606 && x < 1658 && y > 236 && y < 274)
                    continue; // the lamp
                ++checked;
                if (localLuma (*image, x, y) < 0.92 * background (*image, x))
                    ++shadowed;
            }
        EXPECT_GT (checked, 1000);
        EXPECT_EQ (shadowed, 0);
        // Past the band's end (row 258) the panel is clean again.
        EXPECT_GT (localLuma (*image, 1700, 262), 0.92 * background (*image, 1700));
    }
}

TEST (PanelPictures, ThumbwheelDrumsAreRibbedAtTheirRibPitchSoTurningIsSeamless)
{
    struct Wheel
    {
        const char* name;
        double a, b, c, w, h;
        int ribs;
    };
    const Wheel wheels[] = { { "drive", 817.5, 380, 32.5, 21, 60, 96 },
                             { "output", 800, 465.5, 17.875, 11.55, 33, 64 },
                             { "mix", 835, 465.5, 17.875, 11.55, 33, 64 } };
    for (const Wheel& w : wheels)
    {
        SCOPED_TRACE (w.name);
        const double pitch = juce::MathConstants<double>::twoPi / w.ribs;
        const auto rest = wheelPicture (caseOn(), w.a, w.b, w.c, w.w, w.h, 0.0);
        const auto halfRib = wheelPicture (caseOn(), w.a, w.b, w.c, w.w, w.h, 0.5 * pitch);
        const auto almostRib = wheelPicture (caseOn(), w.a, w.b, w.c, w.w, w.h, 0.98 * pitch);
        // Half a rib turns ridges into valleys; a whole rib brings back the picture at rest, so the
        // wrap of the turn angle at one rib pitch does not show.
        const double ribContrast = meanAbsDifference (rest, halfRib);
        EXPECT_GT (ribContrast, 6.0);
        EXPECT_LT (meanAbsDifference (rest, almostRib), 0.35 * ribContrast);
        // A dark drum in a light panel.
        double sum = 0;
        for (double v : rest)
            sum += v;
        EXPECT_LT (sum / static_cast<double> (rest.size()), 90);
    }
}

TEST (PanelPictures, EqDownPicturesShowThePressedButtonRegisteredWithTheCase)
{
    const int ox = 1574, oy = 470; // panel (787, 235)
    for (const bool on : { true, false })
    {
        SCOPED_TRACE (on ? "on" : "off");
        const juce::Image& down = picture (on ? "eq_down_on_2x_png" : "eq_down_off_2x_png");
        const juce::Image& base = on ? caseOn() : caseOff();
        ASSERT_TRUE (down.isValid());
        // Where it is opaque and away from the button, its lamp and its shadow, it is the case.
        int compared = 0;
        for (int y = 40; y < 140; ++y)
            for (int x = 10; x < 19; ++x)
            {
                const juce::Colour c = down.getPixelAt (x, y);
                if (c.getAlpha() < 255)
                    continue;
                ++compared;
                ASSERT_NEAR (luma (c), pixelLuma (base, ox + x, oy + y), 8) << x << "," << y;
            }
        EXPECT_GT (compared, 250);
        // The button itself looks different: pressed in.
        double diff = 0;
        for (int y = 530; y < 560; ++y)
            for (int x = 1610; x < 1660; ++x)
                diff += std::abs (luma (down.getPixelAt (x - ox, y - oy)) - pixelLuma (base, x, y));
        EXPECT_GT (diff / (30 * 50), 4.0);
        // The lamp at about (1634, 596): orange while the power is on, dark while it is off.
        const Mean lamp = meanColour (down, 1630 - ox, 592 - oy, 1638 - ox, 600 - oy);
        if (on)
        {
            EXPECT_GT (lamp.r, 200);
            EXPECT_GT (lamp.r, lamp.g + 60);
            EXPECT_GT (lamp.g, lamp.b);
        }
        else
        {
            EXPECT_LT (lamp.luma(), 70);
        }
        // Clear over the caption boxes above and below, so the machine's own captions stay.
        for (const int row : { 476, 490, 497, 616, 630, 637 })
            for (int x = 1574; x < 1714; x += 3)
                ASSERT_EQ (down.getPixelAt (x - ox, row - oy).getAlpha(), 0) << x << "," << row;
    }
}

TEST (PanelPictures, SliderKnobBodyAndItsShadowToTheLowerRight)
{
    const juce::Image& knob = picture ("slider_knob_2x_png");
    ASSERT_TRUE (knob.isValid());
    for (int y = 18; y < 70; ++y)
        for (int x = 18; x < 50; ++x)
            ASSERT_EQ (knob.getPixelAt (x, y).getAlpha(), 255) << x << "," << y;
    // Clear above and left of the body.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 160; ++x)
            ASSERT_LT (knob.getPixelAt (x, y).getAlpha(), 8) << x << "," << y;
    for (int y = 0; y < 168; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_LT (knob.getPixelAt (x, y).getAlpha(), 8) << x << "," << y;
    // A soft black shadow below and to the right: the shadow pixels the knob repair works on.
    for (const auto& p : { std::pair<int, int> { 70, 70 }, { 90, 90 }, { 60, 85 } })
    {
        const juce::Colour c = knob.getPixelAt (p.first, p.second);
        EXPECT_LT (brightness (c), 10) << p.first << "," << p.second;
        EXPECT_GT (c.getAlpha(), 20) << p.first << "," << p.second;
        EXPECT_LT (c.getAlpha(), 250) << p.first << "," << p.second;
    }
}

TEST (PanelPictures, MaskIsWhiteInsideTheRoundedScreenAndBlackOutside)
{
    const juce::Image& mask = picture ("mask_2x_png");
    ASSERT_TRUE (mask.isValid());
    const auto grey = kesh::extractRedChannel (mask);
    ASSERT_EQ (grey.size(), 1290u * 990u);
    const auto at = [&grey] (int x, int y) { return grey[static_cast<size_t> (y * 1290 + x)]; };
    // Everything the raster can light, through the glass's curvature, with two cells to spare.
    kesh::ScreenComposer composer (1);
    composer.prepareScreenImage (1290, 990, 1290 * 2.4 / 645.0, 0.06, nullptr, nullptr, nullptr);
    int inside = 0;
    for (int y = 0; y < 990; y += 3)
        for (int x = 0; x < 1290; x += 3)
        {
            double cellX = 0, cellY = 0;
            composer.imageToRaster (x + 0.5, y + 0.5, cellX, cellY);
            if (cellX < -2 || cellY < -2 || cellX > 258 || cellY > 186)
                continue;
            ++inside;
            ASSERT_EQ (at (x, y), 255) << x << "," << y;
        }
    EXPECT_GT (inside, 100000);
    for (const auto& p : { std::pair<int, int> { 0, 0 },
                           { 1289, 0 },
                           { 0, 989 },
                           { 1289, 989 },
                           { 30, 30 },
                           { 1259, 959 },
                           { 645, 5 },
                           { 5, 495 } })
        EXPECT_EQ (at (p.first, p.second), 0) << p.first << "," << p.second;
    EXPECT_EQ (at (645, 40), 255);
    // JUCE decodes the grey file as RGB: the red channel is the grey value, the three channels
    // agree everywhere, and the soft edge keeps its in-between greys.
    const auto rgb = kesh::extractRgbBytes (mask);
    ASSERT_EQ (rgb.size(), grey.size() * 3);
    int edge = 0;
    for (size_t i = 0; i < grey.size(); ++i)
    {
        ASSERT_EQ (rgb[3 * i], grey[i]);
        ASSERT_EQ (rgb[3 * i + 1], grey[i]);
        ASSERT_EQ (rgb[3 * i + 2], grey[i]);
        edge += grey[i] > 0 && grey[i] < 255 ? 1 : 0;
    }
    EXPECT_GT (edge, 1000);
}

TEST (PanelPictures, GlassIsDarkWithASoftReflectionTowardsTheUpperLeft)
{
    const juce::Image& glass = picture ("glass_2x_png");
    ASSERT_TRUE (glass.isValid());
    EXPECT_LT (meanColour (glass, 0, 0, 1289, 989).luma(), 40);
    int brightest = 0;
    for (int y = 0; y < 990; y += 3)
        for (int x = 0; x < 1290; x += 3)
            brightest = std::max (brightest, brightness (glass.getPixelAt (x, y)));
    EXPECT_LT (brightest, 120);
    EXPECT_GT (meanColour (glass, 100, 100, 400, 300).luma(), meanColour (glass, 800, 600, 1100, 850).luma() + 8);
}

TEST (PanelPictures, OneTimesCasePicturesAreTheTwoTimesOnesHalved)
{
    for (const bool on : { true, false })
    {
        const juce::Image& big = on ? caseOn() : caseOff();
        const juce::Image& small = picture (on ? "case_on_1x_jpg" : "case_off_1x_jpg");
        ASSERT_TRUE (small.isValid());
        double diff = 0;
        int n = 0;
        for (int y = 0; y < 600; y += 3)
            for (int x = 0; x < 900; x += 3)
            {
                const double expected = meanColour (big, 2 * x, 2 * y, 2 * x + 1, 2 * y + 1).luma();
                diff += std::abs (pixelLuma (small, x, y) - expected);
                ++n;
            }
        EXPECT_LT (diff / n, 3.0);
    }
}
