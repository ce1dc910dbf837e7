// Win32-style event: manual reset (stays signalled until reset) or auto reset
// (one successful wait consumes the signal). Time-outs follow the given Clock.
#pragma once

#include <condition_variable>
#include <mutex>

#include "base/Clock.h"
#include "base/Win32Types.h"

namespace dova {

class Event {
public:
    explicit Event(bool manualReset = false, bool initialState = false, Clock& clock = Clock::system());
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // True when the event was signalled within timeoutMs (INFINITE: no limit),
    // false on time-out. An auto-reset event is reset by a successful wait.
    bool wait(DWORD timeoutMs = INFINITE);
    // WAIT_OBJECT_0 or WAIT_TIMEOUT, as WaitForSingleObject reports.
    DWORD waitResult(DWORD timeoutMs) { return wait(timeoutMs) ? WAIT_OBJECT_0 : WAIT_TIMEOUT; }
    bool isSet() const;
    bool manualReset() const { return m_manual; }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    Clock& m_clock;
    const bool m_manual;
    bool m_signalled;
};

}  // namespace dova
