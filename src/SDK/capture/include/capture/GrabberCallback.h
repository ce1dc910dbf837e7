// The process-wide sample-grabber callback object behind every facade: each
// sample of the running graph ends in the buffer callback registered last.
#pragma once

#include <mutex>

#include "capture/DirectShowRenderring.h"
#include "dshow/SampleGrabber.h"

class CGrabberCallback final : public ISampleGrabberCB {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override;
    // Fixed counts: the object is static and never freed through them.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double sampleTime, IMediaSample* sample) override;
    HRESULT BufferCB(double sampleTime, BYTE* buffer, long length) override;

    // Replaces the buffer callback; waits for a call in progress to end, so
    // after it returns the old callback is no longer running.
    void set(CDirectShowRenderring::BufferCallback callback, void* user);

    static CGrabberCallback& instance();

private:
    std::mutex m_mutex;
    void* m_user = nullptr;
    CDirectShowRenderring::BufferCallback m_callback = nullptr;
};
