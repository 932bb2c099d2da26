#pragma once

#include "echo/blocks/DoublePair.h"

#include <cstdint>

namespace kesh::echo
{
/** Natural cubic spline over at most 102 knots, in fixed arrays so that it can sit inside the engine. */
struct CubicSpline
{
    static constexpr int capacity = 102;

    int32_t count = 0;
    double x[capacity] = {};
    double y[capacity] = {};
    double m[capacity] = {}; // second derivatives; the first and last in use are 0

    // Knots that lie close to an even grid let evaluate() guess the interval from the position and correct
    // the guess by a step or two instead of searching: the interval found is the same.
    bool evenlySpaced = false;
    double knotsPerUnit = 0.0; // (count - 1) / (x[count - 1] - x[0])

    /** Where a point lies between two knots, with the weights of the two knots' values and second
        derivatives: what every curve over the same knots needs to give its value there. */
    struct Position
    {
        int32_t interval = -1;  // x[interval] <= at < x[interval + 1]; -1 outside (x[0], x[count - 1]) or for a NaN
        double h = 0.0;         // x[interval + 1] - x[interval]
        double t = 0.0;         // (at - x[interval]) / h
        double u = 0.0;         // 1 - t
        double cubicLow = 0.0;  // u^3 - u
        double cubicHigh = 0.0; // t^3 - t
    };

    /** Copies up to 102 knots (x ascending) and solves for the second derivatives. Allocates nothing. */
    void build (const double* xs, const double* ys, int knotCount) noexcept;

    /** Value at x; outside the knots the end slopes extend the curve linearly. */
    double evaluate (double at) const noexcept;

    /** Where `at` lies among the knots (interval -1 outside the open range of the knots). */
    Position locate (double at) const noexcept;

    /** evaluate (at), given where `at` lies among the knots of a curve whose first knots are all of this
        curve's (see sharesKnotsWith): the knot search is done once for all such curves. */
    double valueAt (const Position& position, double at) const noexcept;

    /** valueAt() of two curves at once (a in the left lane, b in the right), for a position inside both
        curves' knots (0 <= interval < count - 1 for each), each sharing the knots it was located on. */
    static DoublePair valuesAt (const CubicSpline& a, const CubicSpline& b, const Position& position) noexcept;

    /** True if this curve's knots, at least two and strictly ascending, are the first knots of `other`: then
        valueAt() takes the positions that `other` locates. */
    bool sharesKnotsWith (const CubicSpline& other) const noexcept;

    /** The interval [x[i], x[i + 1]) that holds `at`, for x[0] < at < x[count - 1] (0 for a NaN). */
    int intervalOf (double at) const noexcept;

private:
    Position positionIn (int interval, double at) const noexcept;
    double interpolate (const Position& p) const noexcept;
};

inline double CubicSpline::interpolate (const Position& p) const noexcept
{
    const int lo = p.interval;
    const int hi = lo + 1;
    return (p.cubicLow * m[lo] + p.cubicHigh * m[hi]) * p.h * p.h / 6.0 + p.u * y[lo] + p.t * y[hi];
}

inline int CubicSpline::intervalOf (double at) const noexcept
{
    const int last = count - 2;
    if (evenlySpaced)
    {
        // The guess lands within two intervals of the right one; a NaN gives 0, as the search below does.
        const double position = (at - x[0]) * knotsPerUnit;
        int i = position > 0.0 ? (position < static_cast<double> (last) ? static_cast<int> (position) : last) : 0;
        while (i > 0 && at < x[i])
            --i;
        while (i < last && at >= x[i + 1])
            ++i;
        return i;
    }
    int lo = 0;
    int hi = count - 1;
    while (hi - lo > 1)
    {
        const int mid = (lo + hi) / 2;
        if (at >= x[mid])
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

inline CubicSpline::Position CubicSpline::positionIn (int interval, double at) const noexcept
{
    Position p;
    p.interval = interval;
    p.h = x[interval + 1] - x[interval];
    p.t = (at - x[interval]) / p.h;
    p.u = 1.0 - p.t;
    p.cubicLow = p.u * p.u * p.u - p.u;
    p.cubicHigh = p.t * p.t * p.t - p.t;
    return p;
}

inline CubicSpline::Position CubicSpline::locate (double at) const noexcept
{
    if (count < 2 || ! (at > x[0] && at < x[count - 1]))
        return {};
    return positionIn (intervalOf (at), at);
}

inline DoublePair CubicSpline::valuesAt (const CubicSpline& a, const CubicSpline& b, const Position& p) noexcept
{
    // interpolate() lane by lane
    const int lo = p.interval;
    const int hi = lo + 1;
    const DoublePair h = splatPair (p.h);
    const DoublePair curvature =
        splatPair (p.cubicLow) * makePair (a.m[lo], b.m[lo]) + splatPair (p.cubicHigh) * makePair (a.m[hi], b.m[hi]);
    return curvature * h * h / 6.0 + splatPair (p.u) * makePair (a.y[lo], b.y[lo])
        + splatPair (p.t) * makePair (a.y[hi], b.y[hi]);
}

inline double CubicSpline::valueAt (const Position& position, double at) const noexcept
{
    // The interval's upper knot must be one of this curve's; beyond that the curve extends linearly.
    if (position.interval < 0 || position.interval + 1 >= count)
        return evaluate (at);
    return interpolate (position);
}
} // namespace kesh::echo
