// The editor window: construction, destruction, size and layout, paint, parameter access.

#include "editor/MachineEditor.h"

#include "editor/EditorSettings.h"
#include "editor/PhosphorLnf.h"
#include "machine/core/InterfaceClock.h"

#include <cmath>

namespace kesh
{
namespace
{
MachineEditor::DisplayQuery& displayQueryOverride()
{
    static MachineEditor::DisplayQuery query;
    return query;
}

/** The plain colour under the screen until the case picture is painted. */
const juce::Colour caseColour (0xFF1C1D20);
} // namespace

//==============================================================================
// Size rules

bool MachineEditor::primaryDisplayUserArea (juce::Rectangle<int>& userArea)
{
    if (auto& query = displayQueryOverride())
        return query (userArea);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        userArea = display->userArea;
        return true;
    }
    return false;
}

void MachineEditor::setDisplayQueryForTests (DisplayQuery query)
{
    displayQueryOverride() = std::move (query);
}

int MachineEditor::initialWidth (int storedWidth, const juce::Rectangle<int>* primaryUserArea)
{
    int width = storedWidth;
    if (width < 1)
    {
        if (primaryUserArea != nullptr)
            width = juce::jlimit (720, 1350, (int) (1.5 * (0.7 * primaryUserArea->getHeight())));
        else
            width = 900;
    }
    return juce::jlimit (600, 2400, width);
}

//==============================================================================
MachineEditor::MachineEditor (MachineHost& h)
    : juce::AudioProcessorEditor (h.getProcessor()), host (&h), screen (*this),
      menuLook (std::make_unique<PhosphorLnf>())
{
    // The interface clock starts before the scene exists: the scene's first update reads it.
    startTime = interfaceClockSeconds();
    scene = host->createScene (*this);

    characterParamId = host->getCharacterParamId();
    eqParamId = host->getEqParamId();
    outputParamId = host->getOutputParamId();
    driveParamId = host->getDriveParamId();
    numCharacters = juce::jlimit (2, 4, host->getNumCharacters());
    hasCharacterParam = getParameter (characterParamId) != nullptr;
    hasEqParam = getParameter (eqParamId) != nullptr;

    // Without a scene (a machine whose scene is not built yet) the field stays empty.
    screen.setFieldScene (scene != nullptr ? scene->getFieldScene() : nullptr);

    displayOptions = host->getDisplayOptions().flags;
    panelSkin = host->getPanelSkin();
    // A panel skin would name its own case pictures here; no machine of ours has one.
    pictures = loadPanelPictures (namedImages);

    const auto& definition = host->getDefinition();
    settings = std::make_unique<EditorSettings> (editorSettingsName (definition));
    schemeIndex = readScreenSchemeSetting (*settings, definition.defaultScreenScheme);
    applySchemeToMenus();

    addAndMakeVisible (screen);
    setWantsKeyboardFocus (true);
    setResizable (true, true);

    constrainer.setSizeLimits (600, 400, 2400, 1600);
    constrainer.setFixedAspectRatio (1.5);
    setConstrainer (&constrainer);
    if (resizableCorner != nullptr)
        resizableCorner->setLookAndFeel (&cornerLook);

    juce::Rectangle<int> userArea;
    const bool haveDisplay = primaryDisplayUserArea (userArea);
    const int width = initialWidth (settings->getIntValue ("uiW", 0), haveDisplay ? &userArea : nullptr);
    setSize (width, juce::roundToInt (width / 1.5));

    waker.onActivity = [this] { wake(); };
    addMouseListener (&waker, true);

    // The tutorial and the demonstration layers are created here, tutorial first, each with a
    // hidden full-size layer; a machine without a demonstration script arms the tutorial's start
    // on the first frame. Neither layer is part of the window yet.

    startTimer (33);
}

MachineEditor::~MachineEditor()
{
    stopTimer();
    animTimer.stopTimer();
    if (resizableCorner != nullptr)
        resizableCorner->setLookAndFeel (nullptr);

    // A running demonstration stops here and the demonstration and tutorial layers go, once
    // they exist.
    deleteOpenMenu();
    removeMouseListener (&waker);
    finishEqHoldGesture(); // a hold ends with the window that began it

    if (getWidth() > 0 && ! zoomed)
        settings->setValue ("uiW", getWidth());
    settings->save();

    // The scene goes before the screen whose raster holds it.
    screen.setFieldScene (nullptr);
}

//==============================================================================
// Layout: the window is laid out in units of an 870-unit-wide window scaled by width / 870.

void MachineEditor::resized()
{
    cancelOpenMenu();

    const double s = getWidth() / 870.0;
    if (zoomed)
        screen.setBounds (getLocalBounds());
    else
        screen.setBounds (
            juce::Rectangle<double> (37.5 * s, 42.5 * s, 645.0 * s, 495.0 * s).getSmallestIntegerContainer());

    double platformScale = 1.0;
    if (auto* peer = getPeer())
        platformScale = peer->getPlatformScaleFactor();
    platformScale *= juce::Desktop::getInstance().getGlobalScaleFactor();
    const float scale = (float) std::max (1.0, std::min (platformScale, 1.5));

    // Dragging the window's size only stretches the present image; the frame loop rebuilds it
    // 0.15 s after the last resize. A change of zoom or scale rebuilds at once.
    if (screen.areImagesReady() && screen.wereImagesZoomed() == zoomed
        && std::abs (scale - screen.getImageScale()) < 0.01f && getPeer() != nullptr)
    {
        rebuildPending = true;
        rebuildRequestedAt = nowSeconds();
        rebuildScale = scale;
        wake();
    }
    else
    {
        rebuildPending = false;
        screen.rebuildImages (scale);
    }

    backgroundCache = {};

    // The tutorial's and demonstration's layers take the whole window while active, once they
    // exist.
}

void MachineEditor::paint (juce::Graphics& g)
{
    if (zoomed)
    {
        g.fillAll (juce::Colours::black);
        return;
    }

    // A display whose pixel density changed gets screen images of its own density at once.
    const float c = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float k = juce::jlimit (1.0f, 1.5f, c);
    if (std::abs (k - screen.getImageScale()) > 0.01f)
    {
        screen.rebuildImages (k);
        rebuildPending = false;
        backgroundCache = {};
    }

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const float density = juce::jlimit (1.0f, 2.0f, c);
    const auto background = getBackgroundImage (! host->isBypassed(), density);
    if (background.isNull())
    {
        g.fillAll (caseColour);
        return;
    }
    g.drawImage (background, getLocalBounds().toFloat());
    // The procedural panel (thumbwheels, switch, lamps, captions) is drawn over the case here
    // once the panel controls are part of the window.
}

juce::Image MachineEditor::getBackgroundImage (bool on, float density)
{
    const int targetWidth = juce::roundToInt ((float) getWidth() * density);
    const int targetHeight = juce::roundToInt ((float) getHeight() * density);
    if (backgroundCache.isValid() && backgroundCache.getWidth() == targetWidth && backgroundOn == on)
        return backgroundCache;

    backgroundCache = {};
    backgroundOn = on;
    const auto& picture = on ? pictures.caseOn : pictures.caseOff;
    if (picture.isNull() || targetWidth < 1 || targetHeight < 1)
        return {};

    // The window shows pixels (30, 20) to (1770, 1180) of the 1800 x 1200 case picture.
    const auto part = picture.getClippedImage (
        { 30, 20, std::min (picture.getWidth() - 30, 1740), std::min (picture.getHeight() - 20, 1160) });
    if (part.getWidth() == targetWidth && part.getHeight() == targetHeight)
        backgroundCache = part.createCopy();
    else
        backgroundCache = downscaleImage (part, targetWidth, targetHeight);
    return backgroundCache;
}

const juce::Image* MachineEditor::getNamedImage (const char* name)
{
    return findNamedImage (namedImages, name);
}

bool MachineEditor::getScreenPictures (int width, int height, ScreenPictures& out)
{
    if (pictures.caseOn.isNull() || pictures.glass.isNull() || pictures.mask.isNull() || width < 1 || height < 1)
        return false;
    // The screen opening of the case picture is exactly the glass and mask pictures' 1290 x 990.
    const auto opening = pictures.caseOn.getClippedImage ({ 105, 105, 1290, 990 });
    out.caseRgb = extractRgbBytes (downscaleImage (opening, width, height));
    out.glassRgb = extractRgbBytes (downscaleImage (pictures.glass, width, height));
    out.maskRed = extractRedChannel (downscaleImage (pictures.mask, width, height));
    return true;
}

juce::LookAndFeel_V4& MachineEditor::getMenuLook() noexcept
{
    return *menuLook;
}

//==============================================================================
// Parameters

juce::RangedAudioParameter* MachineEditor::getParameter (const std::string& id) const
{
    return host->getValueTreeState().getParameter (juce::String (id));
}

float MachineEditor::getParameterValue (const std::string& id) const
{
    if (auto* p = getParameter (id))
        return p->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getValue()));
    return 0.0f;
}

void MachineEditor::setParameterValue (const char* id, float plainValue)
{
    if (id == nullptr)
        return;
    if (auto* p = getParameter (id))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
        p->endChangeGesture();
    }
}

bool MachineEditor::isEqOn() const
{
    return hasEqParam && getParameterValue (eqParamId) >= 0.5f;
}

float MachineEditor::getDriveValue() const
{
    if (usesDefaultDriveParam())
        return getParameterValue (driveParamId);
    if (auto* p = getParameter (driveParamId))
        return p->getValue();
    return 0.0f;
}

juce::String MachineEditor::driveValueText (float value) const
{
    std::string text;
    if (host->formatDriveValue (value, text))
        return juce::String (text);
    const char* captionText = host->getDefinition().driveCaption;
    const juce::String caption (captionText != nullptr ? captionText : "DRIVE");
    if (usesDefaultDriveParam())
        return caption + " " + (value >= 0.0f ? "+" : "") + juce::String (value, 1) + "DB";
    return caption + " " + juce::String (juce::roundToInt (value * 100.0f)) + "%";
}

bool MachineEditor::isFollowOn() const
{
    const char* id = host->getFollowParamId();
    return id != nullptr && getParameter (id) != nullptr && getParameterValue (id) >= 0.5f;
}

int MachineEditor::currentTypeValue() const
{
    return getParameter ("source") != nullptr ? (int) std::lround (getParameterValue ("source")) : 0;
}
} // namespace kesh
