#include "RenderPool.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>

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

// Sleeping and waking on a word straight through the kernel: the library's waits spin and
// yield first, which costs processor time at every job.
static_assert(sizeof(std::atomic<uint32_t>) == 4);
void sleepWhile(std::atomic<uint32_t>& word, uint32_t value) {
    while (word.load(std::memory_order_acquire) == value)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr,
                0);
}
void wake(std::atomic<uint32_t>& word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace

RenderPool::RenderPool(int threads) : m_wake(std::make_unique<Wake[]>(size_t(std::max(threads - 1, 1)))) {
    for (int i = 1; i < threads; ++i) m_workers.emplace_back([this, i] { work(i - 1); });
}

RenderPool::~RenderPool() {
    m_stop.store(true, std::memory_order_release);
    for (size_t i = 0; i < m_workers.size(); ++i) {
        m_wake[i].word.fetch_add(1, std::memory_order_acq_rel);
        wake(m_wake[i].word, 1);
    }
    for (std::thread& t : m_workers) t.join();
}

int RenderPool::threadsFor(int64_t work, int64_t perThread) const {
    if (work <= 0 || perThread <= 0) return 1;
    return int(std::clamp<int64_t>(work / perThread, 1, threads()));
}

void RenderPool::drain(uint32_t job) {
    uint64_t w = m_claim.load(std::memory_order_acquire);
    for (;;) {
        if (jobOf(w) != job || nextOf(w) >= countOf(w)) return;
        if (!m_claim.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        // The job cannot end (nor m_item change) before this item is counted done.
        (*m_item.load(std::memory_order_relaxed))(int(nextOf(w)));
        if (m_done.fetch_add(1, std::memory_order_acq_rel) + 1 == countOf(w)) wake(m_done, INT_MAX);
        w = m_claim.load(std::memory_order_acquire);
    }
}

void RenderPool::run(int count, const std::function<void(int)>& item, int maxThreads) {
    if (count <= 0) return;
    const int helpers = std::min({count - 1, maxThreads - 1, int(m_workers.size())});
    if (helpers <= 0 || uint64_t(count) > kMaxItems) {
        for (int i = 0; i < count; ++i) item(i);
        return;
    }
    if (++m_jobs == 0) ++m_jobs;  // 0 is the workers' "none seen yet"
    const uint32_t job = m_jobs;
    m_item.store(&item, std::memory_order_relaxed);
    m_done.store(0, std::memory_order_relaxed);
    m_claim.store(uint64_t(job) << 32 | uint64_t(count) << 16, std::memory_order_release);
    for (int i = 0; i < helpers; ++i) {
        m_wake[size_t(i)].word.fetch_add(1, std::memory_order_acq_rel);
        wake(m_wake[size_t(i)].word, 1);
    }
    drain(job);
    // Items other threads took may still be running; threads that took none are not waited for.
    const uint32_t all = uint32_t(count);
    if (spinUntil(kCallerSpin, [&] { return m_done.load(std::memory_order_acquire) == all; })) return;
    for (uint32_t d; (d = m_done.load(std::memory_order_acquire)) != all;) sleepWhile(m_done, d);
}

void RenderPool::work(int index) {
    std::atomic<uint32_t>& word = m_wake[size_t(index)].word;
    uint32_t seen = 0;
    for (;;) {
        sleepWhile(word, seen);
        seen = word.load(std::memory_order_acquire);
        if (m_stop.load(std::memory_order_acquire)) return;
        // Whatever job is current now: a job this worker was called to may be over already.
        drain(jobOf(m_claim.load(std::memory_order_acquire)));
    }
}

}  // namespace dova::d3d9impl
