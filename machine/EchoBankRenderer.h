#pragma once

#include "machine/MachineDefinition.h"
#include "machine/ParameterCache.h"
#include "machine/core/EngineObject.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

namespace kesh
{
class MotionEngine;
struct BlowUpState;

/**
    The engine's side of the audio path: prepares the engine at the oversampled rate with its
    oversampler, and renders each chunk's echo bank in sub-blocks that end at the motion
    simulation's tick boundaries, so that objects change once per tick. The engine hears of the
    objects only when they changed since the last sub-block.

    prepareEngine runs on the message thread while the audio thread does not process; the rest
    runs on the audio thread and allocates nothing.
*/
class EchoBankRenderer
{
public:
    /** The objects last handed to the engine. */
    struct EngineObjectCache
    {
        std::array<EngineObject, 8> objects {};
        int count = -1; // the first call always reaches the engine
    };

    /** Chooses the oversampling factor from the "oversample" value (null: none) and the
        definition's choices, rebuilds the oversampler, prepares and resets the engine at the
        oversampled rate and block size, and works out the base latency in host samples. */
    void prepareEngine (MachineEngine& engine, const std::atomic<float>* oversampleValue,
                        const MachineDefinition& definition, double sampleRate, int maxBlockSize);

    /** The next sub-block hands the engine its objects whatever they are. */
    void forgetObjects() noexcept { objectCache.count = -1; }

    int getBaseLatency() const noexcept { return baseLatency; }
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    /** The "oversample" choice the engine was last prepared for; -1 without the parameter. */
    int getLastOversampleIndex() const noexcept { return lastOversampleIndex; }

    /** Renders one chunk in place. holdObjects keeps simulated objects where the simulation last
        put them (a paused demonstration); collisions queue a Blow Up when blowUp is not null. */
    void renderChunkObjects (MachineEngine& engine, MotionEngine& motion, float* left, float* right, int numSamples,
                             const ObjectInputs& inputs, bool holdObjects, BlowUpState* blowUp) noexcept;

private:
    void renderHeldObjects (MachineEngine& engine, const MotionEngine& motion, float* left, float* right,
                            int numSamples, const ObjectInputs& inputs) noexcept;
    void renderEchoBank (MachineEngine& engine, float* left, float* right, int numSamples,
                         const MotionObjectInput* states) noexcept;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    EngineObjectCache objectCache;
    int baseLatency = 0;
    int lastOversampleIndex = -1;
    int oversamplingFactor = 1;
};
} // namespace kesh
