// Power spectra for the CLOCK voice's signal tests: a radix-2 FFT and Welch averaging with a Hann window.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace clocktest
{
/** In-place iterative radix-2 FFT; the size must be a power of two. */
inline void fft (std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    constexpr double pi = 3.14159265358979323846;
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> w (std::cos (-2.0 * pi / static_cast<double> (len)),
                                      std::sin (-2.0 * pi / static_cast<double> (len)));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk (1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

/** Welch power spectrum of x[from, to) with Hann-windowed segments of `size` samples overlapping by half;
    size/2 + 1 bins. */
inline std::vector<double> powerSpectrum (const std::vector<float>& x, size_t from, size_t to, size_t size)
{
    constexpr double pi = 3.14159265358979323846;
    std::vector<double> sum (size / 2 + 1, 0.0);
    std::vector<std::complex<double>> buf (size);
    int segments = 0;
    for (size_t start = from; start + size <= to; start += size / 2)
    {
        for (size_t i = 0; i < size; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * pi * static_cast<double> (i) / static_cast<double> (size));
            buf[i] = { w * x[start + i], 0.0 };
        }
        fft (buf);
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += std::norm (buf[k]);
        ++segments;
    }
    for (auto& s : sum)
        s /= std::max (1, segments);
    return sum;
}

/** First frequency above `fromHz` at which the response (in dB, relative to its mean over [refLowHz, refHighHz])
    has fallen by `dropDb`, interpolated between bins; -1 when it never does. The response is smoothed over
    `smoothBins` bins on each side. */
inline double dropFrequency (const std::vector<double>& out, const std::vector<double>& in, double rate, size_t size,
                             double refLowHz, double refHighHz, double fromHz, double dropDb, int smoothBins = 4)
{
    const double binHz = rate / static_cast<double> (size);
    const size_t bins = out.size();
    std::vector<double> responseDb (bins, -300.0);
    for (size_t k = 0; k < bins; ++k)
    {
        double o = 0.0, i = 0.0;
        for (int j = -smoothBins; j <= smoothBins; ++j)
        {
            const long b = static_cast<long> (k) + j;
            if (b < 0 || b >= static_cast<long> (bins))
                continue;
            o += out[static_cast<size_t> (b)];
            i += in[static_cast<size_t> (b)];
        }
        if (i > 0.0 && o > 0.0)
            responseDb[k] = 10.0 * std::log10 (o / i);
    }
    double ref = 0.0;
    int count = 0;
    for (size_t k = 0; k < bins; ++k)
    {
        const double f = static_cast<double> (k) * binHz;
        if (f >= refLowHz && f <= refHighHz)
        {
            ref += responseDb[k];
            ++count;
        }
    }
    ref /= std::max (1, count);
    for (size_t k = 1; k < bins; ++k)
    {
        const double f = static_cast<double> (k) * binHz;
        if (f <= fromHz)
            continue;
        const double a = responseDb[k - 1] - ref;
        const double b = responseDb[k] - ref;
        if (b <= -dropDb)
        {
            const double t = a > b ? (a + dropDb) / (a - b) : 1.0;
            return (static_cast<double> (k) - 1.0 + std::fmin (1.0, std::fmax (0.0, t))) * binHz;
        }
    }
    return -1.0;
}
} // namespace clocktest
