/*
 * Sets OnePole's coefficient from a cutoff, leaving state untouched.
 */
#include "echo/blocks/OnePole.h"

namespace kesh::echo
{
void OnePole::setFrequency (double frequencyHz, double sampleRate) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    // Keeps pi f / fs under pi/2, where tan diverges.
    const double f = std::fmin (frequencyHz, 0.49 * sampleRate);
    const double g = std::tan (pi * f / sampleRate);
    coef = g / (1.0 + g);
}
} // namespace kesh::echo
