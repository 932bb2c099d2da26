// The case pictures in the window: the background under the panel and the pictures under the screen.

#include "EditorFixture.h"

using namespace kesh;
using namespace kesh::test;

namespace
{
using WindowPicturesTest = EditorTest;

/** Brightness of a pixel as the eye would judge a case part: the mean of R, G and B. */
float meanLevel (const juce::Image& image, int x, int y)
{
    const auto c = image.getPixelAt (x, y);
    return (c.getFloatRed() + c.getFloatGreen() + c.getFloatBlue()) / 3.0f;
}
} // namespace

TEST_F (WindowPicturesTest, TheBackgroundIsTheWindowsPartOfTheCaseAtTheWindowsSize)
{
    FakeMachineHost host;
    MachineEditor editor (host);
    editor.setSize (870, 580);

    // At 870 x 580 on an ordinary display the 1740 x 1160 part is halved once.
    const auto on = editor.getBackgroundImage (true, 1.0f);
    ASSERT_TRUE (on.isValid());
    EXPECT_EQ (on.getWidth(), 870);
    EXPECT_EQ (on.getHeight(), 580);
    EXPECT_TRUE (on == editor.getBackgroundImage (true, 1.0f)) << "kept while nothing changes";

    // The power lamp (panel (817, 127)) is green only with the power on; the screen opening is dark
    // and the beige case bright.
    const auto off = editor.getBackgroundImage (false, 1.0f);
    ASSERT_TRUE (off.isValid());
    const auto lampOn = on.getPixelAt (817 - 15, 127 - 10);
    const auto lampOff = off.getPixelAt (817 - 15, 127 - 10);
    EXPECT_GT (lampOn.getGreen(), lampOn.getRed() + 40);
    EXPECT_LT (lampOff.getGreen(), lampOff.getRed() + 20);
    EXPECT_LT (meanLevel (on, 400 - 15, 300 - 10), 0.2f);
    EXPECT_GT (meanLevel (on, 30 - 15, 300 - 10), 0.6f);

    // The window's corners show square case edges, not the dark outside.
    EXPECT_GT (meanLevel (on, 0, 0), 0.45f);
    EXPECT_GT (meanLevel (on, 869, 579), 0.45f);

    // Density 2 makes a picture of twice the window's width; a new layout drops the cache.
    EXPECT_EQ (editor.getBackgroundImage (true, 2.0f).getWidth(), 1740);
    editor.setSize (1200, 800);
    EXPECT_EQ (editor.getBackgroundImage (true, 1.0f).getWidth(), 1200);
}

TEST_F (WindowPicturesTest, TheScreenGetsTheOpeningGlassAndMaskAtItsImageSize)
{
    FakeMachineHost host;
    MachineEditor editor (host);

    ScreenPictures pictures;
    ASSERT_TRUE (editor.getScreenPictures (645, 495, pictures));
    EXPECT_EQ (pictures.caseRgb.size(), 645u * 495u * 3u);
    EXPECT_EQ (pictures.glassRgb.size(), 645u * 495u * 3u);
    ASSERT_EQ (pictures.maskRed.size(), 645u * 495u);
    // The mask is white inside the rounded screen and black in its corners.
    EXPECT_GT (pictures.maskRed[(size_t) (247 * 645 + 322)], 250);
    EXPECT_LT (pictures.maskRed[0], 5);
    EXPECT_FALSE (editor.getScreenPictures (0, 10, pictures));
}

TEST_F (WindowPicturesTest, NamedPicturesAreDecodedOnceAndUnknownNamesGiveNull)
{
    FakeMachineHost host;
    MachineEditor editor (host);

    const auto* knob = editor.getNamedImage ("slider_knob_2x_png");
    ASSERT_NE (knob, nullptr);
    EXPECT_EQ (knob->getWidth(), 160);
    EXPECT_EQ (editor.getNamedImage ("slider_knob_2x_png"), knob) << "the same decoded picture";
    EXPECT_EQ (editor.getNamedImage ("no_such_picture"), nullptr);
    EXPECT_EQ (editor.getNamedImage ("no_such_picture"), nullptr);
    EXPECT_EQ (editor.getNamedImage (nullptr), nullptr);
    EXPECT_TRUE (editor.getPanelPictures().caseOn.isValid());
    EXPECT_TRUE (editor.getPanelPictures().sliderKnob.isValid());
}
