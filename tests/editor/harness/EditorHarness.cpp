/*
 * Helpers for window tests. A fake interface clock keeps its time in one static value that an
 * installed clock override reads. Frames are driven by advancing that time and then calling the
 * editor's timer callback directly, so they do not depend on real timers. Mouse and key events go
 * either straight to a component's handler or through the top-level window's peer; the peer route
 * needs openOnDesktop first. The file also covers showing and removing windows while pumping the
 * message loop, PNG snapshots, and feeding sine blocks through a processor.
 */
#include "editor/harness/EditorHarness.h"

#include "machine/core/InterfaceClock.h"
#include "support/DesktopSession.h"

#include <cmath>

namespace kesh::test
{
namespace
{
// There is one function-local static, so every FakeInterfaceClock and the override share a single
// time. A second clock resets it.
double& fakeSeconds()
{
    static double seconds = 0.0;
    return seconds;
}

// A free function without captures, so its address can be handed to setInterfaceClockOverride.
double readFakeClock()
{
    return fakeSeconds();
}
} // namespace

// Resets the shared time (1000 s by default) and installs the override. Time reads then return
// only what the test has set.
FakeInterfaceClock::FakeInterfaceClock (double startSeconds)
{
    fakeSeconds() = startSeconds;
    setInterfaceClockOverride (&readFakeClock);
}

FakeInterfaceClock::~FakeInterfaceClock()
{
    // Clears the override whatever else is installed. When two fake clocks overlap, destroying
    // either one brings back the real clock.
    setInterfaceClockOverride (nullptr);
}

void FakeInterfaceClock::set (double s)
{
    fakeSeconds() = s;
}

void FakeInterfaceClock::advance (double s)
{
    // Moves accumulate: 21 frames of 1/30 s move the time by 0.7 s.
    fakeSeconds() += s;
}

double FakeInterfaceClock::seconds() const
{
    return fakeSeconds();
}

//==============================================================================
void runFrame (MachineEditor& editor, FakeInterfaceClock& clock, double seconds)
{
    // The clock moves before the tick, so the callback sees this frame's time as already elapsed.
    clock.advance (seconds);
    editor.timerCallback();
}

void runFrames (MachineEditor& editor, FakeInterfaceClock& clock, int count, double seconds)
{
    // A count of zero or less runs no frame.
    for (int i = 0; i < count; ++i)
        runFrame (editor, clock, seconds);
}

//==============================================================================
juce::Point<float> screenPointAtCell (MachineScreen& screen, double cellX, double cellY)
{
    double ix = 0.0, iy = 0.0;
    // Maps the raster cell back through the screen's curvature to a pixel of its image.
    unwarpScreenPoint (screen.getComposer(), cellX, cellY, ix, iy);
    // Dividing by the image scale turns image pixels into component points: an image x of 200 at
    // scale 2 is point 100.
    return { (float) (ix / screen.getImageScale()), (float) (iy / screen.getImageScale()) };
}

juce::MouseEvent makeMouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                                 int clicks, bool dragged)
{
    // One timestamp serves as both the event time and the press time. The target is both the
    // originator and the event component, and the press position is the same point.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now,
                             position, now, clicks, dragged);
}

void mouseMove (juce::Component& target, juce::Point<float> position)
{
    target.mouseMove (makeMouseEvent (target, position));
}

void mouseExit (juce::Component& target, juce::Point<float> position)
{
    target.mouseExit (makeMouseEvent (target, position));
}

void mouseDown (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    target.mouseDown (makeMouseEvent (target, position, mods));
}

void mouseDrag (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    target.mouseDrag (makeMouseEvent (target, position, mods, 1, true));
}

void mouseUp (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    target.mouseUp (makeMouseEvent (target, position, mods));
}

void mouseWheel (juce::Component& target, juce::Point<float> position, float deltaY)
{
    juce::MouseWheelDetails wheel;
    wheel.deltaX = 0.0f;
    wheel.deltaY = deltaY;
    wheel.isReversed = false;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    // No horizontal motion and a non-smooth wheel, so the event reads as a plain notch of deltaY.
    target.mouseWheelMove (makeMouseEvent (target, position), wheel);
}

namespace
{
// The peer expects points relative to its own component, so the target-relative point is converted
// first. Move and up send no buttons, so after a down the peer reads the change in button state as
// a release.
bool sendThroughPeer (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    auto* peer = target.getPeer();
    if (peer == nullptr)
        return false;
    const auto inPeer = peer->getComponent().getLocalPoint (&target, position);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    return true;
}
} // namespace

bool peerMouseMove (juce::Component& target, juce::Point<float> position)
{
    return sendThroughPeer (target, position, {});
}

bool peerMouseDown (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    return sendThroughPeer (target, position, mods);
}

bool peerMouseUp (juce::Component& target, juce::Point<float> position)
{
    return sendThroughPeer (target, position, {});
}

bool sendKey (juce::Component& target, const juce::KeyPress& key)
{
    return target.keyPressed (key);
}

bool peerKey (juce::Component& window, const juce::KeyPress& key)
{
    auto* peer = window.getPeer();
    // Returns false both when the window has no peer and when no component handles the key.
    return peer != nullptr && peer->handleKeyPress (key);
}

//==============================================================================
void pumpMessages (int milliseconds)
{
    // Blocks while the message loop runs for the given time, dispatching timers and window events.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool openOnDesktop (juce::Component& editor)
{
    // Without a window manager the window is not added at all.
    if (! hallwick::test::ensureWindowManager())
        return false;
    editor.setTopLeftPosition (40, 40);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
    editor.setVisible (true);
    // The pump gives the window manager time to map the window. Success is judged only by the peer
    // existing afterwards.
    pumpMessages (100);
    return editor.getPeer() != nullptr;
}

void closeFromDesktop (juce::Component& editor)
{
    // The window is hidden before its peer is removed, and the short pump lets the resulting
    // window events drain.
    editor.setVisible (false);
    editor.removeFromDesktop();
    pumpMessages (20);
}

juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // The old file is deleted first because FileOutputStream appends to an existing file.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

bool writePng (juce::Component& component, const juce::File& file)
{
    return writePng (snapshot (component), file);
}

//==============================================================================
void processSine (juce::AudioProcessor& processor, double sampleRate, int blockSize, double frequency, double seconds,
                  double& phase)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // The phase step per sample: 1000 Hz at 48000 Hz is about 0.131 rad.
    const double step = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    // The sample total is rounded, so 1/30 s at 48000 Hz gives 1600 samples. The final block is
    // only the remainder.
    for (int done = 0, total = (int) std::lround (seconds * sampleRate); done < total; done += blockSize)
    {
        const int n = std::min (blockSize, total - done);
        // The buffer shrinks to n without reallocating, so a short last block is processed at its
        // true length.
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const float v = (float) (0.5 * std::sin (phase));
            // Wrapping the phase keeps it small, so the sine stays continuous and precise across
            // calls.
            phase = std::fmod (phase + step, 2.0 * juce::MathConstants<double>::pi);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        processor.processBlock (buffer, midi);
    }
}
} // namespace kesh::test
