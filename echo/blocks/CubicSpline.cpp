/*
 * Builds a natural cubic spline by solving the tridiagonal system for the interior second
 * derivatives, and evaluates it with straight extensions past the end knots. build() must run
 * before any read. It also records whether the knots are near-even, so that intervalOf() can guess
 * an interval instead of bisecting.
 */
#include "echo/blocks/CubicSpline.h"

#include <cmath>

namespace kesh::echo
{
void CubicSpline::build (const double* xs, const double* ys, int knotCount) noexcept
{
    // Knots past capacity are ignored.
    const int n = knotCount < capacity ? knotCount : capacity;
    if (n > 0 && (xs == nullptr || ys == nullptr))
    {
        count = 0; // no knots to read: an empty curve
        return;
    }
    count = n;
    evenlySpaced = false;
    knotsPerUnit = 0.0;
    if (n <= 0)
        return;

    for (int i = 0; i < n; ++i)
    {
        x[i] = xs[i];
        y[i] = ys[i];
        m[i] = 0.0;
    }
    // With one or two knots every m stays 0, so the curve is a point or a straight line.
    if (n < 3)
        return;

    // Near-even knots: every knot within one grid step of where an even grid would put it.
    const double perUnit = static_cast<double> (n - 1) / (x[n - 1] - x[0]);
    // A zero, negative or NaN span fails here, and the curve falls back to bisection.
    bool even = perUnit > 0.0 && perUnit < 1.0e300;
    for (int i = 1; i < n && even; ++i)
        even = x[i] > x[i - 1] && std::fabs ((x[i] - x[0]) * perUnit - static_cast<double> (i)) <= 1.0;
    evenlySpaced = even;
    knotsPerUnit = even ? perUnit : 0.0;

    double hL[capacity], hR[capacity], diag[capacity], rhs[capacity];
    for (int j = 1; j <= n - 2; ++j)
    {
        hL[j] = x[j] - x[j - 1];
        hR[j] = x[j + 1] - x[j];
        diag[j] = 2.0 * (hL[j] + hR[j]);
        rhs[j] = 6.0 * ((y[j + 1] - y[j]) / hR[j] - (y[j] - y[j - 1]) / hL[j]);
    }
    // Forward elimination of the Thomas algorithm; m[0] and m[n - 1] stay 0, which makes the ends
    // natural.
    for (int j = 2; j <= n - 2; ++j)
    {
        const double f = hL[j] / diag[j - 1];
        diag[j] -= f * hR[j - 1];
        rhs[j] -= f * rhs[j - 1];
    }
    // Back substitution, from the last interior knot down to knot 1.
    m[n - 2] = rhs[n - 2] / diag[n - 2];
    for (int j = n - 3; j >= 1; --j)
        m[j] = (rhs[j] - hR[j] * m[j + 1]) / diag[j];
}

double CubicSpline::evaluate (double at) const noexcept
{
    if (count <= 0)
        return 0.0;
    if (count == 1)
        return y[0];
    const int n = count;
    if (at <= x[0])
    {
        const double h = x[1] - x[0];
        // This is the spline's derivative at x[0], so the straight extension joins the curve
        // without a kink.
        const double slope = (y[1] - y[0]) / h - (2.0 * m[0] + m[1]) * h / 6.0;
        return y[0] + (at - x[0]) * slope;
    }
    if (at >= x[n - 1])
    {
        const double h = x[n - 1] - x[n - 2];
        const double slope = (y[n - 1] - y[n - 2]) / h + (2.0 * m[n - 1] + m[n - 2]) * h / 6.0;
        return y[n - 1] + (at - x[n - 1]) * slope;
    }
    return interpolate (positionIn (intervalOf (at), at));
}

bool CubicSpline::sharesKnotsWith (const CubicSpline& other) const noexcept
{
    // A curve with fewer than two knots, or with more knots than `other`, cannot share its knots.
    if (count < 2 || count > other.count)
        return false;
    for (int i = 0; i < count; ++i)
        if (x[i] != other.x[i] || (i > 0 && ! (x[i] > x[i - 1])))
            return false;
    return true;
}
} // namespace kesh::echo
