/*
 * Lists the V4L2 capture devices found in sysfs and streams one of them into a SampleGrabber
 * through memory-mapped buffers. A camera goes through open, prepare and start, and back through
 * stop and release; a new size is set while no buffers are held. A thread of its own waits for
 * filled buffers, converts them to bottom-up BGR, delivers them and gives the buffers back to the
 * driver. That thread reads the format and buffer list which prepare stored, so these must not
 * change while it runs. Device calls report failure as a negative errno, which most methods here
 * turn into a positive one.
 */
#include "V4l2Camera.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "FrameConverter.h"
#include "SampleGrabber.h"

namespace dova::dshow {
namespace {

// A request: the driver may grant another number, and prepare maps as many as it was granted.
constexpr unsigned kBufferCount = 4;

// Sysfs attributes end in a newline, which would otherwise become part of the device name.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

std::string baseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Accepts "video" followed by digits alone: "video0" passes, "video" and "video1a" do not. Index
// 12 is the last allowed, so there are at most eight digits and n cannot overflow. number is
// written only on success.
bool isVideoNodeName(const std::string& name, unsigned& number) {
    if (name.size() <= 5 || name.compare(0, 5, "video") != 0) return false;
    unsigned n = 0;
    for (std::size_t i = 5; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || i > 12) return false;
        n = n * 10 + static_cast<unsigned>(name[i] - '0');
    }
    number = n;
    return true;
}

// The driver's text fields are fixed arrays; the size bound keeps the scan inside one that is
// filled to its last byte.
std::string cString(const __u8* text, std::size_t size) {
    std::size_t n = 0;
    while (n < size && text[n]) ++n;
    return std::string(reinterpret_cast<const char*>(text), n);
}

}  // namespace

// Sysfs supplies the names, then each node is opened and asked what it can do. One that cannot be
// opened or queried is left out without an error. The place in the result is the device index
// callers use.
std::vector<V4l2DeviceInfo> listCaptureDevices(V4l2Io& io) {
    std::vector<V4l2DeviceInfo> out;
    std::vector<std::string> names;
    const std::string root = kV4l2SysfsRoot;
    if (!io.listDir(root, names)) return out;
    std::vector<V4l2DeviceInfo> candidates;
    for (const auto& name : names) {
        unsigned number = 0;
        if (!isVideoNodeName(name, number)) continue;
        V4l2DeviceInfo info;
        info.node = std::string(kDevRoot) + "/" + name;
        // The number in the name stands in for the minor until the dev attribute is read: "81:3"
        // gives 3.
        info.minor = number;
        std::string dev;
        if (io.readFile(root + "/" + name + "/dev", dev)) {
            unsigned major = 0, minor = 0;
            if (std::sscanf(dev.c_str(), "%u:%u", &major, &minor) == 2) info.minor = minor;
        }
        std::string friendly;
        if (io.readFile(root + "/" + name + "/name", friendly)) info.friendlyName = trimmed(friendly);
        candidates.push_back(std::move(info));
    }
    // Sorting by number rather than by text puts video2 before video10, and makes the order
    // independent of how the directory is listed.
    std::sort(candidates.begin(), candidates.end(),
              [](const V4l2DeviceInfo& a, const V4l2DeviceInfo& b) { return a.minor < b.minor; });
    for (auto& info : candidates) {
        int fd = io.open(info.node);
        if (fd < 0) continue;
        v4l2_capability cap{};
        int r = io.ioctl(fd, VIDIOC_QUERYCAP, &cap);
        io.close(fd);
        if (r < 0) continue;
        // capabilities covers the whole physical device, device_caps this one node. Without the
        // choice, a camera's metadata node would pass as a capture device.
        __u32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) continue;
        if (info.friendlyName.empty()) info.friendlyName = cString(cap.card, sizeof cap.card);
        info.driver = cString(cap.driver, sizeof cap.driver);
        out.push_back(std::move(info));
    }
    return out;
}

// Keeps capture nodes by their last letter: "pcmC1D0c" is card 1, device 0, capture, while a name
// ending in p is for playback. The order is that of text, so card 10 comes before card 2.
std::vector<std::string> listAudioCaptureDevices(V4l2Io& io) {
    std::vector<std::string> names, out;
    if (!io.listDir("/sys/class/sound", names)) return out;
    for (const auto& n : names) {
        int card = 0, device = 0;
        char kind = 0;
        if (std::sscanf(n.c_str(), "pcmC%dD%d%c", &card, &device, &kind) == 3 && kind == 'c')
            out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The key joins the last parts of two sysfs links: a driver link ending in "uvcvideo" and a device
// link ending in "1-2:1.0" give "uvcvideo\1-2:1.0". On failure key is left alone and stage tells
// which step failed.
int driverKeyOf(V4l2Io& io, const std::string& node, std::string& key, int& stage) {
    const std::string dir = std::string(kV4l2SysfsRoot) + "/" + baseName(node);
    std::vector<std::string> entries;
    unsigned number = 0;
    if (!isVideoNodeName(baseName(node), number) || !io.listDir(dir, entries)) {
        stage = 1;
        return ENOENT;
    }
    std::string driverLink, deviceLink;
    if (!io.readLink(dir + "/device/driver", driverLink) || !io.readLink(dir + "/device", deviceLink)) {
        stage = 2;
        return ENOENT;
    }
    key = baseName(driverLink) + "\\" + baseName(deviceLink);
    stage = 0;
    return 0;
}

// The sides are checked before the product, and long long keeps the product of two int sizes from
// overflowing.
bool captureSizeUsable(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaxCaptureSide && height <= kMaxCaptureSide &&
           width * height <= kMaxCapturePixels;
}

V4l2Camera::V4l2Camera(std::shared_ptr<V4l2Io> io, std::string node)
    : m_io(std::move(io)), m_node(std::move(node)) {}

// The thread uses the buffers and the descriptor, and release still needs the descriptor, hence
// this order.
V4l2Camera::~V4l2Camera() {
    stop();
    release();
    if (m_fd >= 0) m_io->close(m_fd);
}

// A failure comes back as the negative value from the device layer, so compare the result with 0.
// A second call on an open camera does nothing.
int V4l2Camera::open() {
    if (m_fd >= 0) return 0;
    int fd = m_io->open(m_node);
    if (fd < 0) return fd;
    m_fd = fd;
    return 0;
}

// The outputs are written only on success. Members are not touched; callers decide whether to
// adopt the values.
int V4l2Camera::getFormat(std::uint32_t& fourcc, int& width, int& height, int& stride) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    int r = m_io->ioctl(m_fd, VIDIOC_G_FMT, &f);
    if (r < 0) return -r;
    fourcc = f.fmt.pix.pixelformat;
    // A claim past what an int holds reads as no size at all.
    width = f.fmt.pix.width > 0x7FFFFFFFu ? 0 : static_cast<int>(f.fmt.pix.width);
    height = f.fmt.pix.height > 0x7FFFFFFFu ? 0 : static_cast<int>(f.fmt.pix.height);
    stride = f.fmt.pix.bytesperline > 0x7FFFFFFFu ? 0 : static_cast<int>(f.fmt.pix.bytesperline);
    return 0;
}

int V4l2Camera::askUsableSize(std::uint32_t& fourcc, int& width, int& height, int& stride) {
    std::printf(
        "[V4l2Camera] %s claims frames of %dx%d, more than the capture takes (%dx%d at most): "
        "asking for %dx%d\n",
        m_node.c_str(), width, height, kMaxCaptureSide, static_cast<int>(kMaxCapturePixels / kMaxCaptureSide),
        kAskedCaptureWidth, kAskedCaptureHeight);
    const std::uint32_t wanted = fourcc;
    // The driver may answer with a size of its own: what it settled on is read back below.
    const int err = trySetFormat(wanted, kAskedCaptureWidth, kAskedCaptureHeight);
    // Other errors are passed over on purpose: trySetFormat reports EINVAL even when the driver
    // merely picked another size, and that size may be usable.
    if (err == EBUSY) return EBUSY;
    const int read = getFormat(fourcc, width, height, stride);
    if (read) return read;
    // The pixel format must also have stayed, since it was the one found to be convertible.
    if (fourcc != wanted || !captureSizeUsable(width, height)) {
        std::printf("[V4l2Camera] %s keeps frames of %dx%d: not used\n", m_node.c_str(), width, height);
        return EINVAL;
    }
    return 0;
}

// VIDIOC_S_FMT may succeed with a size near the one asked for. This counts as EINVAL here, yet the
// device has then changed; a caller that wants the old format must set it again.
int V4l2Camera::trySetFormat(std::uint32_t fourcc, int width, int height) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = static_cast<__u32>(width);
    f.fmt.pix.height = static_cast<__u32>(height);
    f.fmt.pix.pixelformat = fourcc;
    f.fmt.pix.field = V4L2_FIELD_ANY;
    int r = m_io->ioctl(m_fd, VIDIOC_S_FMT, &f);
    if (r < 0) return -r;
    // The driver answers with what it really set.
    if (f.fmt.pix.pixelformat != fourcc || static_cast<int>(f.fmt.pix.width) != width ||
        static_cast<int>(f.fmt.pix.height) != height)
        return EINVAL;
    return 0;
}

// Settles a format the converter takes and a size within the limits, then maps the buffers. It
// does not start the stream, and returns Ok at once when already prepared.
V4l2Camera::Result V4l2Camera::prepare() {
    if (m_fd < 0) return Result::Failed;
    if (prepared()) return Result::Ok;
    std::uint32_t fourcc = 0;
    int w = 0, h = 0, stride = 0;
    int err = getFormat(fourcc, w, h, stride);
    if (err) return err == EBUSY ? Result::Busy : Result::Failed;
    if (!FrameConverter::supports(fourcc)) {
        std::vector<std::uint32_t> offered;
        // The driver ends the list with an error past its last format; the bound of 64 stops one
        // that does not.
        for (__u32 i = 0; i < 64; ++i) {
            v4l2_fmtdesc d{};
            d.index = i;
            d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (m_io->ioctl(m_fd, VIDIOC_ENUM_FMT, &d) < 0) break;
            offered.push_back(d.pixelformat);
        }
        std::uint32_t chosen = 0;
        // The order is the preference: the uncompressed formats come first, as they need no JPEG
        // decoding for each frame.
        for (std::uint32_t want :
             {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG}) {
            if (std::find(offered.begin(), offered.end(), want) != offered.end()) {
                chosen = want;
                break;
            }
        }
        if (!chosen) return Result::NoFormat;
        err = trySetFormat(chosen, w, h);
        if (err == EBUSY) return Result::Busy;
        if (err) return Result::NoFormat;
        // Read again because the stride belongs to the new format.
        err = getFormat(fourcc, w, h, stride);
        if (err || fourcc != chosen) return Result::NoFormat;
    }
    if (!captureSizeUsable(w, h)) {
        err = askUsableSize(fourcc, w, h, stride);
        if (err == EBUSY) return Result::Busy;
        if (err) return Result::NoFormat;
    }

    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // On return req.count holds the number granted. EBUSY is kept apart from other errors as the
    // device being in use.
    int r = m_io->ioctl(m_fd, VIDIOC_REQBUFS, &req);
    if (r == -EBUSY) return Result::Busy;
    if (r < 0 || req.count == 0) return Result::Failed;
    for (__u32 i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        void* address = nullptr;
        if (m_io->ioctl(m_fd, VIDIOC_QUERYBUF, &b) == 0)
            address = m_io->mmap(m_fd, b.length, static_cast<long>(b.m.offset));
        // A failed query leaves address null as well, so one test covers both steps. The buffers
        // mapped so far are already in m_buffers, where release finds them.
        if (!address) {
            release();
            return Result::Failed;
        }
        m_buffers.push_back({address, b.length});
    }
    // Stored last, so a failed prepare leaves the earlier format members as they were.
    m_fourcc = fourcc;
    m_width = w;
    m_height = h;
    m_stride = stride;
    return Result::Ok;
}

// Call it after stop, since the streaming thread reads these mappings. They are undone before the
// request for zero buffers, because a driver may refuse to free buffers that are still mapped.
void V4l2Camera::release() {
    if (m_buffers.empty()) return;
    for (auto& b : m_buffers) m_io->munmap(b.address, b.length);
    m_buffers.clear();
    v4l2_requestbuffers req{};
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    m_io->ioctl(m_fd, VIDIOC_REQBUFS, &req);
}

// The grabber is used by the streaming thread until stop returns and must live that long.
bool V4l2Camera::start(SampleGrabber* grabber) {
    if (!prepared() || m_thread.running()) return false;
    // All buffers are queued before the stream is switched on, so the driver has somewhere to put
    // the first frames.
    for (__u32 i = 0; i < m_buffers.size(); ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (m_io->ioctl(m_fd, VIDIOC_QBUF, &b) < 0) return false;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (m_io->ioctl(m_fd, VIDIOC_STREAMON, &type) < 0) return false;
    // An earlier stop left the flag true; it has to be cleared before the thread starts or the
    // loop would end at once.
    m_stop.store(false);
    if (!m_thread.start([this, grabber] { streamLoop(grabber); })) {
        m_io->ioctl(m_fd, VIDIOC_STREAMOFF, &type);
        return false;
    }
    return true;
}

// The join comes before the stream is switched off, so the thread does not wait on a stream that
// has ended. STREAMOFF also takes all buffers out of the driver's queues, which is why start
// queues them again.
void V4l2Camera::stop() {
    if (!m_thread.running()) return;
    m_stop.store(true);
    m_thread.join();
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    m_io->ioctl(m_fd, VIDIOC_STREAMOFF, &type);
}

void V4l2Camera::streamLoop(SampleGrabber* grabber) {
    FrameConverter converter;
    if (!converter.configure(m_fourcc, m_width, m_height, m_stride)) {
        std::printf("[V4l2Camera] cannot decode the format of %s\n", m_node.c_str());
        return;
    }
    // The grabber keeps each delivered sample's buffer and hands back another one. Past the frame:
    // room for the tracker's block average of a larger frame, made as the frame is converted.
    const std::size_t averageAt = static_cast<std::size_t>(m_width) * m_height * 3;
    const dova::image::BlockLayout layout = dova::image::blockLayout(m_width, m_height);
    // No room is added when the layout does not reduce. For 640x480 the frame takes 921600 bytes,
    // and an average would begin at that offset.
    const std::size_t averageBytes = layout.reduces() ? layout.bytes() : 0;
    const std::size_t sampleBytes = averageAt + averageBytes;
    dova::image::AveragingCopier copier;
    std::vector<std::uint8_t> sample;
    while (!m_stop.load()) {
        // The wait ends after 100 ms even without a frame, so a silent camera cannot keep the loop
        // from seeing m_stop.
        int r = m_io->poll(m_fd, 100);
        if (r == 0) continue;
        if (r < 0) {
            std::printf("[V4l2Camera] %s stopped delivering: %s\n", m_node.c_str(), std::strerror(-r));
            return;
        }
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        r = m_io->ioctl(m_fd, VIDIOC_DQBUF, &b);
        // No buffer was ready after all; wait again.
        if (r == -EAGAIN) continue;
        if (r < 0) {
            std::printf("[V4l2Camera] %s stopped delivering: %s\n", m_node.c_str(), std::strerror(-r));
            return;
        }
        // A damaged frame is skipped, but its buffer still goes back to the driver below.
        if (b.index < m_buffers.size() && !(b.flags & V4L2_BUF_FLAG_ERROR)) {
            const auto& buf = m_buffers[b.index];
            // A bytesused of 0 is read as a full buffer, and a claim beyond the mapping is cut to
            // it: 700000 bytes reported for a 614400-byte buffer become 614400.
            std::size_t used = std::min<std::size_t>(b.bytesused ? b.bytesused : buf.length, buf.length);
            // deliver leaves another buffer in sample, of any size and perhaps empty, so its size
            // is checked for each frame.
            if (sample.size() != sampleBytes) sample.assign(sampleBytes, 0);
            FrameAverage average{&copier, averageBytes ? sample.data() + averageAt : nullptr};
            if (converter.convert(static_cast<const std::uint8_t*>(buf.address), used, sample.data(),
                                  &average)) {
                // Seconds and microseconds become one value: 12 s and 500000 us give 12.5.
                double t = static_cast<double>(b.timestamp.tv_sec) + b.timestamp.tv_usec / 1e6;
                // An average size of 0 tells the grabber that this frame has no block average.
                grabber->deliver(sample, m_width, m_height, t, averageAt, average.made ? averageBytes : 0);
            }
        }
        // The buffer goes back only now, because the driver may overwrite it as soon as it is
        // queued. Skipping this would in time leave the driver without buffers.
        m_io->ioctl(m_fd, VIDIOC_QBUF, &b);
    }
}

// Returns 0 when the driver's rate is within one percent of fps. ERANGE with a nonzero actual
// means that another rate was set and is in force.
int V4l2Camera::setFrameRate(double fps, double& actual) {
    actual = 0;
    if (m_fd < 0) return EBADF;
    // Written as a negated comparison so that NaN is refused too.
    if (!(fps > 0) || fps > 1000) return EINVAL;
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    int r = m_io->ioctl(m_fd, VIDIOC_G_PARM, &p);
    if (r < 0) return -r;
    if (!(p.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) return ENOTSUP;
    // Average time per frame in 100 ns units, truncated.
    p.parm.capture.timeperframe.numerator = static_cast<__u32>(10000000.0 / fps);
    // 30 fps gives 333333 / 10000000 s, which reads back as about 30.00003 fps.
    p.parm.capture.timeperframe.denominator = 10000000;
    r = m_io->ioctl(m_fd, VIDIOC_S_PARM, &p);
    if (r < 0) return -r;
    // The driver has overwritten the interval with the one it chose.
    const auto& tpf = p.parm.capture.timeperframe;
    if (tpf.numerator == 0 || tpf.denominator == 0) return ERANGE;
    actual = static_cast<double>(tpf.denominator) / tpf.numerator;
    // For 30 fps the margin is 0.3: 29.97 passes, 25 gives ERANGE.
    return std::fabs(actual - fps) <= fps * 0.01 ? 0 : ERANGE;
}

// Keeps the pixel format and changes the size alone, and only an exact match counts as success.
// Release the buffers first, as drivers refuse a new format while buffers are allocated.
int V4l2Camera::setSize(int width, int height) {
    if (m_fd < 0) return EBADF;
    if (!captureSizeUsable(width, height)) return EINVAL;
    std::uint32_t fourcc = 0;
    int w = 0, h = 0, stride = 0;
    int err = getFormat(fourcc, w, h, stride);
    if (err) return err;
    err = trySetFormat(fourcc, width, height);
    if (err) {
        trySetFormat(fourcc, w, h);  // keep the device as it was
        return err;
    }
    // Read back because the new size brings a new stride, which the converter needs to find the
    // rows.
    if (getFormat(fourcc, w, h, stride) == 0) {
        m_fourcc = fourcc;
        m_width = w;
        m_height = h;
        m_stride = stride;
    }
    return 0;
}

}  // namespace dova::dshow
