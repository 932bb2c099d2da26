// Counts global allocations while armed, to prove that the audio path allocates nothing.
#include "echo/EchoEngine.h"
#include "echo/EchoParameterTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace
{
std::atomic<bool> armed { false };
std::atomic<long> allocations { 0 };

void* countedAllocate (std::size_t size)
{
    if (armed.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAllocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (armed.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t> (alignment);
    const std::size_t rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;
    if (void* p = std::aligned_alloc (a, rounded))
        return p;
    throw std::bad_alloc();
}

/** Counts the allocations made while it lives. */
struct AllocationCounter
{
    AllocationCounter()
    {
        allocations = 0;
        armed = true;
    }
    ~AllocationCounter() { armed = false; }
    long count() const { return allocations.load(); }
};
} // namespace

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAllocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAllocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

using namespace kesh::echo;

TEST (EchoEngineAllocation, CounterSeesAllocations)
{
    AllocationCounter counter;
    auto p = std::make_unique<std::vector<int>> (10);
    EXPECT_GE (counter.count(), 2);
}

TEST (EchoEngineAllocation, ConstructionAllocatesNothing)
{
    // placed in static storage: the engine may grow large (its curves sit inside it), too large for a stack
    alignas (EchoEngine) static unsigned char storage[sizeof (EchoEngine)];
    AllocationCounter counter;
    auto* engine = new (storage) EchoEngine();
    engine->~EchoEngine();
    EXPECT_EQ (counter.count(), 0);
}

TEST (EchoEngineAllocation, TheAudioPathAllocatesNothingAfterPrepare)
{
    auto engine = std::make_unique<EchoEngine>();
    engine->prepare (48000.0, 512);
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

    AllocationCounter counter;
    for (int block = 0; block < 200; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            left[static_cast<size_t> (i)] = (i % 64) < 32 ? 0.3f : -0.3f;
            right[static_cast<size_t> (i)] = -left[static_cast<size_t> (i)];
        }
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
