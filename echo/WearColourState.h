#pragma once

#include "echo/blocks/DoublePair.h"

#include <cmath>
#include <cstdint>

namespace kesh::echo
{
/** The wear colour of one voice (TAPE, SHIMMER and SPLICE): the low-pass, gain and hiss level last computed
    (every 8 samples), the hiss generator, and the low-pass and envelope states of both channels. The values
    that both channels use are kept in both lanes (lane 0 left, lane 1 right). */
struct WearColourState
{
    DoublePair colourCutoffCoef { 1.0, 1.0 };
    DoublePair colourEnvCoef { 0.004, 0.004 };
    DoublePair colourGain { 1.0, 1.0 };
    double colourNoise = 0.0;
    int32_t colourType = -1; // the type the values were computed for; -1: none yet
    uint32_t colourSeed = 1; // linear congruential generator of the hiss
    DoublePair colourLow {};
    DoublePair colourEnv {};

    // 30 Hz envelope follower coefficient of the rate, computed once in prepare
    double envelopeCoefficient = 0.004;

    void prepare (double sampleRate) noexcept
    {
        constexpr double twoPi = 6.283185307179586;
        envelopeCoefficient = 1.0 - std::exp (-twoPi * std::fmin (0.45 * sampleRate, 30.0) / sampleRate);
        reset();
    }

    /** Back to the initial values; the rate's coefficient stays. */
    void reset() noexcept
    {
        const double coefficient = envelopeCoefficient;
        *this = WearColourState {};
        envelopeCoefficient = coefficient;
    }
};
} // namespace kesh::echo
