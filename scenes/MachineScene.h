#pragma once

namespace kesh
{
/** The field that the screen, the editor and the guide drive. Optional operations do nothing. */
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
};
} // namespace kesh
