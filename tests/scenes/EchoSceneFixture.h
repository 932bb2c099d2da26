#pragma once

// The echo scene in the window of the real processor (Hallwick's own definition): frames one at a time
// on the test's clock, audio blocks between them as the host's audio thread would render them.

#include "editor/EditorFixture.h"

#include "echo/EchoEngine.h"
#include "machine/MachineProcessor.h"
#include "machine/ParameterLayout.h"
#include "machine/product/EchoMachineDefinition.h"
#include "scenes/EchoScene.h"

#include <memory>

namespace kesh::test
{
class EchoSceneTest : public EditorTest
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int frameSamples = 1600; // one frame at 30 frames per second

    EchoSceneTest()
    {
        processor.prepareToPlay (rate, frameSamples);
        editor = std::make_unique<MachineEditor> (processor);
    }
    ~EchoSceneTest() override { editor.reset(); }

    EchoScene& scene() { return *dynamic_cast<EchoScene*> (editor->getScene()); }
    echo::EchoEngine& engine() { return dynamic_cast<echo::EchoEngine&> (processor.getEngine()); }

    /** The motion's published block, written by the test where it plays the audio thread's part. */
    MotionPublished& published() { return const_cast<MotionPublished&> (processor.getPublishedMotion()); }

    /** One editor frame `seconds` after the previous one (the scene's update runs in it). */
    void frame (double seconds = 1.0 / 30.0) { runFrame (*editor, clock, seconds); }

    /** What a frame does before the field is drawn, `seconds` after the previous frame: it keeps the
        scope capture going and runs the scene's update. (The drawing moves the effects on and wipes
        under new traces.) */
    void updateOnly (double seconds = 1.0 / 30.0)
    {
        clock.advance (seconds);
        processor.requestScopeCapture();
        scene().syncFromHost();
    }

    /** `samples` samples of a constant input `value` on both channels through processBlock. */
    void audio (float value, int samples = frameSamples)
    {
        juce::MidiBuffer midi;
        while (samples > 0)
        {
            const int n = juce::jmin (samples, frameSamples);
            juce::AudioBuffer<float> block (2, n);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), value, n);
            processor.processBlock (block, midi);
            samples -= n;
        }
    }

    juce::RangedAudioParameter& objectParameter (int echo, const char* name)
    {
        auto* p = processor.getObjectParameter (echo, name);
        EXPECT_NE (p, nullptr) << name;
        return *p;
    }

    /** Sets an echo's parameter to a plain value, as a host would (no gesture). */
    void setObject (int echo, const char* name, double plain)
    {
        auto& p = objectParameter (echo, name);
        p.setValueNotifyingHost (p.convertTo0to1 ((float) plain));
    }

    void setGlobal (const char* id, double plain)
    {
        auto* p = processor.getValueTreeState().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 ((float) plain));
    }

    /** Only the listed echoes exist, at (x, height). */
    void onlyEchoes (std::initializer_list<std::array<double, 3>> echoes)
    {
        for (int i = 0; i < 8; ++i)
            setObject (i, "db", 0.0);
        for (const auto& e : echoes)
        {
            setObject ((int) e[0], "focus", e[1]);
            setObject ((int) e[0], "db", e[2]);
        }
    }

    MachineProcessor processor { buildMachineDefinition() };
    std::unique_ptr<MachineEditor> editor;
};
} // namespace kesh::test
