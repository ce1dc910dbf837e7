// GFXVirtualWebcam: offers the rendered picture to other programs as a webcam by
// pushing 320x240 frames into the system's own virtual-camera device (found by its
// friendly name, "Dova Live Cam"). The bound device is process-wide: a second
// object sees the first one's state. All calls come from the user-interface thread.
#pragma once

#include <cstdint>
#include <memory>

#include "base/Event.h"
#include "base/Win32Types.h"

namespace dova::vcam {
class VirtualCamDriver;
}

class GFXVirtualWebcam {
public:
    GFXVirtualWebcam();
    virtual ~GFXVirtualWebcam();

    bool initialize(const char* friendlyName);
    bool isInitialized() const;
    bool ListenStreamOpenEvent();
    // True while a client program has the stream open.
    bool IsStreamOpen();
    // size bytes of a 24-bit bottom-up frame (at most 230400); the rest of the frame is black.
    bool fillBuffer(const unsigned char* frame, int size);
    // Always false.
    bool uninitialize();

private:
    bool openDevice(const char* friendlyName);
    bool stop();
    void closeEvent();

    std::shared_ptr<dova::Event> m_hStreamOpenEvent;
    std::uint32_t m_eventId = 0;
    std::shared_ptr<dova::vcam::VirtualCamDriver> m_pFilter;
};
