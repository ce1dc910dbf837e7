// A small fixed set of worker threads a device draws with: a job is a count of work items the
// workers and the calling thread take in turn; the call returns when every item is done.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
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
    // Runs item(i) for every i in [0, count), each once, on any of the threads. One job at a
    // time (the device lock orders the callers).
    void run(int count, const std::function<void(int)>& item);

private:
    struct Job {
        const std::function<void(int)>* item;
        int count;
        std::atomic<int> next{0};
        int active = 0;  // workers inside the job
        int done = 0;    // items finished
    };
    void work();
    static int drain(Job& job);

    std::mutex m_mutex;
    std::condition_variable m_wake, m_finished;
    Job* m_job = nullptr;
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

}  // namespace dova::d3d9impl
