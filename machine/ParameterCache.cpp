/*
 * Binds the cache to the processor's parameter tree once, then serves the audio thread from the
 * stored pointers. cacheParameters must run before readObjectInputs or objectExists. It points
 * drive, auto level and limit at fallback cells when the tree lacks them and leaves other missing
 * ids null. readObjectInputs copies each object's position, width, level, kind and gesture values
 * into the block's inputs. Where a pointer is null, the value the inputs already held stays, and
 * non-finite values are replaced by fixed defaults.
 */
#include "machine/ParameterCache.h"

#include "machine/ParameterLayout.h"

#include <cmath>

namespace kesh
{
namespace
{
constexpr int numObjects = 8;
} // namespace

void ParameterCache::cacheParameters (const juce::AudioProcessorValueTreeState& tree,
                                      const MachineDefinition& definition)
{
    // An empty id yields null without asking the tree, so an unset optional id behaves like a
    // missing parameter.
    auto raw = [&tree] (const juce::String& id) { return id.isEmpty() ? nullptr : tree.getRawParameterValue (id); };

    bypassParam = dynamic_cast<juce::AudioParameterBool*> (tree.getParameter ("bypass"));
    driveValue = raw ("drive");
    if (driveValue == nullptr)
        driveValue = &driveFallback;
    sourceValue = raw ("source");
    oversampleValue = raw ("oversample");
    autoLevelValue = raw ("autolevel");
    if (autoLevelValue == nullptr)
        autoLevelValue = &offFallback;
    outputValue = raw ("output");
    mixValue = raw ("mix");
    limitValue = raw ("limit");
    if (limitValue == nullptr)
        limitValue = &offFallback;
    frictionValue = raw ("friction");
    blowUpValue = raw ("blowup");
    respawnValue = definition.respawnParamId != nullptr ? raw (definition.respawnParamId) : nullptr;
    songLockValue = definition.songLockParamId != nullptr ? raw (definition.songLockParamId) : nullptr;
    collideValue = definition.collideParamId != nullptr ? raw (definition.collideParamId) : nullptr;

    for (int i = 0; i < numObjects; ++i)
    {
        auto& o = objectValues[(size_t) i];
        o.focus = raw (objectParamId (i, "focus"));
        o.width = raw (objectParamId (i, "width"));
        o.db = raw (objectParamId (i, "db"));
        o.source = raw (objectParamId (i, "source"));
        if (definition.objectMoveParams)
        {
            auto& m = moveValues[(size_t) i];
            m.depth = raw (objectParamId (i, "movedepth"));
            m.rate = raw (objectParamId (i, "moverate"));
            m.sync = raw (objectParamId (i, "movesync"));
            m.note = raw (objectParamId (i, "movenote"));
        }
    }

    extraValues.clear();
    for (const auto& spec : definition.extraParams)
    {
        extraValues.push_back (raw (spec.id));
        // Every extra parameter must exist in the tree; in release builds a missing one still
        // takes a null slot, so the indices stay aligned with the definition's list.
        jassert (extraValues.back() != nullptr);
    }
}

void ParameterCache::readObjectInputs (ObjectInputs& inputs, const GestureSlots& gestures) const noexcept
{
    for (int i = 0; i < numObjects; ++i)
    {
        const auto& o = objectValues[(size_t) i];
        auto& in = inputs[(size_t) i];
        if (o.focus != nullptr)
            in.x = o.focus->load();
        if (o.width != nullptr)
            in.width = o.width->load();
        if (o.db != nullptr)
            in.height = o.db->load();
        if (! std::isfinite (in.x))
            in.x = 0.5f;
        if (! std::isfinite (in.width))
            in.width = 0.12f;
        if (! std::isfinite (in.height))
            in.height = 0.0f;
        // The kind goes through roundToIndex; with no source parameter it is 0.
        in.type = o.source != nullptr ? roundToIndex (o.source->load()) : 0;
        for (int g = 0; g < 4; ++g)
            in.gesture[g] = gestures[(size_t) i][(size_t) g].load (std::memory_order_relaxed);
    }
}

bool ParameterCache::objectExists (int object) const noexcept
{
    const auto* db = objectValues[(size_t) object].db;
    // db is the object's Amount (-1..1 in the layout); only exactly 0 means absent, so any nonzero
    // level, negative included, counts as present.
    return db != nullptr && db->load() != 0.0f;
}
} // namespace kesh
