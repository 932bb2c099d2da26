#pragma once

#include "echo/blocks/SvfPair.h"
#include "echo/blocks/SvfState.h"

#include <cstdint>

namespace kesh::echo
{
/** The CLOCK stage's own state of one voice: the per-channel held samples and tick count of the clock ring
    (arrays of two, left and right), its anti-image filters (pairs: lane 0 left, lane 1 right), the
    semitone-stepped tracking of the read position, the write drive and the gate, and the voice's clock: its
    phase, ratio, the blend of hold and interpolation, and the filter frequency. The ring itself is the
    channel's `clockRing`.

    prepare() runs in the engine's prepare, reset() in its reset and when the voice changes type; reset() leaves
    the clock itself to its callers. */
struct ClockVoiceState
{
    static constexpr int32_t maxClockCount = int32_t { 1 } << 30;

    // the clock
    double clockPhase = 0.0;         // 0..1 to the next tick
    int32_t voiceClockRatio = 1;     // the engine's clock ratio the voice follows
    double clockFilterLogFreq = 0.0; // natural logarithm of the filters' frequency, smoothed
    double clockBlend = 0.0;         // 0 interpolated between ticks (ratio 1), 1 held

    // per channel
    int32_t clockCount[2] = {};                     // ticks written into the clock ring since it was last cleared
    alignas (16) double heldSample[2] = {};         // the sample read at the latest tick
    alignas (16) double previousHeldSample[2] = {}; // the one read at the tick before
    alignas (16) double clockPeak[2] = {};          // peak of the written samples, decaying per tick
    SvfPair clockWriteLow1;                         // fourth-order Butterworth low-pass before the ring
    SvfPair clockWriteLow2;
    SvfPair clockReadLow1; // and after it
    SvfPair clockReadLow2;

    // semitone-stepped tracking of the read delay, in ticks
    double clockPosition = -1.0; // -1: unset, taken from the next target
    double clockStepOffset = 0.0;
    double clockStepRate = 0.0;
    double clockLastTarget = -1.0;
    int64_t clockNextStep = 0; // sample number of the next step decision

    // drive and gate
    double clockDrive = 1.0;
    double gateEnv = 0.0;
    double gateGain = 1.0;

    // values that change only with a parameter, recomputed when it changes
    double gateDriveDb = -1.0;  // driveSmoothedDb of the gate values below (-1: none yet)
    double gateThreshold = 0.0; // 10^((drive - 46)/20)
    double gateExponent = 0.0;  // min(drive/6, 1)/3
    double quantWear = -1.0;    // wear of the quantiser steps below (-1: none yet)
    double quantSteps = 2048.0; // 2048 x 2^(-3 W^2)
    double filterRatio = -1.0;  // filter frequency over the sample rate of the coefficients set (-1: none)

    // the read target in ticks of the delay, clock ratio and rates below (ratio 0: none yet)
    double targetDelay = 0.0;
    int32_t targetClockRatio = 0;
    double targetSampleRate = 0.0;
    double targetCharacterRate = 0.0;
    double targetTicks = 8.0;

    // ticks per sample of the clock ratio and rates below (ratio 0: none yet)
    int32_t tickRatio = 0;
    double tickSampleRate = 0.0;
    double tickCharacterRate = 0.0;
    double ticksPerSample = 0.0;

    // the two value-noise cells around the clock jitter's position (cell -1: none yet)
    int64_t jitterCell = -1;
    uint32_t jitterSeed = 0;
    double jitterLeft = 0.0;
    double jitterRight = 0.0;

    void prepare (double sampleRate) noexcept
    {
        (void) sampleRate;
        reset();
    }

    /** Back to the initial state: the ring counts as empty (its content is never read again), filter states
        cleared (their coefficients stay), tracking unset. */
    void reset() noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            clockCount[ch] = 0;
            heldSample[ch] = previousHeldSample[ch] = 0.0;
            clockPeak[ch] = 0.0;
        }
        clockWriteLow1.clearState();
        clockWriteLow2.clearState();
        clockReadLow1.clearState();
        clockReadLow2.clearState();
        clockPosition = -1.0;
        clockStepOffset = clockStepRate = 0.0;
        clockLastTarget = -1.0;
        clockNextStep = 0;
        clockDrive = 1.0;
        gateEnv = 0.0;
        gateGain = 1.0;
        gateDriveDb = -1.0;
        quantWear = -1.0;
        filterRatio = -1.0;
        jitterCell = -1;
        targetClockRatio = 0;
        tickRatio = 0;
    }

    /** One channel's filter (lane 0 left, 1 right) of a filter pair, as a single filter. */
    static SvfState lane (const SvfPair& pair, int channel) noexcept
    {
        const int c = channel != 0 ? 1 : 0;
        SvfState s;
        s.a1 = pair.a1[c];
        s.a2 = pair.a2[c];
        s.a3 = pair.a3[c];
        s.k = pair.k[c];
        s.ic1eq = pair.ic1eq[c];
        s.ic2eq = pair.ic2eq[c];
        return s;
    }

    /** Stores a single filter into one channel's lane of a filter pair. */
    static void setLaneState (SvfPair& pair, int channel, const SvfState& s) noexcept
    {
        const int c = channel != 0 ? 1 : 0;
        pair.a1[c] = s.a1;
        pair.a2[c] = s.a2;
        pair.a3[c] = s.a3;
        pair.k[c] = s.k;
        pair.ic1eq[c] = s.ic1eq;
        pair.ic2eq[c] = s.ic2eq;
    }
};
} // namespace kesh::echo
