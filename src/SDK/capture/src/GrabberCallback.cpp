/*
 * Passes the buffers a DirectShow sample grabber delivers to one registered callback; one mutex
 * covers both the callback and its user pointer, so BufferCB never sees a half-changed pair.
 */
#include "capture/GrabberCallback.h"

HRESULT CGrabberCallback::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_ISampleGrabberCB || iid == IID_IUnknown) {
        *out = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT CGrabberCallback::SampleCB(double, IMediaSample*) {
    return S_OK;
}

HRESULT CGrabberCallback::BufferCB(double, BYTE* buffer, long length) {
    std::lock_guard lk(m_mutex);
    if (m_callback) m_callback(buffer, length, m_user);
    return S_OK;
}

void CGrabberCallback::set(CDirectShowRenderring::BufferCallback callback, void* user) {
    // Waits for a running BufferCB, so after set returns the previous user pointer is out of use.
    std::lock_guard lk(m_mutex);
    m_callback = callback;
    m_user = user;
}

CGrabberCallback& CGrabberCallback::instance() {
    static CGrabberCallback object;
    return object;
}
