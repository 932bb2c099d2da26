#pragma once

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
        state = y + v;
        if (std::fabs (state) < 1.0e-20)
            state = 0.0;
        return y;
    }
};
} // namespace kesh::echo
