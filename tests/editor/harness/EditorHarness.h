#pragma once

// The window test harness: a settable interface clock, one deterministic frame at a time, real
// mouse and key events for the window and the screen, and PNG pictures of the whole window.

#include "editor/MachineEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kesh::test
{
/** Replaces the interface clock (the window's nowSeconds, hiResSeconds and the screen's status
    expiries) for its lifetime. The time only moves when the test moves it. */
class FakeInterfaceClock
{
public:
    explicit FakeInterfaceClock (double startSeconds = 1000.0);
    ~FakeInterfaceClock();
    FakeInterfaceClock (const FakeInterfaceClock&) = delete;
    FakeInterfaceClock& operator= (const FakeInterfaceClock&) = delete;

    void set (double seconds);
    void advance (double seconds);
    double seconds() const;
};

//==============================================================================
// Frames

/** One frame: moves the clock by `seconds`, then runs one tick of the editor's frame timer. */
void runFrame (MachineEditor& editor, FakeInterfaceClock& clock, double seconds = 1.0 / 30.0);
void runFrames (MachineEditor& editor, FakeInterfaceClock& clock, int count, double seconds = 1.0 / 30.0);

//==============================================================================
// Mouse and keys
//
// Two routes. `mouse*` builds a real juce::MouseEvent from the main mouse source and calls the
// component's own handler: this works for any component, on the desktop or not, but mouse
// listeners (the editor's waker) do not hear it. `peerMouse*` hands the event to the window's
// peer exactly as the windowing system does: it reaches whatever component lies under the point
// and every mouse listener, but needs the window on the desktop (see openOnDesktop).

/** The point of the screen component over a raster cell (through the curvature): where to send
    the mouse to reach that cell. */
juce::Point<float> screenPointAtCell (MachineScreen& screen, double cellX, double cellY);

juce::MouseEvent makeMouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods = {},
                                 int clicks = 1, bool dragged = false);
void mouseMove (juce::Component& target, juce::Point<float> position);
void mouseExit (juce::Component& target, juce::Point<float> position);
void mouseDown (juce::Component& target, juce::Point<float> position,
                juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
void mouseDrag (juce::Component& target, juce::Point<float> position,
                juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
void mouseUp (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods = {});
void mouseWheel (juce::Component& target, juce::Point<float> position, float deltaY);

/** Through the top-level window's peer; `position` is relative to `target`. False without a peer. */
bool peerMouseMove (juce::Component& target, juce::Point<float> position);
bool peerMouseDown (juce::Component& target, juce::Point<float> position,
                    juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
bool peerMouseUp (juce::Component& target, juce::Point<float> position);

/** A key to the component's keyPressed (direct), or through the window's peer to the focused
    component as the windowing system sends it. */
bool sendKey (juce::Component& target, const juce::KeyPress& key);
bool peerKey (juce::Component& window, const juce::KeyPress& key);

//==============================================================================
// The desktop and pictures

/** Puts the editor in a real window on the desktop (starting a window manager when needed) and
    lets the message loop settle. False without a display. A test that calls it has "Desktop" in
    its name: CTest then runs it under the display's resource lock (tests/CMakeLists.txt). */
bool openOnDesktop (juce::Component& editor);
void closeFromDesktop (juce::Component& editor);
/** Runs the message loop for a while (timers, asynchronous updates, window events). */
void pumpMessages (int milliseconds);

/** The whole component with its children, at scale 1. */
juce::Image snapshot (juce::Component& component);
/** Writes the whole component as a PNG file; false when the file cannot be written. */
bool writePng (juce::Component& component, const juce::File& file);
bool writePng (const juce::Image& image, const juce::File& file);

//==============================================================================
// Audio

/** Renders blocks of a sine (amplitude 0.5) through a processor, as the host's audio thread
    would; `phase` carries the sine from one call to the next. */
void processSine (juce::AudioProcessor& processor, double sampleRate, int blockSize, double frequency, double seconds,
                  double& phase);
} // namespace kesh::test
