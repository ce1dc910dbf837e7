// A sample-grabber callback that records what a graph delivers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "dshow/SampleGrabber.h"

struct RecordedSample {
    int frameNumber = -1;
    long length = 0;
    std::uint32_t tick = 0;
    std::vector<std::uint8_t> bytes;
};

// Samples may arrive on one thread while a test reads on another, so m_samples is touched only
// under m_mutex. decode, tick and keepBytes are read without it: set them before delivery starts.
class GrabberRecorder final : public ISampleGrabberCB {
public:
    // decode: frame number of a sample (or -1); tick: clock reading at delivery.
    std::function<int(const std::uint8_t*, long)> decode;
    std::function<std::uint32_t()> tick;
    bool keepBytes = false;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The counts are fixed and nothing is deleted here, so the owner must keep the recorder alive
    // while a graph can still call it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT BufferCB(double, BYTE* buffer, long length) override {
        RecordedSample s;
        s.length = length;
        if (decode) s.frameNumber = decode(buffer, length);
        if (tick) s.tick = tick();
        if (keepBytes) s.bytes.assign(buffer, buffer + length);
        {
            // The sample is completed before locking, so a slow decode does not hold up readers.
            std::lock_guard lk(m_mutex);
            m_samples.push_back(std::move(s));
        }
        m_cv.notify_all();
        return S_OK;
    }

    // Waits (real time, bounded) until at least n samples arrived.
    bool waitFor(std::size_t n, int timeoutMs = 5000) {
        std::unique_lock lk(m_mutex);
        // The predicate covers samples that came before the wait and spurious wakeups; a timeout
        // gives false.
        return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return m_samples.size() >= n; });
    }
    // Returns a copy, which stays unchanged while more samples arrive.
    std::vector<RecordedSample> samples() {
        std::lock_guard lk(m_mutex);
        return m_samples;
    }
    std::size_t count() {
        std::lock_guard lk(m_mutex);
        return m_samples.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<RecordedSample> m_samples;
};
