/*
 * Runs run() on a thread that is asked to stop through an event and reports its end through a
 * second one. start() and stop() take the same lock; run() has to poll isStopRequested() for a
 * stop to succeed.
 */
#include "shell/WorkerThread.h"

namespace {
std::atomic<int> g_failCreations{0};
}  // namespace

namespace dova::shell {
void failWorkerThreadCreation(int n) {
    g_failCreations.store(n);
}
}  // namespace dova::shell

CWorkerThread::CWorkerThread() = default;

CWorkerThread::~CWorkerThread() {
    if (m_running.load()) {
        m_stopEvent.set();
        m_thread.join();
        m_running = false;
    }
}

int CWorkerThread::start(int, int) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_running.load()) return -1;
    m_thread.join();  // a thread that ended after a timed-out stop
    m_stopEvent.reset();
    m_finished.reset();
    int fail = g_failCreations.load();
    // A failed exchange reloads fail, so concurrent starts each use up a separate planned failure.
    while (fail > 0 && !g_failCreations.compare_exchange_weak(fail, fail - 1)) {
    }
    if (fail > 0) return -1;
    if (!m_thread.start([this] {
            run();
            m_finished.set();
        }))
        return -1;
    m_running = true;
    return 0;
}

int CWorkerThread::stop(unsigned int timeoutMs) {
    if (!m_running.load()) return 0;
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_running.load()) return 0;
    m_stopEvent.set();
    // On a timeout m_running stays true, so start() refuses until a later stop() succeeds.
    if (!m_finished.wait(timeoutMs)) return -1;
    m_thread.join();
    m_running = false;
    return 0;
}

int CWorkerThread::isStopRequested() const {
    return m_stopEvent.isSet() ? 1 : 0;
}
