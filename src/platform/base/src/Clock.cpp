/*
 * Supplies time behind one interface in two forms: a process-wide clock driven by the steady
 * system clock, and a manual clock whose time moves only through advance(). The manual clock keeps
 * its time and a count of blocked callers under one mutex, so a driving thread can call
 * waitForWaiters() first and then advance() to release them. The Win32-style GetTickCount and
 * Sleep at the end go straight to the real clock.
 */
#include "base/Clock.h"

#include <chrono>
#include <thread>

namespace dova {

namespace {

class SystemClock final : public Clock {
public:
    DWORD tickCount() const override {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
        // Keeps the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days. Compare
        // ticks by unsigned difference, not by order.
        return static_cast<DWORD>(static_cast<std::uint64_t>(ms));
    }

    void sleep(DWORD ms) override {
        if (ms == INFINITE) {
            // A Win32 Sleep(INFINITE) never returns; sleep in long slices.
            for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    bool waitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, DWORD ms,
                 const std::function<bool()>& pred) override {
        if (ms == INFINITE) {
            cv.wait(lk, pred);
            return true;
        }
        return cv.wait_for(lk, std::chrono::milliseconds(ms), pred);
    }
};

}  // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

ManualClock::ManualClock(DWORD start) : m_now(start) {}
ManualClock::~ManualClock() = default;

std::uint64_t ManualClock::now64() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_now;
}

DWORD ManualClock::tickCount() const {
    return static_cast<DWORD>(now64());
}

void ManualClock::sleep(DWORD ms) {
    std::unique_lock<std::mutex> lk(m_mutex);
    if (ms == 0) return;
    const bool forever = ms == INFINITE;
    // With m_now at 100 and ms at 50 the deadline is 150: advance(49) leaves the sleeper blocked,
    // one more millisecond releases it.
    const std::uint64_t deadline = m_now + ms;
    ++m_waiters;
    m_changed.notify_all();
    m_changed.wait(lk, [&] { return !forever && m_now >= deadline; });
    --m_waiters;
    m_changed.notify_all();
}

bool ManualClock::waitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, DWORD ms,
                          const std::function<bool()>& pred) {
    if (pred()) return true;
    if (ms == 0) return false;
    if (ms == INFINITE) {
        cv.wait(lk, pred);
        return true;
    }
    std::uint64_t deadline;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        deadline = m_now + ms;
        // Counted in the same locked step that fixes the deadline, so an advance() made after
        // waitForWaiters() has seen this caller counts in full. The caller's lock is already held
        // here, so the lock order is caller first, then m_mutex.
        ++m_waiters;
        m_changed.notify_all();
    }
    // The caller's cv is signalled by its own owner; time is polled in short real
    // slices so advance() needs no access to the caller's lock.
    bool result = false;
    for (;;) {
        if (pred()) {
            result = true;
            break;
        }
        // The predicate is tested before the deadline, so a condition met exactly at the timeout
        // still succeeds.
        if (now64() >= deadline) break;
        cv.wait_for(lk, std::chrono::milliseconds(1));
    }
    {
        std::lock_guard<std::mutex> g(m_mutex);
        --m_waiters;
        m_changed.notify_all();
    }
    return result;
}

void ManualClock::advance(DWORD ms) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_now += ms;
    m_changed.notify_all();
}

int ManualClock::waiters() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_waiters;
}

bool ManualClock::waitForWaiters(int n, DWORD realTimeoutMs) const {
    std::unique_lock<std::mutex> lk(m_mutex);
    // The limit runs in real time, since manual time may be standing still.
    return m_changed.wait_for(lk, std::chrono::milliseconds(realTimeoutMs), [&] { return m_waiters >= n; });
}

}  // namespace dova

DWORD GetTickCount() {
    return dova::Clock::system().tickCount();
}
void Sleep(DWORD ms) {
    dova::Clock::system().sleep(ms);
}
