// Counts the frames a video input delivers, and waits for a clip that plays once to end.
#pragma once

#include <chrono>
#include <mutex>
#include <thread>

#include "videoinput/PVideoInputEventListener.h"

namespace dova::test {

class FrameCount : public PVideoInputEventListener {
public:
    void frameUpdated(unsigned char*, int, int, int, int) override {
        std::lock_guard lk(m_mutex);
        ++m_frames;
        m_last = std::chrono::steady_clock::now();
    }
    // Until no frame came for quietMs after the first, or limitMs passed; the frames delivered.
    int waitForEnd(int quietMs, int limitMs) {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::lock_guard lk(m_mutex);
            const auto now = std::chrono::steady_clock::now();
            if (m_frames > 0 && now - m_last > std::chrono::milliseconds(quietMs)) return m_frames;
            if (now - start > std::chrono::milliseconds(limitMs)) {
                m_timedOut = true;
                return m_frames;
            }
        }
    }
    // True when the last wait ended by its limit, not by the clip's end.
    bool timedOut() {
        std::lock_guard lk(m_mutex);
        return m_timedOut;
    }

private:
    std::mutex m_mutex;
    int m_frames = 0;
    bool m_timedOut = false;
    std::chrono::steady_clock::time_point m_last;
};

}  // namespace dova::test
