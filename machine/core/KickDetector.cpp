/*
 * Detects input transients one sample at a time. setSampleRate turns fixed time constants into
 * one-pole coefficients, and clear zeroes the filter and envelope states. process compares fast
 * and slow envelopes of a low band and of the broad signal, and then blocks further triggers for
 * holdLength samples.
 */
#include "machine/core/KickDetector.h"

#include <cmath>

namespace kesh
{
void KickDetector::setSampleRate (double rate)
{
    // A zero, negative or NaN rate leaves the previous coefficients in place.
    if (! (rate > 0.0))
        return;
    lowPassCoef = 1.0 - std::exp (-2.0 * 3.14159265358979323846 * 150.0 / rate);
    attackCoef = 1.0 - std::exp (-1.0 / (0.001 * rate));
    releaseCoef = 1.0 - std::exp (-1.0 / (0.04 * rate));
    slowCoef = 1.0 - std::exp (-1.0 / (0.3 * rate));
    // At 48000 Hz this is 3360 samples, truncated toward zero.
    holdLength = static_cast<int32_t> (0.07 * rate);
}

void KickDetector::clear()
{
    lowPass1 = lowPass2 = lowFast = lowSlow = broadFast = broadSlow = 0.0;
    hold = 0;
}

bool KickDetector::process (double v)
{
    if (! std::isfinite (v))
        v = 0.0; // a broken input sample must not poison the filter states
    lowPass1 += (v - lowPass1) * lowPassCoef;
    lowPass2 += (lowPass1 - lowPass2) * lowPassCoef;
    const double w = std::fabs (lowPass2);
    lowFast += (w - lowFast) * (w > lowFast ? attackCoef : releaseCoef);
    lowSlow += (w - lowSlow) * slowCoef;
    const double a = std::fabs (v);
    broadFast += (a - broadFast) * (a > broadFast ? attackCoef : releaseCoef);
    broadSlow += (a - broadSlow) * slowCoef;

    // While hold is counting down, no trigger can fire, and hold drops by one each sample.
    if (hold < 1)
    {
        const bool trigger = (lowFast > 0.01 && lowFast > 2.0 * lowSlow)
            || (broadFast > 0.02 && broadFast > 2.8 * broadSlow && lowSlow < 0.004);
        if (trigger)
            hold = holdLength;
        return trigger;
    }
    --hold;
    return false;
}
} // namespace kesh
