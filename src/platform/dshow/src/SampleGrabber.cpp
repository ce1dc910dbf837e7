#include "SampleGrabber.h"

#include <cstring>

#include "ui/WindowFrame.h"

namespace dova::dshow {

void presentToWindow(HWND host, const std::uint8_t* frame, int width, int height) {
    dova::ui::FrameDesc desc;
    desc.width = width;
    desc.height = height;
    desc.pitch = width * 3;
    desc.format = dova::ui::PixelFormat::BGR24;
    desc.bottomUp = true;
    dova::ui::presentFrame(host, desc, frame);
}

namespace {

// More buffers back than this are freed: the tracking worker's ring holds at most ten frames, and
// while it keeps up only two or three are out at a time.
constexpr std::size_t kShelfBuffers = 4;

}  // namespace

void SampleGrabber::deliver(std::vector<std::uint8_t>& frame, int width, int height, double sampleTime,
                            std::size_t averageAt, std::size_t averageBytes) {
    const std::size_t size = static_cast<std::size_t>(width) * height * 3;
    if (width <= 0 || height <= 0 || frame.size() < size) return;
    // The frame is kept by taking its buffer, not by copying it; when its last holder lets it go
    // the buffer goes back on the shelf.
    std::weak_ptr<Shelf> shelf = m_shelf;
    SharedFrame kept(new FrameBytes(std::move(frame)), [shelf](const FrameBytes* bytes) {
        std::unique_ptr<FrameBytes> owned(const_cast<FrameBytes*>(bytes));
        if (auto s = shelf.lock()) {
            std::lock_guard lk(s->mutex);
            if (s->free.size() < kShelfBuffers) s->free.push_back(std::move(*owned));
        }
    });
    const std::uint8_t* pixels = kept->data();
    SharedFrame delivering = kept;
    {
        std::lock_guard lk(m_mutex);
        m_latest.swap(kept);
        m_latestBytes = size;
        m_width = width;
        m_height = height;
        m_hasSample = true;
    }
    kept.reset();  // the frame before: back on the shelf unless a listener still holds it
    {
        std::lock_guard lk(m_shelf->mutex);
        frame.clear();
        if (!m_shelf->free.empty()) {
            frame.swap(m_shelf->free.back());
            m_shelf->free.pop_back();
        }
    }
    // Only this thread replaces the kept buffer, so it stays whole while the callback reads it.
    if (ISampleGrabberCB* cb = m_callback.load()) {
        DeliveringFrame scope(delivering, averageAt, averageBytes);
        cb->BufferCB(sampleTime, const_cast<std::uint8_t*>(pixels), static_cast<long>(size));
    }
    HWND host = m_host.load();
    if (host && m_visible.load()) presentToWindow(host, pixels, width, height);
}

bool SampleGrabber::copyCurrent(std::vector<unsigned char>& out, unsigned long& size, int& width,
                                int& height) {
    std::lock_guard lk(m_mutex);
    if (!m_hasSample) return false;
    if (out.size() < m_latestBytes) out.resize(m_latestBytes);
    std::memcpy(out.data(), m_latest->data(), m_latestBytes);
    size = static_cast<unsigned long>(m_latestBytes);
    width = m_width;
    height = m_height;
    return true;
}

void SampleGrabber::presentLatest() {
    HWND host = m_host.load();
    if (!host) return;
    std::lock_guard lk(m_mutex);
    if (m_hasSample) presentToWindow(host, m_latest->data(), m_width, m_height);
}

}  // namespace dova::dshow
