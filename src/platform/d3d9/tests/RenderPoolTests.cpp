// The device's draw threads: every item of a job runs once, and none after its job returned,
// for job after job (workers that come late to a job must take nothing of the next one).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "../src/RenderPool.h"

using dova::d3d9impl::RenderPool;

namespace {

TEST(RenderPool, EveryItemOnceAndNoneAfterItsJob) {
    struct Case {
        int threads, jobs, maxItems;
    };
    // One thread (no workers), a few, more threads than items; jobs back to back of 1..maxItems
    // items, and one job too large to split (run on the caller).
    for (const Case c : {Case{1, 50, 9}, Case{3, 2000, 7}, Case{8, 2000, 40}, Case{8, 1, 70000}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads");
        RenderPool pool(c.threads);
        std::atomic<int> current{-1}, stray{0};
        for (int j = 0; j < c.jobs; ++j) {
            const int count = c.jobs == 1 ? c.maxItems : 1 + j % c.maxItems;
            auto hits = std::make_unique<std::atomic<int>[]>(size_t(count));
            current = j;
            pool.run(count, [&, j](int i) {
                if (current.load() != j || i < 0 || i >= count)
                    ++stray;
                else
                    ++hits[size_t(i)];
            });
            current = -1;
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(hits[size_t(i)].load(), 1) << "job " << j << " item " << i;
        }
        EXPECT_EQ(stray.load(), 0);
    }
}

}  // namespace
