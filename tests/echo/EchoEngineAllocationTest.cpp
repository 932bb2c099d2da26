// Counts global allocations while armed, to prove that the audio path allocates nothing.
#include "AllocationCounter.h"
#include "echo/EchoEngine.h"
#include "echo/EchoParameterTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace
{
/** Counts the allocations made on this thread while it lives. */
struct AllocationCounter
{
    kesh::test::ScopedAllocationCount scope;
    long count() const { return (long) scope.count(); }
};
} // namespace

using namespace kesh::echo;

TEST (EchoEngineAllocation, CounterSeesAllocations)
{
    AllocationCounter counter;
    auto p = std::make_unique<std::vector<int>> (10);
    // A unique_ptr to a vector of 10 ints needs at least two allocations, the vector object and
    // its elements. A count below 2 means the counter is not seeing global allocations.
    EXPECT_GE (counter.count(), 2);
}

TEST (EchoEngineAllocation, ConstructionAllocatesNothing)
{
    // placed in static storage: the engine may grow large (its curves sit inside it), too large for a stack
    alignas (EchoEngine) static unsigned char storage[sizeof (EchoEngine)];
    AllocationCounter counter;
    // Placement new into static storage keeps the test's own storage out of the count, so anything
    // counted comes from the constructor or the destructor.
    auto* engine = new (storage) EchoEngine();
    // Placement new has no matching delete, so the destructor is called by hand, still inside the
    // counted scope.
    engine->~EchoEngine();
    EXPECT_EQ (counter.count(), 0);
}

TEST (EchoEngineAllocation, TheAudioPathAllocatesNothingAfterPrepare)
{
    auto engine = std::make_unique<EchoEngine>();
    engine->prepare (48000.0, 512);
    // Parameters are set to their defaults before the counter exists, so only the calls inside the
    // block loop below are counted.
    for (int i = 0; i < engine->getNumParameters(); ++i)
        engine->setParameter (i, engine->getParameterInfo (i).defaultValue);

    std::vector<float> left (512), right (512);
    kesh::EngineObject objects[3];
    objects[1].index = 1;
    objects[2].index = 5;
    kesh::SceneEvent hit;
    hit.a = 0;
    hit.b = 1;
    hit.strength = 0.7f;

    // The counter starts after prepare, which hands the engine its rings.
    AllocationCounter counter;
    for (int block = 0; block < 200; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            // The input is a square wave with a period of 64 samples at ±0.3, with the right
            // channel its negation.
            left[static_cast<size_t> (i)] = (i % 64) < 32 ? 0.3f : -0.3f;
            right[static_cast<size_t> (i)] = -left[static_cast<size_t> (i)];
        }
        // The position advances 512 / 24000 beats per block. At 120 BPM (2 beats per second) and
        // 48 kHz, a block of 512 samples lasts 512 / 48000 s, which is that many beats.
        engine->setTransport (120.0, block * 512.0 / 24000.0, true);
        engine->handleSceneEvent (hit);
        for (int p = 0; p < engine->getNumParameters(); ++p)
            engine->setParameter (p, static_cast<float> ((block + p) % 3) * 0.5f);
        engine->setDefaultType (block % 4);
        engine->setDrive (static_cast<float> (block % 9) / 8.0f);
        engine->setObjects (objects, 3);
        engine->process (left.data(), right.data(), 512);
        (void) engine->getTailSeconds();
    }
    engine->reset();
    EXPECT_EQ (counter.count(), 0);
}

TEST (EchoEngineAllocation, EightMovingBallsOfEveryTypeAllocateNothing)
{
    // Balls that fly, turn, flip and leave exercise the glide, the jumps, the reversed reads, the type
    // fades, sleeping and waking voices and the placement processors.
    auto engine = std::make_unique<EchoEngine>();
    engine->prepare (48000.0, 256);
    for (int i = 0; i < engine->getNumParameters(); ++i)
        engine->setParameter (i, engine->getParameterInfo (i).defaultValue);
    engine->setParameter (paramDoppler, 1.0f);

    std::vector<float> left (256), right (256);
    kesh::EngineObject objects[8];
    AllocationCounter counter;
    for (int block = 0; block < 1500; ++block)
    {
        for (int i = 0; i < 256; ++i)
        {
            left[static_cast<size_t> (i)] = ((block * 256 + i) % 97) < 48 ? 0.4f : -0.4f;
            right[static_cast<size_t> (i)] = 0.5f * left[static_cast<size_t> (i)];
        }
        // The count alternates every 300 blocks: 8, 2, 8, 2, 8 over the 1500 blocks, so six
        // objects leave twice and return twice.
        const int count = (block / 300) % 2 == 0 ? 8 : 2;
        for (int k = 0; k < 8; ++k)
        {
            auto& o = objects[k];
            o.index = k;
            o.x = 0.5f + 0.45f * std::sin (0.05f * static_cast<float> (block) + static_cast<float> (k));
            o.velocityX = 2.0f * std::cos (0.05f * static_cast<float> (block) + static_cast<float> (k));
            o.height = 0.3f + 0.08f * static_cast<float> (k);
            o.width = static_cast<float> (k) / 7.0f;
            // flipped toggles every 50 blocks, and neighbouring objects are out of phase with each
            // other.
            o.flipped = (block / 50 + k) % 2;
            o.type = k % 3;
            o.moving = true;
        }
        engine->setObjects (objects, count);
        if (block % 100 == 0)
            engine->setParameter (paramType1 + (block / 100) % 4, static_cast<float> ((block / 100) % 5));
        engine->process (left.data(), right.data(), 256);
    }
    EXPECT_EQ (counter.count(), 0);
}
