// The SPLICE voice's fixed patterns and its repeatable hash: what each voice does at each sixteenth.
#include "echo/types/SplicePattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace kesh::echo;

TEST (SplicePattern, VoiceZeroJumpsAndReversesOnTheBarPositionsOfItsRow)
{
    // jump back at sixteenths 3 and 11 of a bar, reverse at 6, 14 and 15, keep elsewhere
    for (int64_t s = -48; s < 48; ++s)
    {
        // floorMod keeps sixteenths before zero in 0..15, so s = -13 lands on 3 and must jump back
        // just as 3 and 19 do.
        const int64_t inBar = floorMod (s, 16);
        SpliceAction expected = spliceKeep;
        if (inBar == 3 || inBar == 11)
            expected = spliceJumpBack;
        else if (inBar == 6 || inBar == 14 || inBar == 15)
            expected = spliceReverse;
        EXPECT_EQ (splicePatternAction (s, 0, false), expected) << "sixteenth " << s;
    }
}

TEST (SplicePattern, FlippedBallCyclesThroughSpeedsReversalAndJumps)
{
    // The flipped row for voice 0, indexed by position in the bar; the loop reads it with
    // floorMod, so negative sixteenths wrap to the same entries.
    const SpliceAction row[16] = { spliceKeep,        spliceDoubleSpeed, spliceKeep,      spliceReverse,
                                   spliceJumpBack,    spliceKeep,        spliceHalfSpeed, spliceReverse,
                                   spliceKeep,        spliceFifthUp,     spliceJumpBack,  spliceReverse,
                                   spliceDoubleSpeed, spliceKeep,        spliceJumpBack,  spliceHalfSpeed };
    for (int64_t s = -32; s < 32; ++s)
        EXPECT_EQ (splicePatternAction (s, 0, true), row[floorMod (s, 16)]) << "sixteenth " << s;
}

TEST (SplicePattern, EachVoicePlaysTheRowFiveSixteenthsAheadOfThePreviousOne)
{
    // Each voice is checked only against the one before it; chained, voice k at sixteenth s equals
    // voice 0 at s + 5k, in both the plain and flipped rows.
    for (int k = 1; k < 8; ++k)
        for (int64_t s = -40; s < 40; ++s)
            for (bool flipped : { false, true })
                EXPECT_EQ (splicePatternAction (s, k, flipped), splicePatternAction (s + 5, k - 1, flipped))
                    << "voice " << k << " sixteenth " << s;
}

TEST (SplicePattern, HashMatchesItsDefinitionAndStaysInTheUnitInterval)
{
    // reference values worked out independently from the definition of the hash
    EXPECT_EQ (hashUnit (0u), 0.0);
    EXPECT_DOUBLE_EQ (hashUnit (1u), 0.40834903717041016);
    EXPECT_DOUBLE_EQ (hashUnit (12345u), 0.5671231746673584);
    EXPECT_DOUBLE_EQ (hashUnit (0xffffffffu), 0.4039384126663208);
    EXPECT_DOUBLE_EQ (hashUnit (0x80000000u), 0.7980232834815979);

    double sum = 0.0;
    constexpr int n = 100000;
    for (uint32_t v = 0; v < n; ++v)
    {
        // The 32-bit product wraps, spreading the 100000 small inputs over the whole unsigned
        // range instead of testing only low values.
        const double h = hashUnit (v * 2654435761u);
        ASSERT_GE (h, 0.0);
        ASSERT_LT (h, 1.0);
        sum += h;
    }
    // A mean within 0.005 of one half is a coarse check that the outputs are spread evenly.
    EXPECT_NEAR (sum / n, 0.5, 0.005);
}

TEST (SplicePattern, SeedsOfSixteenthsBeforeTheSongStartAreTheWholeNumberModulo2To32)
{
    EXPECT_EQ (spliceSeed (0, 0), 0u);
    EXPECT_EQ (spliceSeed (2, 5), 2644193437u);
    EXPECT_EQ (spliceSeed (3, -1), 2048167928u); // 7717 x 3 + 2048144777
    EXPECT_EQ (spliceSeed (7, -17), 458776860u);
    // periodic in 2^32 sixteenths, on both sides of zero
    constexpr int64_t wrap = int64_t { 1 } << 32;
    // Adding 2^32 sixteenths must leave the seed unchanged, for a start that is slightly negative,
    // far negative or positive.
    for (int64_t s : { int64_t { -1 }, int64_t { -123456789 }, int64_t { 42 } })
        EXPECT_EQ (spliceSeed (5, s), spliceSeed (5, s + wrap)) << s;
}

TEST (SplicePattern, GridIndexFloorsBeforeTheStartAndNeverConvertsOutOfRange)
{
    EXPECT_EQ (gridIndex (0.0, 4.0), 0);
    EXPECT_EQ (gridIndex (0.2499, 4.0), 0);
    EXPECT_EQ (gridIndex (0.25, 4.0), 1);
    // Worked case: -0.01 beats × 4 = -0.04 floors to -1, where a plain cast would give 0; likewise
    // -3.3 × 8 = -26.4 floors to -27.
    EXPECT_EQ (gridIndex (-0.01, 4.0), -1);
    EXPECT_EQ (gridIndex (-0.25, 4.0), -1);
    EXPECT_EQ (gridIndex (-0.2501, 4.0), -2);
    EXPECT_EQ (gridIndex (-3.3, 8.0), -27);
    // A product far outside the int64 range, or NaN, gives 0 rather than an out-of-range
    // conversion.
    EXPECT_EQ (gridIndex (1.0e300, 4.0), 0);
    EXPECT_EQ (gridIndex (-1.0e300, 4.0), 0);
    EXPECT_EQ (gridIndex (std::numeric_limits<double>::quiet_NaN(), 4.0), 0);
    // floorMod (-1, 16) gives 15, where the % operator would give -1.
    EXPECT_EQ (floorMod (-1, 16), 15);
    EXPECT_EQ (floorMod (-16, 16), 0);
}
