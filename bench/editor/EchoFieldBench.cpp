// Milliseconds per window frame of the echo field at the default size (1134 x 756), with eight echoes
// thrown across the field, colliding, exploding and coming back, their voices' traces, two bursts of
// sparks a second as from wall bounces, and the pulses and ripples of a tone that comes in bursts of
// 0.2 s every second:
// - echoFieldFrame: the whole tick of the window's frame loop (the scene's update, the field drawing,
//   the screen's render and compose);
// - echoRenderField: the field drawing alone.
// The interface clock moves 1/30 s per frame with the audio, as it does in a window at 30 frames per
// second; the audio between frames is not timed.

#include "editor/MachineEditor.h"
#include "machine/MachineProcessor.h"
#include "machine/ParameterLayout.h"
#include "machine/PlatformFolders.h"
#include "machine/core/InterfaceClock.h"
#include "machine/product/EchoMachineDefinition.h"
#include "scenes/EchoScene.h"
#include "screen/ScreenBuffers.h"
#include "screen/ScreenFrame.h"
#include "screen/ScreenScheme.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <time.h>

namespace
{
/** Processor time of every thread of this process so far, in milliseconds. */
double processCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

double benchSeconds = 1000.0;
double readBenchClock()
{
    return benchSeconds;
}

struct EchoWindow
{
    static constexpr double rate = 48000.0;
    static constexpr int frameSamples = 1600; // 1/30 s

    juce::File temp = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("hallwick-echo-field-bench", "", false);
    std::unique_ptr<kesh::MachineProcessor> processor;
    std::unique_ptr<kesh::MachineEditor> editor;
    juce::AudioBuffer<float> block { 2, frameSamples };
    juce::MidiBuffer midi;
    double phase = 0.0;
    long sample = 0;
    int frames = 0;

    EchoWindow()
    {
        temp.createDirectory();
        kesh::setPlatformFoldersOverride (temp.getChildFile ("config"), temp.getChildFile ("Music"));
        kesh::setInterfaceClockOverride (&readBenchClock);
        kesh::MachineEditor::setDisplayQueryForTests ([] (juce::Rectangle<int>& area) {
            area = { 0, 0, 1920, 1080 };
            return true;
        });
        processor = std::make_unique<kesh::MachineProcessor> (kesh::buildMachineDefinition());
        processor->prepareToPlay (rate, frameSamples);
        // Eight echoes of all four types across the field.
        for (int i = 0; i < 8; ++i)
        {
            setPlain (kesh::objectParamId (i, "focus"), 0.12 + 0.1 * i);
            setPlain (kesh::objectParamId (i, "db"), (i % 2 == 0 ? 1.0 : -1.0) * (0.3 + 0.07 * i));
            setPlain ("type" + juce::String (i + 1), 1 + i % 4);
        }
        editor = std::make_unique<kesh::MachineEditor> (*processor);
        for (int f = 0; f < 10; ++f)
            step (true);
        throwAll();
        for (int f = 0; f < 60; ++f) // under way: bounces, collisions, traces
            step (true);
    }
    ~EchoWindow()
    {
        editor.reset();
        processor.reset();
        kesh::MachineEditor::setDisplayQueryForTests ({});
        kesh::setInterfaceClockOverride (nullptr);
        kesh::clearPlatformFoldersOverride();
        temp.deleteRecursively();
    }

    kesh::EchoScene& scene() { return *dynamic_cast<kesh::EchoScene*> (editor->getScene()); }

    void setPlain (const juce::String& id, double value)
    {
        if (auto* p = processor->getValueTreeState().getParameter (id))
            p->setValueNotifyingHost (p->convertTo0to1 ((float) value));
    }

    /** Every echo thrown at its own speed and angle (field units per second). */
    void throwAll()
    {
        for (int i = 0; i < 8; ++i)
            if (scene().isEchoLive (i))
            {
                const double a = 0.7 + 0.9 * i;
                scene().postThrow (i, 1.1 * std::cos (a), 1.1 * std::sin (a));
            }
    }

    /** A frame's worth of audio: a 220 Hz tone in bursts, so that transients keep coming; then the
        clock moves on by the frame. Re-throws every 3 s to keep the field moving. */
    void audio()
    {
        for (int i = 0; i < frameSamples; ++i, ++sample)
        {
            const bool on = sample % 48000 < 9600; // 0.2 s of every second
            const float v =
                on ? 0.4f * (float) std::sin (phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / rate) : 0.0f;
            block.setSample (0, i, v);
            block.setSample (1, i, v);
        }
        processor->processBlock (block, midi);
        benchSeconds += 1.0 / 30.0;
        if (++frames % 90 == 0)
            throwAll();
        if (frames % 30 == 0) // bursts of sparks as from two wall bounces a second
        {
            scene().addSparks (236.0, 60.0, 0.8);
            scene().addSparks (28.0, 120.0, 0.6);
        }
    }

    void step (bool tick)
    {
        audio();
        if (tick)
            editor->timerCallback();
    }

    void report (benchmark::State& state)
    {
        kesh::EchoScene& s = scene();
        int live = 0, traces = 0;
        for (int i = 0; i < 8; ++i)
        {
            live += s.isEchoLive (i) ? 1 : 0;
            traces += s.traces[(size_t) i].active ? 1 : 0;
        }
        state.counters["live_echoes"] = live;
        state.counters["traces"] = traces;
        state.counters["sparks"] = (double) s.sparks.size();
        state.counters["pulses"] = (double) s.pulses.size();
        state.counters["ripples"] = (double) s.ripples.size();
    }
};

// The whole frame. The CPU column counts every thread of the process, so work handed to the screen's
// worker threads is counted too; core_pct_30fps is that processor time of a tick at 30 frames per
// second as a share of one core.
void echoFieldFrame (benchmark::State& state)
{
    EchoWindow window;
    double traceFrames = 0.0, sparkFrames = 0.0, cpuMs = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        window.audio();
        state.ResumeTiming();
        const double start = processCpuMs();
        window.editor->timerCallback();
        cpuMs += processCpuMs() - start;
        state.PauseTiming();
        int traces = 0;
        for (const auto& t : window.scene().traces)
            traces += t.active ? 1 : 0;
        traceFrames += traces > 0 ? 1.0 : 0.0;
        sparkFrames += window.scene().sparks.empty() ? 0.0 : 1.0;
        state.ResumeTiming();
    }
    window.report (state);
    const double n = (double) std::max<benchmark::IterationCount> (1, state.iterations());
    state.counters["traces_pct"] = 100.0 * traceFrames / n; // frames with a voice trace
    state.counters["sparks_pct"] = 100.0 * sparkFrames / n;
    state.counters["composed"] = window.editor->getScreen().isScreenUnchanged() ? 0 : 1;
    state.counters["core_pct_30fps"] = cpuMs / n * 30.0 / 1000.0 * 100.0;
}
BENCHMARK (echoFieldFrame)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The field drawing alone: the scene follows the machine untimed, then draws into a raster prepared
// as the frame renderer prepares it.
void echoRenderField (benchmark::State& state)
{
    EchoWindow window;
    kesh::EchoScene& s = window.scene();
    kesh::ScreenBuffers raster;
    kesh::ScreenFrame frame;
    frame.timeStep = 1.0 / 30.0;
    const auto& scheme = kesh::screenSchemeAt (11);
    for (auto _ : state)
    {
        state.PauseTiming();
        window.audio();
        window.processor->requestScopeCapture(); // as the frame loop does
        s.syncFromHost();
        std::fill (raster.intensity.begin(), raster.intensity.end(), 0.0f);
        raster.clipTop = 21;
        raster.clipBottom = 168;
        frame.sceneClock = window.editor->nowSeconds();
        state.ResumeTiming();
        s.renderField (raster, frame, scheme);
    }
    window.report (state);
}
BENCHMARK (echoRenderField)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
