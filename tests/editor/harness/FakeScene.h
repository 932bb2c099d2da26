#pragma once

#include "scenes/MachineScene.h"
#include "screen/ScreenBuffers.h"
#include "screen/ScreenFrame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace kesh::test
{
/** A scene whose answers the test sets and whose calls it records. It draws a dot that moves with
    the frame number while `animate` is set, else nothing, and keeps a copy of the last frame it
    was asked to draw (the frame exactly as the screen rendered it). */
class FakeScene : public MachineScene, public kivu::FieldScene
{
public:
    // Answers
    std::function<bool (double, double)> inField = [] (double, double y) { return y > 20.0 && y < 169.0; };
    std::vector<HitTarget> targets;
    bool moving = false;
    std::vector<SceneButton> buttons;
    bool pauseButton = false;
    bool paused = false;
    std::string status;
    bool animate = false;
    bool menuShows = true;
    bool menuAtShows = false;
    bool wheelTaken = false;

    // Records
    std::vector<double> eventTimes;
    std::vector<int> pressedButtons;
    /** The drags and releases of presses on the buttons, in order: "drag 0", "up 0" (the index). */
    std::vector<std::string> buttonCalls;
    std::vector<int> objectMenus;
    int selectionMenus = 0;
    /** The field's pointer calls in order: "down", "drag", "up", "wheel", "menuAt", with the cell. */
    struct PointerCall
    {
        std::string what;
        double x = 0.0, y = 0.0, delta = 0.0;
        bool fine = false;
    };
    std::vector<PointerCall> pointerCalls;
    int pauseToggles = 0;
    int syncs = 0;
    int renders = 0;
    ScreenFrame lastFrame;

    bool isInField (double x, double y) const override { return inField (x, y); }
    void setEventTime (double seconds) override { eventTimes.push_back (seconds); }
    void mouseDown (double x, double y, const juce::MouseEvent&) override { pointerCalls.push_back ({ "down", x, y }); }
    void mouseDrag (double x, double y, const juce::MouseEvent&) override { pointerCalls.push_back ({ "drag", x, y }); }
    void mouseUp (const juce::MouseEvent&) override { pointerCalls.push_back ({ "up" }); }
    bool mouseWheelMove (double x, double y, double delta, bool fine) override
    {
        pointerCalls.push_back ({ "wheel", x, y, delta, fine });
        return wheelTaken;
    }
    bool showMenuAt (double x, double y) override
    {
        pointerCalls.push_back ({ "menuAt", x, y });
        return menuAtShows;
    }
    bool keyPressed (const juce::KeyPress&) override { return false; }
    void prepareFrame (ScreenFrame&) override {}
    void reloadFromHost() override {}
    bool showObjectMenu (int index) override
    {
        objectMenus.push_back (index);
        return menuShows;
    }
    bool showSelectionMenu() override
    {
        ++selectionMenus;
        return true;
    }
    std::vector<HitTarget> getHitTargets() override { return targets; }
    void syncFromHost() override { ++syncs; }
    std::string getStatusText (const ScreenFrame&) override { return status; }
    bool hasMovingObjects() override { return moving; }
    std::vector<SceneButton> getSceneButtons() override { return buttons; }
    void pressSceneButton (int index) override { pressedButtons.push_back (index); }
    void dragSceneButton (int index, const juce::MouseEvent&) override
    {
        buttonCalls.push_back ("drag " + std::to_string (index));
    }
    void releaseSceneButton (int index, const juce::MouseEvent&) override
    {
        buttonCalls.push_back ("up " + std::to_string (index));
    }
    bool hasPauseButton() override { return pauseButton; }
    bool isPaused() override { return paused; }
    void togglePause() override { ++pauseToggles; }

    void renderField (ScreenBuffers& raster, const ScreenFrame& frame, const ScreenScheme&) override
    {
        ++renders;
        lastFrame = frame;
        if (animate)
            raster.drawEllipse (30.0 + (frame.frameNumber % 180), 90.0, 8.0, 8.0, 1.0f);
    }
};
} // namespace kesh::test
