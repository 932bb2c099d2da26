#include "echo/types/SpliceDecision.h"

#include "echo/types/SplicePattern.h"
#include "echo/types/SpliceVoiceState.h"

#include <algorithm>
#include <cmath>

namespace kesh::echo
{
namespace
{
/** One independent random value of the decision: the seed offset by a salt, modulo 2^32. */
double unitOf (uint32_t seed, uint32_t salt) noexcept
{
    return hashUnit (seed + salt);
}

// Salts of the decision's random values (added modulo 2^32; the negative ones as their complements).
constexpr uint32_t saltDrive = 860670u;
constexpr uint32_t saltCutoff = 0u - 1634694265u;
constexpr uint32_t saltGain = 1019741504u;
constexpr uint32_t saltSpeedChance = 0u - 620790023u;
constexpr uint32_t saltSpeed = 2033645746u;
constexpr uint32_t saltJumpChance = 393114219u;
constexpr uint32_t saltJumpLength = 0u - 1247417308u;
constexpr uint32_t saltReverse = 1407018461u;
constexpr uint32_t saltTiming = 0u - 233513066u;
constexpr uint32_t saltFade = 0u - 1874044593u;
} // namespace

void decideSlice (SpliceVoiceState& st, const SpliceDecisionInputs& in, int32_t& forcedJumps) noexcept
{
    const double fs = in.sampleRate;
    const double b16 = sixteenthSamples (in.bpm, fs);

    // 1: cross-fade length
    double xc = std::max (8.0, std::min (0.005 * fs, 0.25 * b16));

    // 2: pattern action, none while frozen
    int a = in.frozen ? spliceKeep : splicePatternAction (in.sixteenth, in.voice, in.flipped);

    // 3: movement of the ball since the last decision
    double d = in.delay;
    if (st.lastSpliceDelay < 0.0)
        st.lastSpliceDelay = d;
    const bool moved = std::fabs (d - st.lastSpliceDelay) > 0.01 * st.lastSpliceDelay + 2.0;
    if (a != spliceKeep || in.frozen)
    {
        st.spliceMoved = moved;
        st.lastSpliceDelay = d;
    }
    else if (st.pendingJumps >= 1)
    {
        --st.pendingJumps;
        st.spliceMoved = true;
        d = st.lastSpliceDelay;
        a = spliceJumpBack;
    }
    else if (! moved || st.spliceMoved)
    {
        st.spliceMoved = moved; // lands on the new delay
        st.lastSpliceDelay = d;
    }
    else
    {
        // A fresh move: jump back from the old delay first, twice after more than half an octave.
        const int n = std::fabs (std::log2 (d / std::max (st.lastSpliceDelay, 1.0))) > 0.5 ? 2 : 1;
        st.pendingJumps = n - 1;
        st.spliceMoved = true;
        d = st.lastSpliceDelay;
        a = spliceJumpBack;
    }

    // 4: a bounce forces jumps
    if (forcedJumps > 0 && ! in.frozen)
    {
        a = spliceJumpBack;
        --forcedJumps;
    }

    // 5: the slice's own drive
    const uint32_t seed = spliceSeed (in.voice, in.sixteenth);
    st.spliceDriveTarget = (unitOf (seed, saltDrive) - 0.5) * 12.0;

    // 6: wear errors
    double t = 1.0;
    bool reverse = false;
    const double w = in.wearHalf;
    if (w > 0.0)
    {
        st.spliceCutoffTarget = 18000.0 * std::exp2 (-3.6 * w * unitOf (seed, saltCutoff));
        st.spliceGainTarget = std::exp (-0.575 * w * (unitOf (seed, saltGain) - 0.25));
        if (! in.frozen && a == spliceKeep && ! in.inMotion)
        {
            if (unitOf (seed, saltSpeedChance) < 0.35 * w)
                t = std::exp2 (0.06 * w * (unitOf (seed, saltSpeed) - 0.5));
            if (unitOf (seed, saltJumpChance) < 0.28 * w)
                d += (std::floor (3.0 * unitOf (seed, saltJumpLength)) + 1.0) * b16; // back 1 to 3 sixteenths
            else
                reverse = unitOf (seed, saltReverse) < 0.16 * w;
            d = std::max (16.0, d + 0.008 * w * fs * (unitOf (seed, saltTiming) - 0.5)); // up to 4 ms x W
        }
        xc = std::max (8.0, ((1.75 * unitOf (seed, saltFade) - 0.75) * w + 1.0) * xc);
    }
    else
    {
        st.spliceCutoffTarget = 18000.0;
        st.spliceGainTarget = 1.0;
    }

    // 7: the action
    switch (a)
    {
        case spliceReverse: reverse = true; break;
        case spliceJumpBack: d += b16; break;
        case spliceDoubleSpeed: t = 2.0; break;
        case spliceHalfSpeed: t = 0.5; break;
        case spliceFifthUp: t = spliceFifthSpeed; break;
        default: break;
    }
    // A faster slice starts far enough back that it cannot overtake the write position before it ends.
    if (a == spliceDoubleSpeed || a == spliceFifthUp || (a <= spliceJumpBack && t > 1.0))
        d = std::max (d, (xc + b16) * (t - 1.0) + 16.0);

    // 8: and near enough that a reversed slice cannot run off the far end of the ring.
    d = std::min (static_cast<double> (in.ringMask) - 4.0 - 2.0 * (xc + b16) - 8.0, d);

    // 9: a new slice, unless the current one plays on unchanged (a steady ball is one endless slice)
    const Slice& cur = st.currentSlice;
    if (cur.reverse || cur.speed != 1.0 || reverse || t != 1.0 || d != cur.delay)
        st.startSlice (Slice { d, t, reverse, 0 }, static_cast<int32_t> (xc));
}
} // namespace kesh::echo
