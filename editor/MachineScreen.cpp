/*
 * Turns each frame the editor hands in into the on-screen picture and routes mouse input to the
 * page, bar, icons or scene. renderFrame draws the frame into raster, lays the open menu over it
 * through a plotter, and composes raster into screenImage only when intensity, colours or scheme
 * differ from the copies kept from the last compose, or a compose was forced. paint then draws
 * that image scaled to the bounds. rebuildImages must run first: until it has, renderFrame returns
 * 0 and screenToField fails, so every mouse handler returns early. A press picks a PressOwner that
 * its later drags and its release follow.
 */
#include "editor/MachineScreen.h"

#include "editor/MachineEditor.h"
#include "editor/MachineMenu.h"
#include "screen/ScreenFrameRenderer.h"
#include "screen/ScreenScheme.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
void plotScreenCell (ScreenBuffers& raster, int schemeIndex, int x, int y, float brightness, int mode)
{
    if (x < 0 || x >= ScreenBuffers::width || y < 0 || y >= ScreenBuffers::height)
        return;
    // Cells are row-major, and colour holds three floats per cell; for example x = 3, y = 2 gives
    // cell 2 * width + 3 and colour offsets 3 * cell to 3 * cell + 2.
    const size_t cell = (size_t) (y * ScreenBuffers::width + x);
    float& v = raster.intensity[cell];
    // With any mode other than 1, a dimmer plot leaves the cell and its colour alone, so
    // overlapping plots keep the brightest. An equal brightness still writes, and that takes the
    // new scheme's colour.
    if (mode != 1 && brightness < v)
        return;
    v = brightness;
    const auto& phosphor = screenSchemeAt (schemeIndex).phosphor;
    raster.colour[3 * cell] = phosphor.r;
    raster.colour[3 * cell + 1] = phosphor.g;
    raster.colour[3 * cell + 2] = phosphor.b;
}

void unwarpScreenPoint (const ScreenComposer& geometry, double cellX, double cellY, double& imageX, double& imageY)
{
    const double cw = geometry.canvasWidth, ch = geometry.canvasHeight;
    const double c = geometry.cellSize, k = geometry.curvature;
    // The 256 x 184 cell raster is centred on the canvas; this gives the cell's undistorted
    // position in units where the canvas spans -1..1 about its centre.
    const double tx = ((cw - 256.0 * c) / 2.0 + c * cellX - cw / 2.0) / (cw / 2.0);
    const double ty = ((ch - 184.0 * c) / 2.0 + c * cellY - ch / 2.0) / (ch / 2.0);
    double u = tx, v = ty;
    // Newton's method solves s(u, v) * (u, v) = (tx, ty), starting from the target itself. With
    // curvature 0, s is 1, the determinant is 1 and the first step lands exactly on (tx, ty).
    for (int step = 0; step < 12; ++step)
    {
        const double s = (0.6 * v * v + 0.75 * u * u) * k + 1.0;
        const double f1 = s * u - tx, f2 = s * v - ty;
        // Jacobian of s*u and s*v: the derivative of s is 1.5ku along u and 1.2kv along v, each
        // multiplied by u or v.
        const double d1u = s + 1.5 * k * u * u, d1v = 1.2 * k * u * v;
        const double d2v = s + 1.2 * k * v * v, d2u = 1.5 * k * u * v;
        const double det = d2v * d1u - d2u * d1v;
        // A singular or non-finite Jacobian stops the iteration and keeps the last estimate
        // instead of dividing by it.
        if (det == 0.0 || ! std::isfinite (det))
            break;
        // Inverse of the 2 x 2 Jacobian by Cramer's rule, applied to the residual (f1, f2).
        u -= (d2v * f1 - d1v * f2) / det;
        v -= (d1u * f2 - d2u * f1) / det;
    }
    // Back from -1..1 units to canvas pixels.
    imageX = u * cw / 2.0 + cw / 2.0;
    imageY = v * ch / 2.0 + ch / 2.0;
}

MachineScreen::MachineScreen (MachineEditor& e) : editor (e)
{
    setOpaque (true);
}

MachineScreen::~MachineScreen() = default;

// This is the forward warp, the inverse of unwarpScreenPoint, so it needs no iteration. For
// example, with any curvature, the canvas centre gives u = v = 0, which maps to cell (128, 92).
bool MachineScreen::screenToField (juce::Point<float> p, double& fieldX, double& fieldY) const
{
    if (! imagesReady)
        return false;
    // Widths or heights below 2 count as 1, so a collapsed component never divides by zero.
    const double w = getWidth() < 2 ? 1.0 : getWidth();
    const double h = getHeight() < 2 ? 1.0 : getHeight();
    const double cw = composer.canvasWidth, ch = composer.canvasHeight;
    const double c = composer.cellSize, k = composer.curvature;
    // Component pixels are scaled to composer image pixels before normalising around the canvas
    // centre.
    const double x = composer.width * (double) p.x / w;
    const double y = composer.height * (double) p.y / h;
    const double u = (x - cw / 2.0) / (cw / 2.0);
    const double v = (y - ch / 2.0) / (ch / 2.0);
    const double s = (0.6 * v * v + 0.75 * u * u) * k + 1.0;
    fieldX = (s * u * 0.5 * cw + cw / 2.0 - (cw - 256.0 * c) / 2.0) / c;
    fieldY = (s * v * 0.5 * ch + ch / 2.0 - (ch - 184.0 * c) / 2.0) / c;
    return true;
}

void MachineScreen::rebuildImages (float scale)
{
    imageScale = scale;
    // The image is at least 8 x 8, even for an empty or tiny component.
    const int w = std::max (8, juce::roundToInt ((float) getWidth() * scale));
    const int h = std::max (8, juce::roundToInt ((float) getHeight() * scale));
    screenImage = juce::Image (juce::Image::ARGB, w, h, true);

    if (editor.isZoomed())
    {
        // Zoomed: the cell size fits 264 x 190 cells, with no curvature and no pictures. For
        // example, 1320 x 950 gives min(5, 5) = 5.
        composer.prepareScreenImage (w, h, std::min (h / 190.0, w / 264.0), 0.0, nullptr, nullptr, nullptr);
    }
    else
    {
        ScreenPictures pictures;
        const bool havePictures = editor.getScreenPictures (w, h, pictures);
        const size_t rgbBytes = (size_t) w * (size_t) h * 3;
        // The pictures are used only if all three have exactly the sizes for w x h; otherwise the
        // composer gets null for each of them.
        const bool complete = havePictures && pictures.caseRgb.size() == rgbBytes
            && pictures.glassRgb.size() == rgbBytes && pictures.maskRed.size() == rgbBytes / 3;
        // A 645-pixel-wide image gives cells of 2.4 pixels; curvature is 0.06, or 0 below 450
        // pixels wide.
        composer.prepareScreenImage (
            w, h, w * 2.4 / 645.0, w < 450 ? 0.0 : 0.06, complete ? pictures.caseRgb.data() : nullptr,
            complete ? pictures.glassRgb.data() : nullptr, complete ? pictures.maskRed.data() : nullptr);
    }
    // A rebuilt image starts empty, so the next renderFrame must compose even if the raster
    // matches the cache.
    composer.invalidateImage();
    imagesReady = true;
    imagesZoomed = editor.isZoomed();
    forceCompose = true;
}

ScreenPlotter MachineScreen::makePlotter (int schemeIndex)
{
    // The plotter captures this, so it must not be called after the screen is destroyed.
    return [this, schemeIndex] (int x, int y, float brightness, int mode) {
        plotScreenCell (raster, schemeIndex, x, y, brightness, mode);
    };
}

double MachineScreen::renderFrame (const ScreenFrame& frame)
{
    // The image must be the one the composer was prepared for, in both directions.
    if (! imagesReady || ! screenImage.isValid() || screenImage.getWidth() != composer.width
        || screenImage.getHeight() != composer.height)
        return 0.0;

    // Times are taken in milliseconds, and the return value is the time from here to the end of
    // the compose.
    const double t0 = editor.hiResSeconds() * 1000.0;
    renderScreenFrame (raster, frame);

    // Overlays, in this order, each through a plotter of the frame's scheme: the tutorial's card
    // and highlights (while it is active and no page is open), the demonstration's card or SKIP
    // button, the open pop-up menu, the demonstration's cursor. The tutorial and demonstration
    // layers are not part of the window yet (see the editor's guide hooks).
    drawMenuOverlay (frame.schemeIndex);

    // Whole-vector comparisons against the copies from the last compose. This runs after the menu
    // overlay, so a menu change also counts as a change.
    if (! forceCompose && frame.schemeIndex == lastScheme && raster.intensity == intensityCache
        && raster.colour == colourCache)
    {
        screenUnchanged = true;
        return 0.0;
    }

    screenUnchanged = false;
    forceCompose = false;
    lastScheme = frame.schemeIndex;
    // Copies are refreshed only when a compose follows, so the next comparison is always against
    // what was last put on screen.
    intensityCache = raster.intensity;
    colourCache = raster.colour;
    {
        // The bitmap access is scoped so it is released before the image is shared with
        // paintImage.
        juce::Image::BitmapData pixels (screenImage, juce::Image::BitmapData::writeOnly);
        // lineStride is in bytes; dividing by 4 gives 32-bit pixels per row.
        composer.composeScreenImage (raster, screenSchemeAt (frame.schemeIndex),
                                     reinterpret_cast<uint32_t*> (pixels.data), pixels.lineStride / 4);
    }
    // juce::Image assignment shares the pixel data, so paint draws this compose without copying
    // it.
    paintImage = screenImage;
    return editor.hiResSeconds() * 1000.0 - t0;
}

void MachineScreen::drawMenuOverlay (int schemeIndex)
{
    // A closed menu only waits for its asynchronous delete: it shows nothing any more.
    auto* menu = MachineEditor::findOpenMenu (editor.getOpenMenu());
    if (menu != nullptr && ! menu->isClosed())
        menu->drawOnScreen (makePlotter (schemeIndex));
}

void MachineScreen::showToast (const juce::String& text, double seconds)
{
    toastText = text;
    // The expiry is an absolute time in the same seconds clock as hiResSeconds.
    toastExpiry = editor.hiResSeconds() + seconds;
}

void MachineScreen::paint (juce::Graphics& g)
{
    // Black until the first compose.
    if (paintImage.isNull())
    {
        g.fillAll (juce::Colours::black);
        return;
    }
    const double t0 = editor.hiResSeconds() * 1000.0;
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    g.drawImage (paintImage, getLocalBounds().toFloat());
    // Only the drawImage call is timed, and the editor keeps the result.
    editor.lastScreenPaintMs = editor.hiResSeconds() * 1000.0 - t0;
}

//==============================================================================
// Mouse routing: an open keyboard page takes every press; otherwise the icons, then the header
// and bottom-bar items, and last the scene's field. What took the press owns it: its drags and its
// release go there and nowhere else, even when a page opens or closes while the button is held.

bool MachineScreen::mapEvent (const juce::MouseEvent& e, double& fx, double& fy) const
{
    return screenToField (e.position, fx, fy);
}

void MachineScreen::mouseMove (const juce::MouseEvent& e)
{
    double fx = 0.0, fy = 0.0;
    if (! mapEvent (e, fx, fy))
        return;
    // With a page open, only the vertical position matters, and it selects a row; the scene's
    // hover is dropped.
    if (editor.isScreenPageOpen())
    {
        pointerInField = false;
        editor.selectScreenRowAt (fy);
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        return;
    }
    hoveredBarItem = editor.hitTestScreenBar (fx, fy);
    hoveredScreenIcon = editor.hitTestScreenIcons (fx, fy);
    lastFieldX = fx;
    lastFieldY = fy;
    // Icons win over bar items when both hit.
    if (hoveredScreenIcon != 0)
    {
        hoveredBarItem = 0;
        pointerInField = false;
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
    else if (hoveredBarItem != 0)
    {
        pointerInField = false;
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
    else
    {
        auto* scene = editor.getScene();
        pointerInField = scene != nullptr && scene->isInField (fx, fy);
        // The cursor is hidden over the field.
        setMouseCursor (pointerInField ? juce::MouseCursor::NoCursor : juce::MouseCursor::NormalCursor);
    }
}

void MachineScreen::mouseExit (const juce::MouseEvent&)
{
    // The last field position is kept; only hover state is cleared.
    pointerInField = false;
    hoveredBarItem = 0;
    hoveredScreenIcon = 0;
}

void MachineScreen::mouseDown (const juce::MouseEvent& e)
{
    // Reset first, so a press whose position does not map owns nothing, and its drags and release
    // do nothing.
    pressOwner = PressOwner::nothing;
    pressedSceneButton = -1;
    double fx = 0.0, fy = 0.0;
    if (! mapEvent (e, fx, fy))
        return;
    lastFieldX = fx;
    lastFieldY = fy;
    auto* scene = editor.getScene();
    if (scene != nullptr)
        scene->setEventTime (editor.eventTimeSeconds (e));
    if (editor.isShowing())
        editor.grabKeyboardFocus();

    if (editor.isScreenPageOpen())
    {
        // An open page takes every press: the settings icon closes SETUP, the rest is the page's
        // (its rows, its scroll bar, or a press outside it that closes it).
        if (! e.mods.isRightButtonDown() && editor.getScreenPageNumber() == 3
            && editor.hitTestScreenIcons (fx, fy) == 1)
        {
            // Only a left press on icon 1 while page 3 is open closes it; the press then owns
            // nothing further.
            pressOwner = PressOwner::screenControl;
            editor.closeScreenPage();
        }
        else
        {
            pressOwner = PressOwner::page;
            editor.pressScreenList (fx, fy, e);
        }
        return;
    }
    pressOwner = pressBarOrField (e, fx, fy);
}

MachineScreen::PressOwner MachineScreen::pressBarOrField (const juce::MouseEvent& e, double fx, double fy)
{
    auto* scene = editor.getScene();
    const bool right = e.mods.isRightButtonDown();
    if (! right)
    {
        // Icons take only left presses; a right press on an icon falls through to the bar and
        // field checks.
        if (const int icon = editor.hitTestScreenIcons (fx, fy); icon != 0)
        {
            if (icon == 1)
                editor.openScreenPage (3);
            else if (icon == 2 && scene != nullptr)
                scene->togglePause();
            else if (icon == 3 || icon == 4)
            {
                // The arrow flashes for 180 ms.
                editor.pressedIcon = icon;
                // pressedIconUntil is in milliseconds, unlike toastExpiry.
                editor.pressedIconUntil = editor.hiResSeconds() * 1000.0 + 180.0;
                if (icon == 3)
                    editor.undo();
                else
                    editor.redo();
            }
            return PressOwner::screenControl;
        }
    }

    const int item = editor.hitTestScreenBar (fx, fy);
    // Bar items from 16 up are scene buttons, numbered from 0; for example, item 18 presses scene
    // button 2.
    if (item >= 16)
    {
        if (scene == nullptr)
            return PressOwner::nothing;
        pressedSceneButton = item - 16;
        scene->pressSceneButton (pressedSceneButton);
        return PressOwner::sceneButton;
    }
    // Any other bar item number, including 0, falls through to the field.
    if (item == 1 || item == 2 || item == 3 || item == 5 || item == 8 || item == 9)
    {
        // Mission arrows and name, type name and arrows.
        editor.pressScreenBar (item);
        return PressOwner::screenControl;
    }

    // The field.
    if (scene == nullptr)
        return PressOwner::nothing;
    if (! right)
    {
        scene->mouseDown (fx, fy, e);
        return PressOwner::field;
    }
    // Right button: the scene's own menu at the point; then the nearest hit target, where it is or
    // was 0.12 s ago; then the selection's menu. Nothing follows the press.
    if (scene->showMenuAt (fx, fy))
        return PressOwner::nothing;
    // Nearest target from the current targets and the recorded history at the present time; a
    // negative index means none.
    const int picked =
        pickHitTarget (scene->getHitTargets(), editor.getHitTargetHistory(), editor.nowSeconds(), fx, fy);
    if (picked >= 0 && scene->showObjectMenu (picked))
        return PressOwner::nothing;
    scene->showSelectionMenu();
    return PressOwner::nothing;
}

void MachineScreen::mouseDrag (const juce::MouseEvent& e)
{
    double fx = 0.0, fy = 0.0;
    if (! mapEvent (e, fx, fy))
        return;
    auto* scene = editor.getScene();
    // Field position and hover follow the drag only while no page is open.
    if (! editor.isScreenPageOpen())
    {
        lastFieldX = fx;
        lastFieldY = fy;
        if (scene != nullptr)
            pointerInField = scene->isInField (fx, fy);
    }

    switch (pressOwner)
    {
        // The press may have closed the page, for example a press outside it; then its drags reach
        // nothing.
        case PressOwner::page:
            // A page that the press closed takes nothing more of it.
            if (editor.isScreenPageOpen())
                editor.dragScreenList (fy);
            break;
        case PressOwner::sceneButton:
            if (scene != nullptr)
            {
                scene->setEventTime (editor.eventTimeSeconds (e));
                scene->dragSceneButton (pressedSceneButton, e);
            }
            break;
        case PressOwner::field:
            if (scene != nullptr)
            {
                scene->setEventTime (editor.eventTimeSeconds (e));
                scene->mouseDrag (fx, fy, e);
            }
            break;
        case PressOwner::nothing:
        case PressOwner::screenControl: break;
    }
}

void MachineScreen::mouseUp (const juce::MouseEvent& e)
{
    // The press ends here whatever its owner does; the button index is kept locally for the
    // release call.
    const PressOwner owner = pressOwner;
    const int button = pressedSceneButton;
    pressOwner = PressOwner::nothing;
    pressedSceneButton = -1;

    // The release reaches its owner whether or not its position maps.
    auto* scene = editor.getScene();
    switch (owner)
    {
        case PressOwner::page:
            if (editor.isScreenPageOpen())
                editor.releaseScreenList();
            break;
        case PressOwner::sceneButton:
            if (scene != nullptr)
            {
                scene->setEventTime (editor.eventTimeSeconds (e));
                scene->releaseSceneButton (button, e);
            }
            break;
        case PressOwner::field:
            if (scene != nullptr)
            {
                scene->setEventTime (editor.eventTimeSeconds (e));
                scene->mouseUp (e);
            }
            break;
        case PressOwner::nothing:
        case PressOwner::screenControl: break;
    }
}

void MachineScreen::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    double fx = 0.0, fy = 0.0;
    if (! mapEvent (e, fx, fy))
    {
        // An unmapped wheel goes to the base Component handling.
        Component::mouseWheelMove (e, wheel);
        return;
    }
    // Reversed wheels flip the sign, so a positive delta always means the same direction.
    const double delta = wheel.deltaY * (wheel.isReversed ? -1.0 : 1.0);
    if (editor.isScreenPageOpen())
    {
        editor.wheelScreenList (delta, fy);
        return; // consumed
    }

    const int item = editor.hitTestScreenBar (fx, fy);
    // Over the type name or its arrows, the wheel steps the type.
    if (item == 5 || item == 8 || item == 9)
    {
        editor.wheelType (delta);
        return; // consumed
    }

    auto* scene = editor.getScene();
    if (scene != nullptr && scene->isInField (fx, fy))
    {
        lastFieldX = fx;
        lastFieldY = fy;
        pointerInField = true;
        // A zero delta is not passed on; an event the scene does not consume falls to the base
        // handling.
        if (delta != 0.0 && scene->mouseWheelMove (fx, fy, delta, e.mods.isShiftDown()))
            return; // consumed
    }
    Component::mouseWheelMove (e, wheel);
}
} // namespace kesh
