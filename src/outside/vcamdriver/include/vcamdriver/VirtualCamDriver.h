// The virtual-camera driver as the graphics manager's webcam feed sees it: video
// devices listed by friendly name, one bound at a time, and property requests
// (a 24-byte header: property set, id, flags; then the request's body) sent to
// the bound device and answered with an HRESULT.
//
// Backends: v4l2loopback (the device whose card label is "Dova Live Cam"; frames
// go out as 320x240 YUYV through dshow/V4l2Io.h) and a file backend that appends
// every frame to a Y4M file (DOVA_VCAM_FILE=<path>; headless runs and CI). Tests
// install their own driver with setDriver.
//
// The stream-open event is a dova::Event registered in this library's handle
// table; request 1 carries its 32-bit id. The driver resets the event while a
// client has the stream open and sets it when the stream closes; a driver that
// cannot tell counts the stream as open while the device is bound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Event.h"
#include "base/Win32Types.h"

namespace dova::vcam {

// The property set of the driver's requests, {EB662081-17D7-4B66-8184-06890FEDF6E5}, as its 16 bytes.
inline constexpr std::uint8_t kPropertySet[16] = {0x81, 0x20, 0x66, 0xEB, 0xD7, 0x17, 0x66, 0x4B,
                                                  0x81, 0x84, 0x06, 0x89, 0x0F, 0xED, 0xF6, 0xE5};
inline constexpr std::uint32_t kFlagSet = 2;
inline constexpr std::uint32_t kRequestFrame = 0;
inline constexpr std::uint32_t kRequestStreamEvent = 1;
inline constexpr std::uint32_t kRequestStop = 2;
inline constexpr std::size_t kHeaderBytes = 24;
inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 240;
// 24-bit B,G,R rows, bottom row first (the render buffer's order).
inline constexpr std::size_t kFrameBytes = kFrameWidth * kFrameHeight * 3;
inline constexpr std::size_t kFrameRequestBytes = kHeaderBytes + kFrameBytes;
inline constexpr std::size_t kEventRequestBytes = kHeaderBytes + 8;
// The friendly name of the system's own virtual camera.
inline constexpr const char* kDeviceName = "Dova Live Cam";

class VirtualCamDriver {
public:
    virtual ~VirtualCamDriver() = default;

    // Friendly names of the video input devices, in enumeration order.
    virtual std::vector<std::string> devices() = 0;
    // Binds device index (its filter); false when it cannot be opened. Binding another
    // device releases the one bound before.
    virtual bool bind(std::size_t index) = 0;
    // Whether the bound device takes property requests.
    virtual bool takesRequests() const = 0;
    // One property request on the bound device; the buffer is passed as input and output.
    virtual HRESULT control(void* bytes, DWORD length) = 0;
    // Releases the bound device (nothing when none).
    virtual void release() = 0;
};

// The driver in force: the one a test installed, else the file backend when
// DOVA_VCAM_FILE names a file, else v4l2loopback. Made once and kept.
std::shared_ptr<VirtualCamDriver> driver();
// Installs driver for the process; null goes back to choosing from the environment.
void setDriver(std::shared_ptr<VirtualCamDriver> driver);

// Backends, for tests and tools.
std::shared_ptr<VirtualCamDriver> makeFileDriver(const std::string& path);
std::shared_ptr<VirtualCamDriver> makeLoopbackDriver();

// The handle table of stream-open events: ids are never 0 and never reused while registered.
std::uint32_t registerStreamEvent(std::shared_ptr<dova::Event> event);
std::shared_ptr<dova::Event> streamEvent(std::uint32_t id);
void unregisterStreamEvent(std::uint32_t id);

// Reads a request header; false when the buffer is shorter than a header.
struct RequestHeader {
    bool ourSet = false;
    std::uint32_t id = 0;
    std::uint32_t flags = 0;
};
bool readHeader(const void* bytes, DWORD length, RequestHeader& header);
void writeHeader(void* bytes, std::uint32_t id);
// The stream-open and stop requests, answered alike by every backend: request 1
// remembers the event its id names (reset: the stream is being read), request 2
// sets it. E_INVALIDARG for other requests, wrong lengths or unknown ids.
HRESULT answerStreamRequest(std::uint32_t request, const void* bytes, DWORD length,
                            std::weak_ptr<dova::Event>& event);

// Converts a 320x240 bottom-up BGR24 frame to YUYV (320 x 240 x 2 bytes) or to planar
// 4:2:0 (Y, then U, then V; 320 x 240 x 3 / 2 bytes); false when the converter fails.
bool bgrToYuyv(const std::uint8_t* bgr, std::uint8_t* yuyv);
bool bgrToI420(const std::uint8_t* bgr, std::uint8_t* yuv);

}  // namespace dova::vcam
