#pragma once

#include "scenes/HitTarget.h"
#include "scenes/ObjectArea.h"
#include "scenes/TutorialTarget.h"
#include "screen/FieldScene.h"
#include "screen/SceneButton.h"

#include <string>
#include <vector>

namespace juce
{
class KeyPress;
class MouseEvent;
} // namespace juce

namespace kesh
{
struct DemoStep;
struct ScreenFrame;

/**
    The field as the screen component, the editor, the screen pages, the tutorial and the
    demonstration drive it. Every scene also derives from kivu::FieldScene (after this class), which
    draws the field into the screen's raster.

    Positions are screen cells of the 256 x 184 raster (x to the right, y downwards, fractions kept).
    Everything is called on the message thread, in this order:
    - once, right after the scene is built: syncFromHost;
    - every frame: syncFromHost; prepareFrame and getStatusText while the frame is filled; the
      FieldScene's renderField while it is rendered; getHitTargets for the pick history;
    - every press, drag and release: setEventTime with the event's clock time first. The screen
      decides at the press who owns it, and that owner alone gets the press's drags and release: a
      left press on the field is mouseDown, mouseDrag and mouseUp (the release arrives even when a
      page opened meanwhile); a press on one of the scene's bar buttons is pressSceneButton,
      dragSceneButton and releaseSceneButton; presses on the bar's other items, the icons or an
      open page never arrive. A right press on the field asks showMenuAt first, then
      showObjectMenu of the picked target, then showSelectionMenu, and its drags and release do not
      arrive;
    - keys reach keyPressed only after the pages, undo and redo, the tutorial and the demonstration.

    A scene changes the machine only through its host: parameters within change gestures, motion
    events and commands through the processor's queues, labelled undo steps.

    Operations without a body are the ones every scene implements; the others have the neutral
    default given here.
*/
class MachineScene
{
public:
    virtual ~MachineScene() = default;

    /** The renderer the screen's raster is handed: the scene's own FieldScene side. */
    virtual kivu::FieldScene* getFieldScene() { return dynamic_cast<kivu::FieldScene*> (this); }
    /** Whether a cell lies in the scene's interactive field (the screen hides the system cursor there). */
    virtual bool isInField (double x, double y) const = 0;
    /** The interface-clock time (seconds) of the mouse event about to be delivered. */
    virtual void setEventTime (double seconds) = 0;
    virtual void mouseDown (double x, double y, const juce::MouseEvent& e) = 0;
    virtual void mouseDrag (double x, double y, const juce::MouseEvent& e) = 0;
    /** Release: a click or a throw. */
    virtual void mouseUp (const juce::MouseEvent& e) = 0;
    /** The wheel over the field (`fine` with the shift key); true when the scene used it. */
    virtual bool mouseWheelMove (double x, double y, double delta, bool fine) = 0;
    /** The menu of the object under the point; true when one was shown. */
    virtual bool showMenuAt (double x, double y) = 0;
    /** The menu of the current selection; true when one was shown. */
    virtual bool showSelectionMenu() { return false; }
    /** The objects' pick ellipses now, in cells; only objects that exist. */
    virtual std::vector<HitTarget> getHitTargets() = 0;
    /** The pop-up menu of object `index`; false, and nothing shown, for an index outside 0..7 or an
        absent object. */
    virtual bool showObjectMenu (int index) = 0;
    /** The scene's keyboard; true when the key was used. */
    virtual bool keyPressed (const juce::KeyPress& key) = 0;
    /** The per-frame update from the host's parameters, engine and motion state. */
    virtual void syncFromHost() = 0;
    /** Reads the frame's pointer (the hovered object) and may set its hint flags, while the editor
        fills the frame. */
    virtual void prepareFrame (ScreenFrame& frame) = 0;
    /** The status line's text for this frame. */
    virtual std::string getStatusText (const ScreenFrame& frame) = 0;
    /** Resynchronises after the host's state was replaced wholesale (a mission load, the
        demonstration's start and stop). */
    virtual void reloadFromHost() = 0;
    /** Anything moves (keeps the window at its fast frame rate). */
    virtual bool hasMovingObjects() = 0;
    /** Stops all motion (SETUP's "FREEZE ALL"). */
    virtual void freezeAll() {}
    /** Whether SETUP offers "FREEZE ALL". */
    virtual bool canFreezeAll() { return false; }
    /** Extra buttons on the screen's bar, left to right. */
    virtual std::vector<SceneButton> getSceneButtons() { return {}; }
    /** One of those buttons was pressed (its index in the list). */
    virtual void pressSceneButton (int index) { (void) index; }
    /** The pointer moved while the press on button `index` is held, wherever it now is. */
    virtual void dragSceneButton (int index, const juce::MouseEvent& e)
    {
        (void) index;
        (void) e;
    }
    /** The press on button `index` was let go, wherever the pointer now is. */
    virtual void releaseSceneButton (int index, const juce::MouseEvent& e)
    {
        (void) index;
        (void) e;
    }
    /** A pause button at the bottom left of the bar. */
    virtual bool hasPauseButton() { return false; }
    /** The pause button shows the play triangle. */
    virtual bool isPaused() { return false; }
    virtual void togglePause() {}
    /** The areas that a tutorial target tag names. */
    virtual std::vector<TutorialTarget> getTutorialTargets (const std::string& what)
    {
        (void) what;
        return {};
    }
    /** Carries out one scripted gesture at progress `t` (0..1) of the step, through the scene's own
        gesture operations; true when the scene handled it. */
    virtual bool performDemoAction (const DemoStep& step, double t)
    {
        (void) step;
        (void) t;
        return false;
    }
    /** Seconds the scene's gesture for the step lasts. */
    virtual double getDemoActionDuration (const DemoStep& step)
    {
        (void) step;
        return 0.0;
    }
    /** Where the demonstration's cursor is at progress `t` of the step; false when the scene has no
        place for it. */
    virtual bool getDemoCursorTarget (const DemoStep& step, double t, float& x, float& y)
    {
        (void) step;
        (void) t;
        (void) x;
        (void) y;
        return false;
    }
    /** Forgets all transient interface state (selection, drags, trails, event times), not parameters. */
    virtual void resetSceneState() {}
    /** Aborts what the pointer is doing. */
    virtual void cancelGestures() {}
    /** Bit i set when object i is selected and exists. */
    virtual unsigned getSelectionMask() { return 0; }
    virtual void setSelectionMask (unsigned mask) { (void) mask; }
    /** Where the objects are, for placing the demonstration's card. */
    virtual std::vector<ObjectArea> getObjectAreas() { return {}; }
};
} // namespace kesh
