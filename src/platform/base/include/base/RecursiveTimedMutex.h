// Re-entrant mutex with a timed lock, as Win32 mutexes behave: the owning thread
// may lock again and must unlock as often. Time-outs follow the given Clock.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/Clock.h"
#include "base/Win32Types.h"

namespace dova {

class RecursiveTimedMutex {
public:
    explicit RecursiveTimedMutex(Clock& clock = Clock::system());
    RecursiveTimedMutex(const RecursiveTimedMutex&) = delete;
    RecursiveTimedMutex& operator=(const RecursiveTimedMutex&) = delete;

    void lock();
    bool tryLock();
    // True when the lock was taken within ms (INFINITE: no limit).
    bool tryLockFor(DWORD ms);
    // Releases one level; false when the calling thread does not own the mutex.
    bool unlock();
    bool ownedByCurrentThread() const;

    // std::lock_guard / std::unique_lock compatibility.
    bool try_lock() { return tryLock(); }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    Clock& m_clock;
    std::thread::id m_owner;
    unsigned m_depth = 0;
};

// Holds a RecursiveTimedMutex for its scope. With a time-out, check locked().
class MutexGuard {
public:
    explicit MutexGuard(RecursiveTimedMutex& m) : m_mutex(m), m_locked(true) { m_mutex.lock(); }
    MutexGuard(RecursiveTimedMutex& m, DWORD timeoutMs) : m_mutex(m), m_locked(m.tryLockFor(timeoutMs)) {}
    ~MutexGuard() {
        if (m_locked) m_mutex.unlock();
    }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;
    bool locked() const { return m_locked; }

private:
    RecursiveTimedMutex& m_mutex;
    bool m_locked;
};

}  // namespace dova
