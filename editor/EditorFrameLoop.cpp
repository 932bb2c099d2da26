// The frame loop: one timer tick per frame, the interface clocks and the wake-up path.

#include "editor/MachineEditor.h"
#include "editor/MachineMenu.h"
#include "editor/UpdateNotice.h"
#include "machine/core/InterfaceClock.h"

#include <algorithm>
#include <utility>

#ifndef JucePlugin_VersionString
// Used only when the build defines no version string; it feeds the update notice message.
#define JucePlugin_VersionString "1.0.0"
#endif

namespace kesh
{
namespace
{
constexpr int normalInterval = 33;      // 30 frames per second
constexpr int fastInterval = 1000 / 60; // 16 ms: 60 frames per second
constexpr int idleInterval = 200;       // after 20 unchanged frames
constexpr int framesBeforeIdle = 20;
// The two thresholds form a hysteresis: 60 fps starts below 6.5 ms but ends only above 8.3 ms, so
// the rate doesn't flip every frame.
constexpr double enterFastBelowMs = 6.5; // smoothed frame cost that allows 60 fps ...
constexpr double stayFastUpToMs = 8.3;   // ... and that keeps it
constexpr double rebuildDelaySeconds = 0.15;
} // namespace

double MachineEditor::hiResSeconds() const
{
    return interfaceClockSeconds();
}

double MachineEditor::nowSeconds() const
{
    return interfaceClockSeconds() - startTime;
}

double MachineEditor::eventTimeSeconds (const juce::MouseEvent& e) const
{
    // The event's age is clamped to 0..250 ms and subtracted, putting the event on the same clock
    // as nowSeconds. For example, a 100 ms old press gives now - 0.1.
    const double ageMs = (double) (juce::Time::currentTimeMillis() - e.eventTime.toMilliseconds());
    return nowSeconds() - juce::jlimit (0.0, 0.25, ageMs / 1000.0);
}

// Leaves the slow idle rate for 30 fps, but restarts the timer only if it is already running.
void MachineEditor::wake()
{
    idleFrames = 0;
    if (idle)
    {
        idle = false;
        if (isTimerRunning())
            startTimer (normalInterval);
    }
}

juce::Rectangle<int> MachineEditor::panelArea (double x, double y, double w, double h) const
{
    // Coordinates are in units of an 870-wide panel. At width 1740, s is 2, so (742, 195, 146,
    // 153) covers 1484, 390, 292, 306 pixels.
    const double s = getWidth() / 870.0;
    return juce::Rectangle<double> (x * s, y * s, w * s, h * s).getSmallestIntegerContainer();
}

void MachineEditor::timerCallback()
{
    const double tickStartMs = hiResSeconds() * 1000.0;
    host->requestScopeCapture();

    updateSoundLevel();
    releaseEqHold();
    settings->saveIfDue();
    ++frameCounter;

    // The tutorial's step (its armed first start included) and the demonstration's tick run here
    // once those layers exist.

    showUpdateNotice();

    // The image rebuild waits 0.15 s after its request.
    if (rebuildPending && nowSeconds() - rebuildRequestedAt >= rebuildDelaySeconds)
    {
        rebuildPending = false;
        screen.rebuildImages (rebuildScale);
    }

    if (scene != nullptr)
        scene->syncFromHost();
    // With no scene, the history is updated with an empty target list.
    updateHitTargetHistory (hitTargetHistory, nowSeconds(),
                            scene != nullptr ? scene->getHitTargets() : std::vector<HitTarget>());

    if (! screen.isVisible())
        screen.setVisible (true);

    // TYPE SELECT and SETUP follow the machine every frame: their values stay live.
    if (screenPageNumber == 1 || screenPageNumber == 3)
    {
        // Rebuilding the page would lose the highlighted entry, so it is saved and restored.
        const int selected = screenPage.selected;
        rebuildScreenPage();
        screenPage.selected = selected;
    }

    checkPanelChanges();

    {
        ScreenFrame frame;
        fillScreenFrame (frame);
        screen.renderFrame (frame);
    }
    const bool changed = ! screen.isScreenUnchanged();

    if (changed)
    {
        screen.repaint();
        idleFrames = 0;
        if (idle)
        {
            idle = false;
            if (isTimerRunning())
                startTimer (normalInterval);
        }
    }
    else if (++idleFrames >= framesBeforeIdle && ! idle && isTimerRunning())
    {
        idle = true;
        startTimer (idleInterval);
    }

    // The last paint time counts only when this frame asked for a repaint. The first cost seeds
    // the average, and later ones move it a fifth of the way.
    const double cost = hiResSeconds() * 1000.0 - tickStartMs + (changed ? lastScreenPaintMs : 0.0);
    if (smoothedFrameMs > 0.0)
        smoothedFrameMs += 0.2 * (cost - smoothedFrameMs);
    else
        smoothedFrameMs = cost;
    renderFast = renderFast ? smoothedFrameMs <= stayFastUpToMs : smoothedFrameMs < enterFastBelowMs;

    // An animating phosphor menu asks for 60 fps whatever the frame cost.
    const auto* menu = openMenu.getComponent();
    const bool menuAnimating = menu != nullptr && ! menu->isClosed() && menu->isAnimating (MachineMenu::clockMs());
    const bool buttonDown = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    const bool want60 =
        menuAnimating || (renderFast && ((scene != nullptr && scene->hasMovingObjects()) || buttonDown));
    // The timer is restarted only when the wish changes. While idle, the flag is updated but the
    // idle interval stays.
    if (want60 != fastFrames)
    {
        fastFrames = want60;
        if (! idle)
            startTimer (want60 ? fastInterval : normalInterval);
    }
}

void MachineEditor::releaseEqHold()
{
    if (eqHoldParameter == nullptr)
        return;
    // Mode 7 is set by beginEqHold; while it lasts, the EQ area repaints every frame.
    if (panelDragMode == 7)
        repaint (panelArea (742.0, 195.0, 146.0, 153.0));
    else
        endEqHold(); // a hold never outlives the press that began it
}

bool MachineEditor::beginEqHold()
{
    const char* holdId = host->getEqHoldParamId();
    auto* hold = holdId != nullptr ? getParameter (holdId) : nullptr;
    // Refused without a hold parameter, during another hold, or with the EQ off. Otherwise the
    // parameter goes to 1 for the press and back to 0 in finishEqHoldGesture.
    if (hold == nullptr || eqHoldParameter != nullptr || ! isEqOn())
        return false;
    panelDragMode = 7;
    eqHoldStart = hiResSeconds();
    eqHoldParameter = hold;
    hold->beginChangeGesture();
    hold->setValueNotifyingHost (hold->convertTo0to1 (1.0f));
    screen.showToast ("ADDING");
    repaint (panelArea (742.0, 195.0, 146.0, 153.0));
    return true;
}

void MachineEditor::endEqHold()
{
    if (! finishEqHoldGesture())
        return;
    if (panelDragMode == 7)
        panelDragMode = 0;
    screen.showToast ("ADDED");
    repaint (panelArea (742.0, 195.0, 146.0, 153.0));
}

bool MachineEditor::finishEqHoldGesture()
{
    // Clearing the pointer first makes a second end call return false without touching the
    // parameter.
    auto* hold = std::exchange (eqHoldParameter, nullptr);
    if (hold == nullptr)
        return false;
    hold->setValueNotifyingHost (hold->convertTo0to1 (0.0f));
    hold->endChangeGesture();
    return true;
}

void MachineEditor::showUpdateNotice()
{
    // The notice is shown at most once, and only when no page, tutorial or demonstration is on
    // screen.
    if (updateNoticeShown || isScreenPageOpen() || isTutorialActive() || isDemoActive() || ! updateNoticeSource)
        return;
    const juce::String notice = updateNoticeSource();
    if (notice.isEmpty())
        return;
    updateNoticeShown = true;
    const juce::String message = updateNoticeMessage (notice, JucePlugin_VersionString);
    if (message.isNotEmpty())
        screen.showToast (message, 4.0);
}

void MachineEditor::checkPanelChanges()
{
    const float drive = getDriveValue();
    const float character = hasCharacterParam ? getParameterValue (characterParamId) : 0.0f;
    // The lamp value adds 16 when follow is on, so a change of either counts.
    const float lamps = (hasEqParam ? getParameterValue (eqParamId) : 0.0f) + (isFollowOn() ? 16.0f : 0.0f);
    const bool bypassed = host->isBypassed();

    // A previous drive of -1000 or below doesn't stamp a drive change.
    if (drive != lastDriveValue && lastDriveValue > -1000.0f)
        driveChangeTime = hiResSeconds();

    // A negative last lamp value forces an update. With a panel skin, any lamp change repaints;
    // without one, only switching between zero and non-zero does.
    const bool panelChanged = drive != lastDriveValue || character != lastCharacterValue || bypassed != lastBypassed
        || (lamps > 0.0f) != (lastLampValue > 0.0f) || (panelSkin != nullptr && lamps != lastLampValue)
        || lastLampValue < 0.0f;
    if (panelChanged)
    {
        // A bypass change repaints the whole editor, except when the lamp value had not been read
        // yet.
        if (bypassed != lastBypassed && lastLampValue >= 0.0f)
            repaint();
        lastDriveValue = drive;
        lastCharacterValue = character;
        lastLampValue = lamps;
        lastBypassed = bypassed;
        if (! zoomed)
            repaint (panelArea (730.0, 170.0, 145.0, 240.0));
    }

    float output = 0.0f;
    // The "output" id is read through getParameterValue; any other id uses the parameter's own
    // getValue.
    if (outputParamId == "output")
        output = getParameterValue ("output");
    else if (auto* p = getParameter (outputParamId))
        output = p->getValue();
    const float mix = getParameterValue ("mix");
    if (output != lastOutputValue || mix != lastMixValue)
    {
        lastOutputValue = output;
        lastMixValue = mix;
        if (! zoomed)
            repaint (panelArea (773.45, 435.0, 58.1, 41.0));
    }
}
} // namespace kesh
