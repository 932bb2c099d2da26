// The paired reads of a voice's two rings against the single reads they stand for (readFadedPair, and the
// reverse reader's taps read one channel at a time): every lane must give those reads' bits, for full, partly
// written and mismatched rings, at delays inside, at and beyond the clamps (NaN too), and for a reader swept
// over many samples at every speed.
#include "echo/PairedDelayReads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace kesh::echo;

namespace
{
bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

/** Two channels written together with different noise (tiny values and a wrap of the ring included). */
struct TwoChannels
{
    EchoChannel left, right;

    TwoChannels (int64_t size, int writes, int64_t leftCount, int64_t rightCount)
    {
        left.ring.allocate (size);
        right.ring.allocate (size);
        uint32_t seed = 4711u;
        for (int i = 0; i < writes; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const double x = static_cast<double> (seed >> 8) / 8388608.0 - 1.0;
            left.ring.push (i % 97 == 0 ? 1.0e-21 : x);
            right.ring.push (0.7 * x * x - 0.2);
        }
        left.ringCount = leftCount;
        right.ringCount = rightCount;
    }
};

/** The reverse reader read the plain way: its taps, each read by readFadedPair, mixed, the reader advanced. */
StereoSample plainReversed (ReverseReader& reader, const TwoChannels& c, double x, double ratio, double defaultWindow)
{
    const ReverseTaps t = reverseTaps (reader, x, ratio, defaultWindow);
    const StereoSample a = readFadedPair (c.left.ring, c.left.ringCount, c.right.ring, c.right.ringCount, t.tapA);
    const StereoSample b = readFadedPair (c.left.ring, c.left.ringCount, c.right.ring, c.right.ringCount, t.tapB);
    advanceReverseReader (reader, t, ratio, defaultWindow);
    return { t.weightA * a.left + (1.0 - t.weightA) * b.left, t.weightA * a.right + (1.0 - t.weightA) * b.right };
}

int countFadedMismatches (const TwoChannels& c, double delay)
{
    const StereoSample want = readFadedPair (c.left.ring, c.left.ringCount, c.right.ring, c.right.ringCount, delay);
    const DoublePair got = readPairedFaded (c.left, c.right, delay);
    return ! sameBits (got[0], want.left) + ! sameBits (got[1], want.right);
}
} // namespace

TEST (PairedDelayReads, FadedReadsGiveTheSingleReadsBits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* what;
        int writes;
        int64_t leftCount, rightCount;
    } rings[] = {
        { "full rings, wrapped", 3000, EchoChannel::fullRingCount, EchoChannel::fullRingCount },
        { "both fading in", 300, 300, 300 },
        { "left full, right fading in", 3000, EchoChannel::fullRingCount, 120 },
        { "left fading in, right full", 3000, 70, EchoChannel::fullRingCount },
    };
    for (const auto& r : rings)
    {
        const TwoChannels c (1024, r.writes, r.leftCount, r.rightCount);
        int mismatches = 0;
        for (double d = -2.0; d < 1030.0; d += 0.37)
            mismatches += countFadedMismatches (c, d);
        for (double d : { 3.0, 1019.0, 1019.5, nan, std::numeric_limits<double>::infinity() })
            mismatches += countFadedMismatches (c, d);
        EXPECT_EQ (mismatches, 0) << r.what;
    }
}

TEST (PairedDelayReads, RingsThatDifferFallBackToTheSingleReads)
{
    TwoChannels other (1024, 3000, EchoChannel::fullRingCount, EchoChannel::fullRingCount);
    other.right.ring.push (0.25); // written once more: the write positions differ
    EXPECT_FALSE (ringsPaired (other.left, other.right));
    TwoChannels sizes (1024, 3000, EchoChannel::fullRingCount, EchoChannel::fullRingCount);
    sizes.right.ring.allocate (2048);
    EXPECT_FALSE (ringsPaired (sizes.left, sizes.right));
    TwoChannels unsized (1024, 10, 10, 10);
    unsized.left.ring.release();
    unsized.right.ring.release();
    EXPECT_FALSE (ringsPaired (unsized.left, unsized.right));

    int mismatches = 0;
    for (const TwoChannels* c : { &other, &sizes, &unsized })
        for (double d = 0.0; d < 1100.0; d += 1.13)
            mismatches += countFadedMismatches (*c, d);
    EXPECT_EQ (mismatches, 0);
}

TEST (PairedDelayReads, TheSweptReaderFollowsTheSingleReaderBitForBit)
{
    // Ratios of TAPE's reverse (-1), SHIMMER's octave and fifth, a glitch's slow-down, and one that would
    // freeze the phase; the centre moves and the default window changes, so that the window rule is met too.
    const double ratios[] = { -1.0, 2.0, 1.4983070768766815, 0.5, 1.0 };
    for (double ratio : ratios)
    {
        const TwoChannels c (4096, 9000, EchoChannel::fullRingCount, 900);
        ReverseReader single, paired;
        int mismatches = 0;
        for (int n = 0; n < 6000; ++n)
        {
            const double x = 700.0 + 400.0 * std::sin (0.0021 * n) + (n % 1500 == 0 ? -690.0 : 0.0);
            const double window = n < 3000 ? 2.0 * (x - 8.0) : 0.09 * 48000.0;
            const StereoSample want = plainReversed (single, c, x, ratio, window);
            const DoublePair got = readPairedReversed (paired, c.left, c.right, x, ratio, window);
            mismatches += ! sameBits (got[0], want.left) + ! sameBits (got[1], want.right);
            mismatches += ! sameBits (paired.phase, single.phase) + ! sameBits (paired.window, single.window);
        }
        EXPECT_EQ (mismatches, 0) << "ratio " << ratio;
    }
}

TEST (ReverseTaps, TheWindowRuleTakesNaNsAsTheLibraryDoes)
{
    // The window is fmin (2 (x - 3), previous window or default) and is used at fmax (window, 8): the C
    // library's fmin and fmax give way to the number when one argument is NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double window, x, defaultWindow;
    } cases[] = { { nan, 300.0, 200.0 }, { 0.0, 300.0, nan }, { 0.0, nan, 200.0 },
                  { 50.0, 4.0, 200.0 },  { -0.0, 3.0, -0.0 }, { 120.0, 300.0, 200.0 } };
    for (const auto& k : cases)
    {
        ReverseReader reader { 0.25, k.window };
        const ReverseTaps t = reverseTaps (reader, k.x, -1.0, k.defaultWindow);
        const double kept = std::fmin (2.0 * (k.x - 3.0), k.window > 0.0 ? k.window : k.defaultWindow);
        const double used = std::fmax (kept, 8.0);
        // (a zero window's sign is never used: it is not above 0 and is used at 8 either way)
        EXPECT_TRUE (reader.window == kept || (std::isnan (reader.window) && std::isnan (kept)))
            << k.window << " " << k.x;
        EXPECT_TRUE (sameBits (t.window, used) || (std::isnan (t.window) && std::isnan (used)))
            << k.window << " " << k.x;
        EXPECT_TRUE (sameBits (t.tapA, k.x + used * (0.25 - 0.5)) || std::isnan (t.tapA)) << k.window << " " << k.x;
    }
}
