#pragma once

#include "echo/blocks/DoublePair.h"
#include "echo/blocks/FastMath.h"

#include <cmath>

namespace kesh::echo
{
/** Trapezoidal (zero-delay-feedback) state-variable filter: coefficients and integrator states. */
struct SvfState
{
    double a1 = 1.0;
    double a2 = 0.0;
    double a3 = 0.0;
    double k = 1.0; // 1/Q
    double ic1eq = 0.0;
    double ic2eq = 0.0;

    void clearState() noexcept { ic1eq = ic2eq = 0.0; }
};

/** Sets the coefficients for cutoffHz (limited to [5, 0.49 sampleRate]) and 1/q; states untouched. Returns g. */
double setSvf (SvfState& filter, double cutoffHz, double sampleRate, double q) noexcept;

/** Takes another filter's coefficients (what setSvf with the same arguments would set); states untouched. */
inline void copySvfCoefficients (SvfState& to, const SvfState& from) noexcept
{
    to.a1 = from.a1;
    to.a2 = from.a2;
    to.a3 = from.a3;
    to.k = from.k;
}

/** Output of one step of the filter; the band-pass is left in `band` when asked for. */
template <class Value>
struct SvfOutputsOf
{
    Value band;
    Value low;
};
using SvfOutputs = SvfOutputsOf<double>;

/** A filter state below 1e-20 in magnitude becomes 0 (per lane for a pair). */
inline double flushedState (double v) noexcept
{
    return flushTiny (v);
}

inline DoublePair flushedState (DoublePair v) noexcept
{
    return flushedPair (v);
}

/** One step of the filter on any record with the members of SvfState, for one value or for a pair of them
    (then each lane is exactly the scalar filter). */
template <class Filter, class Value>
inline SvfOutputsOf<Value> stepSvfOf (Filter& s, Value x) noexcept
{
    const Value e = x - s.ic2eq;
    const Value band = s.a1 * s.ic1eq + s.a2 * e;
    const Value low = s.ic2eq + s.a2 * s.ic1eq + s.a3 * e;
    s.ic1eq = flushedState (2.0 * band - s.ic1eq);
    s.ic2eq = flushedState (2.0 * low - s.ic2eq);
    return { band, low };
}

/** One sample through the filter as a low-pass (scalar or pair). */
template <class Filter, class Value>
inline Value tickSvfOf (Filter& s, Value x) noexcept
{
    return stepSvfOf (s, x).low;
}

/** One sample through the filter as a high-pass (scalar or pair): input minus k band minus low. */
template <class Filter, class Value>
inline Value tickSvfHighPassOf (Filter& s, Value x) noexcept
{
    const SvfOutputsOf<Value> o = stepSvfOf (s, x);
    return x - s.k * o.band - o.low;
}

inline SvfOutputs stepSvf (SvfState& s, double x) noexcept
{
    return stepSvfOf (s, x);
}

/** One sample through the filter; returns the low-pass output. */
inline double tickSvf (SvfState& s, double x) noexcept
{
    return tickSvfOf (s, x);
}

/** One sample through the filter as a high-pass. */
inline double tickSvfHighPass (SvfState& s, double x) noexcept
{
    return tickSvfHighPassOf (s, x);
}
} // namespace kesh::echo
