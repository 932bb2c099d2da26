#pragma once

#include "echo/VoiceSampleContext.h"
#include "echo/blocks/StereoSample.h"

#include <cstdint>

namespace kesh::echo
{
struct EchoVoice;
struct VoiceEnvironment;

/** What the wear colour aims at for a moment: low-pass cutoff in Hz, gain, and hiss level relative to the
    signal's own envelope. */
struct WearColourTargets
{
    double cutoffHz = 18000.0;
    double gain = 1.0;
    double noise = 0.0;
};

/** TAPE dropouts of voice k at musical position beat (any real number, before the song too) for a read delay
    of delayBeats and wear W (0..1). The pattern is a function of where the material being played back stands
    in its cycle: the smallest of 4, 8, 16, 32 and 64 beats that holds the delay. samplesPerBeat and sampleRate
    give the 4 ms width of the dropout click. */
WearColourTargets tapeDropoutTargets (int voice, double beat, double delayBeats, double wearHalf, double samplesPerBeat,
                                      double sampleRate) noexcept;

/** The largest gain the wear colour can give one repeat of a voice of this type at wear W (0..1): a TAPE
    repeat where no dropout is (exp(0.2415 W), at most 1.122), the loudest draw of a SPLICE slice
    (exp(0.14375 W)); 1 for SHIMMER, for CLOCK (no wear colour) and at W 0. */
double wearColourGainLimit (int type, double wearHalf) noexcept;

/** SHIMMER's slowly wandering dulling of voice k at sample count n. */
WearColourTargets shimmerWearTargets (int voice, int64_t sampleCounter, double wearHalf, double sampleRate) noexcept;

/** The beat cycle of the TAPE dropouts for a delay of delayBeats: 4, 8, 16, 32 or 64 beats. */
double dropoutCycleBeats (double delayBeats) noexcept;

/** The wear colour of TAPE, SHIMMER and SPLICE voices (dropouts, hiss, dulling), run while wear is above 0:
    a one-pole low-pass whose input carries hiss that follows the signal's own level, then a gain. The
    targets are recomputed every 8 samples and whenever the voice's type changed. */
StereoSample wearColour (EchoVoice& voice, const VoiceEnvironment& environment, const VoiceSampleContext& sample,
                         StereoSample in) noexcept;
} // namespace kesh::echo
