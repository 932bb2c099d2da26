#pragma once

#include <cstddef>

namespace kesh::test
{
/**
    Counts the allocations made on this thread while a scope is armed: every global operator new
    and, where this build lets the test binary own the C allocator (glibc without a sanitizer),
    every malloc, calloc, realloc, aligned_alloc, posix_memalign, memalign, valloc and pvalloc as
    well. Under the address, thread, memory or realtime sanitizers the sanitizer owns the C
    allocator, and only operator new is counted (countsCAllocator() says which).
*/
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();
    std::size_t count() const;

private:
    std::size_t startCount;
};

/** True when the C allocator's functions are counted too, not only operator new. */
bool countsCAllocator() noexcept;

/** What this build counts, in words for the test output. */
const char* countedAllocators() noexcept;
} // namespace kesh::test
