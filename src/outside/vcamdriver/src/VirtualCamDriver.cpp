/*
 * Holds what the backends and their callers share: the current driver, the table of stream events,
 * the request header format and the colour conversion. A caller registers an event, puts its id in
 * a stream request and hands that to a driver's control(), which passes it to
 * answerStreamRequest() to look the event up again. The event is reset while the stream is open
 * and set when it stops. The driver, the event table and the conversion contexts each have their
 * own mutex.
 */
#include "vcamdriver/VirtualCamDriver.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace dova::vcam {
namespace {

std::mutex g_driverMutex;
std::shared_ptr<VirtualCamDriver> g_driver;

std::mutex g_eventMutex;
std::map<std::uint32_t, std::shared_ptr<dova::Event>> g_events;
std::uint32_t g_nextEventId = 1;

std::mutex g_scaleMutex;

bool convert(const std::uint8_t* bgr, AVPixelFormat to, std::uint8_t* const planes[3], const int strides[3]) {
    std::lock_guard lk(g_scaleMutex);
    static SwsContext* contexts[2] = {nullptr, nullptr};
    // One cached context for each output format, so switching between YUYV and I420 does not
    // rebuild the scaler each time.
    SwsContext*& ctx = contexts[to == AV_PIX_FMT_YUYV422 ? 0 : 1];
    ctx = sws_getCachedContext(ctx, kFrameWidth, kFrameHeight, AV_PIX_FMT_BGR24, kFrameWidth, kFrameHeight,
                               to, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!ctx) return false;
    // Bottom-up rows: start at the last row in memory and walk back.
    const std::uint8_t* src[1] = {bgr + (kFrameHeight - 1) * kFrameWidth * 3};
    // The first row read starts at byte 239 * 960 = 229440 and each next one lies 960 bytes lower,
    // which turns the picture top-down.
    const int srcStride[1] = {-kFrameWidth * 3};
    return sws_scale(ctx, src, srcStride, 0, kFrameHeight, planes, strides) == kFrameHeight;
}

}  // namespace

std::shared_ptr<VirtualCamDriver> driver() {
    std::lock_guard lk(g_driverMutex);
    if (!g_driver) {
        const char* file = std::getenv("DOVA_VCAM_FILE");
        // An empty variable counts as unset and gives the loopback backend.
        g_driver = file && *file ? makeFileDriver(file) : makeLoopbackDriver();
    }
    return g_driver;
}

// Passing null makes the next driver() call choose from the environment again.
void setDriver(std::shared_ptr<VirtualCamDriver> driver) {
    std::lock_guard lk(g_driverMutex);
    g_driver = std::move(driver);
}

// Ids start at 1. After the counter wraps, 0 and ids still in the table are skipped, so a live
// event is never replaced.
std::uint32_t registerStreamEvent(std::shared_ptr<dova::Event> event) {
    std::lock_guard lk(g_eventMutex);
    while (g_nextEventId == 0 || g_events.count(g_nextEventId)) ++g_nextEventId;
    std::uint32_t id = g_nextEventId++;
    g_events[id] = std::move(event);
    return id;
}

std::shared_ptr<dova::Event> streamEvent(std::uint32_t id) {
    std::lock_guard lk(g_eventMutex);
    auto it = g_events.find(id);
    return it == g_events.end() ? nullptr : it->second;
}

void unregisterStreamEvent(std::uint32_t id) {
    std::lock_guard lk(g_eventMutex);
    g_events.erase(id);
}

bool readHeader(const void* bytes, DWORD length, RequestHeader& header) {
    if (!bytes || length < kHeaderBytes) return false;
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    // A foreign property set still reads successfully; callers have to check ourSet themselves.
    header.ourSet = std::memcmp(b, kPropertySet, sizeof kPropertySet) == 0;
    std::memcpy(&header.id, b + 16, 4);
    std::memcpy(&header.flags, b + 20, 4);
    return true;
}

// A stop needs no particular length and succeeds even with no event left. A stream request must
// name a registered id; its event is then reset and remembered weakly, replacing the previous one.
HRESULT answerStreamRequest(std::uint32_t request, const void* bytes, DWORD length,
                            std::weak_ptr<dova::Event>& event) {
    if (request == kRequestStop) {
        if (auto open = event.lock()) open->set();
        return S_OK;
    }
    if (request != kRequestStreamEvent || length != kEventRequestBytes) return E_INVALIDARG;
    std::uint32_t id = 0;
    std::memcpy(&id, static_cast<const std::uint8_t*>(bytes) + kHeaderBytes, 4);
    auto named = streamEvent(id);
    if (!named) return E_INVALIDARG;
    named->reset();
    event = named;
    return S_OK;
}

void writeHeader(void* bytes, std::uint32_t id) {
    auto* b = static_cast<std::uint8_t*>(bytes);
    std::memcpy(b, kPropertySet, sizeof kPropertySet);
    std::memcpy(b + 16, &id, 4);
    std::memcpy(b + 20, &kFlagSet, 4);
}

bool bgrToYuyv(const std::uint8_t* bgr, std::uint8_t* yuyv) {
    std::uint8_t* planes[3] = {yuyv, nullptr, nullptr};
    const int strides[3] = {kFrameWidth * 2, 0, 0};
    return convert(bgr, AV_PIX_FMT_YUYV422, planes, strides);
}

bool bgrToI420(const std::uint8_t* bgr, std::uint8_t* yuv) {
    const int lumaBytes = kFrameWidth * kFrameHeight;
    // U starts at byte 76800 and V at 76800 + 19200 = 96000.
    std::uint8_t* planes[3] = {yuv, yuv + lumaBytes, yuv + lumaBytes + lumaBytes / 4};
    const int strides[3] = {kFrameWidth, kFrameWidth / 2, kFrameWidth / 2};
    return convert(bgr, AV_PIX_FMT_YUV420P, planes, strides);
}

}  // namespace dova::vcam
