/*
 * Sends frames to a virtual camera device and tells whether a client is reading them. initialize
 * binds a device, registers a stream event and passes its id to the driver; after that fillBuffer
 * sends frames and IsStreamOpen looks at the event. stop ends the stream and uninitialize also
 * lets the device go. The device that takes requests is held once for the process, so being
 * initialised is shared by all instances, while the event and the bound filter belong to one
 * instance.
 */
#include "graphics/GFXVirtualWebcam.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/LastError.h"
#include "graphics/GFXShared.h"
#include "vcamdriver/VirtualCamDriver.h"

namespace {

namespace vcam = dova::vcam;

// The process's bound device that takes requests (null: not initialised).
std::mutex g_ksMutex;
std::shared_ptr<vcam::VirtualCamDriver> g_pKsObject;

// Returns a copy of the pointer, so the driver lives through a request even if uninitialize resets
// the shared one meanwhile.
std::shared_ptr<vcam::VirtualCamDriver> ksObject() {
    std::lock_guard lk(g_ksMutex);
    return g_pKsObject;
}

}  // namespace

GFXVirtualWebcam::GFXVirtualWebcam() = default;

GFXVirtualWebcam::~GFXVirtualWebcam() {
    uninitialize();
    // Drops an event that is still registered, as when the driver refused the stop request.
    closeEvent();
}

bool GFXVirtualWebcam::isInitialized() const {
    return ksObject() != nullptr;
}

bool GFXVirtualWebcam::openDevice(const char* friendlyName) {
    logDebug("Initing KSProxyPlugin name=[%s]....", friendlyName ? friendlyName : "");
    std::shared_ptr<vcam::VirtualCamDriver> driver = vcam::driver();
    if (!driver) return isInitialized();
    std::vector<std::string> names = driver->devices();
    if (names.empty()) return isInitialized();
    logDebug("Enumerate KS devices");
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A null or empty name accepts any device, so the first one that binds is taken.
        const bool match = !friendlyName || !*friendlyName || names[i] == friendlyName;
        if (!match || !driver->bind(i)) continue;
        logDebug("Got filter successful\n");
        m_pFilter = driver;
        // The lock ends with the loop body; isInitialized below takes the same mutex again.
        std::lock_guard lk(g_ksMutex);
        g_pKsObject.reset();
        if (driver->takesRequests()) g_pKsObject = driver;
        break;
    }
    if (!isInitialized() && m_pFilter) {
        // A device that binds but takes no requests is of no use: let it go again.
        m_pFilter->release();
        m_pFilter.reset();
    }
    return isInitialized();
}

bool GFXVirtualWebcam::initialize(const char* friendlyName) {
    // Refused while any instance of the process holds a device, not just this one.
    if (isInitialized() || !openDevice(friendlyName)) return false;
    m_hStreamOpenEvent = std::make_shared<dova::Event>(true, true);
    // The id must exist before ListenStreamOpenEvent, which sends it to the driver.
    m_eventId = vcam::registerStreamEvent(m_hStreamOpenEvent);
    ListenStreamOpenEvent();
    return true;
}

bool GFXVirtualWebcam::ListenStreamOpenEvent() {
    if (!m_hStreamOpenEvent) return false;
    auto device = ksObject();
    if (!device) return false;
    unsigned char request[vcam::kEventRequestBytes] = {};
    vcam::writeHeader(request, vcam::kRequestStreamEvent);
    // The request is the header followed by the four bytes of the event id.
    std::memcpy(request + vcam::kHeaderBytes, &m_eventId, 4);
    HRESULT hr = device->control(request, sizeof request);
    if (FAILED(hr)) {
        SetLastError(static_cast<DWORD>(hr));
        return false;
    }
    return true;
}

bool GFXVirtualWebcam::IsStreamOpen() {
    // The driver resets the event while a client reads; no wait is needed to see that.
    return m_hStreamOpenEvent && !m_hStreamOpenEvent->isSet();
}

bool GFXVirtualWebcam::fillBuffer(const unsigned char* frame, int size) {
    auto device = ksObject();
    if (!device) return false;
    // Size 0 is allowed, even with a null frame, and sends an all-zero picture.
    if (size < 0 || static_cast<std::size_t>(size) > vcam::kFrameBytes || (size > 0 && !frame)) {
        logError("GFXVirtualWebcam::fillBuffer frame of %d bytes refused (at most %zu)", size,
                 vcam::kFrameBytes);
        return false;
    }
    // The request has the same length for any frame; the bytes behind a shorter frame stay zero.
    std::vector<unsigned char> request(vcam::kFrameRequestBytes, 0);
    vcam::writeHeader(request.data(), vcam::kRequestFrame);
    if (size > 0) std::memcpy(request.data() + vcam::kHeaderBytes, frame, static_cast<std::size_t>(size));
    return SUCCEEDED(device->control(request.data(), static_cast<DWORD>(request.size())));
}

void GFXVirtualWebcam::closeEvent() {
    // Id 0 means that nothing is registered, so a second call does nothing.
    if (m_eventId) vcam::unregisterStreamEvent(m_eventId);
    m_eventId = 0;
    m_hStreamOpenEvent.reset();
}

bool GFXVirtualWebcam::stop() {
    auto device = ksObject();
    if (!device) return false;
    unsigned char request[vcam::kHeaderBytes] = {};
    vcam::writeHeader(request, vcam::kRequestStop);
    // If the driver refuses, the event stays registered and usable.
    if (FAILED(device->control(request, sizeof request))) return false;
    closeEvent();
    return true;
}

bool GFXVirtualWebcam::uninitialize() {
    logDebug("GFXVirtualWebcam::uninitializing .... ");
    if (isInitialized()) {
        // stop reaches the driver through the shared pointer, so it must run before that is reset.
        stop();
        {
            std::lock_guard lk(g_ksMutex);
            g_pKsObject.reset();
        }
        // m_pFilter is null in an instance that did not open the device itself.
        if (m_pFilter) m_pFilter->release();
        m_pFilter.reset();
        logDebug("GFXVirtualWebcam::uninitialized success ");
    }
    logDebug("GFXVirtualWebcam::uninitialized .... ");
    return false;
}
