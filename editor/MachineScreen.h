#pragma once

#include "screen/ScreenBuffers.h"
#include "screen/ScreenComposer.h"
#include "screen/ScreenFrame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace kivu
{
class FieldScene;
}

namespace kesh
{
class MachineEditor;

/** How overlays (tutorial, demonstration, menu) draw into the raster: (x, y, brightness, mode).
    Mode 1 writes the brightness; any other mode only raises a cell. Points outside the raster are
    ignored, and every written cell takes the frame scheme's phosphor colour. */
using ScreenPlotter = std::function<void (int x, int y, float brightness, int mode)>;

/** One overlay plot into the raster with the phosphor colour of a scheme (any index outside
    0..11 reads as scheme 0). */
void plotScreenCell (ScreenBuffers& raster, int schemeIndex, int x, int y, float brightness, int mode);

/** The panel pictures under the screen at the screen image's size: the powered-on case and the
    glass as R, G, B bytes per pixel, the mask as one byte (its red channel) per pixel. */
struct ScreenPictures
{
    std::vector<uint8_t> caseRgb;
    std::vector<uint8_t> glassRgb;
    std::vector<uint8_t> maskRed;
};

/**
    The inverse of the screen's curvature: the screen-image position of a raster cell (a, b) for
    the composer's geometry, by twelve Newton steps.
*/
void unwarpScreenPoint (const ScreenComposer& geometry, double cellX, double cellY, double& imageX, double& imageY);

/**
    The phosphor screen inside the window: owns the raster and the composer, renders each frame
    the editor hands it (with the overlays), composes the screen image only when the raster, its
    colours or the scheme changed, paints that image scaled to its bounds, maps the mouse through
    the barrel curvature to field cells and routes every gesture to the open page, the bar and
    icons, or the scene. It also holds the short status message (showToast).
*/
class MachineScreen : public juce::Component
{
public:
    explicit MachineScreen (MachineEditor& editor);
    ~MachineScreen() override;

    /** Renders and, when anything changed, composes the frame; the time taken in ms, 0 when
        nothing was composed (isScreenUnchanged() then tells) or the image is not ready. */
    double renderFrame (const ScreenFrame& frame);
    /** Makes the screen image for the component's size at a display scale and prepares the
        composer's geometry (flat and uncurved while zoomed or narrower than 450 pixels). */
    void rebuildImages (float scale);
    /** A status message shown on the status line for `seconds` (1.2 s unless told otherwise);
        a later message replaces it. */
    void showToast (const juce::String& text, double seconds = 1.2);
    /** A point of this component in field cells through the curvature; false until the first
        rebuildImages. Points beside the screen give cells outside the raster. */
    bool screenToField (juce::Point<float> p, double& fieldX, double& fieldY) const;

    void setFieldScene (kivu::FieldScene* scene) noexcept { raster.fieldScene = scene; }
    /** A plotter bound to this screen's raster and a frame's scheme. */
    ScreenPlotter makePlotter (int schemeIndex);

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    //==========================================================================
    // What the editor reads each frame
    bool isPointerInField() const noexcept { return pointerInField; }
    double getLastFieldX() const noexcept { return lastFieldX; }
    double getLastFieldY() const noexcept { return lastFieldY; }
    int getHoveredBarItem() const noexcept { return hoveredBarItem; }
    int getHoveredScreenIcon() const noexcept { return hoveredScreenIcon; }
    const juce::String& getToastText() const noexcept { return toastText; }
    double getToastExpiry() const noexcept { return toastExpiry; }
    bool isScreenUnchanged() const noexcept { return screenUnchanged; }
    float getImageScale() const noexcept { return imageScale; }
    bool areImagesReady() const noexcept { return imagesReady; }
    bool wereImagesZoomed() const noexcept { return imagesZoomed; }
    const juce::Image& getPaintImage() const noexcept { return paintImage; }
    const ScreenComposer& getComposer() const noexcept { return composer; }
    ScreenBuffers& getRaster() noexcept { return raster; }

    /** Compose the next frame even if the raster did not change (something outside it did). */
    void forceNextCompose() noexcept { forceCompose = true; }
    /** Opening a page takes the scene's hover away. */
    void clearPointerInField() noexcept { pointerInField = false; }

private:
    /** The open pop-up menu's panels over the field, in the overlay order. */
    void drawMenuOverlay (int schemeIndex);

    /** Who a press belongs to, decided where it lands; its drags and its release go there alone,
        whatever opens or closes meanwhile. */
    enum class PressOwner
    {
        nothing,       // no press, or one that nothing takes further (a right press on the field)
        page,          // the open page's list
        screenControl, // an icon or a bar item: all it does is done on the press
        sceneButton,   // the scene's bar button pressedSceneButton
        field          // the scene's field
    };

    bool mapEvent (const juce::MouseEvent& e, double& fx, double& fy) const;
    /** Carries out a press without an open page; who owns it. */
    PressOwner pressBarOrField (const juce::MouseEvent& e, double fx, double fy);

    ScreenBuffers raster;
    ScreenComposer composer;
    bool pointerInField = false;
    double lastFieldX = 0.0;
    double lastFieldY = 0.0;
    int hoveredBarItem = 0;
    int hoveredScreenIcon = 0;
    PressOwner pressOwner = PressOwner::nothing;
    int pressedSceneButton = -1;
    juce::String toastText;
    double toastExpiry = 0.0;
    bool screenUnchanged = false;
    MachineEditor& editor;
    juce::Image screenImage;
    float imageScale = 1.0f;
    juce::Image paintImage;
    bool imagesReady = false;
    bool forceCompose = true;
    bool imagesZoomed = false;
    int lastScheme = -1;
    std::vector<float> intensityCache;
    std::vector<float> colourCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MachineScreen)
};
} // namespace kesh
