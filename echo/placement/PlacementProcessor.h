#pragma once

#include "echo/blocks/CubicSpline.h"
#include "echo/blocks/DelayRing.h"
#include "echo/placement/PlacementSettings.h"

#include <cstdint>

namespace kesh::echo
{
/** Places one stereo pair (an echo voice's output) in the field, 16 samples at a time, in place:
    pan law gains, an interaural delay on the far ear, a head-shadow shelf, and a pan-dependent chain of
    first-order all-pass stages that widens the image. Settings glide once per block towards `target`;
    gains and delays are interpolated linearly across the block.

    The voice runs two in series: the first with the pan law, delay and shadow, the second (unity gains)
    with the dispersion only.

    All members are plain so the owner can set `target` (and, for a fresh processor, `current` followed by
    apply()) directly. prepare() sizes the rings and builds the curves; nothing else allocates. */
class PlacementProcessor
{
public:
    static constexpr int blockSize = 16;
    static constexpr int ringSize = 8192; // next power of two >= 4113: a 4096-sample delay never needs a check
    static constexpr double maxDelaySamples = 4096.0;
    static constexpr int maxStages = 4;

    /** Sets the rate, picks the rate class and builds its curves, sizes and zeroes the rings, sets the
        per-sample settings smoothing for smoothMs (none when <= 0), then clear(). Allocates. */
    void prepare (double sampleRate, double smoothMs);

    /** Zeroes the rings and all filter states, takes `target` as `current` and applies it. */
    void clear() noexcept;

    /** Recomputes gains, delays, shadow and dispersion stages from s (process() does so from `current`
        whenever it has moved). */
    void apply (const PlacementSettings& s) noexcept;

    /** Exactly 16 samples of each channel, in place. Before prepare() it leaves the samples untouched. */
    void process (float* left, float* right) noexcept;

    //==========================================================================
    struct ShadowFilter
    {
        double b0 = 1.0, b1 = 0.0, a1 = 0.0;
        double x1 = 0.0, y1 = 0.0;
    };

    struct AllPassStage
    {
        double coefficient = 0.0;
        double state = 0.0;
    };

    struct DispersionChain
    {
        AllPassStage stages[maxStages];
        int32_t stageCount = 0;
        double sign = 1.0;
    };

    double sampleRate = 44100.0;
    double shadowPole = 0.0;
    double dispersionLimit = 2.0;
    double settingsSmooth = 0.0; // per sample
    double blockSmooth = 0.0;    // settingsSmooth^16, per block
    int32_t rateClass = 0;

    PlacementSettings target;
    PlacementSettings current;
    bool initialized = false;

    CubicSpline shadowFar;
    CubicSpline shadowNear;
    CubicSpline dispersionCurves[2][4]; // [0] set A, [1] set B
    // Curves whose knots are the first ones of shadowFar / dispersionCurves[0][0]: they take the position
    // located on that curve instead of searching their own knots.
    bool shadowNearSharesKnots = false;
    bool dispersionSharesKnots[2][4] = {};
    double dispersionReach[2][4] = {}; // last knot + 1e-12: up to there a curve's stage is in the chain
    int32_t dispersionSharedKnots = 0; // all eight curves share knots: the fewest knots of any; else 0

    double gainLeft = 1.0, gainRight = 1.0;
    double delayLeft = 0.0, delayRight = 0.0;
    bool shadowOn = false;
    bool dispersionOn = false;

    ShadowFilter shadow[2];
    DispersionChain dispersion[2];

    DelayRing ringLeft; // storage only: both rings share `mask` and `writeIndex` below
    DelayRing ringRight;
    int32_t mask = ringSize - 1;
    int32_t writeIndex = 0;

    // What apply() last computed from, so that a block whose settings have not moved skips the recomputation.
    PlacementSettings appliedSettings;
    bool appliedGliding = false;
    bool appliedValid = false;

private:
    bool panIsGliding() const noexcept;
    void applySanitised (const PlacementSettings& s, bool gliding) noexcept;
    void setDispersionChain (DispersionChain& chain, int set, double argument,
                             const CubicSpline::Position& at) noexcept;
};
} // namespace kesh::echo
