#pragma once

#include "echo/blocks/OnePole.h"
#include "echo/blocks/StereoSample.h"
#include "echo/blocks/SvfState.h"

#include <cstdint>

namespace kesh::echo
{
/** One channel of a collision glitch: the held stutter sample, the three one-pole filters of the burst and a
    private copy of the TAPE colour chain, so that the burst is coloured like the voice without touching the
    voice's own filters. */
struct GlitchChannelState
{
    double heldStutter = 0.0;
    OnePole glitchHighPass; // its difference to the input is the high-pass
    OnePole glitchLowPass;
    OnePole stutterLowPass;

    // glitch colour: the voice's colour filters at the explosion, states zeroed
    OnePole lowCutLow;
    OnePole shelfLow;
    OnePole emphasisLow;
    OnePole deemphasisLow;
    SvfState headBump;
    SvfState toneFilter;
};

/** The collision glitch of one voice (EXPLODE): set up by collisionGlitch, advanced by the voice loop.
    `glitchActive`, `exploded`, `rearmPending`, `glitchAge` and `glitchEnd` live in EchoVoice itself.

    What the type stages read while a glitch runs: `progress` (P of the current sample, 0..1), `glitchStart`,
    `subEventIndex`, `glitchSpeed`, `tapeStopDrift`, `shimmerDryMix`, `glitchScale`, `glitchClockPhase`,
    `startEighth` and the colour chain in `channels`. SPLICE reports its stutter slice in `sliceRunning` and
    `sliceGain`. A type stage that colours the burst itself (TAPE) writes
    its pair into `typePair` and sets `typePairSet`; the glitch chain then takes it instead of the plain read. */
struct GlitchVoiceState
{
    static constexpr int maxSubEvents = 3;

    int32_t explosionCount = 0; // survives resets of the record
    int32_t glitchMode = 0;     // the voice's type at the explosion
    double glitchStrength = 0.0;

    // timing, in samples since the explosion (glitch ages)
    int64_t glitchStart = 0;
    int64_t grainLength = 16;
    int32_t grainEnd = 0;
    int32_t holdStep = 1;
    double glitchBeats = 0.0;
    double explosionBeat = 0.0;
    double glitchStartBeat = 0.0;
    double stepGrid = 0.125;
    int64_t startEighth = 0;
    int64_t nextSixteenth = 0;
    double sixteenthSamples = 1.0;
    double explosionSample = 0.0;
    int64_t subEvents[maxSubEvents] = {};
    int32_t subEventCount = 0;
    int32_t subEventIndex = 0;
    double glitchClockPhase = 0.0;

    // colour of the type
    double driveMax = 1.0;
    double envelopeShape = 1.0;
    double highPassFrom = 40.0;
    double highPassTo = 300.0;
    double lowPassFrom = 12000.0;
    double lowPassTo = 2500.0;

    // level and ramps
    double glitchScale = 0.0001;
    double grainGain = 1.0;
    double glitchLevelStart = 0.0;
    double glitchLevel = 0.0;
    double glitchDecay = 0.0;
    double decayFactor = 1.0; // exp(-(age - glitchStart) x glitchDecay), advanced by one factor per sample
    double decayStep = 1.0;   // exp(-glitchDecay)
    double filterRise = 1.0;
    double dryFall = 1.0;
    double wetRise = 1.0;

    // stutter
    int64_t stutterNext = 1;
    int64_t stutterLength = 16;
    int64_t stutterStart = 0;
    int32_t stutterDivision = 1;
    int32_t stutterCount = 0;
    double stutterAmp = 0.0;
    double stutterEnv = 1.0;
    double stutterEnvDecay = 1.0;

    // running values of the loop
    double progress = 0.0;
    double tapeStopDrift = 0.0;
    double glitchSpeed = 1.0;
    double glitchDrive = 1.0;
    double glitchEnvelope = 1.0;
    double filterAmount = 0.0;
    double dryGain = 1.0;
    double wetAmount = 0.0;
    double shimmerDryMix = 0.0;

    // SPLICE: while its stutter slice runs (sliceRunning) the slice's gain replaces the glitch envelope
    bool sliceRunning = false;
    double sliceGain = 1.0;

    // the pair a type stage hands the glitch chain in place of its plain read (TAPE: through the glitch colour)
    StereoSample typePair;
    bool typePairSet = false;

    GlitchChannelState channels[2];

    /** Back to the constructor values; the explosion count stays. */
    void resetRecord() noexcept
    {
        const int32_t count = explosionCount;
        *this = GlitchVoiceState {};
        explosionCount = count;
    }
};
} // namespace kesh::echo
