#pragma once

#include "echo/blocks/DoublePair.h"
#include "echo/blocks/FastMath.h"

#include <cmath>

namespace kesh::echo
{
/** Trapezoidal one-pole low-pass: coefficient g/(1+g) with g = tan(pi f / fs), and its state. */
struct OnePole
{
    double coef = 0.5;
    double state = 0.0;

    /** Sets the coefficient for frequencyHz, first limited to 0.49 sampleRate. */
    void setFrequency (double frequencyHz, double sampleRate) noexcept;

    double process (double x) noexcept
    {
        const double v = (x - state) * coef;
        const double y = state + v;
        state = flushTiny (y + v);
        return y;
    }
};

/** Two one-pole low-passes (left and right) stepped together: each lane gives the bits a single OnePole
    would. */
struct OnePolePair
{
    DoublePair coef { 0.5, 0.5 };
    DoublePair state {};

    /** Sets both lanes' coefficient as OnePole::setFrequency does. */
    void setFrequency (double frequencyHz, double sampleRate) noexcept
    {
        OnePole single;
        single.setFrequency (frequencyHz, sampleRate);
        coef = splatPair (single.coef);
    }

    DoublePair process (DoublePair x) noexcept
    {
        const DoublePair v = (x - state) * coef;
        const DoublePair y = state + v;
        state = flushedPair (y + v);
        return y;
    }
};
} // namespace kesh::echo
