#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using kesh::test::ScopedAllocationCount;

namespace
{
/** Says at the start of every run what "allocates nothing" means in this binary. */
class CounterAnnouncement : public ::testing::Environment
{
public:
    void SetUp() override { std::printf ("[allocation counter] counts %s\n", kesh::test::countedAllocators()); }
};

[[maybe_unused]] auto* const announcement = ::testing::AddGlobalTestEnvironment (new CounterAnnouncement);

// Through a volatile pointer, so the compiler cannot drop an allocation it sees freed at once.
void* volatile kept = nullptr;
} // namespace

TEST (AllocationCounter, CountsOperatorNewOnce)
{
    ScopedAllocationCount allocations;
    auto p = std::make_unique<int[]> (100);
    kept = p.get();
    EXPECT_EQ (allocations.count(), 1u);
}

TEST (AllocationCounter, CountsTheCAllocator)
{
    if (! kesh::test::countsCAllocator())
        GTEST_SKIP() << "this build counts " << kesh::test::countedAllocators();

    const struct
    {
        const char* name;
        void* (*allocate)();
    } cases[] = {
        { "malloc", [] { return std::malloc (1000); } },
        { "calloc", [] { return std::calloc (10, 100); } },
        { "realloc of null", [] { return std::realloc (nullptr, 1000); } },
        { "aligned_alloc", [] { return std::aligned_alloc (64, 1024); } },
        { "posix_memalign",
          [] {
              void* p = nullptr;
              return posix_memalign (&p, 64, 1000) == 0 ? p : nullptr;
          } },
    };
    for (const auto& c : cases)
    {
        ScopedAllocationCount allocations;
        kept = c.allocate();
        ASSERT_NE (kept, nullptr) << c.name;
        EXPECT_EQ (allocations.count(), 1u) << c.name;
        std::free (kept);
    }

    // Growing a block is an allocation; freeing is not.
    void* block = std::malloc (16);
    {
        ScopedAllocationCount allocations;
        block = std::realloc (block, 1 << 20);
        ASSERT_NE (block, nullptr);
        kept = block;
        std::free (block);
        EXPECT_EQ (allocations.count(), 1u);
    }
}
