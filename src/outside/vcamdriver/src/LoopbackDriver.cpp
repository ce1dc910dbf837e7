// v4l2loopback backend: devices are the video4linux nodes in minor order, named by
// their sysfs "name" (the module's card_label). A node takes requests when it is a
// video output and accepts 320x240 YUYV; each frame is converted and written whole.
// The module reports no clients to a writer here, so the stream counts as open
// while the device is bound.
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dshow/V4l2Io.h"
#include "vcamdriver/VirtualCamDriver.h"

namespace dova::vcam {
namespace {

constexpr std::uint32_t kYuyvBytes = kFrameWidth * kFrameHeight * 2;

// Skips the five letters of "video", so "video12" gives 12. Comparing numbers puts video2 before
// video12, which a plain text sort would reverse.
unsigned nodeNumber(const std::string& name) {
    return static_cast<unsigned>(std::strtoul(name.c_str() + 5, nullptr, 10));
}

class LoopbackDriver final : public VirtualCamDriver {
public:
    ~LoopbackDriver() override { release(); }

    // Rebuilds m_nodes, which bind() indexes, so it has to run before bind() and an index is good
    // only for the latest listing. If the directory can't be listed, m_nodes stays empty and
    // bind() refuses every index.
    std::vector<std::string> devices() override {
        auto io = dova::dshow::v4l2Io();
        std::vector<std::string> entries;
        m_nodes.clear();
        if (!io->listDir(dova::dshow::kV4l2SysfsRoot, entries)) return {};
        for (const auto& e : entries)
            if (e.rfind("video", 0) == 0 && e.size() > 5) m_nodes.push_back(e);
        std::sort(m_nodes.begin(), m_nodes.end(),
                  [](const std::string& a, const std::string& b) { return nodeNumber(a) < nodeNumber(b); });
        std::vector<std::string> names;
        // One name is pushed per node whatever the read gives, so a position in the returned list
        // is the same position in m_nodes.
        for (const auto& node : m_nodes) {
            std::string text;
            io->readFile(std::string(dova::dshow::kV4l2SysfsRoot) + "/" + node + "/name", text);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            names.push_back(text);
        }
        return names;
    }

    // False means the index is out of range or the node did not open. A node that opens but is
    // turned down by setUp() still counts as bound: the result is true, the descriptor stays open
    // until release(), and takesRequests() says no.
    bool bind(std::size_t index) override {
        release();
        if (index >= m_nodes.size()) return false;
        auto io = dova::dshow::v4l2Io();
        int fd = io->open(std::string(dova::dshow::kDevRoot) + "/" + m_nodes[index]);
        if (fd < 0) return false;
        m_fd = fd;
        m_takes = setUp(*io);
        return true;
    }

    bool takesRequests() const override { return m_fd >= 0 && m_takes; }

    HRESULT control(void* bytes, DWORD length) override {
        RequestHeader header;
        if (!takesRequests()) return E_UNEXPECTED;
        if (!readHeader(bytes, length, header) || !header.ourSet || header.flags != kFlagSet)
            return E_INVALIDARG;
        auto* b = static_cast<std::uint8_t*>(bytes);
        switch (header.id) {
            case kRequestFrame: {
                if (length != kFrameRequestBytes) return E_INVALIDARG;
                // The node may have asked for more than the 153600 bytes of a picture; the rest of
                // the buffer then stays zero, and the whole of it is sent in one write.
                std::vector<std::uint8_t> frame(m_sizeImage, 0);
                if (!bgrToYuyv(b + kHeaderBytes, frame.data())) return E_FAIL;
                long n = dova::dshow::v4l2Io()->write(m_fd, frame.data(), frame.size());
                // A negative result is taken as a negated error number and packed into the low 16
                // bits of the HRESULT: -5 becomes 0x80070005.
                if (n < 0) return static_cast<HRESULT>(0x80070000u | static_cast<std::uint32_t>(-n & 0xFFFF));
                // A partial write is not continued: 153598 of 153600 bytes is reported as E_FAIL.
                return static_cast<std::size_t>(n) == frame.size() ? S_OK : E_FAIL;
            }
            case kRequestStreamEvent:
            case kRequestStop:
                return answerStreamRequest(header.id, bytes, length, m_event);
            default:
                return E_INVALIDARG;
        }
    }

    // Runs from bind() and the destructor too, so it must work with nothing bound; resetting each
    // field makes a second call do nothing.
    void release() override {
        if (m_fd >= 0) dova::dshow::v4l2Io()->close(m_fd);
        m_fd = -1;
        m_takes = false;
        if (auto event = m_event.lock()) event->set();
        m_event.reset();
    }

private:
    bool setUp(dova::dshow::V4l2Io& io) {
        v4l2_capability cap{};
        if (io.ioctl(m_fd, VIDIOC_QUERYCAP, &cap) < 0) return false;
        // With V4L2_CAP_DEVICE_CAPS set, capabilities covers the whole physical device and only
        // device_caps describes this node, so the output check has to use the latter.
        const std::uint32_t caps =
            (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_OUTPUT)) {
            std::printf("[vcamdriver] %s is no video output\n", reinterpret_cast<const char*>(cap.card));
            return false;
        }
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        fmt.fmt.pix.width = kFrameWidth;
        fmt.fmt.pix.height = kFrameHeight;
        fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        fmt.fmt.pix.bytesperline = kFrameWidth * 2;
        fmt.fmt.pix.sizeimage = kYuyvBytes;
        // VIDIOC_S_FMT may succeed and still change the values to what the driver prefers, so
        // size, format and stride are compared again afterwards. bgrToYuyv() lays rows 640 bytes
        // apart, hence any other stride is refused; 0 is accepted as not filled in.
        if (io.ioctl(m_fd, VIDIOC_S_FMT, &fmt) < 0 || fmt.fmt.pix.width != kFrameWidth ||
            fmt.fmt.pix.height != kFrameHeight || fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV ||
            (fmt.fmt.pix.bytesperline != 0 && fmt.fmt.pix.bytesperline != kFrameWidth * 2)) {
            std::printf("[vcamdriver] the output node refused 320x240 YUYV\n");
            return false;
        }
        // control() allocates this many bytes and bgrToYuyv() fills kYuyvBytes of them, so a
        // smaller size from the node must not lower it.
        m_sizeImage = std::max(fmt.fmt.pix.sizeimage, kYuyvBytes);
        return true;
    }

    std::vector<std::string> m_nodes;
    int m_fd = -1;
    bool m_takes = false;
    std::uint32_t m_sizeImage = kYuyvBytes;
    std::weak_ptr<dova::Event> m_event;
};

}  // namespace

std::shared_ptr<VirtualCamDriver> makeLoopbackDriver() {
    return std::make_shared<LoopbackDriver>();
}

}  // namespace dova::vcam
