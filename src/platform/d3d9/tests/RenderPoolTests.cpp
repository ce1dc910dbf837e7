// The device's draw threads: every item of a job runs once, and none after its job returned,
// for job after job (workers that come late to a job must take nothing of the next one).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <set>
#include <thread>
#include <memory>
#include <vector>

#include "../src/RenderPool.h"

using dova::d3d9impl::RenderPool;

namespace {

TEST(RenderPool, EveryItemOnceAndNoneAfterItsJob) {
    struct Case {
        int threads, jobs, maxItems, jobThreads;
    };
    // One thread (no workers), a few, more threads than items; jobs back to back of 1..maxItems
    // items, and one job too large to split (run on the caller); jobs that ask for fewer
    // threads than the pool has (workers called to one job and not the next must still take
    // nothing of a later one).
    constexpr int kAll = INT32_MAX;
    for (const Case c : {Case{1, 50, 9, kAll}, Case{3, 2000, 7, kAll}, Case{8, 2000, 40, kAll},
                         Case{8, 1, 70000, kAll}, Case{8, 2000, 40, 3}, Case{8, 2000, 12, 0}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.jobThreads << " a job");
        RenderPool pool(c.threads);
        std::atomic<int> current{-1}, stray{0};
        for (int j = 0; j < c.jobs; ++j) {
            const int count = c.jobs == 1 ? c.maxItems : 1 + j % c.maxItems;
            auto hits = std::make_unique<std::atomic<int>[]>(size_t(count));
            current = j;
            // Every other job asks for its threads; the rest for all (or a varying number).
            const int jobThreads = j % 2 ? c.jobThreads : (c.jobThreads == kAll ? kAll : 1 + j % c.threads);
            pool.run(
                count,
                [&, j](int i) {
                    if (current.load() != j || i < 0 || i >= count)
                        ++stray;
                    else
                        ++hits[size_t(i)];
                },
                jobThreads);
            current = -1;
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(hits[size_t(i)].load(), 1) << "job " << j << " item " << i;
        }
        EXPECT_EQ(stray.load(), 0);
    }
}

// A job takes no more threads than it asks for, and a job worth one thread runs on the caller.
TEST(RenderPool, AJobTakesAtMostTheThreadsItAsksFor) {
    RenderPool pool(8);
    for (const int asked : {1, 2, 5, 8}) {
        SCOPED_TRACE(testing::Message() << asked << " threads asked for");
        for (int round = 0; round < 10; ++round) {
            std::mutex m;
            std::set<std::thread::id> seen;
            pool.run(
                64,
                [&](int) {
                    // Long enough for every woken worker to find an item.
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    std::lock_guard<std::mutex> lock(m);
                    seen.insert(std::this_thread::get_id());
                },
                asked);
            ASSERT_LE(int(seen.size()), asked);
            if (asked == 1) {
                ASSERT_TRUE(seen.count(std::this_thread::get_id()));
            }
        }
    }
    // The share of work a thread is worth.
    EXPECT_EQ(pool.threadsFor(0, 100), 1);
    EXPECT_EQ(pool.threadsFor(199, 100), 1);
    EXPECT_EQ(pool.threadsFor(300, 100), 3);
    EXPECT_EQ(pool.threadsFor(100000, 100), 8);
}

}  // namespace
