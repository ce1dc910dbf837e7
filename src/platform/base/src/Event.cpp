/*
 * Implements a Win32-style event as a flag under a mutex, with all waiting handed to the injected
 * clock so that timeouts follow that clock's time.
 */
#include "base/Event.h"

namespace dova {

Event::Event(bool manualReset, bool initialState, Clock& clock)
    : m_clock(clock), m_manual(manualReset), m_signalled(initialState) {}

void Event::set() {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_signalled = true;
    }
    if (m_manual)
        m_cv.notify_all();
    else
        m_cv.notify_one();
}

void Event::reset() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_signalled = false;
}

bool Event::wait(DWORD timeoutMs) {
    std::unique_lock<std::mutex> lk(m_mutex);
    const bool ok = m_clock.waitFor(lk, m_cv, timeoutMs, [this] { return m_signalled; });
    // An auto-reset event is consumed under the same lock that saw it set, so one set() releases
    // one waiter.
    if (ok && !m_manual) m_signalled = false;
    return ok;
}

bool Event::isSet() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_signalled;
}

}  // namespace dova
