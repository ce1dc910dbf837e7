#include "RenderPool.h"

#include <chrono>

#include <emmintrin.h>

namespace dova::d3d9impl {

namespace {

// How long the caller looks for its last items to finish before it sleeps. Idle workers sleep
// at once: on a loaded machine a worker that spins for the next job takes the time slices the
// working threads need (measured: the same frame rate for three times the processor time).
constexpr std::chrono::microseconds kCallerSpin{20};

// Calls `ready` with pauses between until it is true or `spin` has passed; its last answer.
template <class Ready>
bool spinUntil(std::chrono::microseconds spin, Ready ready) {
    const auto until = std::chrono::steady_clock::now() + spin;
    for (int k = 1;; ++k) {
        if (ready()) return true;
        _mm_pause();
        if ((k & 63) == 0 && std::chrono::steady_clock::now() >= until) return ready();
    }
}

}  // namespace

RenderPool::RenderPool(int threads) {
    for (int i = 1; i < threads; ++i) m_workers.emplace_back([this] { work(); });
}

RenderPool::~RenderPool() {
    m_stop.store(true, std::memory_order_release);
    m_job.fetch_add(1, std::memory_order_acq_rel);
    m_job.notify_all();
    for (std::thread& t : m_workers) t.join();
}

void RenderPool::drain(uint32_t job) {
    uint64_t w = m_claim.load(std::memory_order_acquire);
    for (;;) {
        if (jobOf(w) != job || nextOf(w) >= countOf(w)) return;
        if (!m_claim.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        // The job cannot end (nor m_item change) before this item is counted done.
        (*m_item.load(std::memory_order_relaxed))(int(nextOf(w)));
        if (m_done.fetch_add(1, std::memory_order_acq_rel) + 1 == countOf(w)) m_done.notify_all();
        w = m_claim.load(std::memory_order_acquire);
    }
}

void RenderPool::run(int count, const std::function<void(int)>& item) {
    if (count <= 0) return;
    if (m_workers.empty() || count == 1 || uint64_t(count) > kMaxItems) {
        for (int i = 0; i < count; ++i) item(i);
        return;
    }
    if (++m_jobs == 0) ++m_jobs;  // 0 is the workers' "none seen yet"
    const uint32_t job = m_jobs;
    m_item.store(&item, std::memory_order_relaxed);
    m_done.store(0, std::memory_order_relaxed);
    m_claim.store(uint64_t(job) << 32 | uint64_t(count) << 16, std::memory_order_release);
    m_job.store(job, std::memory_order_release);
    m_job.notify_all();
    drain(job);
    // Items other threads took may still be running; threads that took none are not waited for.
    const uint32_t all = uint32_t(count);
    if (spinUntil(kCallerSpin, [&] { return m_done.load(std::memory_order_acquire) == all; })) return;
    for (uint32_t d; (d = m_done.load(std::memory_order_acquire)) != all;)
        m_done.wait(d, std::memory_order_acquire);
}

void RenderPool::work() {
    uint32_t seen = 0;
    for (;;) {
        m_job.wait(seen, std::memory_order_acquire);
        const uint32_t job = m_job.load(std::memory_order_acquire);
        if (m_stop.load(std::memory_order_acquire)) return;
        seen = job;
        drain(job);
    }
}

}  // namespace dova::d3d9impl
