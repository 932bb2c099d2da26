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

    const auto& definition = host->getDefinition();
    settings = openEditorSettings (editorSettingsName (definition));
    schemeIndex = readScreenSchemeSetting (*settings, definition.defaultScreenScheme);
    applySchemeToMenus();

    startTime = interfaceClockSeconds();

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
    // they exist; so does an open phosphor menu.
    removeMouseListener (&waker);

    if (getWidth() > 0 && ! zoomed)
        settings->setValue ("uiW", getWidth());
    settings->saveIfNeeded();

    // The scene goes before the screen whose raster holds it.
    screen.setFieldScene (nullptr);
}

//==============================================================================
// Layout: the window is laid out in units of an 870-unit-wide window scaled by width / 870.

void MachineEditor::resized()
{
    // An open phosphor menu is cancelled here once menus exist.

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

    // The panel's background cache is dropped here, and the tutorial's and demonstration's
    // layers take the whole window while active, once they exist.
}

void MachineEditor::paint (juce::Graphics& g)
{
    if (zoomed)
    {
        g.fillAll (juce::Colours::black);
        return;
    }
    // The case picture of the power state and the procedural panel are painted here once the
    // panel pictures exist; until then a plain case colour lies under the screen.
    g.fillAll (caseColour);
}

bool MachineEditor::getScreenPictures (int width, int height, ScreenPictures& out)
{
    // The 1290 x 990 region at (105, 105) of the powered-on 2x case picture, the glass picture
    // and the mask picture, each brought down to width x height, go into `out` here once the
    // panel pictures exist.
    (void) width;
    (void) height;
    (void) out;
    return false;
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
