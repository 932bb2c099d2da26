#pragma once

namespace kesh::echo
{
/** The ducking of the echoes under the input: the input's envelope and the smoothed depth in dB. */
struct DuckState
{
    double duckEnvelope = 0.0;
    double duckDb = 0.0;
};

/** The gains of one sample's ducking: on the output, and its square root on the feedback. */
struct DuckGains
{
    double output = 1.0;
    double feedback = 1.0;
};

/** One sample of ducking for the input pair: while "duck" is above 0 (or the depth still falls back), the
    envelope follows the louder channel with the attack and the control step's release, and the depth follows
    duck x 12 dB over the envelope's range -50..-10 dB. Otherwise both gains are 1. */
DuckGains stepDucking (DuckState& state, double duck, double attack, double release, double inputLeft,
                       double inputRight) noexcept;
} // namespace kesh::echo
