#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kesh
{
/** A fixed set of threads, created once, that run the slices of one job at a time. The calling
    thread runs slices too and returns when every slice is done; no thread is created per job. */
class ScreenWorkerPool
{
public:
    /** threadCount counts the caller: 1 means no extra threads (everything runs inline). */
    explicit ScreenWorkerPool (int threadCount);
    ~ScreenWorkerPool();

    ScreenWorkerPool (const ScreenWorkerPool&) = delete;
    ScreenWorkerPool& operator= (const ScreenWorkerPool&) = delete;

    int threadCount() const { return static_cast<int> (threads.size()) + 1; }

    /** Runs job(slice) for slice 0..sliceCount-1 across the threads and waits for all of them.
        At most maxThreads threads (the caller counts; 0 = all of them) take part: the others sleep
        on, so a job split for a few threads costs no more processor time than it needs.
        One caller at a time (the composer's owner thread). */
    void run (int sliceCount, const std::function<void (int)>& job, int maxThreads = 0);

    /** A sensible thread count for this machine (1..8). */
    static int defaultThreadCount();

private:
    void workerLoop();
    void runSlices (std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    const std::function<void (int)>* currentJob = nullptr;
    int slices = 0;
    int nextSlice = 0;
    int finishedSlices = 0;
    int helpersWanted = 0; // workers the current job may still take
    uint64_t generation = 0;
    bool stopping = false;
};
} // namespace kesh
