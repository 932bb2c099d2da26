#include "AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

// JUCE's buffers and arrays take their memory with malloc, not operator new: the processor's
// "allocates nothing" tests see them only if the counter does.
TEST (AllocationCounter, CatchesAnAudioBufferGrowing)
{
    if (! kesh::test::countsCAllocator())
        GTEST_SKIP() << "this build counts " << kesh::test::countedAllocators();

    juce::AudioBuffer<float> buffer (2, 64);
    juce::Array<float> array;
    {
        kesh::test::ScopedAllocationCount allocations;
        buffer.setSize (2, 4096);
        EXPECT_GE (allocations.count(), 1u);
    }
    {
        kesh::test::ScopedAllocationCount allocations;
        buffer.setSize (2, 1024, false, false, true); // shrinking with space kept allocates nothing
        EXPECT_EQ (allocations.count(), 0u);
        array.add (1.0f);
        EXPECT_GE (allocations.count(), 1u);
    }
}
