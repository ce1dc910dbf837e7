// The capture path of a V4L2 device: a scripted device claims a format and size (the one it is in,
// or the formats it offers when that one is not decoded), a number of buffers with their lengths,
// then hands frames back: a buffer index, the bytes it says it used, error flags and the bytes
// themselves. The camera prepares, streams every frame into the grabber and stops.
// Input (little-endian, read in order; missing bytes read as 0): format (u8, an index into the table
// below), width (u16), height (u16), bytes per line (u16), offered format count (u8) and that many
// format indices (u8), the driver keeps its size on a set (u8), buffer count (u8, at most 6) and each
// buffer's length (u32, at most 64 KiB); then frames until the input ends: index (u8),
// bytes used (u32), error flag (u8), payload length (u16) and the payload.
#include <linux/videodev2.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "SampleGrabber.h"
#include "V4l2Camera.h"

namespace {

using dova::dshow::V4l2Io;

// Reads the script front to back.
class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::size_t left() const { return m_size - m_at; }
    std::uint32_t number(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<std::uint32_t>(m_at < m_size ? m_data[m_at++] : 0) << (8 * i);
        return v;
    }
    std::vector<std::uint8_t> bytes(std::size_t n) {
        n = std::min(n, left());
        std::vector<std::uint8_t> out(m_data + m_at, m_data + m_at + n);
        m_at += n;
        return out;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size, m_at = 0;
};

constexpr std::uint32_t kFormats[] = {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG, V4L2_PIX_FMT_YUYV,
                                      V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_NV12};
std::uint32_t format(std::uint32_t index) {
    return kFormats[index % (sizeof kFormats / sizeof kFormats[0])];
}

class ScriptedDevice final : public V4l2Io {
public:
    ScriptedDevice(const std::uint8_t* data, std::size_t size) : m_in(data, size) {
        m_format.fmt.pix.pixelformat = format(m_in.number(1));
        m_format.fmt.pix.width = m_in.number(2);
        m_format.fmt.pix.height = m_in.number(2);
        m_format.fmt.pix.bytesperline = m_in.number(2);
        for (std::uint32_t n = m_in.number(1) % 4; n > 0; --n) m_offered.push_back(format(m_in.number(1)));
        m_setKeepsSize = m_in.number(1) & 1;
        m_bufferCount = m_in.number(1) % 7;
        for (std::uint32_t i = 0; i < m_bufferCount; ++i)
            m_lengths.push_back(std::min<std::uint32_t>(m_in.number(4), 1 << 16));
    }
    ~ScriptedDevice() override {
        for (auto& [address, length] : m_mapped) std::free(address);
    }

    // Waits (bounded) until the device has no frame left to give.
    void waitDrained() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_drainedCv.wait_for(lock, std::chrono::seconds(5), [this] { return m_drained; });
    }

    int open(const std::string&) override { return 7; }
    void close(int) override {}
    int ioctl(int, unsigned long request, void* arg) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        switch (request) {
            case VIDIOC_G_FMT:
                *static_cast<v4l2_format*>(arg) = m_format;
                return 0;
            case VIDIOC_S_FMT: {
                auto* f = static_cast<v4l2_format*>(arg);
                m_format.fmt.pix.pixelformat = f->fmt.pix.pixelformat;
                if (!m_setKeepsSize) {
                    m_format.fmt.pix.width = f->fmt.pix.width;
                    m_format.fmt.pix.height = f->fmt.pix.height;
                }
                *f = m_format;
                return 0;
            }
            case VIDIOC_ENUM_FMT: {
                auto* d = static_cast<v4l2_fmtdesc*>(arg);
                if (d->index >= m_offered.size()) return -EINVAL;
                d->pixelformat = m_offered[d->index];
                return 0;
            }
            case VIDIOC_REQBUFS:
                static_cast<v4l2_requestbuffers*>(arg)->count = m_bufferCount;
                return 0;
            case VIDIOC_QUERYBUF: {
                auto* b = static_cast<v4l2_buffer*>(arg);
                if (b->index >= m_lengths.size()) return -EINVAL;
                b->length = m_lengths[b->index];
                b->m.offset = b->index;
                return 0;
            }
            case VIDIOC_QBUF:
            case VIDIOC_STREAMON:
            case VIDIOC_STREAMOFF:
                return 0;
            case VIDIOC_DQBUF: {
                if (m_in.left() == 0) {
                    m_drained = true;
                    m_drainedCv.notify_all();
                    return -EIO;
                }
                auto* b = static_cast<v4l2_buffer*>(arg);
                b->index = m_in.number(1);
                b->bytesused = m_in.number(4);
                b->flags = (m_in.number(1) & 1) ? V4L2_BUF_FLAG_ERROR : 0;
                const std::vector<std::uint8_t> bytes = m_in.bytes(m_in.number(2));
                if (b->index < m_lengths.size()) {
                    auto mapped = m_byIndex.find(b->index);
                    if (mapped != m_byIndex.end() && !bytes.empty())
                        std::memcpy(mapped->second, bytes.data(),
                                    std::min<std::size_t>(bytes.size(), m_lengths[b->index]));
                }
                return 0;
            }
            default:
                return -ENOTTY;
        }
    }
    void* mmap(int, std::size_t length, long offset) override {
        if (length == 0) return nullptr;  // as the kernel refuses it
        std::lock_guard<std::mutex> lock(m_mutex);
        void* address = std::calloc(1, length);
        m_mapped[address] = length;
        m_byIndex[static_cast<std::uint32_t>(offset)] = address;
        return address;
    }
    void munmap(void* address, std::size_t length) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_mapped.find(address);
        if (it == m_mapped.end() || it->second != length) __builtin_trap();  // unmapped as it was mapped
        for (auto b = m_byIndex.begin(); b != m_byIndex.end();)
            b = b->second == address ? m_byIndex.erase(b) : std::next(b);
        std::free(address);
        m_mapped.erase(it);
    }
    long write(int, const void*, std::size_t size) override { return static_cast<long>(size); }
    int poll(int, int) override { return 1; }
    bool readFile(const std::string&, std::string&) override { return false; }
    bool listDir(const std::string&, std::vector<std::string>&) override { return false; }
    bool readLink(const std::string&, std::string&) override { return false; }

private:
    std::mutex m_mutex;
    std::condition_variable m_drainedCv;
    bool m_drained = false;
    Script m_in;
    v4l2_format m_format{};
    std::vector<std::uint32_t> m_offered;
    bool m_setKeepsSize = false;
    std::uint32_t m_bufferCount = 0;
    std::vector<std::uint32_t> m_lengths;
    std::map<void*, std::size_t> m_mapped;
    std::map<std::uint32_t, void*> m_byIndex;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto device = std::make_shared<ScriptedDevice>(data, size);
    dova::dshow::SampleGrabber grabber;
    {
        dova::dshow::V4l2Camera camera(device, "/dev/video0");
        if (camera.open() != 0) return 0;
        if (camera.prepare() != dova::dshow::V4l2Camera::Result::Ok) return 0;
        if (!camera.start(&grabber)) return 0;
        device->waitDrained();
        camera.stop();
    }
    std::vector<unsigned char> frame;
    unsigned long bytes = 0;
    int width = 0, height = 0;
    if (grabber.copyCurrent(frame, bytes, width, height) &&
        (bytes != static_cast<unsigned long>(width) * height * 3 || frame.size() < bytes))
        __builtin_trap();
    return 0;
}
