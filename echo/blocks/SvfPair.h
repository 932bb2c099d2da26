#pragma once

#include "echo/blocks/DoublePair.h"
#include "echo/blocks/SvfState.h"

namespace kesh::echo
{
/** Two state-variable filters (left and right) stepped together: the lanes of each member are the two
    filters' values. The step is stepSvf's own (stepSvfOf), lane by lane, so each lane gives the bits a single
    SvfState would. */
struct SvfPair
{
    DoublePair a1 { 1.0, 1.0 };
    DoublePair a2 {};
    DoublePair a3 {};
    DoublePair k { 1.0, 1.0 };
    DoublePair ic1eq {};
    DoublePair ic2eq {};

    void clearState() noexcept { ic1eq = ic2eq = DoublePair {}; }

    /** Takes one filter's coefficients into a lane (0 left, 1 right); states untouched. */
    void setLane (int lane, const SvfState& from) noexcept
    {
        a1[lane] = from.a1;
        a2[lane] = from.a2;
        a3[lane] = from.a3;
        k[lane] = from.k;
    }

    /** Takes one filter's coefficients into both lanes. */
    void setBoth (const SvfState& from) noexcept
    {
        setLane (0, from);
        setLane (1, from);
    }
};

using SvfPairOutputs = SvfOutputsOf<DoublePair>;

inline SvfPairOutputs stepSvfPair (SvfPair& s, DoublePair x) noexcept
{
    return stepSvfOf (s, x);
}

/** One sample of each lane through its filter; the low-pass outputs. */
inline DoublePair tickSvfPair (SvfPair& s, DoublePair x) noexcept
{
    return tickSvfOf (s, x);
}

/** The high-pass outputs of both lanes. */
inline DoublePair tickSvfPairHighPass (SvfPair& s, DoublePair x) noexcept
{
    return tickSvfHighPassOf (s, x);
}
} // namespace kesh::echo
