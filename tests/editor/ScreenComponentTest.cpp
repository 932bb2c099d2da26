// The screen component: curvature mapping, composing only what changed, overlays, status
// messages, paint and the mouse routing.

#include "EditorFixture.h"

#include "screen/ScreenScheme.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace kesh;
using namespace kesh::test;

namespace
{
using ScreenTest = EditorTest;
} // namespace

// Sweeps three window widths, each flat and curved, and requires the window's centre to land on
// cell (128, 92), the middle of the 256 x 184 field, to within 1e-9. It then checks the flat
// mapping's corner and the curved mapping's right edge against formulas built from the composer's
// canvas and cell sizes.
TEST_F (ScreenTest, CurvatureMapsTheCentreToTheMiddleCellAndBendsTheEdges)
{
    FakeMachineHost host;
    MachineEditor editor (host);
    auto& screen = editor.getScreen();
    // Every width keeps the 3:2 shape, so 870 gives 580 and 1134 gives 756.
    for (int width : { 870, 600, 1134 })
        for (bool zoom : { false, true })
        {
            editor.setZoom (zoom);
            editor.setSize (width, juce::roundToInt (width / 1.5));
            double fx = 0.0, fy = 0.0;
            // screenToField returns false when a point has no field position; the centre must
            // always have one.
            ASSERT_TRUE (
                screen.screenToField ({ (float) screen.getWidth() / 2.0f, (float) screen.getHeight() / 2.0f }, fx, fy));
            EXPECT_NEAR (fx, 128.0, 1.0e-9) << width << (zoom ? " zoomed" : "");
            EXPECT_NEAR (fy, 92.0, 1.0e-9) << width << (zoom ? " zoomed" : "");
        }

    // Flat (zoomed): the straight mapping that centres the 256 x 184 cells.
    const auto& c = screen.getComposer();
    // The loop ended zoomed, so the composer now holds the zoomed state, and a zoomed view must be
    // flat.
    ASSERT_DOUBLE_EQ (c.curvature, 0.0);
    double fx = 0.0, fy = 0.0;
    screen.screenToField ({ 0.0f, 0.0f }, fx, fy);
    // With no curve the field is centred, so the left margin is (canvasWidth - 256 * cellSize) / 2
    // pixels and the window origin lies that many cells left of column 0. For example, a canvas of
    // 900 and a cell size of 3 give a margin of 66 pixels, so fx is -22.
    EXPECT_NEAR (fx, -(c.canvasWidth - 256.0 * c.cellSize) / 2.0 / c.cellSize, 1.0e-9);
    EXPECT_NEAR (fy, -(c.canvasHeight - 184.0 * c.cellSize) / 2.0 / c.cellSize, 1.0e-9);

    // Curved: the middle of the right edge lies beyond column 256 by the factor 1.045.
    editor.setZoom (false);
    // c is a reference to the composer, so after this resize it reads the new, curved canvas and
    // cell sizes.
    editor.setSize (870, 580);
    screen.screenToField ({ (float) screen.getWidth(), (float) screen.getHeight() / 2.0f }, fx, fy);
    EXPECT_GT (fx, 256.0);
    // The right edge lies canvasWidth / 2 from the centre; the curve stretches that by 1.045, the
    // left margin is taken off, and the result is divided by the cell size to give a column.
    EXPECT_NEAR (fx,
                 (1.045 * c.canvasWidth / 2.0 + c.canvasWidth / 2.0 - (c.canvasWidth - 256.0 * c.cellSize) / 2.0)
                     / c.cellSize,
                 1.0e-9);
    // On the middle row the curve moves nothing vertically, so fy stays at the centre row.
    EXPECT_NEAR (fy, 92.0, 1.0e-9);
}

// Maps a grid of window points into the field, including the edges and corners, then maps each
// back with unwarpScreenPoint. The worst round-trip distance, measured in image pixels via
// getImageScale, must stay under 0.01 at each of the three widths.
TEST_F (ScreenTest, UnwarpIsTheInverseOfTheMappingOverTheWholeScreen)
{
    FakeMachineHost host;
    MachineEditor editor (host);
    auto& screen = editor.getScreen();
    for (int width : { 870, 1134, 2400 })
    {
        editor.setSize (width, juce::roundToInt (width / 1.5));
        const auto& c = screen.getComposer();
        // The unzoomed view is expected to use curvature 0.06 at each tested width.
        ASSERT_DOUBLE_EQ (c.curvature, 0.06);
        double worst = 0.0;
        // Both loops are inclusive, so i = 40 and j = 30 reach the right and bottom edges of the
        // window.
        for (int j = 0; j <= 30; ++j)
            for (int i = 0; i <= 40; ++i)
            {
                const juce::Point<float> p ((float) (screen.getWidth() * i) / 40.0f,
                                            (float) (screen.getHeight() * j) / 30.0f);
                double fx = 0.0, fy = 0.0, ix = 0.0, iy = 0.0;
                ASSERT_TRUE (screen.screenToField (p, fx, fy));
                unwarpScreenPoint (c, fx, fy, ix, iy);
                worst =
                    std::max (worst, std::hypot (ix - p.x * screen.getImageScale(), iy - p.y * screen.getImageScale()));
            }
        EXPECT_LT (worst, 0.01) << "width " << width;
    }
}

// The screen composes only when something changed. The first frame composes and the next one
// reports no change. A forced compose, a scheme change and a resize each make exactly the next
// frame compose again.
TEST_F (ScreenTest, ComposesOnlyWhenTheRasterTheSchemeOrSomethingOutsideChanged)
{
    FakeMachineHost host;
    MachineEditor editor (host);
    auto& screen = editor.getScreen();
    // Nothing has been composed yet, so the paint image is still null.
    EXPECT_TRUE (screen.getPaintImage().isNull()); // nothing composed before the first frame

    runFrame (editor, clock);
    EXPECT_FALSE (screen.isScreenUnchanged());
    ASSERT_TRUE (screen.getPaintImage().isValid());
    // The composed image is exactly as wide as the composer's output.
    EXPECT_EQ (screen.getPaintImage().getWidth(), screen.getComposer().width);
    runFrame (editor, clock);
    EXPECT_TRUE (screen.isScreenUnchanged());

    screen.forceNextCompose();
    runFrame (editor, clock);
    EXPECT_FALSE (screen.isScreenUnchanged());
    runFrame (editor, clock);
    EXPECT_TRUE (screen.isScreenUnchanged());

    editor.setScreenScheme (3);
    runFrame (editor, clock);
    EXPECT_FALSE (screen.isScreenUnchanged());

    editor.setSize (900, 600); // new images compose at once
    runFrame (editor, clock);
    EXPECT_FALSE (screen.isScreenUnchanged());
    // A resize rebuilds the images at the component's new width, and they are composed in the same
    // frame.
    EXPECT_EQ (screen.getPaintImage().getWidth(), screen.getWidth());
}

// makePlotter returns a function taking x, y, an intensity and a mode, which writes into the
// raster with the chosen scheme's phosphor colour. Schemes 11 and 4 are expected to use their own
// rows. Schemes -3 and 12 are expected to fall back to row 0.
TEST_F (ScreenTest, OverlayPlotWritesInsideTheRasterWithTheSchemesPhosphor)
{
    FakeMachineHost host;
    MachineEditor editor (host);
    auto& raster = editor.getScreen().getRaster();
    const auto colourAt = [&raster] (int x, int y) {
        // Colours are stored as three bytes per cell, row by row, ScreenBuffers::width cells per
        // row. Intensities are one float per cell, indexed with a row width of 256.
        const size_t cell = (size_t) (y * ScreenBuffers::width + x);
        return SchemeColour { raster.colour[3 * cell], raster.colour[3 * cell + 1], raster.colour[3 * cell + 2] };
    };
    const auto intensityAt = [&raster] (int x, int y) { return raster.intensity[(size_t) (y * 256 + x)]; };

    const struct
    {
        int scheme;
        int expectedRow;
    } schemes[] = { { 11, 11 }, { 0, 0 }, { -3, 0 }, { 12, 0 }, { 4, 4 } };
    for (const auto& s : schemes)
    {
        auto plot = editor.getScreen().makePlotter (s.scheme);
        plot (10, 10, 0.7f, 0);
        const auto c = colourAt (10, 10);
        const auto& expected = screenSchemeAt (s.expectedRow).phosphor;
        EXPECT_EQ (c.r, expected.r) << "scheme " << s.scheme;
        EXPECT_EQ (c.g, expected.g) << "scheme " << s.scheme;
        EXPECT_EQ (c.b, expected.b) << "scheme " << s.scheme;
        // Clears the cell between schemes, so each plot starts on an unlit cell.
        raster.intensity[10 * 256 + 10] = 0.0f;
    }

    auto plot = editor.getScreen().makePlotter (11);
    plot (20, 30, 0.8f, 0);
    // Mode 0 keeps the larger of the old and new intensity, so 0.5 after 0.8 leaves 0.8.
    plot (20, 30, 0.5f, 0); // only raises
    EXPECT_FLOAT_EQ (intensityAt (20, 30), 0.8f);
    // Mode 1 overwrites even when the new value is lower.
    plot (20, 30, 0.5f, 1); // writes
    EXPECT_FLOAT_EQ (intensityAt (20, 30), 0.5f);
    // Intensity is stored unclamped above 1.
    plot (20, 30, 1.6f, 0); // over-bright allowed
    EXPECT_FLOAT_EQ (intensityAt (20, 30), 1.6f);

    const auto before = raster.intensity;
    // One point lies just past each side, at x -1 or 256 and y -1 or 184, plotted in overwrite
    // mode. The whole intensity buffer must stay as it was, so no out-of-range point lands in
    // another row.
    for (auto p : { std::pair { -1, 5 }, std::pair { 256, 5 }, std::pair { 5, -1 }, std::pair { 5, 184 } })
        plot (p.first, p.second, 1.0f, 1);
    EXPECT_EQ (raster.intensity, before);
}

// A second message replaces the first. Its 1.2 s lifetime counts from the second call, which comes
// 0.5 s after the first.
TEST_F (ScreenTest, AStatusMessageReplacesTheLastAndLastsOnePointTwoSeconds)
{
    FakeMachineHost host;
    MachineEditor editor (host);
    auto& screen = editor.getScreen();
    screen.showToast ("ONE");
    clock.advance (0.5);
    screen.showToast ("TWO");
    EXPECT_EQ (screen.getToastText(), "TWO");
    EXPECT_DOUBLE_EQ (screen.getToastExpiry(), clock.seconds() + 1.2);
}

// The centre pixel of the window must equal the screen image's pixel at the same point, measured
// from the screen's origin. The corners must come from the background case image. Once zoomed, the
// corner pixel comes from the screen image instead, so the zoomed screen covers the whole window.
TEST_F (ScreenTest, WindowPaintsTheComposedScreenOverTheCase)
{
    FakeMachineHost host;
    MachineEditor editor (host);
    editor.setSize (870, 580);
    runFrame (editor, clock);
    const auto picture = snapshot (editor);
    ASSERT_EQ (picture.getWidth(), 870);
    const auto& screenImage = editor.getScreen().getPaintImage();
    const auto centre = editor.getScreen().getBounds().getCentre();
    EXPECT_EQ (picture.getPixelAt (centre.x, centre.y),
               screenImage.getPixelAt (centre.x - editor.getScreen().getX(), centre.y - editor.getScreen().getY()));
    const auto background = editor.getBackgroundImage (true, 1.0f); // the case, beside the screen
    EXPECT_EQ (picture.getPixelAt (5, 5), background.getPixelAt (5, 5));
    EXPECT_EQ (picture.getPixelAt (860, 570), background.getPixelAt (860, 570));
    // Case and screen must differ here, or the equality checks above would pass for any picture.
    EXPECT_NE (picture.getPixelAt (5, 5), picture.getPixelAt (centre.x, centre.y));

    editor.setZoom (true);
    runFrame (editor, clock);
    const auto zoomed = snapshot (editor);
    EXPECT_EQ (zoomed.getPixelAt (5, 5), editor.getScreen().getPaintImage().getPixelAt (5, 5));
}

// Hover state is set on each mouse move. Bar item 2 is the mission name, undo icon 3 is the arrow,
// and the field point is in cells. The scene only sees this state through the next frame's data.
TEST_F (ScreenTest, PointerStateFollowsTheBarIconsAndField)
{
    FakeMachineHost host;
    host.displayOptions.flags = { { false, false, true, true, true, true } };
    host.enableUndo();
    giveHostAScene (host);
    MachineEditor editor (host);
    scene->buttons = { { "PRINT", false, 4 } };
    auto& screen = editor.getScreen();

    mouseMove (screen, screenPointAtCell (screen, 60.5, 8.5));
    EXPECT_EQ (screen.getHoveredBarItem(), 2);
    EXPECT_FALSE (screen.isPointerInField());
    runFrame (editor, clock);
    // The scene reads the hovered item from the frame, so it appears only after runFrame.
    EXPECT_EQ (scene->lastFrame.hoveredBarItem, 2);

    mouseMove (screen, screenPointAtCell (screen, 226.5, 174.5)); // the undo arrow
    EXPECT_EQ (screen.getHoveredScreenIcon(), 3);
    // Moving onto an icon clears the bar item, so at most one of the two is set.
    EXPECT_EQ (screen.getHoveredBarItem(), 0);

    mouseMove (screen, screenPointAtCell (screen, 100.5, 90.5));
    EXPECT_TRUE (screen.isPointerInField());
    EXPECT_NEAR (screen.getLastFieldX(), 100.5, 1.0e-4);
    EXPECT_NEAR (screen.getLastFieldY(), 90.5, 1.0e-4);
    runFrame (editor, clock);
    EXPECT_TRUE (scene->lastFrame.pointerInField);
    EXPECT_NEAR (scene->lastFrame.pointerX, 100.5, 1.0e-4);

    // Leaving the component clears the field flag and both hover states.
    mouseExit (screen, screenPointAtCell (screen, 100.5, 90.5));
    EXPECT_FALSE (screen.isPointerInField());
    EXPECT_EQ (screen.getHoveredBarItem(), 0);
    EXPECT_EQ (screen.getHoveredScreenIcon(), 0);
}

// Scene buttons are indexed in list order: DUCK is 1 and PRINT is 0, and pressedButtons records
// them in press order. The cell at x 17 on the bottom bar toggles pause.
TEST_F (ScreenTest, PressesReachTheSceneButtonsPauseAndMenus)
{
    FakeMachineHost host;
    host.displayOptions.flags = { { false, false, true, true, true, true } };
    giveHostAScene (host);
    MachineEditor editor (host);
    auto& screen = editor.getScreen();
    scene->buttons = { { "PRINT", false, 4 }, { "DUCK", false, 1 } }; // bottom bar, ending at 243
    scene->pauseButton = true;

    mouseDown (screen, screenPointAtCell (screen, 232.0, 175.0)); // DUCK: 227..237
    mouseDown (screen, screenPointAtCell (screen, 218.0, 175.0)); // PRINT: 213..223
    EXPECT_EQ (scene->pressedButtons, (std::vector<int> { 1, 0 }));
    mouseDown (screen, screenPointAtCell (screen, 17.0, 175.0));
    EXPECT_EQ (scene->pauseToggles, 1);
    // Every press first dates the gesture on the interface clock.
    ASSERT_EQ (scene->eventTimes.size(), 3u);
    // The newest event time must match the editor's clock to within 0.01 s.
    EXPECT_NEAR (scene->eventTimes.back(), editor.nowSeconds(), 0.01);

    // A right press picks the ball where it was drawn 0.12 s ago.
    scene->targets = { { 4, 0, 60.0, 100.0, 8.0, 8.0 } };
    // The first frame draws target 4 at x 60; the next, 0.05 s later, draws it at x 120. A right
    // press at x 62 matches only the older position, so hit testing must look back over earlier
    // frames rather than only the latest one.
    runFrame (editor, clock, 0.1);
    scene->targets = { { 4, 0, 120.0, 100.0, 8.0, 8.0 } };
    runFrame (editor, clock, 0.05);
    mouseDown (screen, screenPointAtCell (screen, 62.0, 100.0), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (scene->objectMenus, (std::vector<int> { 4 }));
    EXPECT_EQ (scene->selectionMenus, 0);

    // Nothing there, or the object refused its menu: the selection's menu.
    mouseDown (screen, screenPointAtCell (screen, 200.0, 60.0), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (scene->selectionMenus, 1);
    scene->menuShows = false;
    // This press hits the target's current position at x 120. The object is asked first, so
    // objectMenus still records 4. Because it shows no menu, the selection's menu follows.
    mouseDown (screen, screenPointAtCell (screen, 121.0, 100.0), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (scene->objectMenus.back(), 4);
    EXPECT_EQ (scene->selectionMenus, 2);

    // An event that was delivered late is dated back, by at most a quarter second.
    const auto late = makeMouseEvent (screen, screenPointAtCell (screen, 100.0, 100.0));
    // Copies the event but dates it one second in the past. eventTimeSeconds moves it back by no
    // more than 0.25 s.
    const juce::MouseEvent old (late.source, late.position, late.mods, late.pressure, 0.0f, 0.0f, 0.0f, 0.0f, &screen,
                                &screen, juce::Time::getCurrentTime() - juce::RelativeTime::seconds (1.0),
                                late.position, late.mouseDownTime, 1, false);
    EXPECT_NEAR (editor.eventTimeSeconds (old), editor.nowSeconds() - 0.25, 1.0e-9);
}

// The calls lambda joins and then clears the recorded field calls, so each check sees only the
// calls made since the last one.
TEST_F (ScreenTest, TheFieldsPressesDragsReleasesWheelAndRightClicksReachTheSceneInCells)
{
    FakeMachineHost host;
    host.displayOptions.flags = { { false, false, true, true, true, true } };
    giveHostAScene (host);
    MachineEditor editor (host);
    auto& screen = editor.getScreen();
    scene->buttons = { { "PRINT", false, 4 } }; // bottom bar, 232..242
    auto calls = [this] {
        std::string text;
        for (const auto& c : scene->pointerCalls)
            text += c.what + " ";
        scene->pointerCalls.clear();
        return text;
    };

    mouseDown (screen, screenPointAtCell (screen, 100.0, 90.0));
    mouseDrag (screen, screenPointAtCell (screen, 110.0, 95.0));
    mouseUp (screen, screenPointAtCell (screen, 110.0, 95.0));
    // Three calls: press, drag and release, each with field coordinates within 1e-3 of the cell
    // asked for.
    ASSERT_EQ (scene->pointerCalls.size(), 3u);
    EXPECT_NEAR (scene->pointerCalls[0].x, 100.0, 1.0e-3);
    EXPECT_NEAR (scene->pointerCalls[0].y, 90.0, 1.0e-3);
    EXPECT_NEAR (scene->pointerCalls[1].x, 110.0, 1.0e-3);
    EXPECT_NEAR (scene->pointerCalls[1].y, 95.0, 1.0e-3);
    EXPECT_EQ (calls(), "down drag up ");
    EXPECT_EQ (scene->eventTimes.size(), 3u) << "every press, drag and release is dated first";

    // A press on a bar button is the button's: its drag and its release go to the button, wherever
    // the pointer goes, and never to the field.
    mouseDown (screen, screenPointAtCell (screen, 237.0, 175.0));
    EXPECT_EQ (scene->pressedButtons, (std::vector<int> { 0 }));
    mouseDrag (screen, screenPointAtCell (screen, 150.0, 100.0));
    mouseUp (screen, screenPointAtCell (screen, 150.0, 100.0));
    EXPECT_EQ (calls(), "");
    EXPECT_EQ (scene->buttonCalls, (std::vector<std::string> { "drag 0", "up 0" }));
    // Three more events, so 6 in all: button presses, drags and releases are dated too.
    EXPECT_EQ (scene->eventTimes.size(), 6u);

    // The wheel over the field, fine with shift; a wheel that does not turn is not passed on.
    mouseWheel (screen, screenPointAtCell (screen, 120.0, 80.0), 0.25f);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -0.5f;
    screen.mouseWheelMove (
        makeMouseEvent (screen, screenPointAtCell (screen, 120.0, 80.0), juce::ModifierKeys::shiftModifier), wheel);
    mouseWheel (screen, screenPointAtCell (screen, 120.0, 80.0), 0.0f);
    ASSERT_EQ (scene->pointerCalls.size(), 2u);
    EXPECT_FLOAT_EQ ((float) scene->pointerCalls[0].delta, 0.25f);
    EXPECT_FALSE (scene->pointerCalls[0].fine);
    EXPECT_FLOAT_EQ ((float) scene->pointerCalls[1].delta, -0.5f);
    EXPECT_TRUE (scene->pointerCalls[1].fine);
    // The wheel also updates the pointer-in-field flag.
    EXPECT_TRUE (screen.isPointerInField());
    // Discards the wheel calls so the menu checks start empty.
    calls();

    // A right press asks the scene's own menu at the point first; when it shows one, nothing else.
    scene->targets = { { 2, 0, 60.0, 100.0, 8.0, 8.0 } };
    scene->menuAtShows = true;
    // When menuAt shows a menu, neither the object menu nor the selection menu is asked.
    mouseDown (screen, screenPointAtCell (screen, 60.0, 100.0), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (calls(), "menuAt ");
    EXPECT_TRUE (scene->objectMenus.empty());
    EXPECT_EQ (scene->selectionMenus, 0);
    scene->menuAtShows = false;
    // When menuAt declines, the target under the pointer is offered its object menu next.
    mouseDown (screen, screenPointAtCell (screen, 60.0, 100.0), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (calls(), "menuAt ");
    EXPECT_EQ (scene->objectMenus, (std::vector<int> { 2 }));

    // With a page open none of it reaches the scene.
    editor.openScreenPage (3);
    mouseDown (screen, screenPointAtCell (screen, 100.0, 90.0));
    mouseDrag (screen, screenPointAtCell (screen, 110.0, 95.0));
    mouseUp (screen, screenPointAtCell (screen, 110.0, 95.0));
    mouseWheel (screen, screenPointAtCell (screen, 120.0, 80.0), 0.25f);
    EXPECT_EQ (calls(), "");
}

TEST_F (ScreenTest, APressBelongsToWhatItLandedOnUntilItsReleaseWhateverOpensOrClosesMeanwhile)
{
    FakeMachineHost host;
    host.displayOptions.flags = { { false, false, true, true, true, true } };
    host.enableUndo();
    giveHostAScene (host);
    MachineEditor editor (host);
    auto& screen = editor.getScreen();
    scene->buttons = { { "PRINT", false, 4 } };

    /** The middle of the cells where a hit test gives `value`. */
    auto cellWhere = [] (auto hitTest, int value) {
        // Averaging the centres of every matching cell gives a point inside a rectangular hit
        // area. n is floored at 1 so that no division by zero happens after EXPECT_GT has logged
        // an empty match.
        double sx = 0.0, sy = 0.0;
        int n = 0;
        for (double y = 0.5; y < 184.0; y += 1.0)
            for (double x = 0.5; x < 256.0; x += 1.0)
                if (hitTest (x, y) == value)
                {
                    sx += x;
                    sy += y;
                    ++n;
                }
        EXPECT_GT (n, 0) << "nothing hits " << value;
        return juce::Point<double> (sx / std::max (n, 1), sy / std::max (n, 1));
    };
    // Item 16 is the first scene button, PRINT. Icon 1 is settings and icon 3 is the undo arrow.
    const auto print = cellWhere ([&] (double x, double y) { return editor.hitTestScreenBar (x, y); }, 16);
    const auto settings = cellWhere ([&] (double x, double y) { return editor.hitTestScreenIcons (x, y); }, 1);
    const auto undoArrow = cellWhere ([&] (double x, double y) { return editor.hitTestScreenIcons (x, y); }, 3);
    // x 5 lies left of the page area, where a press closes an open page.
    const juce::Point<double> field (100.0, 90.0), besideThePage (5.0, 90.0);
    const auto openSetup = [&] { editor.openScreenPage (3); };
    const auto left = juce::ModifierKeys::leftButtonModifier, right = juce::ModifierKeys::rightButtonModifier;

    const struct
    {
        const char* what;
        std::function<void()> before; // ahead of the press
        juce::Point<double> press;
        juce::ModifierKeys button;
        // Runs after the press and before the drag, to test that a press keeps its owner while a
        // page opens.
        std::function<void()> whileHeld; // between the press and its drag
        const char* fieldCalls;          // what the scene's field heard
        std::vector<std::string> buttonCalls;
    } cases[] = {
        { "a field press, and a page opens while it is held", nullptr, field, left, openSetup, "down drag up ", {} },
        { "a scene button press, and a page opens while it is held",
          nullptr,
          print,
          left,
          openSetup,
          "",
          { "drag 0", "up 0" } },
        { "a press on the undo arrow", nullptr, undoArrow, left, nullptr, "", {} },
        { "a press on the settings icon, which opens SETUP", nullptr, settings, left, nullptr, "", {} },
        { "a press on the settings icon, which closes SETUP", openSetup, settings, left, nullptr, "", {} },
        { "a press beside an open page, which closes it", openSetup, besideThePage, left, nullptr, "", {} },
        { "a right press on the field", nullptr, field, right, nullptr, "menuAt ", {} },
    };
    // Each case presses, then drags to (150, 100) and releases there, on the field. A field press
    // keeps reaching the field even after a page opens, and a button press keeps reaching its
    // button. Presses on icons, and presses that open or close a page, send nothing to the field
    // or the buttons.
    for (const auto& c : cases)
    {
        scene->pointerCalls.clear();
        scene->buttonCalls.clear();
        if (c.before)
            c.before();
        mouseDown (screen, screenPointAtCell (screen, c.press.x, c.press.y), c.button);
        if (c.whileHeld)
            c.whileHeld();
        mouseDrag (screen, screenPointAtCell (screen, 150.0, 100.0), c.button);
        mouseUp (screen, screenPointAtCell (screen, 150.0, 100.0));

        std::string heard;
        for (const auto& call : scene->pointerCalls)
            heard += call.what + " ";
        EXPECT_EQ (heard, c.fieldCalls) << c.what;
        EXPECT_EQ (scene->buttonCalls, c.buttonCalls) << c.what;
        // Closes any page so the next case starts without one.
        editor.closeScreenPage();
    }
}

// With no scene factory the editor has no scene. Frames still run, and mouse moves, presses,
// drags, releases and the wheel are all accepted. The counter reaches 4, which is three frames
// from runFrames plus one.
TEST_F (ScreenTest, AWindowWithoutASceneStillRunsAndTakesTheMouse)
{
    FakeMachineHost host; // no scene factory
    MachineEditor editor (host);
    auto& screen = editor.getScreen();
    EXPECT_EQ (editor.getScene(), nullptr);
    runFrames (editor, clock, 3);
    mouseMove (screen, screenPointAtCell (screen, 100.0, 100.0));
    // Without a scene the pointer is never counted as in the field.
    EXPECT_FALSE (screen.isPointerInField());
    mouseDown (screen, screenPointAtCell (screen, 100.0, 100.0), juce::ModifierKeys::rightButtonModifier);
    mouseDrag (screen, screenPointAtCell (screen, 110.0, 100.0));
    mouseUp (screen, screenPointAtCell (screen, 110.0, 100.0));
    mouseWheel (screen, screenPointAtCell (screen, 110.0, 100.0), 0.2f);
    runFrame (editor, clock);
    EXPECT_EQ (editor.getFrameCounter(), 4);
}
