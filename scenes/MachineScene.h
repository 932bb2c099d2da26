#pragma once

#include "scenes/HitTarget.h"
#include "screen/FieldScene.h"
#include "screen/SceneButton.h"

#include <string>
#include <vector>

namespace juce
{
class KeyPress;
}

namespace kesh
{
struct ScreenFrame;

/** The field that the screen, the editor and the guide drive. Optional operations do nothing.
    Every scene also derives from kivu::FieldScene, which draws it. */
class MachineScene
{
public:
    virtual ~MachineScene() = default;

    virtual bool isInField (double x, double y) const
    {
        (void) x;
        (void) y;
        return false;
    }
    virtual void setEventTime (double seconds) { (void) seconds; }
    virtual void togglePause() {}
    virtual void syncFromHost() {}
    virtual void pressSceneButton (int index) { (void) index; }
    virtual bool showObjectMenu (int index)
    {
        (void) index;
        return false;
    }
    virtual bool showSelectionMenu() { return false; }

    /** The renderer the screen's raster is handed: the scene's own FieldScene side. */
    virtual kivu::FieldScene* getFieldScene() { return dynamic_cast<kivu::FieldScene*> (this); }
    /** The objects' pick ellipses now, in cells; only objects that exist. */
    virtual std::vector<HitTarget> getHitTargets() { return {}; }
    /** Reads the frame's pointer and may set its hint flags, while the editor fills the frame. */
    virtual void prepareFrame (ScreenFrame& frame) { (void) frame; }
    /** The status line's text for this frame. */
    virtual std::string getStatusText (const ScreenFrame& frame)
    {
        (void) frame;
        return {};
    }
    /** Anything moves (keeps the window at its fast frame rate). */
    virtual bool hasMovingObjects() { return false; }
    /** Extra buttons on the screen's bar, left to right. */
    virtual std::vector<SceneButton> getSceneButtons() { return {}; }
    virtual bool hasPauseButton() { return false; }
    virtual bool isPaused() { return false; }

    //==========================================================================
    // Keys, the SETUP page and mission loads
    /** A key that the editor's pages, undo and redo, the tutorial and the demonstration left. */
    virtual bool keyPressed (const juce::KeyPress& key)
    {
        (void) key;
        return false;
    }
    /** Whether SETUP offers "FREEZE ALL" (it also needs moving objects and no pause button). */
    virtual bool canFreezeAll() { return false; }
    /** Stops all motion. */
    virtual void freezeAll() {}
    /** The host's state was replaced wholesale (a mission was loaded): resynchronise. */
    virtual void reloadFromHost() { syncFromHost(); }
};
} // namespace kesh
