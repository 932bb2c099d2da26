// TAPE and SHIMMER voices under stress: every clock setting, 44.1 to 192 kHz, moving and flipped balls,
// full wear and drive, song positions before the start: the output stays finite and the audio path
// allocates nothing; collision glitches and swaps included.
#include "../EchoRenderHelpers.h"
#include "AllocationCounter.h"

#include "echo/EchoParameterTable.h"
#include "machine/core/SceneEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace echotest;
using namespace kesh::echo;

namespace
{
struct StressCase
{
    double rate;
    int clock;
};

std::vector<StressCase> stressCases()
{
    std::vector<StressCase> cases;
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int clock = 0; clock < 4; ++clock)
            cases.push_back ({ rate, clock });
    return cases;
}
} // namespace

class TapeShimmerStress : public ::testing::TestWithParam<StressCase>
{
};

TEST_P (TapeShimmerStress, StaysFiniteAndAllocatesNothing)
{
    const StressCase c = GetParam();
    auto e = makeEngine (c.rate);
    e->setParameter (paramClock, static_cast<float> (c.clock));
    e->setParameter (paramWear, 2.0f);
    e->setParameter (paramDrive, 18.0f);
    e->setParameter (paramDoppler, 1.0f);
    e->setParameter (paramFeedback, 1.0f);
    for (int ball = 0; ball < 8; ++ball)
        e->setParameter (ballTypeParameterIndex (ball), ball % 2 == 0 ? 1.0f : 4.0f); // TAPE and SHIMMER
    e->setTransport (137.0, -9.5, true);                                              // before the song's start

    const int block = 256;
    std::vector<float> left = whiteNoise (static_cast<size_t> (block), 0.9f, 7u);
    std::vector<float> right = whiteNoise (static_cast<size_t> (block), 0.9f, 8u);
    left[3] = 40.0f; // a huge spike into the saturations
    right[5] = -40.0f;

    const int blocks = static_cast<int> (0.6 * c.rate) / block;
    std::vector<float> outL (left.size()), outR (right.size());
    kesh::test::ScopedAllocationCount count;
    for (int b = 0; b < blocks; ++b)
    {
        EngineObject objects[8];
        for (int i = 0; i < 8; ++i)
        {
            const double t = static_cast<double> (b) / static_cast<double> (blocks);
            objects[i] = object (i, std::fmod (0.05 + 0.13 * i + 2.3 * t * (i + 1), 1.0), 0.9 + 0.01 * i);
            objects[i].flipped = (b / 20 + i) % 2;
            objects[i].moving = (b / 10 + i) % 3 != 0;
            objects[i].velocityX = static_cast<float> (i % 2 == 0 ? 2.0 : -2.0);
        }
        e->setObjects (objects, 8);
        if (b == blocks / 2)
            e->voices[1].bounceSwap = 500; // a BOUNCE swap on a SHIMMER voice
        if (b == blocks / 4 || b == blocks / 2)
        {
            // collisions: EXPLODE glitches on a TAPE and a SHIMMER voice, then BOUNCE ones
            e->setParameter (paramCollide, b == blocks / 4 ? 2.0f : 1.0f);
            kesh::SceneEvent hit;
            hit.a = 2;
            hit.b = 3;
            hit.strength = 0.9f;
            e->handleSceneEvent (hit);
        }
        std::copy (left.begin(), left.end(), outL.begin());
        std::copy (right.begin(), right.end(), outR.begin());
        e->process (outL.data(), outR.data(), block);
        for (int i = 0; i < block; ++i)
            ASSERT_TRUE (std::isfinite (outL[static_cast<size_t> (i)]) && std::isfinite (outR[static_cast<size_t> (i)]))
                << "block " << b << " sample " << i;
    }
    EXPECT_EQ (count.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P (RatesAndClocks, TapeShimmerStress, ::testing::ValuesIn (stressCases()));
