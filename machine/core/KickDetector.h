#pragma once

#include <cstdint>

namespace kesh
{
/** Input transient detector behind the kick move: a low band (two one-pole low-passes at 150 Hz)
    and the broad band, each with a fast and a slow envelope; a trigger holds off for 70 ms. */
struct KickDetector
{
    double lowPass1 = 0.0, lowPass2 = 0.0;
    double lowFast = 0.0, lowSlow = 0.0, broadFast = 0.0, broadSlow = 0.0;
    int32_t holdLength = 3000; // samples
    int32_t hold = 0;          // samples left
    double lowPassCoef = 0.02, attackCoef = 0.02, releaseCoef = 0.001, slowCoef = 0.0001;

    /** Sets the coefficients for a sample rate. */
    void setSampleRate (double sampleRate);

    /** Clears the filter and envelope states. */
    void clear();

    /** Feeds one mono sample; true when a transient fires. */
    bool process (double v);
};
} // namespace kesh
