// Measurements on rendered audio for the TAPE and SHIMMER signal tests: tones, the spectrum around a
// frequency, and the read delay recovered from a sine echo's phase.
#pragma once

#include "../EchoRenderHelpers.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace tapetest
{
constexpr double pi = 3.14159265358979323846;

inline std::vector<float> sine (size_t n, double hz, double rate, double amplitude)
{
    std::vector<float> v (n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<float> (amplitude * std::sin (2.0 * pi * hz * static_cast<double> (i) / rate));
    return v;
}

/** Magnitude of the Hann-windowed spectrum of v[from, from + n) at hz (amplitude of a sine there). */
inline double toneMagnitude (const std::vector<float>& v, size_t from, size_t n, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    const std::complex<double> step = std::polar (1.0, -2.0 * pi * hz / rate);
    std::complex<double> turn = 1.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * static_cast<double> (i) / static_cast<double> (n));
        sum += w * static_cast<double> (v[from + i]) * turn;
        turn *= step;
        if ((i & 1023) == 1023)
            turn /= std::abs (turn);
    }
    return 2.0 * std::abs (sum) / (0.5 * static_cast<double> (n));
}

/** Magnitude at hz averaged (in power) over half-overlapping Hann frames of `frame` samples in v[from, from + n):
    a coarse spectrum that sums the fine lines a grain-based shifter spreads around its frequency. */
inline double averagedMagnitude (const std::vector<float>& v, size_t from, size_t n, double hz, double rate,
                                 size_t frame)
{
    double power = 0.0;
    int frames = 0;
    for (size_t at = from; at + frame <= from + n; at += frame / 2, ++frames)
    {
        const double m = toneMagnitude (v, at, frame, hz, rate);
        power += m * m;
    }
    return frames > 0 ? std::sqrt (power / frames) : 0.0;
}

/** The frequency in [low, high] (searched in steps of `step` Hz) where the spectrum is largest. */
inline double strongestFrequency (const std::vector<float>& v, size_t from, size_t n, double rate, double low,
                                  double high, double step, size_t frame)
{
    double best = low, bestMagnitude = -1.0;
    for (double f = low; f <= high; f += step)
    {
        const double m = averagedMagnitude (v, from, n, f, rate, frame);
        if (m > bestMagnitude)
        {
            bestMagnitude = m;
            best = f;
        }
    }
    return best;
}

/** The delay (in samples, up to a constant) with which a sine of hz plays in v[from, to), one value per
    `hop` samples: the phase of the signal against the reference, averaged over whole periods, unwrapped. */
inline std::vector<double> delayFromPhase (const std::vector<float>& v, size_t from, size_t to, double hz, double rate,
                                           size_t hop)
{
    const auto period = static_cast<size_t> (std::lround (rate / hz)); // choose hz so that this is whole
    std::vector<double> delay;
    double last = 0.0, offset = 0.0;
    for (size_t at = from; at + period <= to; at += hop)
    {
        std::complex<double> sum = 0.0;
        for (size_t i = at; i < at + period; ++i)
            sum += static_cast<double> (v[i]) * std::polar (1.0, -2.0 * pi * hz * static_cast<double> (i) / rate);
        const double phase = std::arg (sum);
        if (! delay.empty())
        {
            if (phase - last > pi)
                offset -= 2.0 * pi;
            else if (phase - last < -pi)
                offset += 2.0 * pi;
        }
        last = phase;
        delay.push_back (-(phase + offset) / (2.0 * pi * hz) * rate);
    }
    return delay;
}

/** Power of x (sampled at rate) in the band [low, high] Hz, from its discrete Fourier transform. */
inline double bandPower (const std::vector<double>& x, double rate, double low, double high)
{
    const size_t n = x.size();
    const double resolution = rate / static_cast<double> (n);
    double power = 0.0;
    for (auto bin = static_cast<size_t> (std::ceil (low / resolution)); static_cast<double> (bin) * resolution <= high;
         ++bin)
    {
        std::complex<double> sum = 0.0;
        for (size_t i = 0; i < n; ++i)
            sum += x[i] * std::polar (1.0, -2.0 * pi * static_cast<double> (bin * i) / static_cast<double> (n));
        power += 2.0 * std::norm (sum) / (static_cast<double> (n) * static_cast<double> (n));
    }
    return power;
}

/** Power-weighted mean frequency of x in [low, high] Hz. */
inline double bandCentroid (const std::vector<double>& x, double rate, double low, double high)
{
    const size_t n = x.size();
    const double resolution = rate / static_cast<double> (n);
    double power = 0.0, moment = 0.0;
    for (auto bin = static_cast<size_t> (std::ceil (low / resolution)); static_cast<double> (bin) * resolution <= high;
         ++bin)
    {
        std::complex<double> sum = 0.0;
        for (size_t i = 0; i < n; ++i)
            sum += x[i] * std::polar (1.0, -2.0 * pi * static_cast<double> (bin * i) / static_cast<double> (n));
        power += std::norm (sum);
        moment += std::norm (sum) * static_cast<double> (bin) * resolution;
    }
    return power > 0.0 ? moment / power : 0.0;
}
} // namespace tapetest
