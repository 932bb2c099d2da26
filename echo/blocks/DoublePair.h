#pragma once

#include <cstdint>
#include <cstring>

// The lane operations below use SSE2 intrinsics where the target has them. HALLWICK_FORCE_SCALAR (a CMake
// option) builds their portable forms instead, as a target without SSE2 does, so that those are tested too.
#if defined(__SSE2__) && ! defined(HALLWICK_FORCE_SCALAR)
#define HALLWICK_ECHO_SSE2 1
#include <emmintrin.h>
#else
#define HALLWICK_ECHO_SSE2 0
#endif

namespace kesh::echo
{
/** Two doubles handled as one value: the left and right channels of a voice (or any two lanes that run the
    same arithmetic). Every operation works lane by lane with exactly the rounding of the scalar code, so a
    pair gives the same bits as two scalar passes, in one SSE2 instruction each. Built on the compiler's
    vector extension, which GCC and Clang share. */
using DoublePair = double __attribute__ ((vector_size (16)));
using MaskPair = int64_t __attribute__ ((vector_size (16)));

inline DoublePair makePair (double left, double right) noexcept
{
    return DoublePair { left, right };
}

inline DoublePair splatPair (double x) noexcept
{
    return DoublePair { x, x };
}

inline DoublePair loadPair (const double* p) noexcept
{
    DoublePair v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void storePair (double* p, DoublePair v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

/** Lanes where `mask` is set keep x, the others become +0. */
inline DoublePair keepWhere (DoublePair x, MaskPair mask) noexcept
{
    MaskPair bits;
    std::memcpy (&bits, &x, sizeof bits);
    bits &= mask;
    DoublePair y;
    std::memcpy (&y, &bits, sizeof y);
    return y;
}

/** Lane-wise a if mask else b. */
inline DoublePair selectPair (MaskPair mask, DoublePair a, DoublePair b) noexcept
{
    MaskPair ba, bb;
    std::memcpy (&ba, &a, sizeof ba);
    std::memcpy (&bb, &b, sizeof bb);
    const MaskPair r = (ba & mask) | (bb & ~mask);
    DoublePair y;
    std::memcpy (&y, &r, sizeof y);
    return y;
}
inline DoublePair absPair (DoublePair x) noexcept
{
    MaskPair bits;
    std::memcpy (&bits, &x, sizeof bits);
    bits &= MaskPair { INT64_MAX, INT64_MAX };
    DoublePair y;
    std::memcpy (&y, &bits, sizeof y);
    return y;
}

/** True when any lane of the mask is set (one sign-bit gather where SSE2 has it). */
inline bool anyLane (MaskPair mask) noexcept
{
#if HALLWICK_ECHO_SSE2
    __m128d bits;
    std::memcpy (&bits, &mask, sizeof bits);
    return _mm_movemask_pd (bits) != 0;
#else
    return (mask[0] | mask[1]) != 0;
#endif
}

/** fabs(x) < limit ? 0 : x in each lane (NaN stays NaN, as in the scalar form). The test branches instead
    of masking: in a filter's feedback path the value then goes on without waiting for the comparison, and
    the branch is almost never taken. */
inline DoublePair flushedPair (DoublePair x, double limit = 1.0e-20) noexcept
{
    const MaskPair tiny = absPair (x) < splatPair (limit);
    if (__builtin_expect (anyLane (tiny), 0))
        return keepWhere (x, ~tiny);
    return x;
}

/** fastTanh of each lane (the rational tanh of FastMath.h): exactly +-1 beyond +-4.97, with the scalar form's rounding. */
inline DoublePair fastTanh (DoublePair x) noexcept
{
    const DoublePair a = x * x;
    const DoublePair y =
        x * (135135.0 + a * (17325.0 + a * (378.0 + a))) / (135135.0 + a * (62370.0 + a * (3150.0 + 28.0 * a)));
    const MaskPair above = x > 4.97;
    const MaskPair below = x < -4.97;
    if (__builtin_expect (anyLane (above | below), 0)) // saturated: off the common path
    {
        const DoublePair one = splatPair (1.0);
        return selectPair (above, one, selectPair (below, -one, y));
    }
    return y;
}

} // namespace kesh::echo
