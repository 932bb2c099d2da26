#include "screen/ScreenWorkerPool.h"

#include <algorithm>

namespace kesh
{
ScreenWorkerPool::ScreenWorkerPool (int threadCount)
{
    const int extra = std::max (0, threadCount - 1);
    threads.reserve (static_cast<size_t> (extra));
    for (int i = 0; i < extra; ++i)
        threads.emplace_back ([this] { workerLoop(); });
}

ScreenWorkerPool::~ScreenWorkerPool()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    wake.notify_all();
    for (auto& t : threads)
        t.join();
}

int ScreenWorkerPool::defaultThreadCount()
{
    const unsigned hw = std::thread::hardware_concurrency();
    return static_cast<int> (std::clamp (hw == 0 ? 1u : hw, 1u, 8u));
}

void ScreenWorkerPool::runSlices (std::unique_lock<std::mutex>& lock)
{
    // Takes slices while there are any; the lock is held between slices, released while one runs.
    while (currentJob != nullptr && nextSlice < slices)
    {
        const int slice = nextSlice++;
        const auto* job = currentJob;
        lock.unlock();
        (*job) (slice);
        lock.lock();
        if (++finishedSlices == slices)
            done.notify_all();
    }
}

void ScreenWorkerPool::workerLoop()
{
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        wake.wait (lock, [&] { return stopping || generation != seen; });
        if (stopping)
            return;
        seen = generation;
        runSlices (lock);
    }
}

void ScreenWorkerPool::run (int sliceCount, const std::function<void (int)>& job)
{
    if (sliceCount <= 0)
        return;
    if (threads.empty() || sliceCount == 1)
    {
        for (int i = 0; i < sliceCount; ++i)
            job (i);
        return;
    }
    std::unique_lock<std::mutex> lock (mutex);
    currentJob = &job;
    slices = sliceCount;
    nextSlice = 0;
    finishedSlices = 0;
    ++generation;
    wake.notify_all();
    runSlices (lock);
    done.wait (lock, [&] { return finishedSlices == slices; });
    currentJob = nullptr;
    slices = 0;
}
} // namespace kesh
