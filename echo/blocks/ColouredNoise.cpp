/*
 * Sets a coloured noise's filters from a centre frequency, then calibrates its level by running
 * the generator for four seconds of samples. It restarts the generator before and after that run,
 * so playback begins at the seed.
 */
#include "echo/blocks/ColouredNoise.h"

#include <algorithm>

namespace kesh::echo
{
namespace
{
// Keeps a filter frequency within [0.01 Hz, 0.45 fs]; a NaN or negative value becomes 0.01, so the
// tangent below stays finite and positive.
double limitFrequency (double f, double sampleRate) noexcept
{
    if (! (f >= 0.01))
        return 0.01;
    return std::min (f, 0.45 * sampleRate);
}
} // namespace

double ColouredNoise::setup (double sampleRate, double centreHz, double q, int newSeed)
{
    constexpr double pi = 3.14159265358979323846;
    const double fc1 = limitFrequency (centreHz, sampleRate);
    const double g = std::tan (pi * fc1 / sampleRate);
    // These are the state-variable band-pass coefficients that next() uses; k = 1/q sets the
    // damping.
    k = 1.0 / q;
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;

    // The two one-pole low-passes sit at 2.5 times the centre, limited the same way.
    const double fc2 = limitFrequency (2.5 * centreHz, sampleRate);
    const double g2 = std::tan (pi * fc2 / sampleRate);
    onePoleCoef = g2 / (g2 + 1.0);

    seed = newSeed == 0 ? 1 : newSeed;

    restart();
    const int n = static_cast<int> (4.0 * sampleRate);
    double sumSquares = 0.0;
    double sumDiffSquares = 0.0;
    double previous = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double x = next();
        sumSquares += x * x;
        const double d = x - previous;
        sumDiffSquares += d * d;
        previous = x;
    }
    const double count = n > 0 ? static_cast<double> (n) : 1.0;
    // The floor keeps the gain finite when the run is silent or empty (n is 0 for a zero rate).
    gain = 1.0 / std::sqrt (std::max (sumSquares / count, 1.0e-30));
    slopeRms = std::sqrt (sumDiffSquares / count) * gain;

    restart();
    return slopeRms;
}
} // namespace kesh::echo
