#include "screen/ScreenWorkerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
using kesh::ScreenWorkerPool;

// Every slice runs exactly once, and no more threads than allowed take part: slices that take a
// while give every idle worker the chance to join in if the pool let it.
TEST (ScreenWorkerPool, RunsEverySliceOnceOnAtMostTheAllowedThreads)
{
    ScreenWorkerPool pool (4);
    struct Case
    {
        int slices, maxThreads, mostThreads;
    };
    for (const Case c : { Case { 16, 2, 2 }, Case { 16, 1, 1 }, Case { 12, 0, 4 }, Case { 3, 0, 3 } })
    {
        SCOPED_TRACE (c.maxThreads);
        for (int round = 0; round < 3; ++round)
        {
            std::mutex m;
            std::vector<int> runs (static_cast<size_t> (c.slices), 0);
            std::set<std::thread::id> threads;
            pool.run (
                c.slices,
                [&] (int slice) {
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                    std::lock_guard<std::mutex> lock (m);
                    ++runs[static_cast<size_t> (slice)];
                    threads.insert (std::this_thread::get_id());
                },
                c.maxThreads);
            for (int r : runs)
                EXPECT_EQ (r, 1);
            EXPECT_LE (static_cast<int> (threads.size()), c.mostThreads);
        }
    }
}
} // namespace
