#pragma once

// The echo scene's gestures through the window: a person's mouse over the screen's cells, frames on
// the test's clock and audio blocks between them, and what the host and the motion see of it.

#include "EchoSceneFixture.h"
#include "FieldPointer.h"

#include "machine/MachineUndo.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace kesh::test
{
/** Everything a host sees of the processor's parameters: value changes, and the change gestures
    around them. A change while its parameter has no gesture open is one a host would record as
    automation rather than as the user's gesture. */
struct HostView : juce::AudioProcessorParameter::Listener
{
    explicit HostView (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }
    ~HostView() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int index, float value) override
    {
        ++changes[index];
        values[index].push_back (value);
        if (open[index] <= 0)
            outsideGestures.push_back (idOf (index));
    }
    void parameterGestureChanged (int index, bool starting) override
    {
        open[index] += starting ? 1 : -1;
        ++(starting ? begins : ends)[index];
    }

    std::string idOf (int index) const
    {
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]))
            return p->paramID.toStdString();
        return std::to_string (index);
    }
    int changesOf (const juce::String& id) const { return countOf (changes, id); }
    int beginsOf (const juce::String& id) const { return countOf (begins, id); }
    int endsOf (const juce::String& id) const { return countOf (ends, id); }
    /** The normalised values a parameter was set to, in order. */
    std::vector<float> valuesOf (const juce::String& id) const
    {
        for (const auto& [index, list] : values)
            if (idOf (index) == id.toStdString())
                return list;
        return {};
    }
    /** Gestures begun and not yet ended, over all parameters. */
    int openGestures() const
    {
        int n = 0;
        for (const auto& [index, count] : open)
            n += count;
        return n;
    }

    juce::AudioProcessor& processor;
    std::map<int, int> changes, begins, ends, open;
    std::map<int, std::vector<float>> values;
    std::vector<std::string> outsideGestures;

private:
    int countOf (const std::map<int, int>& counts, const juce::String& id) const
    {
        for (const auto& [index, count] : counts)
            if (idOf (index) == id.toStdString())
                return count;
        return 0;
    }
};

class EchoGestureTest : public EchoSceneTest
{
protected:
    static constexpr double bpm = 120.0; // no host position: the processor's tempo

    EchoGestureTest()
    {
        // The undo history commits after 300 ms of quiet on the test's clock.
        processor.getUndoHistory().setClock ([this] { return clock.seconds() * 1000.0; });
        // The window's first frame handed the mission's echoes to the motion: let the audio take that,
        // so that echoes a test places later are not put back by it.
        step (1.0);
    }

    static double cellX (double x) { return 26.0 + 212.0 * x; }
    static double cellY (double height) { return 157.0 - 126.0 * height; }

    /** An echo's parameter as a plain value (unsnapped, as a host reads it). */
    double plain (int echo, const char* name)
    {
        auto& p = objectParameter (echo, name);
        return p.convertFrom0to1 (p.getValue());
    }
    double global (const char* id)
    {
        auto* p = processor.getValueTreeState().getParameter (id);
        return p != nullptr ? p->convertFrom0to1 (p->getValue()) : -1.0;
    }

    /** The status message while it shows, else empty. */
    std::string toast()
    {
        auto& screen = editor->getScreen();
        return screen.getToastExpiry() > editor->hiResSeconds() ? screen.getToastText().toStdString() : std::string();
    }
    /** Lets any status message run out. */
    void quiet()
    {
        for (int i = 0; i < 4; ++i)
            step (0.4);
    }

    /** One frame with its audio: `seconds` of silence through the processor, then the frame. */
    void step (double seconds = 1.0 / 30.0)
    {
        audio (0.0f, (int) std::lround (seconds * rate));
        frame (seconds);
    }

    /** The motion simulation's own record of an object (what the audio thread took from the ring). */
    const ObjectMotion& model (int i) { return processor.getMotion().currentModel().objects[i]; }
    /** A velocity of the model (field units per beat) in field units per second. */
    static double perSecond (double perBeat) { return perBeat * bpm / 60.0; }

    /** The status line of the next frame, as the editor fills it. */
    std::string statusLine()
    {
        ScreenFrame f;
        editor->fillScreenFrame (f);
        return f.statusText;
    }

    /** The cell of the scene's bar button i (the bar's hit test there is 16 + i). */
    juce::Point<double> barButtonCell (int i)
    {
        for (double y = 160.0; y < 184.0; y += 0.5)
            for (double x = 0.0; x < 256.0; x += 0.5)
                if (editor->hitTestScreenBar (x, y) == 16 + i)
                    return { x + 2.0, y + 2.0 };
        ADD_FAILURE() << "no bar button " << i;
        return {};
    }

    /** A press on the centre of an echo, then drags that carry the pointer at a steady velocity (cells
        per second) for `seconds`, one drag per frame with its audio; no release. */
    void pressAndDrag (int echo, double cellsPerSecondX, double cellsPerSecondY, double seconds)
    {
        const double x0 = cellX (scene().echoes[(size_t) echo].x);
        const double y0 = cellY (scene().echoes[(size_t) echo].height);
        pointer.press (x0, y0);
        const double dt = 1.0 / 30.0;
        const int steps = (int) std::lround (seconds / dt);
        for (int k = 1; k <= steps; ++k)
        {
            step (dt);
            pointer.drag (x0 + cellsPerSecondX * k * dt, y0 + cellsPerSecondY * k * dt);
        }
    }

    FieldPointer pointer { editor->getScreen() };
};
} // namespace kesh::test
