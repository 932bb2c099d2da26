#pragma once

#include <cmath>
#include <cstdint>

namespace kesh::echo
{
/** What a SPLICE voice does at a sixteenth note: its fixed rhythmic patterns and the integer hash that
    makes its wear decisions repeatable (the same voice at the same sixteenth always decides the same). */
enum SpliceAction : int32_t
{
    spliceKeep = 0,
    spliceReverse = 1,
    spliceJumpBack = 2, // one sixteenth further back
    spliceDoubleSpeed = 3,
    spliceHalfSpeed = 4,
    spliceFifthUp = 5
};

/** Speed ratio of a fifth up (2^(7/12)). */
inline constexpr double spliceFifthSpeed = 1.4983070768766815;

/** The pattern action of voice k at sixteenth s; `flipped` selects the row of a flipped ball. Every voice
    plays the same row five sixteenths ahead of the previous voice. Sixteenths before the song start
    (negative s) continue the bar pattern backwards. */
SpliceAction splicePatternAction (int64_t sixteenth, int voice, bool flipped) noexcept;

/** Maps a 32-bit value to [0, 1) through an avalanche integer hash. */
double hashUnit (uint32_t v) noexcept;

/** The hash seed of voice k at sixteenth s: 7717 k - 2048144777 s, modulo 2^32. A negative s is taken
    modulo 2^32 as a whole number (never reinterpreted), so sixteenths before the song start hash as
    consistently as those after it. */
uint32_t spliceSeed (int voice, int64_t sixteenth) noexcept;

/** The index of the grid cell of 1/perBeat beat that holds the beat position: floor(beat x perBeat), also
    for positions before the song start. Positions beyond +-2^62 cells (or not a number) give 0 rather
    than an out-of-range conversion. */
inline int64_t gridIndex (double beat, double perBeat) noexcept
{
    const double x = std::floor (beat * perBeat);
    constexpr double limit = 4.611686018427387904e18; // 2^62
    return (x > -limit && x < limit) ? static_cast<int64_t> (x) : 0;
}

/** The non-negative remainder of a divided by a positive m (floor division). */
inline int64_t floorMod (int64_t a, int64_t m) noexcept
{
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}
} // namespace kesh::echo
