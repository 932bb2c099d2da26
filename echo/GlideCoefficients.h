#pragma once

namespace kesh::echo
{
/** The per-sample coefficients that every voice's glide and type stages share: they follow the rate, the
    tempo and the "doppler" setting, and are recomputed whenever a voice's glide times are (update). */
struct GlideCoefficients
{
    double shimmerSlew = 0.0001;      // SHIMMER: how fast the shifter's centre follows the echo (half a beat)
    double clockRateCoef = 0.01;      // CLOCK: the semitone steps' rate, 3 ms
    double gateAttack = 0.02;         // CLOCK gate: envelope rising, 1 ms
    double gateRelease = 0.002;       // envelope and gain falling, 10 ms
    double gateGainAttack = 0.01;     // gain rising, 2 ms
    double loopSpeedCoef = 0.002;     // freeze loop: the estimate of the echo time's speed, 10 ms
    double glideVelocityCoef = 0.007; // TAPE and SHIMMER in motion: the target's velocity, 3 ms
    double glidePull = 0.001;         // and the pull of the read position towards the target

    void update (double sampleRate, double bpm, double doppler) noexcept;
};
} // namespace kesh::echo
