/*
 * Hands the cached parameter values to the motion simulation and the engine each block, and packs
 * the block's output settings. prepare seeds NaN and -1 sentinels so the next block sends every
 * tracked extra parameter, the mix hook value and the exploded mask. After that, those values go
 * out only when they differ from the last one sent.
 */
#include "machine/BlockControls.h"

#include "machine/ParameterLayout.h"
#include "machine/core/MachineEngine.h"
#include "machine/core/MotionEngine.h"
#include "machine/core/SyncDivision.h"

#include <cmath>
#include <limits>

namespace kesh
{
namespace
{
constexpr int numObjects = 8;
} // namespace

BlockControls::BlockControls (const MachineDefinition& d, const ParameterCache& values) noexcept
    : definition (d), cache (values)
{
}

void BlockControls::prepare()
{
    lastExtraValues.assign (definition.extraParams.size(), std::numeric_limits<float>::quiet_NaN());
    lastMixSent = -1.0f;
    lastExplodedMask = -1;
}

void BlockControls::applyMotionSettings (MotionEngine& motion, int numSamples, bool nonRealtime) const noexcept
{
    if (cache.respawnValue != nullptr)
        motion.setRespawn (cache.respawnValue->load() >= 0.5f);
    if (cache.collideValue != nullptr)
        motion.setCollideMode (juce::jlimit (0, 2, roundToIndex (cache.collideValue->load())));
    if (cache.songLockValue != nullptr)
        motion.setSongLock (cache.songLockValue->load() >= 0.5f);
    // Offline rendering gets a budget of 0; otherwise the budget is at least 576 or half the
    // block, so 2048 samples gives 1024.
    motion.setTickBudget (nonRealtime ? 0 : juce::jmax (576, numSamples / 2));

    if (! definition.objectMoveParams)
        return;
    for (int i = 0; i < numObjects; ++i)
    {
        const auto& m = cache.moveValues[(size_t) i];
        if (m.depth == nullptr || m.rate == nullptr || m.sync == nullptr || m.note == nullptr)
            continue;
        const int note = juce::jlimit (0, syncDivisionCount - 1, roundToIndex (m.note->load()));
        // Depth is held in percent and passed as a fraction. The clamped note index picks the
        // division's length in beats.
        motion.setMoveParameters (i, m.depth->load() * 0.01, m.rate->load(), syncDivisions[note].beats,
                                  m.sync->load() >= 0.5f);
    }
}

void BlockControls::applyExplodedMask (MachineEngine& engine, const MotionEngine& motion) noexcept
{
    if (definition.explodedMaskHook == nullptr)
        return;
    const uint8_t mask = motion.explodedMask();
    // Widened to int64 so the -1 sentinel never equals any 8-bit mask.
    if ((int64_t) mask != lastExplodedMask)
    {
        definition.explodedMaskHook (engine, mask);
        lastExplodedMask = mask;
    }
}

void BlockControls::applyEngineParameters (MachineEngine& engine) noexcept
{
    for (size_t k = 0; k < definition.extraParams.size(); ++k)
    {
        const auto& spec = definition.extraParams[k];
        float v = cache.extraValues[k]->load();
        // A value is sent when the spec wants every block, when it has no tracking slot, or when
        // it changed. A NaN seed never equals itself, so it always counts as changed.
        if (! (spec.applyEveryBlock || k >= lastExtraValues.size() || v != lastExtraValues[k]))
            continue;
        if (k < lastExtraValues.size())
            lastExtraValues[k] = v;
        if (! std::isfinite (v))
            v = spec.defaultValue;
        // For a minimum-is-type parameter, the bottom of its range sends -1 instead of the value.
        spec.apply (engine, spec.minimumIsType && v <= spec.min + 1.0e-6f ? -1.0f : v);
    }

    engine.setDefaultType (cache.sourceValue != nullptr ? roundToIndex (cache.sourceValue->load()) : 0);
    if (definition.driveParamId == nullptr)
    {
        const float drive = cache.driveValue->load();
        // Maps -30..48 to 0..1, so 9 gives 39/78 = 0.5. A non-finite drive falls back to 0.5.
        engine.setDrive (juce::jlimit (0.0f, 1.0f, std::isfinite (drive) ? (drive + 30.0f) / 78.0f : 0.5f));
    }
}

BlockSettings BlockControls::takeBlockSettings (MachineEngine& engine, int baseLatency, int limiterLatency) noexcept
{
    BlockSettings s;
    s.limiterOn = limiterOn();
    s.autoLevelOn = definition.showAutoLevelSetting && cache.autoLevelValue->load() >= 0.5f;
    s.blowUpOn = cache.blowUpValue != nullptr && cache.blowUpValue->load() >= 0.5f;
    s.mixTarget = cache.mixValue != nullptr ? cache.mixValue->load() * 0.01f : 1.0f;
    if (! std::isfinite (s.mixTarget))
        s.mixTarget = definition.mixDefault * 0.01f;
    // When the engine mixes itself, the hook gets the wet fraction and the path's target is pinned
    // to 1, so the path adds no dry of its own.
    if (definition.mixHook)
    {
        if (s.mixTarget != lastMixSent)
        {
            definition.mixHook (engine, s.mixTarget);
            lastMixSent = s.mixTarget;
        }
        s.mixTarget = 1.0f;
    }
    const float outputDb = cache.outputValue != nullptr ? cache.outputValue->load() : 0.0f;
    // 10^(dB/20) gives about 0.501 for -6 dB. Anything at or below -100 counts as silence.
    s.outputGain = outputDb > -100.0f ? std::pow (10.0f, outputDb * 0.05f) : 0.0f;
    s.latency = baseLatency + (s.limiterOn ? limiterLatency : 0);
    return s;
}

int BlockControls::currentLatency (int baseLatency, int limiterLatency) const noexcept
{
    return baseLatency + (limiterOn() ? limiterLatency : 0);
}

bool BlockControls::limiterOn() const noexcept
{
    return definition.showLimitSetting && cache.limitValue->load() >= 0.5f;
}
} // namespace kesh
