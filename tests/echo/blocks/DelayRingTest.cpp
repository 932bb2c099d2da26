/*
 * Tests for the power-of-two ring of floats: nextPowerOfTwo sizing, allocate zeroing the storage,
 * push and readInteger, and readCubic's Catmull-Rom read at fractional delays. The fixture fills a
 * 16-sample ring with the ramp 0..39, so a read at delay d has the known value 40 - d. Delays are
 * clamped to the range 3 to mask - 4. An unallocated ring returns 0 from every read, and pushed
 * values smaller than 1e-20 in magnitude are stored as 0.
 */
#include "echo/blocks/DelayRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kesh::echo;

TEST (NextPowerOfTwo, Table)
{
    // Zero and negative n give 1, exact powers are kept, and one past a power doubles it: 4097
    // gives 8192.
    const struct
    {
        long long n;
        int expected;
    } cases[] = {
        { -5, 1 }, { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 4 }, { 4096, 4096 }, { 4097, 8192 }, { 441954, 524288 }
    };
    for (const auto& c : cases)
        EXPECT_EQ (nextPowerOfTwo (c.n), c.expected) << c.n;
}

// After SetUp the ring holds 24..39, so a delay of d samples reads 40 - d.
class DelayRingRead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ring.allocate (16);
        // 40 writes wrap the ring twice; the last 16 are 24..39
        for (int i = 0; i < 40; ++i)
            ring.push (static_cast<double> (i));
    }
    DelayRing ring;
};

TEST_F (DelayRingRead, AllocatesAPowerOfTwoZeroed)
{
    DelayRing r;
    r.allocate (1000);
    EXPECT_EQ (r.size(), 1024);
    // The mask is size - 1, so indices wrap with & mask: 1024 gives 1023.
    EXPECT_EQ (r.mask, 1023);
    EXPECT_EQ (r.writeIndex, 0);
    for (float s : r.samples)
        EXPECT_EQ (s, 0.0f);
}

// Delays run from 3 to mask - 4, which is 11. The next two tests show that reads outside this
// range are clamped to its ends. At d = 3 the read is 37.
TEST_F (DelayRingRead, IntegralDelayIsTheStoredSample)
{
    // delay d reads the sample written d samples ago: the newest (39) has age 1
    for (int d = 3; d <= ring.mask - 4; ++d)
        EXPECT_DOUBLE_EQ (readCubic (ring, d), 40.0 - d) << d;
}

// Anything below 3 reads exactly as delay 3. That includes negative values and NaN.
TEST_F (DelayRingRead, ShortDelaysReadAtThree)
{
    for (double d : { 0.0, 1.0, 2.99, -7.0, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_DOUBLE_EQ (readCubic (ring, d), readCubic (ring, 3.0)) << d;
}

// Every delay above mask - 4 reads as delay 11. That includes a delay past the ring's length and
// infinity.
TEST_F (DelayRingRead, LongDelaysReadAtMaskMinusFour)
{
    const double longest = ring.mask - 4; // N - 5 = 11
    for (double d : { 11.5, 16.0, 1.0e9, std::numeric_limits<double>::infinity() })
        EXPECT_DOUBLE_EQ (readCubic (ring, d), readCubic (ring, longest)) << d;
}

// The delays step in exact eighths from 4 to 10, so the loop variable picks up no drift.
TEST_F (DelayRingRead, FractionalReadOfARampIsExact)
{
    // Catmull-Rom reproduces straight lines
    for (double d = 4.0; d <= 10.0; d += 0.125)
        EXPECT_NEAR (readCubic (ring, d), 40.0 - d, 1e-12) << d;
}

TEST (DelayRing, CatmullRomBetweenSamples)
{
    DelayRing r;
    r.allocate (16);
    // After six pushes, the newest value (the last 0) has age 1 and the first has age 6.
    const float values[] = { 0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f };
    for (float v : values)
        r.push (v);
    // delay 3.5: p between the samples of age 3 (-1) and age 4 (0): ym1 = 1, y0 = 0, y1 = -1, y2 = 0, t = 0.5
    // c1 = -1, c2 = 1 + 0 - 2 - 0 = -1, c3 = 1.5 + 0.5 * (0 - 1) = 1 -> ((0.5 - 1) * 0.5 - 1) * 0.5 = -0.625
    EXPECT_DOUBLE_EQ (readCubic (r, 3.5), -0.625);
}

// A default-constructed ring is never allocated. Reads return 0, and push and clear are harmless
// on it.
TEST (DelayRing, UnsizedRingIsHarmless)
{
    DelayRing r;
    EXPECT_EQ (readCubic (r, 10.0), 0.0);
    r.push (1.0);
    r.clear();
    EXPECT_EQ (r.readInteger (1), 0.0f);
    EXPECT_FALSE (r.isAllocated());
}

// Both ±1e-21 are below the 1e-20 threshold and read back as 0. 2e-20 is above it and is kept.
// readInteger (3) is the first push.
TEST (DelayRing, TinyValuesAreStoredAsZero)
{
    DelayRing r;
    r.allocate (8);
    r.push (1.0e-21);
    r.push (-1.0e-21);
    r.push (2.0e-20);
    EXPECT_EQ (r.readInteger (3), 0.0f);
    EXPECT_EQ (r.readInteger (2), 0.0f);
    EXPECT_NE (r.readInteger (1), 0.0f);
}
