// Milliseconds per window frame at the default size (1134 x 756): the whole tick of the frame loop
// (scope and sound level, panel check, frame fill, analyser, render, compose), with and without a
// changing screen, and the screen component's paint. The idle figure times a frame whose raster
// does not change, as the window runs it 5 times per second once it has been still for 20 frames.

#include "editor/MachineEditor.h"
#include "machine/MachineProcessor.h"
#include "machine/PlatformFolders.h"
#include "machine/product/EchoMachineDefinition.h"
#include "tools/ScreenSampleFrame.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace
{
/** The sample balls of the screen benchmarks, moving with the frame number, as a scene. */
class MovingScene : public kesh::MachineScene, public kesh::sample::ShapesScene
{
public:
    bool isInField (double, double) const override { return false; }
    void setEventTime (double) override {}
    void mouseDown (double, double, const juce::MouseEvent&) override {}
    void mouseDrag (double, double, const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    bool mouseWheelMove (double, double, double, bool) override { return false; }
    bool showMenuAt (double, double) override { return false; }
    std::vector<kesh::HitTarget> getHitTargets() override { return {}; }
    bool showObjectMenu (int) override { return false; }
    bool keyPressed (const juce::KeyPress&) override { return false; }
    void syncFromHost() override {}
    void prepareFrame (kesh::ScreenFrame&) override {}
    std::string getStatusText (const kesh::ScreenFrame&) override { return {}; }
    void reloadFromHost() override {}
    bool hasMovingObjects() override { return true; }
};

/** A field that never changes (the echo field animates every frame, so it never lets the window idle). */
class StillScene : public MovingScene
{
public:
    void renderField (kesh::ScreenBuffers&, const kesh::ScreenFrame&, const kesh::ScreenScheme&) override {}
    bool hasMovingObjects() override { return false; }
};

struct Window
{
    juce::File temp = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("hallwick-editor-bench", "", false);
    std::unique_ptr<kesh::MachineProcessor> processor;
    std::unique_ptr<kesh::MachineEditor> editor;
    juce::AudioBuffer<float> block { 2, 1600 };
    juce::MidiBuffer midi;
    double phase = 0.0;

    enum class Field
    {
        shapes, // the sample shapes, moving
        still,  // nothing that changes
    };

    explicit Window (Field field)
    {
        temp.createDirectory();
        kesh::setPlatformFoldersOverride (temp.getChildFile ("config"), temp.getChildFile ("Music"));
        kesh::MachineEditor::setDisplayQueryForTests ([] (juce::Rectangle<int>& area) {
            area = { 0, 0, 1920, 1080 };
            return true;
        });
        auto definition = kesh::buildMachineDefinition();
        if (field == Field::shapes)
            definition.makeScene = [] (kesh::MachineEditor&, kesh::MachineProcessor&) {
                return std::make_unique<MovingScene>();
            };
        else
            definition.makeScene = [] (kesh::MachineEditor&, kesh::MachineProcessor&) {
                return std::make_unique<StillScene>();
            };
        processor = std::make_unique<kesh::MachineProcessor> (std::move (definition));
        processor->prepareToPlay (48000.0, 1600);
        editor = std::make_unique<kesh::MachineEditor> (*processor);
    }
    ~Window()
    {
        editor.reset();
        processor.reset();
        kesh::MachineEditor::setDisplayQueryForTests ({});
        kesh::clearPlatformFoldersOverride();
        temp.deleteRecursively();
    }

    /** One 30 fps frame's worth of audio: a 220 Hz tone, or silence. */
    void audio (bool tone)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const float v = tone
                ? 0.4f * (float) std::sin (phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / 48000.0)
                : 0.0f;
            block.setSample (0, i, v);
            block.setSample (1, i, v);
        }
        processor->processBlock (block, midi);
    }
};

// A frame with moving balls and sound: everything runs, the image is composed. (The CPU column of
// these benchmarks counts every thread of the process.)
void movingFrame (benchmark::State& state)
{
    Window window (Window::Field::shapes);
    window.editor->timerCallback();
    for (auto _ : state)
    {
        state.PauseTiming();
        window.audio (true);
        state.ResumeTiming();
        window.editor->timerCallback();
    }
    state.counters["composed"] = window.editor->getScreen().isScreenUnchanged() ? 0 : 1;
    state.counters["width"] = window.editor->getWidth();
}
BENCHMARK (movingFrame)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A field that stands still, with no sound: after the first frames nothing changes; nothing is
// composed. (The echo field animates every frame: bench/editor/EchoFieldBench.cpp.)
void idleFrame (benchmark::State& state)
{
    Window window (Window::Field::still);
    for (int i = 0; i < 30; ++i) // the analyser's silence rule and the idle rate set in
    {
        window.audio (false);
        window.editor->timerCallback();
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        window.editor->timerCallback();
    const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count()
        / (double) std::max<benchmark::IterationCount> (1, state.iterations());
    state.counters["idle"] = window.editor->isIdle() ? 1 : 0;
    state.counters["composed"] = window.editor->getScreen().isScreenUnchanged() ? 0 : 1;
    // Five such frames per second, as a share of one core.
    state.counters["core_percent"] = ms * 5.0 / 1000.0 * 100.0;
}
BENCHMARK (idleFrame)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The screen component's paint: the composed image scaled to its bounds.
void screenPaint (benchmark::State& state)
{
    Window window (Window::Field::shapes);
    window.editor->timerCallback();
    auto& screen = window.editor->getScreen();
    juce::Image target (juce::Image::ARGB, screen.getWidth(), screen.getHeight(), false);
    for (auto _ : state)
    {
        juce::Graphics g (target);
        screen.paint (g);
    }
}
BENCHMARK (screenPaint)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // the window's components and timers
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
