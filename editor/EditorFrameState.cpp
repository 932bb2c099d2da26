// The frame record: everything the screen shows in one frame, gathered before every render.

#include "editor/MachineEditor.h"
#include "machine/MachineUndo.h"

#include <algorithm>
#include <cmath>

namespace kesh
{
// Gives "NEW" when the host reports an empty mission name; otherwise the name, with "*" appended
// while the host reports the mission modified.
std::string MachineEditor::missionLabel() const
{
    const juce::String name = host->getMissionDisplayName();
    if (name.isEmpty())
        return "NEW";
    return (name + (host->isMissionModified() ? "*" : "")).toStdString();
}

void MachineEditor::fillScreenFrame (ScreenFrame& frame)
{
    const double now = nowSeconds();
    frame.schemeIndex = schemeIndex;
    const double step = now - lastFrameTime;
    // A clock that stood still or went backwards gives a zero step, and a long gap is capped, so a
    // step of 1.7 s becomes 0.25 s.
    frame.timeStep = step > 0.0 ? std::min (step, 0.25) : 0.0;
    // Updated on every call, so the step is the time between consecutive frame fills.
    lastFrameTime = now;

    frame.bypassed = host->isBypassed();
    frame.missionLabel = missionLabel();
    frame.missionUnnamed = host->getMissionDisplayName().isEmpty();
    frame.typeLabel = typeLabel();
    frame.sceneButtons = getSceneButtons();

    frame.sceneButtonsOnBottomBar = displayOptions[5];
    frame.displayOption0 = displayOptions[0];
    frame.displayOption1 = displayOptions[1];
    frame.showTypeInHeader = displayOptions[3];
    frame.settingsIconInHeader = displayOptions[4];
    // Option 4 drives both flags as opposites, so exactly one of the two settings icon places is
    // set.
    frame.settingsIconBottomRight = ! displayOptions[4];
    frame.hoveredBarItem = screen.getHoveredBarItem();

    const int type = currentTypeValue();
    // A negative lastTypeValue is not counted as a change, so recording the first type does not
    // start the timer.
    if (lastTypeValue >= 0 && type != lastTypeValue)
        typeChangedAt = now;
    lastTypeValue = type;
    // The age stays visible for two seconds: a change at 10.0 gives 1.5 at 11.5 and -1 at 12.1.
    frame.typeChangeAge = now - typeChangedAt < 2.0 ? now - typeChangedAt : -1.0;

    const bool pageOpen = isScreenPageOpen();
    frame.showPauseButton = scene != nullptr && scene->hasPauseButton();
    frame.paused = scene != nullptr && scene->isPaused();
    // While a page is open, icon hover is suppressed here and bar hover just below, so the page
    // alone reacts to the pointer.
    frame.hoveredIcon = pageOpen ? 0 : screen.getHoveredScreenIcon();
    if (pageOpen)
    {
        frame.page = screenPage;
        frame.hoveredBarItem = 0;
    }

    updateAnalyser (frame);

    frame.pointerInField = screen.isPointerInField();
    frame.pointerX = screen.getLastFieldX();
    frame.pointerY = screen.getLastFieldY();
    frame.sceneClock = now;
    frame.frameNumber = frameCounter;

    // The scene runs after the shared fields are filled, so it can read them; the page and demo
    // overrides below come later and win over anything the scene sets.
    if (scene != nullptr)
        scene->prepareFrame (frame);

    if ((isTutorialActive() && ! pageOpen) || isDemoActive())
        frame.showFieldHint = false;
    if (pageOpen)
    {
        frame.showFieldHint = false;
        frame.showPauseButton = false;
    }

    // The status line: the first of these that applies.
    if (pageOpen)
    {
        // A panel hint takes precedence over the page's own hint. The branches that set
        // statusIsMessage are the ones that undo and redo hovering must not overwrite.
        frame.statusText = panelHintText.isNotEmpty() ? panelHintText.toStdString() : screenPage.hint;
    }
    else if (screen.getToastExpiry() > hiResSeconds())
    {
        frame.statusText = screen.getToastText().toStdString();
        frame.statusIsMessage = true;
    }
    else if (panelHintText.isNotEmpty())
    {
        frame.statusText = panelHintText.toStdString();
        frame.statusIsMessage = true;
    }
    else if (panelDragMode == 1 || hiResSeconds() - driveChangeTime < 0.9)
    {
        frame.statusText = driveValueText (getDriveValue()).toStdString();
        frame.statusIsMessage = true;
    }
    else if (scene != nullptr)
    {
        frame.statusText = scene->getStatusText (frame);
    }
    // Last, because it reads statusIsMessage to decide whether a hovered undo or redo icon may
    // replace the status text.
    updateUndoStatus (frame);

    // During the demonstration's captionless stretches the status line is cut short of its SKIP
    // button here, once the demonstration exists.
}

bool MachineEditor::getUndoRedoState (bool& canUndo, bool& canRedo, std::string& undoName, std::string& redoName) const
{
    const MachineUndo* undo = host->getUndo();
    // Without a history the outputs are left untouched and the caller shows no undo controls.
    if (undo == nullptr)
        return false;
    const int position = undo->getPosition();
    const bool pending = undo->isStepPending();
    // A pending step counts as undoable even at position 0 and blocks redo. With position 2, 5
    // entries and nothing pending: undo and redo are both possible, and the redo name is entry 3's
    // label.
    const bool hasNext = ! pending && position + 1 < undo->getNumEntries();
    canUndo = position > 0 || pending;
    canRedo = hasNext;
    undoName = undo->getUndoName().toStdString();
    const auto* next = hasNext ? undo->getEntry (position + 1) : nullptr;
    redoName = next != nullptr ? next->label.toStdString() : std::string();
    return true;
}

void MachineEditor::updateUndoStatus (ScreenFrame& frame)
{
    // With a page open the undo fields keep the values the frame already holds.
    if (isScreenPageOpen())
        return;
    bool canUndo = false, canRedo = false;
    std::string undoName, redoName;
    if (! getUndoRedoState (canUndo, canRedo, undoName, redoName))
        return;
    frame.showUndoRedo = true;
    frame.canUndo = canUndo;
    frame.canRedo = canRedo;
    // pressedIconUntil is in milliseconds, so the clock is scaled before comparing; once it
    // passes, the pressed look drops back to 0.
    frame.pressedIcon = hiResSeconds() * 1000.0 < pressedIconUntil ? pressedIcon : 0;
    if (frame.statusIsMessage)
        return;
    // 3 and 4 are the undo and redo icons as hitTestScreenIcons reports them.
    if (frame.hoveredIcon == 3)
    {
        frame.statusText = canUndo ? "UNDO: " + undoName : "NOTHING TO UNDO";
        frame.statusIsHint = true;
    }
    else if (frame.hoveredIcon == 4)
    {
        frame.statusText = canRedo ? "REDO: " + redoName : "NOTHING TO REDO";
        frame.statusIsHint = true;
    }
}
} // namespace kesh
