#pragma once

#include "machine/MachineDefinition.h"
#include "machine/ParameterCache.h"

#include <cstdint>
#include <vector>

namespace kesh
{
class MotionEngine;

/** The output settings of one block, taken once before its chunks. */
struct BlockSettings
{
    bool limiterOn = false;
    bool autoLevelOn = false;
    bool blowUpOn = false;
    float mixTarget = 1.0f;  // the wet fraction the mix glides to; 1 when the engine mixes itself
    float outputGain = 1.0f; // linear
    int latency = 0;         // the latency the block reports
};

/**
    Hands the cached parameter values to the motion simulation and the engine once per block: the
    motion settings and move parameters, the exploded-object mask, the extra parameters, the
    default type and drive, and the mix when the engine mixes itself; and takes the block's output
    settings. Values that need not reach the engine every block go there only when they changed.

    prepare runs on the message thread; everything else on the audio thread, without allocating.
*/
class BlockControls
{
public:
    BlockControls (const MachineDefinition& definition, const ParameterCache& cache) noexcept;

    /** Every extra parameter, the mix and the mask reach the engine in the next block. */
    void prepare();

    /** Respawn, collide mode, song lock, tick budget (0 when rendering offline) and the objects'
        move parameters. */
    void applyMotionSettings (MotionEngine& motion, int numSamples, bool nonRealtime) const noexcept;
    /** The definition's exploded-mask hook, when the mask changed. */
    void applyExplodedMask (MachineEngine& engine, const MotionEngine& motion) noexcept;
    /** The extra parameters, the default type and, for the built-in drive, the drive. */
    void applyEngineParameters (MachineEngine& engine) noexcept;

    /** Limiter, auto level and Blow Up switches, mix target, output gain and latency; hands the
        mix to the definition's mix hook when it changed. */
    BlockSettings takeBlockSettings (MachineEngine& engine, int baseLatency, int limiterLatency) noexcept;
    /** The latency reported with the limiter as it is now. */
    int currentLatency (int baseLatency, int limiterLatency) const noexcept;

private:
    bool limiterOn() const noexcept;

    const MachineDefinition& definition;
    const ParameterCache& cache;
    std::vector<float> lastExtraValues;
    float lastMixSent = -1.0f;
    int64_t lastExplodedMask = -1;
};
} // namespace kesh
