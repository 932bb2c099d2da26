// CPU cost of the echo engine: CPU seconds per second of audio at 48 kHz in 512-sample blocks (and the time of
// one block), for 0, 1, 2, 4 and 8 sounding voices of each type, with the balls resting at their places and
// with the balls drifting across the field (read positions, pans and filters then glide all the time), and for
// 8 voices of each type frozen and glitching (every voice explodes again as soon as it is re-armed). The
// block-size case renders two drifting TAPE voices in blocks of 16 to 512 samples: per second of audio, small
// blocks should cost what large ones do.
#include "echo/EchoEngine.h"
#include "machine/core/EngineObject.h"
#include "machine/core/SceneEvent.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;

/** An engine prepared for the benchmark rate, every parameter at its default, the given global type. */
std::unique_ptr<kesh::echo::EchoEngine> preparedEngine (int type)
{
    auto engine = std::make_unique<kesh::echo::EchoEngine>();
    engine->prepare (benchRate, benchBlock);
    for (int i = 0; i < engine->getNumParameters(); ++i)
        engine->setParameter (i, engine->getParameterInfo (i).defaultValue);
    engine->setDefaultType (type);
    return engine;
}

/** Reported per second of audio: CPU seconds spent for each second rendered (1.0 = real time). */
void reportAudioRate (benchmark::State& state, int blockSize = benchBlock)
{
    state.counters["cpu_s_per_audio_s"] =
        benchmark::Counter (static_cast<double> (state.iterations()) * blockSize / benchRate,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed (state.iterations() * blockSize);
}

/** One block of deterministic white noise in -0.5..0.5. */
std::vector<float> noiseBlock (uint32_t seed)
{
    std::vector<float> block (benchBlock);
    for (auto& x : block)
    {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
    }
    return block;
}

/** Renders blocks of noise through an engine of the given type; `beforeBlock` (engine, seconds since the
    start) hands it its objects and whatever else the benchmark plays before every block. */
template <class BeforeBlock>
void renderBlocks (benchmark::State& state, int type, uint32_t seed, BeforeBlock beforeBlock,
                   int blockSize = benchBlock)
{
    auto engine = preparedEngine (type);
    std::vector<float> input = noiseBlock (seed);
    input.resize (static_cast<size_t> (blockSize));
    std::vector<float> left (static_cast<size_t> (blockSize)), right (static_cast<size_t> (blockSize));

    double ppq = 0.0;
    double t = 0.0;
    for (auto _ : state)
    {
        beforeBlock (*engine, t);
        std::copy (input.begin(), input.end(), left.begin());
        std::copy (input.begin(), input.end(), right.begin());
        engine->setTransport (120.0, ppq, true);
        engine->process (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        ppq += blockSize * 2.0 / benchRate;
        t += blockSize / benchRate;
    }
    reportAudioRate (state, blockSize);
}

/** renderBlocks with the benchmark's number of sounding balls, which `place` (objects, count, seconds) sets. */
template <class Place>
void renderVoices (benchmark::State& state, uint32_t seed, Place place)
{
    const int voices = static_cast<int> (state.range (1));
    kesh::EngineObject objects[8];
    renderBlocks (state, static_cast<int> (state.range (0)), seed, [&] (kesh::echo::EchoEngine& engine, double t) {
        place (objects, voices, t);
        engine.setObjects (objects, voices);
    });
}

/** Sounding voices whose balls rest at their places (only the height moves, which sets the feedback): the
    common state of a field. */
void BM_EchoEngineResting (benchmark::State& state)
{
    renderVoices (state, 24680u, [] (kesh::EngineObject* objects, int voices, double t) {
        for (int k = 0; k < voices; ++k)
        {
            objects[k].index = k;
            objects[k].x = 0.2f + 0.08f * static_cast<float> (k);
            objects[k].height = static_cast<float> (0.5 + 0.2 * std::sin (3.0 * t + k));
            objects[k].width = 1.0f;
        }
    });
}

/** Balls drifting across the field at t seconds: read positions, pans and filters glide all the time. */
void placeDrifting (kesh::EngineObject* objects, int voices, double t)
{
    for (int k = 0; k < voices; ++k)
    {
        objects[k].index = k;
        objects[k].x = static_cast<float> (0.5 + 0.3 * std::sin (0.5 * t + k));
        objects[k].velocityX = static_cast<float> (0.15 * std::cos (0.5 * t + k));
        objects[k].height = 0.6f;
        objects[k].width = 1.0f;
        objects[k].moving = true;
    }
}

void BM_EchoEngineProcess (benchmark::State& state)
{
    renderVoices (state, 12345u, placeDrifting);
}

/** Two drifting TAPE voices rendered in blocks of state.range (0) samples. */
void BM_EchoEngineBlockSize (benchmark::State& state)
{
    kesh::EngineObject objects[2];
    double lastBlockAt = -1.0;
    renderBlocks (
        state, 0, 12345u,
        [&] (kesh::echo::EchoEngine& engine, double t) {
            // The field hands its objects over once per 512 samples, whatever the host's block size.
            if (t - lastBlockAt < benchBlock / benchRate)
                return;
            lastBlockAt = t;
            placeDrifting (objects, 2, t);
            engine.setObjects (objects, 2);
        },
        static_cast<int> (state.range (0)));
}

void BM_EchoEngineFrozenGlitching (benchmark::State& state)
{
    constexpr int voices = 8;
    kesh::EngineObject objects[voices], others[voices];
    bool frozen = false;
    renderBlocks (state, static_cast<int> (state.range (0)), 54321u, [&] (kesh::echo::EchoEngine& engine, double t) {
        placeDrifting (objects, voices, t);
        for (int k = 0; k < voices; ++k)
            objects[k].flipped = k % 3 == 0 ? 1 : 0;
        // Exploded balls leave for a moment and come back, which re-arms their voices.
        int n = 0;
        for (int k = 0; k < voices; ++k)
            if (! engine.voices[k].exploded)
                others[n++] = objects[k];
        if (n < voices)
            engine.setObjects (others, n);
        engine.setObjects (objects, voices);

        if (! frozen && t > 1.0)
        {
            engine.setParameter (4, 1.0f); // "freeze"
            frozen = true;
        }
        for (int k = 0; k < voices; ++k)
            if (! engine.voices[k].glitchActive)
            {
                kesh::SceneEvent hit;
                hit.kind = kesh::SceneEvent::collision;
                hit.a = k;
                hit.strength = 0.7f;
                engine.handleSceneEvent (hit);
            }
    });
}
} // namespace

BENCHMARK (BM_EchoEngineFrozenGlitching)
    ->ArgNames ({ "type" })
    ->DenseRange (0, 3)
    ->Unit (benchmark::kMicrosecond)
    ->MinTime (3.0);

BENCHMARK (BM_EchoEngineResting)
    ->ArgNames ({ "type", "voices" })
    ->ArgsProduct ({ { 0, 1, 2, 3 }, { 0, 1, 2, 4, 8 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (BM_EchoEngineProcess)
    ->ArgNames ({ "type", "voices" })
    ->ArgsProduct ({ { 0, 1, 2, 3 }, { 0, 1, 2, 4, 8 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (BM_EchoEngineBlockSize)
    ->ArgNames ({ "block" })
    ->Arg (16)
    ->Arg (32)
    ->Arg (128)
    ->Arg (512)
    ->Unit (benchmark::kMicrosecond);
