#include "RenderPool.h"

namespace dova::d3d9impl {

RenderPool::RenderPool(int threads) {
    for (int i = 1; i < threads; ++i) m_workers.emplace_back([this] { work(); });
}

RenderPool::~RenderPool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_workers) t.join();
}

int RenderPool::drain(Job& job) {
    int n = 0;
    for (int i; (i = job.next.fetch_add(1, std::memory_order_relaxed)) < job.count; ++n) (*job.item)(i);
    return n;
}

void RenderPool::run(int count, const std::function<void(int)>& item) {
    if (count <= 0) return;
    if (m_workers.empty() || count == 1) {
        for (int i = 0; i < count; ++i) item(i);
        return;
    }
    Job job;
    job.item = &item;
    job.count = count;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = &job;
    }
    m_wake.notify_all();
    const int mine = drain(job);
    std::unique_lock<std::mutex> lock(m_mutex);
    job.done += mine;
    // The job lives on this stack: no worker may still be inside it when it goes.
    m_finished.wait(lock, [&job] { return job.done == job.count && job.active == 0; });
    m_job = nullptr;
}

void RenderPool::work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] {
            return m_stop || (m_job && m_job->next.load(std::memory_order_relaxed) < m_job->count);
        });
        if (m_stop) return;
        Job& job = *m_job;
        ++job.active;
        lock.unlock();
        const int n = drain(job);
        lock.lock();
        --job.active;
        job.done += n;
        if (job.active == 0 && job.done == job.count) m_finished.notify_all();
    }
}

}  // namespace dova::d3d9impl
