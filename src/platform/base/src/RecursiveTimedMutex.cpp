/*
 * A mutex that its owner may lock again, with a timeout that runs on the given Clock; m_mutex
 * guards the owner and depth, and waiters sleep on m_cv until the depth is 0.
 */
#include "base/RecursiveTimedMutex.h"

namespace dova {

RecursiveTimedMutex::RecursiveTimedMutex(Clock& clock) : m_clock(clock) {}

void RecursiveTimedMutex::lock() {
    tryLockFor(INFINITE);
}

bool RecursiveTimedMutex::tryLock() {
    return tryLockFor(0);
}

bool RecursiveTimedMutex::tryLockFor(DWORD ms) {
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lk(m_mutex);
    if (m_depth > 0 && m_owner == self) {
        ++m_depth;
        return true;
    }
    if (!m_clock.waitFor(lk, m_cv, ms, [this] { return m_depth == 0; })) return false;
    m_owner = self;
    m_depth = 1;
    return true;
}

bool RecursiveTimedMutex::unlock() {
    std::unique_lock<std::mutex> lk(m_mutex);
    if (m_depth == 0 || m_owner != std::this_thread::get_id()) return false;
    if (--m_depth == 0) {
        m_owner = std::thread::id();
        // Released before notifying so the woken thread need not wait for m_mutex; one wakeup is
        // enough because one thread can become owner.
        lk.unlock();
        m_cv.notify_one();
    }
    return true;
}

bool RecursiveTimedMutex::ownedByCurrentThread() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_depth > 0 && m_owner == std::this_thread::get_id();
}

}  // namespace dova
