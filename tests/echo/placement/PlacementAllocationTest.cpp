// Proves that the placement processors allocate nothing once prepared.
#include "AllocationCounter.h"
#include "echo/placement/PlacementProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace
{
/** Counts the allocations made on this thread while it lives. */
struct ArmedCount
{
    kesh::test::ScopedAllocationCount scope;
    long count() const { return (long) scope.count(); }
};
} // namespace

using namespace kesh::echo;

namespace
{
/** A voice's two processors, prepared, and a workload that moves every setting the voice moves. */
struct VoicePair
{
    std::unique_ptr<PlacementProcessor> first = std::make_unique<PlacementProcessor>();
    std::unique_ptr<PlacementProcessor> second = std::make_unique<PlacementProcessor>();

    VoicePair()
    {
        first->prepare (48000.0, 20.0);
        second->prepare (48000.0, 20.0);
    }

    void run()
    {
        float left[PlacementProcessor::blockSize] = {};
        float right[PlacementProcessor::blockSize] = {};
        for (int block = 0; block < 3000; ++block)
        {
            const double pan = (block % 400) / 200.0 - 1.0;
            first->target.pan = pan;
            first->target.delayDepth = 0.72;
            first->target.delayScale = (block / 1000) % 2 == 0 ? 1 : 4;
            first->target.shadowDepth = 0.73;
            second->target.pan = pan;
            second->target.amount = 0.0;
            second->target.lawMode = 0;
            second->target.dispersion = 0.82 * (block % 3);
            for (int n = 0; n < PlacementProcessor::blockSize; ++n)
                left[n] = right[n] = (n % 4) < 2 ? 0.25f : -0.25f;
            first->process (left, right);
            second->process (left, right);
            if (block % 500 == 499)
            {
                first->clear();
                second->apply (second->target);
            }
        }
    }
};
} // namespace

TEST (PlacementAllocation, ProcessApplyAndClearAllocateNothingAfterPrepare)
{
    VoicePair voice;
    ArmedCount counter;
    voice.run();
    EXPECT_EQ (counter.count(), 0);
}

TEST (PlacementAllocation, RingsKeepTheirStorageAfterPrepare)
{
    // the rings are the processor's only heap storage: the audio path never resizes or replaces them
    VoicePair voice;
    const float* const storage[4] = { voice.first->ringLeft.samples.data(), voice.first->ringRight.samples.data(),
                                      voice.second->ringLeft.samples.data(), voice.second->ringRight.samples.data() };
    voice.run();
    EXPECT_EQ (voice.first->ringLeft.samples.data(), storage[0]);
    EXPECT_EQ (voice.first->ringRight.samples.data(), storage[1]);
    EXPECT_EQ (voice.second->ringLeft.samples.data(), storage[2]);
    EXPECT_EQ (voice.second->ringRight.samples.data(), storage[3]);
    EXPECT_EQ (voice.first->ringLeft.samples.capacity(), static_cast<size_t> (PlacementProcessor::ringSize));

    // preparing again at another rate keeps them too
    voice.first->prepare (192000.0, 20.0);
    EXPECT_EQ (voice.first->ringLeft.samples.data(), storage[0]);
}
