// A small fixed set of worker threads a device draws with: a job is a count of work items the
// workers and the calling thread take in turn; the call returns when every item is done.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace dova::d3d9impl {

class RenderPool {
public:
    // `threads` counts the calling thread too: threads - 1 workers are started.
    explicit RenderPool(int threads);
    ~RenderPool();
    RenderPool(const RenderPool&) = delete;
    RenderPool& operator=(const RenderPool&) = delete;

    int threads() const { return int(m_workers.size()) + 1; }
    // Runs item(i) for every i in [0, count), each once, on the calling thread and at most
    // maxThreads - 1 workers (only those are woken: a wake-up costs processor time, so a small
    // job asks for few). One job at a time (the device lock orders the callers).
    void run(int count, const std::function<void(int)>& item, int maxThreads = INT32_MAX);

    // The threads a job of `work` units is worth at `perThread` units a thread (at least 1).
    int threadsFor(int64_t work, int64_t perThread) const;

private:
    // The job's claim word: job number (high 32 bits), item count (16) and the next item to
    // take (16). A thread takes an item by raising the next item in one compare-exchange that
    // also checks the job number, so a thread that comes late to a finished job takes nothing
    // of the next one; the caller therefore waits for the items only, never for threads that
    // looked at the job and left (or were not scheduled yet).
    static constexpr uint64_t kMaxItems = 0xFFFF;
    static uint32_t jobOf(uint64_t w) { return uint32_t(w >> 32); }
    static uint32_t countOf(uint64_t w) { return uint32_t(w >> 16) & 0xFFFF; }
    static uint32_t nextOf(uint64_t w) { return uint32_t(w) & 0xFFFF; }

    void work(int index);
    // Takes and runs items of job `job` until none is left.
    void drain(uint32_t job);

    // Each worker sleeps on its own word, raised when it is called to a job.
    struct alignas(64) Wake {
        std::atomic<uint32_t> word{0};
    };

    std::atomic<uint64_t> m_claim{0};
    std::atomic<const std::function<void(int)>*> m_item{nullptr};
    std::atomic<uint32_t> m_done{0};  // items of the current job finished
    std::atomic<bool> m_stop{false};
    uint32_t m_jobs = 0;
    std::unique_ptr<Wake[]> m_wake;
    std::vector<std::thread> m_workers;
};

}  // namespace dova::d3d9impl
