/*
 * Runs the slices of one job at a time on a fixed set of worker threads plus the calling thread.
 * run publishes the job under the mutex and bumps a generation counter. Each woken worker compares
 * that counter with the last one it saw, claims one of the helper places, and takes slice numbers
 * from a shared counter until none remain. The caller takes slices too, then waits on done until
 * every slice has finished before clearing the job.
 */
#include "screen/ScreenWorkerPool.h"

#include <algorithm>

namespace kesh
{
ScreenWorkerPool::ScreenWorkerPool (int threadCount)
{
    // threadCount includes the caller, so 4 gives 3 worker threads, and 0 or a negative count
    // gives none.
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
        // Comparing generations keeps a spurious wakeup, or a job this worker has already seen,
        // from being taken again.
        wake.wait (lock, [&] { return stopping || generation != seen; });
        if (stopping)
            return;
        seen = generation;
        if (helpersWanted <= 0)
            continue; // enough threads on this job already
        --helpersWanted;
        runSlices (lock);
    }
}

void ScreenWorkerPool::run (int sliceCount, const std::function<void (int)>& job, int maxThreads)
{
    if (sliceCount <= 0)
        return;
    // With 7 workers, 3 slices and maxThreads 0, this gives min(7, 2, 7) = 2 helpers, since the
    // caller takes one slice itself.
    const int helpers = std::min ({ static_cast<int> (threads.size()), sliceCount - 1,
                                    maxThreads > 0 ? maxThreads - 1 : static_cast<int> (threads.size()) });
    if (helpers <= 0)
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
    helpersWanted = helpers;
    ++generation;
    if (helpers == static_cast<int> (threads.size()))
        wake.notify_all();
    else
        for (int i = 0; i < helpers; ++i)
            wake.notify_one();
    runSlices (lock);
    // The slice counters stay valid until every taker has reported back, so the job pointer is
    // cleared only after this wait.
    done.wait (lock, [&] { return finishedSlices == slices; });
    currentJob = nullptr;
    slices = 0;
}
} // namespace kesh
