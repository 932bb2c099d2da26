#pragma once

// A person's mouse over the window's screen: real juce::MouseEvents sent to the screen component at
// the points that lie over raster cells (through the screen's curvature), with the press's position,
// time and click count carried through its drags and its release as JUCE carries them.

#include "editor/harness/EditorHarness.h"

namespace kesh::test
{
class FieldPointer
{
public:
    explicit FieldPointer (MachineScreen& s) : screen (s) {}

    void move (double cellX, double cellY) { screen.mouseMove (event (cellX, cellY, {}, 1, false)); }

    /** A press of the left button (or of `buttonAndKeys`); `clicks` counts a double or triple click. */
    void press (double cellX, double cellY, int clicks = 1,
                juce::ModifierKeys buttonAndKeys = juce::ModifierKeys::leftButtonModifier)
    {
        downAt = screenPointAtCell (screen, cellX, cellY);
        downTime = eventTime();
        downClicks = clicks;
        held = buttonAndKeys;
        lastX = cellX;
        lastY = cellY;
        screen.mouseDown (event (cellX, cellY, held, clicks, false));
    }

    /** The held button moves to a cell; the event remembers where and when the press was. */
    void drag (double cellX, double cellY)
    {
        lastX = cellX;
        lastY = cellY;
        screen.mouseDrag (event (cellX, cellY, held, downClicks, true));
    }

    /** The held button lets go where the pointer last was. */
    void release() { screen.mouseUp (event (lastX, lastY, held, downClicks, true)); }

    void click (double cellX, double cellY, int clicks = 1,
                juce::ModifierKeys buttonAndKeys = juce::ModifierKeys::leftButtonModifier)
    {
        press (cellX, cellY, clicks, buttonAndKeys);
        release();
    }

    /** Two clicks in a row, as JUCE counts them. */
    void doubleClick (double cellX, double cellY)
    {
        click (cellX, cellY, 1);
        click (cellX, cellY, 2);
    }

    void rightClick (double cellX, double cellY) { click (cellX, cellY, 1, juce::ModifierKeys::rightButtonModifier); }

    void wheel (double cellX, double cellY, float deltaY, bool shift = false)
    {
        juce::MouseWheelDetails details;
        details.deltaX = 0.0f;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        screen.mouseWheelMove (
            event (cellX, cellY, shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys(), 1, false), details);
    }

private:
    /** Events are dated a moment ahead of the wall clock: the window takes an event's age as 0 (it
        clamps it), so the test's interface clock alone dates the gesture, however long the test takes. */
    static juce::Time eventTime() { return juce::Time::getCurrentTime() + juce::RelativeTime::seconds (10.0); }

    /** `ofPress`: a drag or release, which carries its press's position and time. */
    juce::MouseEvent event (double cellX, double cellY, juce::ModifierKeys mods, int clicks, bool ofPress) const
    {
        const auto at = screenPointAtCell (screen, cellX, cellY);
        const auto now = eventTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &screen, &screen, now,
                                 ofPress ? downAt : at, ofPress ? downTime : now, clicks,
                                 ofPress && at.getDistanceFrom (downAt) > 0.0f);
    }

    MachineScreen& screen;
    juce::Point<float> downAt;
    juce::Time downTime;
    int downClicks = 1;
    juce::ModifierKeys held;
    double lastX = 0.0;
    double lastY = 0.0;
};
} // namespace kesh::test
