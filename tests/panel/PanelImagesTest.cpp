// The editor's picture routines: case corner repair, knob shadow repair, downscaling, byte
// extraction, decoding and the named picture cache.

#include "editor/PanelImages.h"
#include "PanelTestSupport.h"
#include "resources/PanelResources.h"

#include <gtest/gtest.h>

#include <vector>

using paneltest::brightness;

namespace
{
juce::Image filled (juce::Image::PixelFormat format, int w, int h, juce::Colour c)
{
    juce::Image image (format, w, h, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), c);
    return image;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// A case picture in miniature: beige body, a dark rounded-corner wedge in each corner box, and
// straight-edge profiles that change along the reference column and row, so that every repainted
// cell shows which reference it took.

const juce::Colour beige (200, 190, 170);
const juce::Colour dark (12, 11, 10);

juce::Colour edgeProfile (int along) // the top or bottom edge's colour at a row / column offset
{
    return juce::Colour (static_cast<juce::uint8> (150 + along), static_cast<juce::uint8> (140 + along),
                         static_cast<juce::uint8> (120 + along));
}

juce::Image caseFixture()
{
    juce::Image image = filled (juce::Image::RGB, 1800, 1200, beige);
    for (int y = 0; y < 1200; ++y)
        for (int x = 0; x < 1800; ++x)
        {
            const int dx = x < 900 ? 70 - x : x - 1729, dy = y < 600 ? 70 - y : y - 1129;
            const bool outside = x < 20 || y < 20 || x >= 1780 || y >= 1180;
            const bool wedge = dx > 0 && dy > 0 && dx * dx + dy * dy > 50 * 50;
            if (outside || wedge)
                image.setPixelAt (x, y, dark);
        }
    // The reference column (x = 76 / 1723) over the corner rows and the reference row (y = 76 /
    // 1123) over the corner columns carry a profile that varies along them.
    for (int k = 0; k < 56; ++k)
    {
        for (int column : { 76, 1723 })
        {
            image.setPixelAt (column, 20 + k, edgeProfile (k));
            image.setPixelAt (column, 1179 - k, edgeProfile (k));
        }
        for (int row : { 76, 1123 })
        {
            image.setPixelAt (20 + k, row, edgeProfile (60 - k));
            image.setPixelAt (1779 - k, row, edgeProfile (60 - k));
        }
    }
    return image;
}
} // namespace

TEST (SquareCaseCorners, LeavesPicturesOfAnyOtherSizeUnchanged)
{
    juce::Image small = filled (juce::Image::RGB, 900, 600, dark);
    const juce::Image before = small.createCopy();
    kesh::squareCaseCorners (small);
    EXPECT_TRUE (samePixels (small, before));
}

TEST (SquareCaseCorners, EveryDarkCellConnectedToTheCornerTakesExactlyItsReferenceColour)
{
    juce::Image image = caseFixture();
    // An island of dark pixels inside the top-left box but cut off from the corner by beige.
    for (int y = 66; y < 70; ++y)
        for (int x = 66; x < 70; ++x)
            image.setPixelAt (x, y, dark);
    const juce::Image original = image.createCopy();
    kesh::squareCaseCorners (image);

    int repainted = 0;
    for (int corner = 0; corner < 4; ++corner)
    {
        const bool left = corner == 0 || corner == 2, top = corner < 2;
        for (int j = 0; j < 56; ++j)
            for (int i = 0; i < 56; ++i)
            {
                const int x = left ? 20 + i : 1779 - i, y = top ? 20 + j : 1179 - j;
                const int dx = left ? 70 - x : x - 1729, dy = top ? 70 - y : y - 1129;
                if (! (dx > 0 && dy > 0 && dx * dx + dy * dy > 50 * 50))
                    continue;
                const juce::Colour edge = original.getPixelAt (left ? 76 : 1723, y);
                const juce::Colour side = original.getPixelAt (x, top ? 76 : 1123);
                juce::Colour expected = j < i ? edge : side;
                if (i == j)
                    expected = juce::Colour (
                        static_cast<juce::uint8> (std::lround ((edge.getRed() + side.getRed()) / 2.0)),
                        static_cast<juce::uint8> (std::lround ((edge.getGreen() + side.getGreen()) / 2.0)),
                        static_cast<juce::uint8> (std::lround ((edge.getBlue() + side.getBlue()) / 2.0)));
                ASSERT_EQ (image.getPixelAt (x, y), expected) << "corner " << corner << " cell " << i << "," << j;
                ++repainted;
            }
    }
    EXPECT_GT (repainted, 4 * 400);

    // Not connected to the corner: left alone, and so is the beige around it (no mark nearby).
    EXPECT_EQ (image.getPixelAt (67, 67), dark);
    EXPECT_EQ (image.getPixelAt (64, 64), beige);
    // Outside the boxes nothing changes.
    EXPECT_EQ (image.getPixelAt (10, 10), dark);
    EXPECT_EQ (image.getPixelAt (900, 600), beige);
}

TEST (SquareCaseCorners, ACornerWhoseFirstPixelIsBrightIsLeftAloneAndTheOthersAreStillRepaired)
{
    juce::Image image = caseFixture();
    image.setPixelAt (1779, 20, juce::Colour (60, 0, 0)); // V = 60: not dark
    const juce::Image original = image.createCopy();
    kesh::squareCaseCorners (image);
    for (int j = 0; j < 56; ++j)
        for (int i = 0; i < 56; ++i)
            ASSERT_EQ (image.getPixelAt (1779 - i, 20 + j), original.getPixelAt (1779 - i, 20 + j));
    EXPECT_GE (brightness (image.getPixelAt (20, 20)), 60);
    EXPECT_GE (brightness (image.getPixelAt (20, 1179)), 60);
}

TEST (SquareCaseCorners, SeamPixelsNextToTheWedgeMoveTowardsTheEdgeOnlyWhenDarkerThanIt)
{
    // Top-left cell (30, 4) sits above the diagonal: its reference is the edge profile at x = 76.
    struct Case
    {
        juce::Colour pixel;
        bool changes;
    };
    const juce::Colour reference = edgeProfile (4); // V = 154
    for (const Case c : { Case { juce::Colour (80, 70, 60), true }, Case { juce::Colour (154, 120, 100), false },
                          Case { juce::Colour (230, 220, 200), false } })
    {
        juce::Image image = caseFixture();
        // Put the seam pixel right beside a marked cell: cell (30, 4) is a neighbour of the wedge.
        ASSERT_EQ (image.getPixelAt (49, 24), dark);
        image.setPixelAt (51, 24, c.pixel);
        kesh::squareCaseCorners (image);
        const juce::Colour after = image.getPixelAt (51, 24);
        if (! c.changes)
        {
            EXPECT_EQ (after, c.pixel);
            continue;
        }
        // Weight (154 - 80) / (0.6 x 154) = 0.80: most of the way to the edge's colour.
        const auto reference2 = image.getPixelAt (76, 24);
        const float w = (154.0f - 80.0f) / (0.6f * 154.0f);
        EXPECT_EQ (after.getRed(), std::lround (80 + (reference2.getRed() - 80) * w));
        EXPECT_GT (brightness (after), 80);
        EXPECT_LT (brightness (after), brightness (reference));
    }
}

TEST (SquareCaseCorners, ASharedPictureIsCopiedSoItsOtherHolderStaysUntouched)
{
    juce::Image image = caseFixture();
    const juce::Image otherHolder = image;
    kesh::squareCaseCorners (image);
    EXPECT_EQ (otherHolder.getPixelAt (20, 20), dark);
    EXPECT_GE (brightness (image.getPixelAt (20, 20)), 60);
}

// ---------------------------------------------------------------------------------------------

TEST (EvenKnobShadow, SmoothsTheTwoBandsCapsTheTailAndLeavesEverythingElse)
{
    juce::Image knob (juce::Image::ARGB, 160, 168, true, juce::SoftwareImageType());
    const auto shadow = [] (int alpha) {
        return juce::Colour (juce::uint8 (0), juce::uint8 (0), juce::uint8 (0), static_cast<juce::uint8> (alpha));
    };
    for (int y = 0; y < 168; ++y)
        for (int x = 0; x < 160; ++x)
            knob.setPixelAt (x, y, shadow ((x * 37 + y * 91) % 200)); // an uneven shadow everywhere
    // Column 5: its band rows hold non-shadow pixels that must stay.
    knob.setPixelAt (5, 40, juce::Colour (40, 40, 40).withAlpha (static_cast<juce::uint8> (128))); // a knob edge
    knob.setPixelAt (5, 41, juce::Colour (0, 0, 0).withAlpha (static_cast<juce::uint8> (250)));    // opaque enough
    // Column 6: the pixel just above the band is no shadow pixel, so the band is not touched.
    knob.setPixelAt (6, 29, juce::Colour (90, 90, 90));
    // Column 7: known ends for an exact ramp.
    knob.setPixelAt (7, 29, shadow (0));
    knob.setPixelAt (7, 58, shadow (150));
    knob.setPixelAt (7, 92, shadow (200));
    knob.setPixelAt (7, 109, shadow (20));
    // The tail: a strong shadow pixel, a faint one and a non-shadow one.
    knob.setPixelAt (9, 150, shadow (100));
    knob.setPixelAt (10, 150, shadow (20));
    knob.setPixelAt (11, 150, juce::Colour (30, 30, 30).withAlpha (static_cast<juce::uint8> (100)));

    const juce::Image otherHolder = knob;
    const juce::Image original = knob.createCopy();
    kesh::evenKnobShadow (knob);

    // Ramps: alpha = top + (y - start + 1) (bottom - top) / (end - start + 2).
    for (int y = 30; y <= 57; ++y)
        EXPECT_EQ (knob.getPixelAt (7, y).getAlpha(), std::lround ((y - 29) * 150.0 / 29.0)) << y;
    for (int y = 93; y <= 108; ++y)
        EXPECT_EQ (knob.getPixelAt (7, y).getAlpha(), std::lround (200.0 + (y - 92) * (20.0 - 200.0) / 17.0)) << y;
    EXPECT_EQ (knob.getPixelAt (5, 40), original.getPixelAt (5, 40));
    EXPECT_EQ (knob.getPixelAt (5, 41), original.getPixelAt (5, 41));
    for (int y = 30; y <= 57; ++y)
        EXPECT_EQ (knob.getPixelAt (6, y), original.getPixelAt (6, y)) << y;
    EXPECT_EQ (knob.getPixelAt (9, 150), shadow (32));
    EXPECT_EQ (knob.getPixelAt (10, 150), shadow (20));
    EXPECT_EQ (knob.getPixelAt (11, 150), original.getPixelAt (11, 150));
    // Rows outside the bands and above the tail are not touched.
    EXPECT_EQ (knob.getPixelAt (7, 70), original.getPixelAt (7, 70));
    // The picture was replaced by a copy: the earlier holder still has the uneven shadow.
    EXPECT_TRUE (samePixels (otherHolder, original));

    juce::Image other = filled (juce::Image::ARGB, 160, 167, juce::Colours::transparentBlack);
    const juce::Image otherBefore = other.createCopy();
    kesh::evenKnobShadow (other);
    EXPECT_TRUE (samePixels (other, otherBefore));
}

// ---------------------------------------------------------------------------------------------

namespace
{
juce::Image checkerboard (int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, ((x + y) & 1) != 0 ? juce::Colours::white : juce::Colours::black);
    return image;
}

void expectEvenGrey (const juce::Image& image, int tolerance)
{
    int lo = 255, hi = 0;
    for (int y = 2; y < image.getHeight() - 2; ++y)
        for (int x = 2; x < image.getWidth() - 2; ++x)
        {
            const int v = image.getPixelAt (x, y).getGreen();
            lo = std::min (lo, v);
            hi = std::max (hi, v);
        }
    EXPECT_GE (lo, 127 - tolerance);
    EXPECT_LE (hi, 128 + tolerance);
}
} // namespace

TEST (DownscaleImage, HalvesWhileTwiceTheTargetThenResamplesToExactlyTheTarget)
{
    // A one-pixel checkerboard averages to an even grey only when it is halved first; a single
    // resampling step from 1740 to 600 columns would alias it into stripes.
    const juce::Image source = checkerboard (1740, 1160);
    const juce::Image half = kesh::downscaleImage (source, 870, 580);
    ASSERT_EQ (half.getFormat(), juce::Image::ARGB);
    ASSERT_EQ (half.getWidth(), 870);
    ASSERT_EQ (half.getHeight(), 580);
    expectEvenGrey (half, 3);

    const juce::Image smaller = kesh::downscaleImage (source, 600, 400);
    ASSERT_EQ (smaller.getWidth(), 600);
    ASSERT_EQ (smaller.getHeight(), 400);
    expectEvenGrey (smaller, 6);
    // The same as resampling the once-halved picture.
    EXPECT_TRUE (samePixels (smaller, half.rescaled (600, 400, juce::Graphics::highResamplingQuality)));
}

TEST (DownscaleImage, AtTheTargetSizeGivesAnUnchangedCopyAndKeepsGreyPicturesGrey)
{
    juce::Image source = filled (juce::Image::ARGB, 40, 30, juce::Colour (10, 20, 30));
    juce::Image same = kesh::downscaleImage (source, 40, 30);
    EXPECT_TRUE (samePixels (same, source));
    same.setPixelAt (0, 0, juce::Colours::red);
    EXPECT_EQ (source.getPixelAt (0, 0), juce::Colour (10, 20, 30));

    juce::Image grey (juce::Image::SingleChannel, 4, 2, true, juce::SoftwareImageType());
    for (int i = 0; i < 8; ++i)
        grey.setPixelAt (i % 4, i / 4, juce::Colour::greyLevel (0.0f).withAlpha (static_cast<juce::uint8> (i * 30)));
    const juce::Image argb = kesh::downscaleImage (grey, 4, 2);
    EXPECT_EQ (argb.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (kesh::extractRedChannel (argb), kesh::extractRedChannel (grey));

    EXPECT_FALSE (kesh::downscaleImage (juce::Image(), 10, 10).isValid());
}

TEST (ExtractBytes, GiveRgbOrRedPerPixelInRowOrderForEveryPixelFormat)
{
    juce::Image rgb (juce::Image::RGB, 2, 2, false, juce::SoftwareImageType());
    rgb.setPixelAt (0, 0, juce::Colour (1, 2, 3));
    rgb.setPixelAt (1, 0, juce::Colour (4, 5, 6));
    rgb.setPixelAt (0, 1, juce::Colour (7, 8, 9));
    rgb.setPixelAt (1, 1, juce::Colour (10, 11, 12));
    EXPECT_EQ (kesh::extractRgbBytes (rgb), (std::vector<uint8_t> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));
    EXPECT_EQ (kesh::extractRedChannel (rgb), (std::vector<uint8_t> { 1, 4, 7, 10 }));

    // ARGB: the unpremultiplied colour, not the stored premultiplied bytes.
    juce::Image argb (juce::Image::ARGB, 1, 1, true, juce::SoftwareImageType());
    argb.setPixelAt (0, 0, juce::Colour (200, 100, 40).withAlpha (static_cast<juce::uint8> (128)));
    const auto bytes = kesh::extractRgbBytes (argb);
    ASSERT_EQ (bytes.size(), 3u);
    EXPECT_NEAR (bytes[0], 200, 2);
    EXPECT_NEAR (bytes[1], 100, 2);
    EXPECT_NEAR (bytes[2], 40, 2);

    juce::Image single (juce::Image::SingleChannel, 3, 1, true, juce::SoftwareImageType());
    single.setPixelAt (1, 0, juce::Colours::black.withAlpha (static_cast<juce::uint8> (77)));
    EXPECT_EQ (kesh::extractRgbBytes (single), (std::vector<uint8_t> { 0, 0, 0, 77, 77, 77, 0, 0, 0 }));
    EXPECT_EQ (kesh::extractRedChannel (single), (std::vector<uint8_t> { 0, 77, 0 }));

    EXPECT_TRUE (kesh::extractRgbBytes (juce::Image()).empty());
}

// ---------------------------------------------------------------------------------------------

TEST (DecodeImage, AbsentShortOrForeignBytesGiveANullPicture)
{
    int size = 0;
    const char* png = kesh::getNamedResource ("slider_knob_2x_png", size);
    ASSERT_NE (png, nullptr);
    EXPECT_TRUE (kesh::decodeImageBytes (png, size).isValid());
    EXPECT_FALSE (kesh::decodeImageBytes (nullptr, size).isValid());
    EXPECT_FALSE (kesh::decodeImageBytes (png, 4).isValid());
    EXPECT_FALSE (kesh::decodeImageBytes (png, 0).isValid());
    const std::vector<char> text (200, 'x');
    EXPECT_FALSE (kesh::decodeImageBytes (text.data(), static_cast<int> (text.size())).isValid());
}

TEST (NamedImageCache, DecodesANameOnceAndRemembersFailuresToo)
{
    kesh::NamedImageCache cache;
    EXPECT_EQ (kesh::findNamedImage (cache, "no_such_picture"), nullptr);
    EXPECT_EQ (kesh::findNamedImage (cache, "no_such_picture"), nullptr);
    ASSERT_EQ (cache.size(), 1u);
    EXPECT_FALSE (cache.begin()->second.isValid());

    const juce::Image* glass = kesh::findNamedImage (cache, "glass_2x_png");
    ASSERT_NE (glass, nullptr);
    EXPECT_EQ (glass->getWidth(), 1290);
    EXPECT_EQ (kesh::findNamedImage (cache, "glass_2x_png"), glass);
    EXPECT_EQ (cache.size(), 2u);

    // What the cache holds is what it answers: it does not go back to the resource.
    cache["mask_2x_png"] = filled (juce::Image::RGB, 3, 3, juce::Colours::white);
    ASSERT_NE (kesh::findNamedImage (cache, "mask_2x_png"), nullptr);
    EXPECT_EQ (kesh::findNamedImage (cache, "mask_2x_png")->getWidth(), 3);

    EXPECT_EQ (kesh::findNamedImage (cache, nullptr), nullptr);
}

TEST (LoadPanelPictures, DecodesTheSevenPicturesAndRepairsThemInOrder)
{
    kesh::NamedImageCache cache;
    const kesh::PanelPictures p = kesh::loadPanelPictures (cache);
    for (const juce::Image* image :
         { &p.caseOn, &p.caseOff, &p.glass, &p.mask, &p.sliderKnob, &p.eqDownOn, &p.eqDownOff })
        ASSERT_TRUE (image->isValid());
    EXPECT_EQ (p.caseOn.getWidth(), 1800);
    EXPECT_EQ (p.mask.getWidth(), 1290);
    EXPECT_EQ (p.sliderKnob.getWidth(), 160);
    EXPECT_EQ (p.eqDownOff.getHeight(), 186);

    // The corners are squared: the window's corner pixels show the case, not the dark outside.
    for (const juce::Image* image : { &p.caseOn, &p.caseOff })
    {
        const int corners[4][2] = { { 20, 20 }, { 1779, 20 }, { 20, 1179 }, { 1779, 1179 } };
        for (const auto& xy : corners)
            EXPECT_GE (brightness (image->getPixelAt (xy[0], xy[1])), 60) << xy[0] << "," << xy[1];
    }

    // The knob went through the shadow repair: its far tail is no stronger than alpha 32.
    for (int y = 140; y < 168; ++y)
        for (int x = 0; x < 160; ++x)
        {
            const juce::Colour c = p.sliderKnob.getPixelAt (x, y);
            if (c.getAlpha() < 250 && brightness (c) < 10)
            {
                ASSERT_LE (c.getAlpha(), 32);
            }
        }
}

TEST (LoadPanelPictures, ASkinsCasePicturesReplaceTheBuiltInOnesWhereTheyYieldAPicture)
{
    kesh::NamedImageCache cache;
    // The skin names the off picture for the on state, and nothing usable for the off state.
    const std::array<const char*, 4> skin { "case_off_2x_jpg", "case_off_1x_jpg", "missing_case", nullptr };
    const kesh::PanelPictures p = kesh::loadPanelPictures (cache, &skin);
    const kesh::PanelPictures plain = kesh::loadPanelPictures (cache);

    EXPECT_TRUE (samePixels (p.caseOn, plain.caseOff));
    EXPECT_TRUE (samePixels (p.caseOff, plain.caseOff));
    // The skin's picture was repaired as a copy: the cache keeps the picture as decoded.
    ASSERT_TRUE (cache.count ("case_off_2x_jpg") == 1);
    EXPECT_LT (brightness (cache["case_off_2x_jpg"].getPixelAt (20, 20)), 60);
    EXPECT_GE (brightness (p.caseOn.getPixelAt (20, 20)), 60);
}
