// A slice reads the recorded material at its speed and direction, and keeps doing so however long it lasts;
// both channels are read at once.
#include "echo/types/Slice.h"
#include "echo/types/SliceRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace kesh::echo;

TEST (Slice, PlaysTheMaterialAtItsSpeedOrBackwards)
{
    // The write position moves on by one sample per sample; the material heard is (now - read position).
    struct Case
    {
        double speed;
        bool reverse;
        double materialPerSample;
    };
    for (const Case c : { Case { 1.0, false, 1.0 }, Case { 2.0, false, 2.0 }, Case { 0.5, false, 0.5 },
                          Case { 1.4983070768766815, false, 1.4983070768766815 }, Case { 1.0, true, -1.0 } })
    {
        Slice s { 5000.0, c.speed, c.reverse, 0 };
        const double startMaterial = 0.0 - s.readPosition();
        for (int n = 0; n < 3000; ++n)
            s.advance();
        const double material = 3000.0 - s.readPosition();
        EXPECT_NEAR (material - startMaterial, 3000.0 * c.materialPerSample, 1e-9)
            << c.speed << (c.reverse ? " reversed" : "");
    }
}

TEST (Slice, AnEndlessSliceStopsCountingInsteadOfOverflowing)
{
    Slice s { 7000.0, 1.0, false, Slice::phaseLimit - 1 };
    for (int i = 0; i < 5; ++i)
        s.advance();
    EXPECT_EQ (s.phase, Slice::phaseLimit);
    EXPECT_EQ (s.readPosition(), 7000.0) << "a slice of speed 1 still reads at its delay";
}

TEST (Slice, TheStereoReadGivesExactlyTheTwoSingleChannelReads)
{
    EchoChannel l, r;
    l.ring.allocate (4096);
    r.ring.allocate (4096);
    uint32_t seed = 99u;
    for (int i = 0; i < 5000; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        l.ring.push (static_cast<double> (seed >> 8) / 8388608.0 - 1.0);
        r.ring.push (std::sin (0.01 * i));
    }
    // a full ring, one still filling (faded in), one just cleared; delays inside, at and beyond the ends
    for (const int64_t lc : { fullRingCount, int64_t { 3000 }, int64_t { 0 } })
        for (double d : { -5.0, 0.0, 3.0, 3.25, 17.5, 1000.125, 2950.7, 4091.0, 4092.0, 1.0e9 })
        {
            l.ringCount = lc;
            r.ringCount = fullRingCount;
            const StereoSample y = readSliceStereo (l, r, d);
            EXPECT_EQ (y.left, readFaded (l.ring, l.ringCount, d)) << d;
            EXPECT_EQ (y.right, readFaded (r.ring, r.ringCount, d)) << d;
        }
}
