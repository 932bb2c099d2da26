#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#endif

namespace kesh::echo
{
/** An allocator for large buffers of numbers whose all-zero bits are the value 0 (the engine's rings).
    Storage of 1 MiB and more is mapped afresh from the system, which hands it over zeroed without writing
    it, and value-initialising an element writes nothing: a buffer sized this way costs address space, and
    resident memory only for the pages that are written, so the rings of voices and types that never sound stay
    out of the process's memory. Smaller storage comes from calloc. Allocates: prepare only. */
template <class T>
struct ZeroPageAllocator
{
    using value_type = T;

    static constexpr std::size_t mappedBytes = std::size_t { 1 } << 20;

    ZeroPageAllocator() noexcept = default;
    template <class U>
    ZeroPageAllocator (const ZeroPageAllocator<U>&) noexcept
    {
    }

    T* allocate (std::size_t n)
    {
#if defined(__unix__) || defined(__APPLE__)
        if (n * sizeof (T) >= mappedBytes)
        {
            void* p = ::mmap (nullptr, n * sizeof (T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            return static_cast<T*> (p);
        }
#endif
        void* p = std::calloc (n, sizeof (T));
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T*> (p);
    }

    void deallocate (T* p, std::size_t n) noexcept
    {
#if defined(__unix__) || defined(__APPLE__)
        if (n * sizeof (T) >= mappedBytes)
        {
            ::munmap (p, n * sizeof (T));
            return;
        }
#endif
        (void) n;
        std::free (p);
    }

    /** Value-initialisation: the storage already holds it. */
    template <class U>
    void construct (U*) noexcept
    {
    }

    template <class U, class... Args>
    void construct (U* p, Args&&... args)
    {
        ::new (static_cast<void*> (p)) U (std::forward<Args> (args)...);
    }

    template <class U>
    bool operator== (const ZeroPageAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!= (const ZeroPageAllocator<U>&) const noexcept
    {
        return false;
    }
};
} // namespace kesh::echo
