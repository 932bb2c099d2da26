#pragma once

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

    /** Copies up to 102 knots (x ascending) and solves for the second derivatives. Allocates nothing. */
    void build (const double* xs, const double* ys, int knotCount) noexcept;

    /** Value at x; outside the knots the end slopes extend the curve linearly. */
    double evaluate (double at) const noexcept;
};
} // namespace kesh::echo
