// Small helpers for the echo engine's signal tests: an engine with its parameter defaults, objects,
// and block-wise rendering of a mono or stereo input.
#pragma once

#include "echo/EchoEngine.h"
#include "echo/EchoParameterTable.h"
#include "echo/EchoTime.h"
#include "machine/core/EngineObject.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace echotest
{
using kesh::EngineObject;
using kesh::echo::EchoEngine;

inline std::unique_ptr<EchoEngine> makeEngine (double rate, int blockSize = 512)
{
    auto e = std::make_unique<EchoEngine>();
    e->prepare (rate, blockSize);
    for (int i = 0; i < e->getNumParameters(); ++i)
        e->setParameter (i, e->getParameterInfo (i).defaultValue);
    return e;
}

inline EngineObject object (int index, double x, double height, double width = 1.0)
{
    EngineObject o;
    o.index = index;
    o.x = static_cast<float> (x);
    o.height = static_cast<float> (height);
    o.width = static_cast<float> (width);
    return o;
}

/** Delay in samples of a field position, from the echo-time mapping and the tempo alone. */
inline double expectedDelaySamples (double position, int range, double bpm, double rate)
{
    return std::round (60.0 / bpm * rate * kesh::echo::positionToDelay (position, range));
}

struct Stereo
{
    std::vector<float> left, right;
};

/** Renders the input (copied into both channels unless right is given) in blocks; returns the output. */
inline Stereo render (EchoEngine& e, const std::vector<float>& left, const std::vector<float>* right = nullptr,
                      int block = 512)
{
    Stereo out { left, right != nullptr ? *right : left };
    const int n = static_cast<int> (left.size());
    for (int i = 0; i < n; i += block)
    {
        const int len = std::min (block, n - i);
        e.process (out.left.data() + i, out.right.data() + i, len);
    }
    return out;
}

inline std::vector<float> silence (size_t n)
{
    return std::vector<float> (n, 0.0f);
}

inline std::vector<float> whiteNoise (size_t n, float amplitude, uint32_t seed = 12345)
{
    std::vector<float> v (n);
    for (auto& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float> (seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

inline double rms (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    to = std::min (to, v.size());
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double> (v[i]) * v[i];
    return to > from ? std::sqrt (sum / static_cast<double> (to - from)) : 0.0;
}

inline double db (double ratio)
{
    return 20.0 * std::log10 (ratio);
}
} // namespace echotest
