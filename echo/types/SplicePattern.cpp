/*
 * Looks up the fixed per-bar action rows of SPLICE voices and builds the hash seed and unit value
 * behind their repeatable decisions. Each function is pure: the result depends only on voice,
 * sixteenth and the flipped flag, so replaying a position gives the same choice.
 */
#include "echo/types/SplicePattern.h"

namespace kesh::echo
{
namespace
{
// The unflipped row uses only keep, jump back and reverse; the flipped row adds the speed changes
// and the fifth up.
constexpr SpliceAction normalRow[16] = { spliceKeep, spliceKeep, spliceKeep,    spliceJumpBack,
                                         spliceKeep, spliceKeep, spliceReverse, spliceKeep,
                                         spliceKeep, spliceKeep, spliceKeep,    spliceJumpBack,
                                         spliceKeep, spliceKeep, spliceReverse, spliceReverse };

constexpr SpliceAction flippedRow[16] = { spliceKeep,        spliceDoubleSpeed, spliceKeep,      spliceReverse,
                                          spliceJumpBack,    spliceKeep,        spliceHalfSpeed, spliceReverse,
                                          spliceKeep,        spliceFifthUp,     spliceJumpBack,  spliceReverse,
                                          spliceDoubleSpeed, spliceKeep,        spliceJumpBack,  spliceHalfSpeed };
} // namespace

SpliceAction splicePatternAction (int64_t sixteenth, int voice, bool flipped) noexcept
{
    // Each voice is offset by five steps. For example, voice 1 at sixteenth 0 gives index 5, and
    // sixteenth -1 for voice 0 gives index 15.
    const int64_t i = floorMod (floorMod (sixteenth, 16) + 5 * floorMod (voice, 16), 16);
    return flipped ? flippedRow[i] : normalRow[i];
}

double hashUnit (uint32_t v) noexcept
{
    uint32_t x = v;
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    // x>>8 keeps 24 bits and x>>24 eight, so the XOR stays below 2^24 and the scale gives [0, 1).
    return static_cast<double> ((x >> 8) ^ (x >> 24)) * (1.0 / 16777216.0);
}

uint32_t spliceSeed (int voice, int64_t sixteenth) noexcept
{
    constexpr int64_t wrap = int64_t { 1 } << 32;
    // For example, s = -1 becomes 4294967295; the unsigned products then wrap modulo 2^32.
    const uint32_t s = static_cast<uint32_t> (floorMod (sixteenth, wrap));
    const uint32_t k = static_cast<uint32_t> (floorMod (voice, wrap));
    return 7717u * k - 2048144777u * s;
}
} // namespace kesh::echo
