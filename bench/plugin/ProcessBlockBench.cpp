// CPU cost of the whole plug-in per second of audio: the processor's block with Hallwick's
// definition, at 48 kHz in 512-sample blocks, and in blocks of 32 and 128 samples for two echoes (per second
// of audio, small blocks should cost what large ones do).
#include "machine/MachineProcessor.h"
#include "machine/product/EchoMachineDefinition.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
void setPlain (kesh::MachineProcessor& p, const char* id, float value)
{
    auto* param = p.getValueTreeState().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

/** balls: how many echoes sound; thrown: whether they fly; the host's block size (512 when not given). */
void processBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int balls = (int) state.range (0);
    const bool thrown = state.range (1) != 0;
    constexpr double rate = 48000.0;
    const int block = state.range (2) > 0 ? (int) state.range (2) : 512;

    auto p = kesh::createMachineProcessor();
    for (int i = 0; i < 8; ++i)
    {
        const auto n = juce::String (i + 1);
        setPlain (*p, ("z" + n + "_db").toRawUTF8(), i < balls ? 0.3f + 0.05f * (float) i : 0.0f);
        setPlain (*p, ("z" + n + "_focus").toRawUTF8(), 0.2f + 0.07f * (float) i);
    }
    p->prepareToPlay (rate, block);
    if (thrown)
        for (int i = 0; i < balls; ++i)
        {
            kesh::MotionEvent e;
            e.type = kesh::MotionEvent::throwObject;
            e.object = i;
            e.x = 0.2 + 0.07 * i;
            e.level = 0.4;
            e.vx = 0.8 - 0.2 * i;
            e.vy = 0.5 - 0.13 * i;
            p->postMotionEvent (e, true);
        }

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random random (1);
    int64_t samples = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, 0.25f * (random.nextFloat() - 0.5f));
        p->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        samples += block;
    }
    state.counters["cpu_s_per_audio_s"] =
        benchmark::Counter ((double) samples / rate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (processBlock)
    ->Args ({ 0, 0, 512 })
    ->Args ({ 1, 0, 512 })
    ->Args ({ 2, 0, 32 })
    ->Args ({ 2, 0, 128 })
    ->Args ({ 2, 0, 512 })
    ->Args ({ 8, 0, 512 })
    ->Args ({ 8, 1, 512 })
    ->Unit (benchmark::kMicrosecond);
