#pragma once

#include "machine/MachineDefinition.h"
#include "machine/core/MotionObjectInput.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

namespace kesh
{
/** The eight objects' inputs of one block, in object order. */
using ObjectInputs = std::array<MotionObjectInput, 8>;

/** The four per-object values that the scene writes for the engine, per object. */
using GestureSlots = std::array<std::array<std::atomic<float>, 4>, 8>;

/**
    The raw parameter values that the audio thread reads, looked up by id once when the processor
    is built: the audio thread never looks a parameter up. A parameter the tree lacks leaves its
    pointer null (the block skips what it drives) or points it at a fallback cell of this cache:
    drive 12 dB, auto level off, limit off.
*/
struct ParameterCache
{
    struct ObjectValues
    {
        std::atomic<float>* focus = nullptr;
        std::atomic<float>* width = nullptr;
        std::atomic<float>* db = nullptr;
        std::atomic<float>* source = nullptr;
    };

    struct MoveValues
    {
        std::atomic<float>* depth = nullptr;
        std::atomic<float>* rate = nullptr;
        std::atomic<float>* sync = nullptr;
        std::atomic<float>* note = nullptr;
    };

    ParameterCache() = default;

    /** Looks every cached value up in the tree; the definition names the optional ones. */
    void cacheParameters (const juce::AudioProcessorValueTreeState& tree, const MachineDefinition& definition);

    /** Audio thread: the objects' "focus", "width", "db" and "source" (non-finite values read as the
        parameters' defaults) and the scene's gesture values. */
    void readObjectInputs (ObjectInputs& inputs, const GestureSlots& gestures) const noexcept;

    /** The object's raw "db" is present and not 0: the object exists. */
    bool objectExists (int object) const noexcept;

    juce::AudioParameterBool* bypassParam = nullptr;
    std::atomic<float>* driveValue = nullptr;
    std::atomic<float>* sourceValue = nullptr;
    std::atomic<float>* oversampleValue = nullptr;
    std::atomic<float>* autoLevelValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* limitValue = nullptr;
    std::atomic<float>* frictionValue = nullptr;
    std::atomic<float>* blowUpValue = nullptr;
    std::atomic<float>* respawnValue = nullptr;
    std::atomic<float>* songLockValue = nullptr;
    std::atomic<float>* collideValue = nullptr;
    std::array<ObjectValues, 8> objectValues {};
    std::array<MoveValues, 8> moveValues {};
    std::vector<std::atomic<float>*> extraValues; // one per extra parameter, in the definition's order

private:
    std::atomic<float> driveFallback { 12.0f };
    std::atomic<float> offFallback { 0.0f };

    JUCE_DECLARE_NON_COPYABLE (ParameterCache)
};
} // namespace kesh
