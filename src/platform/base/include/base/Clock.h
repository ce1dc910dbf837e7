// Millisecond time source behind every timing rule: a 32-bit wrapping tick count
// (GetTickCount-style) and sleep. Code with timing rules takes a Clock& so tests
// can drive time with ManualClock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/Win32Types.h"

namespace dova {

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary start; wraps at 2^32.
    virtual DWORD tickCount() const = 0;
    // Blocks the calling thread for ms of this clock's time.
    virtual void sleep(DWORD ms) = 0;

    // Waits on cv (lock held in lk) until pred() holds or ms of this clock's time
    // passed (INFINITE: no limit). Returns the final value of pred().
    // Used by Event and RecursiveTimedMutex so their time-outs follow the clock.
    virtual bool waitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, DWORD ms,
                         const std::function<bool()>& pred) = 0;

    // The process's real clock (steady, monotonic).
    static Clock& system();
};

// A clock that moves only when told to. Sleepers and timed waiters wake when
// advance() carries the time past their deadline.
class ManualClock : public Clock {
public:
    explicit ManualClock(DWORD start = 0);
    ~ManualClock() override;

    DWORD tickCount() const override;
    void sleep(DWORD ms) override;
    bool waitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, DWORD ms,
                 const std::function<bool()>& pred) override;

    void advance(DWORD ms);
    // Number of threads currently inside sleep() or a timed waitFor().
    int waiters() const;
    // Blocks (real time, at most realTimeoutMs) until at least n threads wait on
    // this clock. Lets a test advance time only once a worker is really waiting.
    bool waitForWaiters(int n, DWORD realTimeoutMs = 5000) const;

private:
    std::uint64_t now64() const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::uint64_t m_now;
    int m_waiters = 0;
};

}  // namespace dova

// Win32-style shims over Clock::system().
DWORD GetTickCount();
void Sleep(DWORD ms);
