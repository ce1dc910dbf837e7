// Thread base of the main program: a derived class supplies run(), the base
// starts one thread for it, lets run() poll for a stop request, and stops the
// thread with a time-out. start and stop are serialised; a stop that times out
// leaves the object running (a later stop may still succeed). The destructor
// of an object whose thread still runs asks it to stop and joins it, but the
// derived class must stop its thread in its own destructor: run() may use
// members that are gone by the time the base destructor runs.
#pragma once

#include <atomic>
#include <mutex>

#include "base/Event.h"
#include "base/ThreadOwner.h"

class CWorkerThread {
public:
    CWorkerThread();
    virtual ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // 0 when the thread started; -1 when already running or the thread could
    // not be created. Both arguments are unused.
    int start(int = 0, int = 0);
    // 0 when not running or the thread ended within timeoutMs; -1 on time-out.
    int stop(unsigned int timeoutMs);
    // 1 when a stop was asked, else 0. Called by run() in its loop.
    int isStopRequested() const;
    bool isRunning() const { return m_running.load(); }

protected:
    // The work, on the thread. Its result is unused.
    virtual int run() = 0;
    // The stop event, for run() loops that wait on it together with other events.
    dova::Event& stopEvent() { return m_stopEvent; }

private:
    std::atomic<bool> m_running{false};
    dova::Event m_stopEvent{true, false};
    dova::Event m_finished{true, false};
    dova::ThreadOwner m_thread;
    std::mutex m_lock;
};

namespace dova::shell {
// Test seam: the next n thread creations of CWorkerThread fail.
void failWorkerThreadCreation(int n);
}  // namespace dova::shell
