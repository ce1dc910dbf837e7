// The grabber at the end of every graph: keeps the latest sample (buffered
// mode), hands each sample to the graph's callback and shows it in the host
// window when the graph is visible.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Win32Types.h"
#include "dshow/DeliveredFrame.h"
#include "dshow/SampleGrabber.h"

namespace dova::dshow {

class SampleGrabber {
public:
    void setCallback(ISampleGrabberCB* callback) { m_callback.store(callback); }
    void setWindow(HWND host) { m_host.store(host); }
    void setVisible(bool visible) { m_visible.store(visible); }

    // Streaming thread: one frame of width x height x 3 bytes, bottom-up BGR, at the start of
    // frame. The grabber keeps the frame's buffer (shared with listeners that keep the frame, see
    // DeliveredFrame.h) and hands back one nobody holds any more (of any size, maybe empty): the
    // streaming thread sizes it for its next frame. averageBytes at averageAt in the buffer (past
    // the frame's bytes) are the frame's block average for the tracker, when the source made it.
    void deliver(std::vector<std::uint8_t>& frame, int width, int height, double sampleTime,
                 std::size_t averageAt = 0, std::size_t averageBytes = 0);

    // Caller's thread: copies the latest sample into out, growing it when it is
    // too small. False when no sample has arrived yet.
    bool copyCurrent(std::vector<unsigned char>& out, unsigned long& size, int& width, int& height);

    // Shows the latest sample again (the window was resized).
    void presentLatest();

private:
    // Buffers back from their last holder, for the streaming thread's next frames.
    struct Shelf {
        std::mutex mutex;
        std::vector<FrameBytes> free;
    };
    std::atomic<ISampleGrabberCB*> m_callback{nullptr};
    std::atomic<HWND> m_host{nullptr};
    std::atomic<bool> m_visible{false};
    const std::shared_ptr<Shelf> m_shelf = std::make_shared<Shelf>();
    std::mutex m_mutex;
    SharedFrame m_latest;  // its first m_latestBytes bytes are the sample
    std::size_t m_latestBytes = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_hasSample = false;
};

// Shows a bottom-up BGR frame in a window (nothing without a window layer).
void presentToWindow(HWND host, const std::uint8_t* frame, int width, int height);

}  // namespace dova::dshow
