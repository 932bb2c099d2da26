#pragma once

#include "echo/blocks/ColouredNoise.h"

namespace kesh::echo
{
/** The engine's tape wow and flutter: four coloured noises (1.3 Hz and 2.2 Hz wow, 11.5 Hz and 16.6 Hz
    flutter), each scaled to its depth of speed deviation. */
struct WowFlutter
{
    ColouredNoise sources[4];
    double depth[4] = {};

    /** Sets the sources up for the rate (the calibration takes a while: prepare only). */
    void prepare (double sampleRate);

    /** Every source back to its seed. */
    void restart() noexcept
    {
        for (auto& source : sources)
            source.restart();
    }

    /** Advances the four sources: `wow` gets the two slow ones, `wowAndFlutter` all four. */
    void next (double& wow, double& wowAndFlutter) noexcept
    {
        double w[4];
        for (int j = 0; j < 4; ++j)
            w[j] = sources[j].next() * sources[j].gain * depth[j];
        wow = w[0] + w[1];
        wowAndFlutter = w[0] + w[1] + w[2] + w[3];
    }
};
} // namespace kesh::echo
