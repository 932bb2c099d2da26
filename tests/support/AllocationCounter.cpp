/*
 * Counts allocations on the calling thread while at least one ScopedAllocationCount is alive.
 * Every global operator new and delete is replaced here. On glibc builds without a sanitizer, the
 * C allocator's entry points are replaced too: each notes an allocation and forwards to glibc's
 * __libc_ functions. Operator new takes memory through rawAllocate, not the counting malloc, so
 * one new counts once. A scope raises the thread's armed depth, records the running total at its
 * start, and reports the difference.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// The sanitizers replace the C allocator themselves; a second replacement here would hand them
// memory they never gave out. Their builds count operator new only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(HALLWICK_RTSAN)
#define KESH_COUNT_C_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) \
    || __has_feature(realtime_sanitizer)
#define KESH_COUNT_C_ALLOCATOR 0
#endif
#endif
#if ! defined(KESH_COUNT_C_ALLOCATOR)
#if defined(__GLIBC__)
// Only glibc is known to supply the __libc_ functions the replacements forward to, so other C
// libraries keep their own allocator uncounted.
#define KESH_COUNT_C_ALLOCATOR 1
#else
#define KESH_COUNT_C_ALLOCATOR 0
#endif
#endif

namespace
{
// A nesting depth, not a flag: with nested scopes, counting goes on until the outermost one ends.
// Being thread_local, allocations on other threads never reach this thread's scopes.
thread_local int armed = 0;
// Never reset. Each scope reads a difference, e.g. a total of 7 at construction and 9 later gives
// a count of 2.
thread_local std::size_t allocations = 0;

inline void noteAllocation() noexcept
{
    if (armed > 0)
        ++allocations;
}
} // namespace

#if KESH_COUNT_C_ALLOCATOR
// The program defines the C allocator's entry points, so every caller in the process (JUCE's
// HeapBlock, libstdc++, the C library itself) reaches them; each one counts and forwards to
// glibc's own allocator, which stays the one heap behind them all.
namespace
{
bool isPowerOfTwo (std::size_t n) noexcept
{
    return n != 0 && (n & (n - 1)) == 0;
}
} // namespace

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);

    void* malloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }
    // Not counted, since freeing is not an allocation.
    void free (void* p) noexcept
    {
        __libc_free (p);
    }
    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }
    void* realloc (void* p, std::size_t size) noexcept
    {
        // Every call counts once, whether it grows a block, shrinks it or starts from null.
        noteAllocation();
        return __libc_realloc (p, size);
    }
    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        // The allocation is noted before this check, so a call rejected for its alignment still
        // counts.
        if (! isPowerOfTwo (alignment))
        {
            errno = EINVAL;
            return nullptr;
        }
        return __libc_memalign (alignment, size);
    }
    int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        // Alignment must also be a multiple of the pointer size: on a 64-bit build, 4 is a power
        // of two yet gives EINVAL. On any failure *result is left untouched.
        if (! isPowerOfTwo (alignment) || alignment % sizeof (void*) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }
    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }
    void* valloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_valloc (size);
    }
    void* pvalloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_pvalloc (size);
    }
}

namespace
{
// Goes straight to glibc so that operator new, which already counted, is not counted again by the
// replaced malloc.
void* rawAllocate (std::size_t size) noexcept
{
    return __libc_malloc (size);
}
void* rawAllocateAligned (std::size_t alignment, std::size_t size) noexcept
{
    return __libc_memalign (alignment, size);
}
void rawFree (void* p) noexcept
{
    __libc_free (p);
}
} // namespace
#else
namespace
{
void* rawAllocate (std::size_t size) noexcept
{
    return std::malloc (size);
}
void* rawAllocateAligned (std::size_t alignment, std::size_t size) noexcept
{
    // Rounds the size up to a multiple of the alignment before calling aligned_alloc, e.g. size 10
    // with alignment 64 gives (10 + 63) / 64 * 64 = 64.
    return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
}
void rawFree (void* p) noexcept
{
    std::free (p);
}
} // namespace
#endif

namespace
{
// operator new counts once and takes its memory without passing the counting malloc.
void* allocate (std::size_t size)
{
    noteAllocation();
    // A zero-byte request is raised to one byte so that the call still returns a real block.
    if (void* p = rawAllocate (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const auto a = static_cast<std::size_t> (alignment);
    if (void* p = rawAllocateAligned (a, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The allocation is counted even when it fails; bad_alloc from allocate is turned into
    // nullptr.
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
// Every delete form ignores its size and alignment and hands the block to rawFree, the release
// routine this build pairs with rawAllocate and rawAllocateAligned.
void operator delete (void* p) noexcept
{
    rawFree (p);
}
void operator delete[] (void* p) noexcept
{
    rawFree (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    rawFree (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    rawFree (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    rawFree (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    rawFree (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    rawFree (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    rawFree (p);
}

namespace kesh::test
{
// The start is read before arming, so the scope's own setup adds nothing to its count.
ScopedAllocationCount::ScopedAllocationCount() : startCount (allocations)
{
    ++armed;
}
ScopedAllocationCount::~ScopedAllocationCount()
{
    --armed;
}
std::size_t ScopedAllocationCount::count() const
{
    return allocations - startCount;
}

bool countsCAllocator() noexcept
{
    return KESH_COUNT_C_ALLOCATOR != 0;
}

const char* countedAllocators() noexcept
{
    return KESH_COUNT_C_ALLOCATOR ? "operator new, malloc, calloc, realloc, aligned_alloc, posix_memalign, memalign, "
                                    "valloc and pvalloc"
                                  : "operator new only (this build's sanitizer owns the C allocator)";
}
} // namespace kesh::test
