/*
 * Prepares the engine at an oversampled rate and renders audio chunks through it in place.
 * prepareEngine turns the "oversample" choice into a factor, builds the oversampler, prepares and
 * resets the engine, and derives the latency in host samples. renderChunkObjects cuts each chunk
 * at motion tick boundaries, handles scene events and collisions at each tick, and hands each
 * sub-block to renderEchoBank. renderEchoBank packs the non-empty object slots and sends them to
 * the engine only when they differ from the cached set. It then processes either directly or
 * through the oversampler.
 */
#include "machine/EchoBankRenderer.h"

#include "machine/ParameterLayout.h"
#include "machine/core/BlowUpStage.h"
#include "machine/core/MachineEngine.h"
#include "machine/core/MotionEngine.h"

#include <cmath>

namespace kesh
{
namespace
{
constexpr int numObjects = 8;

/** The oversampling factor that the "oversample" choice stands for. */
int oversamplingFactorFor (int index, const MachineDefinition& definition)
{
    if (index < 0)
        return 1;
    const auto& choices = definition.oversampleChoices;
    // Without listed choices, index 0 means 4x and any other index means none. With choices, the
    // index is clamped to the last one, so index 5 with three choices reads choices[2], and a
    // factor below 1 becomes 1.
    if (choices.empty())
        return index == 0 ? 4 : 1;
    return juce::jmax (1, (int) choices[(size_t) juce::jmin (index, (int) choices.size() - 1)].factor);
}

// Compares every field, including all four gesture values, so any change at all sends the whole
// list to the engine again.
bool sameObject (const EngineObject& a, const EngineObject& b) noexcept
{
    return a.x == b.x && a.height == b.height && a.width == b.width && a.flipped == b.flipped && a.index == b.index
        && a.type == b.type && a.velocityX == b.velocityX && a.velocityY == b.velocityY && a.gesture[0] == b.gesture[0]
        && a.gesture[1] == b.gesture[1] && a.gesture[2] == b.gesture[2] && a.gesture[3] == b.gesture[3]
        && a.moving == b.moving;
}
} // namespace

void EchoBankRenderer::prepareEngine (MachineEngine& engine, const std::atomic<float>* oversampleValue,
                                      const MachineDefinition& definition, double sampleRate, int maxBlockSize)
{
    int factor = 1;
    if (oversampleValue == nullptr)
    {
        lastOversampleIndex = -1;
    }
    else
    {
        lastOversampleIndex = roundToIndex (oversampleValue->load());
        factor = oversamplingFactorFor (lastOversampleIndex, definition);
    }

    if (factor > 1)
    {
        // The oversampler works in 2x stages, so the stage count is log2 of the factor rounded.
        // The factor is then read back from the oversampler, so a choice of 3 gives 2 stages and a
        // real factor of 4.
        const auto stages = (size_t) juce::roundToInt (std::log2 ((double) factor));
        oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
            2, stages, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
        oversampler->initProcessing ((size_t) maxBlockSize);
        factor = (int) oversampler->getOversamplingFactor();
    }
    else
    {
        oversampler.reset();
    }
    oversamplingFactor = factor;

    // At 48 kHz and factor 4 the engine is prepared for 192 kHz and four times the host block
    // size.
    engine.prepare ((double) factor * sampleRate, factor * maxBlockSize);
    engine.reset();

    const double oversamplerLatency = oversampler != nullptr ? (double) oversampler->getLatencyInSamples() : 0.0;
    // Engine latency is in oversampled samples, so it is divided by the factor before the
    // oversampler's latency is added: 40 engine samples at 4x plus 3 gives 13.
    baseLatency = juce::roundToInt ((double) engine.getLatencySamples() / factor + oversamplerLatency);
}

void EchoBankRenderer::renderChunkObjects (MachineEngine& engine, MotionEngine& motion, float* left, float* right,
                                           int n, const ObjectInputs& inputs, bool holdObjects,
                                           BlowUpState* blowUp) noexcept
{
    if (holdObjects)
    {
        renderHeldObjects (engine, motion, left, right, n, inputs);
        return;
    }

    // With no simulated objects, nothing changes within the chunk, so it is rendered in one pass
    // and the motion state still advances by n samples.
    if (! motion.hasSimulatedObjects (inputs.data()))
    {
        renderEchoBank (engine, left, right, n, inputs.data());
        motion.finishChunk (n, inputs.data(), false);
        return;
    }

    MotionObjectInput states[8];
    // Each pass renders up to the next tick boundary; jlimit moves at least one sample forward and
    // never past n, so the loop always ends.
    for (int from = 0; from < n;)
    {
        const int64_t k = motion.requestedTick (from);
        motion.advanceTo (k, true);
        const int64_t t = motion.effectiveTick (k);
        SceneEvent events[8];
        int count = 0;
        // Scene events are handled only when entering the effective tick reports them.
        if (motion.enterTick (t, events, count))
            for (int e = 0; e < count; ++e)
            {
                engine.handleSceneEvent (events[e]);
                // A collision queues a Blow Up with the event's strength, placed at this
                // sub-block's offset in the chunk.
                if (events[e].kind == SceneEvent::collision && blowUp != nullptr)
                    queueBlowUp (*blowUp, events[e].strength, from);
            }
        const int to = juce::jlimit (from + 1, n, motion.subBlockEnd (k, from, n));
        // The kick detector reads this sub-block before the engine overwrites the same samples in
        // place.
        motion.runKickDetector (left + from, right + from, to - from);
        motion.fillSubBlockStates (inputs.data(), states);
        renderEchoBank (engine, left + from, right + from, to - from, states);
        from = to;
    }
    motion.finishChunk (n, inputs.data(), true);
}

void EchoBankRenderer::renderHeldObjects (MachineEngine& engine, const MotionEngine& motion, float* left, float* right,
                                          int n, const ObjectInputs& inputs) noexcept
{
    // A paused demonstration: simulated objects stay where the simulation last put them.
    MotionObjectInput states[8];
    const auto& sim = motion.simulation();
    for (int i = 0; i < numObjects; ++i)
    {
        states[i] = inputs[(size_t) i];
        // Only non-empty slots driven by the simulation are frozen, at the last evaluated
        // position, level and width with zero velocity. Every other slot passes its input through.
        if (inputs[(size_t) i].height != 0.0f && sim.current.objects[i].driven)
        {
            states[i].x = sim.evaluated[i].x;
            states[i].height = sim.evaluated[i].level;
            states[i].width = sim.evaluated[i].width;
            states[i].velocityX = states[i].velocityY = 0.0f;
            states[i].moving = false;
        }
    }
    renderEchoBank (engine, left, right, n, states);
}

void EchoBankRenderer::renderEchoBank (MachineEngine& engine, float* left, float* right, int numSamples,
                                       const MotionObjectInput* states) noexcept
{
    std::array<EngineObject, 8> objects {};
    int count = 0;
    for (int i = 0; i < numObjects; ++i)
    {
        const auto& in = states[i];
        // A zero height marks an empty slot; the objects that remain are packed to the front and
        // keep their slot number in index.
        if (in.height == 0.0f)
            continue;
        auto& o = objects[(size_t) count++];
        o.x = in.x;
        o.height = std::abs (in.height);
        o.width = in.width;
        // The sign of the height carries the flip: an input height of -0.5 becomes height 0.5 with
        // flipped set to 1.
        o.flipped = in.height < 0.0f ? 1 : 0;
        o.index = i;
        o.type = in.type;
        o.velocityX = in.velocityX;
        o.velocityY = in.velocityY;
        for (int g = 0; g < 4; ++g)
            o.gesture[g] = in.gesture[g];
        o.moving = in.moving;
    }

    // The cache starts at count -1, which never matches a real count, so the first call and any
    // call after forgetObjects always reaches the engine.
    bool same = count == objectCache.count;
    for (int k = 0; same && k < count; ++k)
        same = sameObject (objects[(size_t) k], objectCache.objects[(size_t) k]);
    if (! same)
    {
        engine.setObjects (objects.data(), count);
        objectCache.objects = objects;
        objectCache.count = count;
    }

    if (oversampler == nullptr)
    {
        engine.process (left, right, numSamples);
        return;
    }

    float* channels[] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);
    // The two channels are upsampled, the engine processes the longer block, and downsampling
    // writes the result back into left and right.
    auto up = oversampler->processSamplesUp (block);
    engine.process (up.getChannelPointer (0), up.getChannelPointer (1), (int) up.getNumSamples());
    oversampler->processSamplesDown (block);
}
} // namespace kesh
