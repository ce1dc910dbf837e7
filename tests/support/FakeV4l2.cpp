/*
 * Imitates Video4Linux devices in memory, covering both the device calls and the sysfs lookups
 * that find them. Tests add nodes and adjust their specs; ScopedFakeV4l2 then installs the fake as
 * the I/O layer. A capture runs as open, S_FMT, REQBUFS, QUERYBUF with mmap, QBUF, STREAMON, then
 * poll and DQBUF in turn, with each frame made by the frame source at dequeue. Format, buffers and
 * streaming state belong to the node rather than the descriptor, so descriptors on one node share
 * them. Failing device calls return a negative errno value instead of setting errno.
 */
#include "support/FakeV4l2.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace dova::test {
namespace {

const std::string kRoot = "/sys/class/video4linux";

// Clears the whole field and copies at most size - 1 bytes, so the text ends in a zero: a 16-byte
// driver field keeps 15 characters.
void putText(__u8* dst, std::size_t size, const std::string& text) {
    std::memset(dst, 0, size);
    std::memcpy(dst, text.data(), std::min(size - 1, text.size()));
}

// Makes a flat picture whose brightness tells the frame number. Formats other than YUYV and BGR24
// get no bytes, so an MJPEG test needs its own frame source to receive data.
std::vector<std::uint8_t> defaultFrame(int n, std::uint32_t fourcc, int w, int h) {
    std::vector<std::uint8_t> out;
    if (fourcc == V4L2_PIX_FMT_YUYV) {
        out.resize(static_cast<std::size_t>(w) * h * 2);
        for (std::size_t i = 0; i < out.size(); i += 2) {
            // YUYV alternates brightness and colour bytes; 128 is neutral colour, giving plain
            // grey. Frame 3 has brightness 24, and frame 32 wraps back to 0.
            out[i] = static_cast<std::uint8_t>((n * 8) % 256);
            out[i + 1] = 128;
        }
    } else if (fourcc == V4L2_PIX_FMT_BGR24) {
        out.assign(static_cast<std::size_t>(w) * h * 3, static_cast<std::uint8_t>(n % 256));
    }
    return out;
}

}  // namespace

FakeV4l2::FakeV4l2() : m_source(defaultFrame) {}
FakeV4l2::~FakeV4l2() = default;

// Returns the live spec so a test can go on adjusting it. The node sits behind a pointer, so
// adding others does not move it, but adding the same sysName again replaces it and ends the old
// reference. Edits made through the reference are not covered by m_mutex.
FakeV4l2Node& FakeV4l2::addNode(const std::string& sysName, unsigned minor, const std::string& name) {
    std::lock_guard lk(m_mutex);
    auto s = std::make_unique<State>();
    s->spec.sysName = sysName;
    s->spec.minor = minor;
    s->spec.name = name;
    s->spec.formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG};
    s->spec.sizes = {{320, 240}, {640, 480}};
    s->spec.fourcc = V4L2_PIX_FMT_YUYV;
    auto& ref = s->spec;
    m_nodes[sysName] = std::move(s);
    return ref;
}

// The node must exist, since at() throws for an unknown name.
FakeV4l2Node& FakeV4l2::node(const std::string& sysName) {
    std::lock_guard lk(m_mutex);
    return m_nodes.at(sysName)->spec;
}

void FakeV4l2::setFrameSource(FrameSource source) {
    std::lock_guard lk(m_mutex);
    m_source = std::move(source);
}

int FakeV4l2::openFds() const {
    std::lock_guard lk(m_mutex);
    return static_cast<int>(m_fds.size());
}

int FakeV4l2::framesDelivered(const std::string& sysName) const {
    std::lock_guard lk(m_mutex);
    auto it = m_nodes.find(sysName);
    // Frames handed out by DQBUF, not frames polled or queued; an unknown node counts as 0.
    return it == m_nodes.end() ? 0 : it->second->frameNo;
}

// Gives the fraction as the caller asked for it, before S_PARM rounded it to a supported rate.
std::vector<std::uint32_t> FakeV4l2::lastTimePerFrame(const std::string& sysName) const {
    std::lock_guard lk(m_mutex);
    const auto& s = *m_nodes.at(sysName);
    return {s.tpfNum, s.tpfDen};
}

// Takes no lock itself, so callers must already hold m_mutex. A null result means the descriptor
// is not open.
FakeV4l2::State* FakeV4l2::stateOfFd(int fd) {
    auto it = m_fds.find(fd);
    if (it == m_fds.end()) return nullptr;
    return m_nodes.at(it->second).get();
}

// For 640x480 this gives 614400 bytes in YUYV and 921600 in other formats. It sizes the buffers as
// well as the reported sizeimage, so the two agree.
std::size_t FakeV4l2::frameBytes(const State& s) const {
    const std::size_t px = static_cast<std::size_t>(s.spec.width) * s.spec.height;
    if (s.spec.fourcc == V4L2_PIX_FMT_YUYV) return px * 2;
    return px * 3;  // BGR24, and room enough for a compressed frame
}

int FakeV4l2::open(const std::string& path) {
    std::lock_guard lk(m_mutex);
    const std::string prefix = "/dev/";
    if (path.compare(0, prefix.size(), prefix) != 0) return -ENOENT;
    // The name after "/dev/" is the node's sysName: "/dev/video0" looks up "video0".
    auto it = m_nodes.find(path.substr(prefix.size()));
    if (it == m_nodes.end()) return -ENOENT;
    if (!it->second->spec.openable) return -EACCES;
    // Numbers only count up, so a closed descriptor is not handed out again and its late use
    // yields -EBADF.
    int fd = m_nextFd++;
    m_fds[fd] = it->first;
    return fd;
}

void FakeV4l2::close(int fd) {
    std::lock_guard lk(m_mutex);
    // Only the descriptor goes. Buffers and the streaming flag stay with the node until REQBUFS
    // with count 0 and STREAMOFF.
    m_fds.erase(fd);
}

std::vector<std::vector<std::uint8_t>> FakeV4l2::written(const std::string& sysName) const {
    std::lock_guard lk(m_mutex);
    auto it = m_nodes.find(sysName);
    return it == m_nodes.end() ? std::vector<std::vector<std::uint8_t>>() : it->second->written;
}

long FakeV4l2::write(int fd, const void* data, std::size_t size) {
    std::lock_guard lk(m_mutex);
    State* s = stateOfFd(fd);
    if (!s) return -EBADF;
    if (!s->spec.output) return -EINVAL;
    // Plays a device that accepts only part of a frame: with shortWriteBy 30, a 100-byte write
    // stores 70 bytes and returns 70. The result is floored at 0.
    long taken = static_cast<long>(size) - s->spec.shortWriteBy;
    if (taken < 0) taken = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    s->written.emplace_back(bytes, bytes + taken);
    return taken;
}

// Runs each request under the mutex, including the frame source call in DQBUF, so a frame source
// should not call back into this object.
int FakeV4l2::ioctl(int fd, unsigned long request, void* arg) {
    std::lock_guard lk(m_mutex);
    State* s = stateOfFd(fd);
    if (!s) return -EBADF;
    auto& spec = s->spec;
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(arg);
            std::memset(cap, 0, sizeof *cap);
            putText(cap->driver, sizeof cap->driver, spec.driver);
            putText(cap->card, sizeof cap->card, spec.name);
            putText(cap->bus_info, sizeof cap->bus_info, "usb-" + spec.busId);
            // The output flag wins over capture; a node with neither shows up as a metadata node,
            // like the second node many webcams expose.
            cap->device_caps = spec.output    ? (V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_READWRITE)
                               : spec.capture ? (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING)
                                              : V4L2_CAP_META_CAPTURE;
            // In V4L2, capabilities describes the whole device and device_caps the opened node.
            // Capture is set here for every node, so code that ignores device_caps will mistake
            // metadata and output nodes for cameras.
            cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* d = static_cast<v4l2_fmtdesc*>(arg);
            // This error is how enumeration ends: with two formats, indexes 0 and 1 succeed and 2
            // stops the caller's loop.
            if (d->index >= spec.formats.size()) return -EINVAL;
            d->pixelformat = spec.formats[d->index];
            return 0;
        }
        case VIDIOC_G_FMT: {
            auto* f = static_cast<v4l2_format*>(arg);
            f->fmt.pix.width = static_cast<__u32>(spec.width);
            f->fmt.pix.height = static_cast<__u32>(spec.height);
            f->fmt.pix.pixelformat = spec.fourcc;
            // Stays 0 for compressed formats, which have no fixed line length.
            f->fmt.pix.bytesperline = spec.fourcc == V4L2_PIX_FMT_YUYV    ? spec.width * 2
                                      : spec.fourcc == V4L2_PIX_FMT_BGR24 ? spec.width * 3
                                                                          : 0;
            f->fmt.pix.sizeimage = static_cast<__u32>(frameBytes(*s));
            return 0;
        }
        case VIDIOC_S_FMT: {
            // Buffers are sized from the format when requested, so the format may not change until
            // they are freed.
            if (spec.busy || !s->buffers.empty()) return -EBUSY;
            auto* f = static_cast<v4l2_format*>(arg);
            std::uint32_t want = f->fmt.pix.pixelformat;
            // As V4L2 drivers do, an unsupported format is replaced rather than refused, so the
            // caller must read back what it got.
            if (std::find(spec.formats.begin(), spec.formats.end(), want) == spec.formats.end())
                want = spec.formats.empty() ? 0 : spec.formats[0];
            // Nearest size the driver takes.
            auto best = spec.sizes.empty() ? std::pair<int, int>{spec.width, spec.height} : spec.sizes[0];
            for (auto sz : spec.sizes) {
                // Distance is the width difference plus the height difference. Asking for 600x400
                // is 440 away from 320x240 and 120 away from 640x480, so the latter is taken; on a
                // tie the earlier size stays.
                auto d = [&](std::pair<int, int> p) {
                    return std::abs(p.first - static_cast<int>(f->fmt.pix.width)) +
                           std::abs(p.second - static_cast<int>(f->fmt.pix.height));
                };
                if (d(sz) < d(best)) best = sz;
            }
            spec.fourcc = want;
            spec.width = best.first;
            spec.height = best.second;
            // The request structure now reports the choice actually made, including line length
            // and image size.
            f->fmt.pix.pixelformat = want;
            f->fmt.pix.width = static_cast<__u32>(best.first);
            f->fmt.pix.height = static_cast<__u32>(best.second);
            f->fmt.pix.bytesperline = want == V4L2_PIX_FMT_YUYV    ? best.first * 2
                                      : want == V4L2_PIX_FMT_BGR24 ? best.first * 3
                                                                   : 0;
            f->fmt.pix.sizeimage = static_cast<__u32>(frameBytes(*s));
            return 0;
        }
        case VIDIOC_G_PARM: {
            auto* p = static_cast<v4l2_streamparm*>(arg);
            p->parm.capture.capability = spec.timePerFrame ? V4L2_CAP_TIMEPERFRAME : 0;
            // The rate is given as time per frame, so 30 frames a second reads as 1/30.
            p->parm.capture.timeperframe = {1, static_cast<__u32>(spec.rate)};
            return 0;
        }
        case VIDIOC_S_PARM: {
            if (s->streaming) return -EBUSY;
            auto* p = static_cast<v4l2_streamparm*>(arg);
            if (!spec.timePerFrame) return -ENOTTY;
            auto& t = p->parm.capture.timeperframe;
            // Stored before the zero check, so lastTimePerFrame also shows a fraction refused for
            // its zero numerator.
            s->tpfNum = t.numerator;
            s->tpfDen = t.denominator;
            if (t.numerator == 0) return -EINVAL;
            // Turns time per frame into a rate: 1001/30000 asks for about 29.97, and with rates 15
            // and 30 on offer, 30 is chosen and returned as 1/30.
            double asked = static_cast<double>(t.denominator) / t.numerator;
            int best = spec.rates.empty() ? spec.rate : spec.rates[0];
            for (int r : spec.rates)
                if (std::fabs(r - asked) < std::fabs(best - asked)) best = r;
            spec.rate = best;
            p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            t = {1, static_cast<__u32>(best)};
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* r = static_cast<v4l2_requestbuffers*>(arg);
            // A count of zero frees the buffers, which ends every pointer mmap gave out and lets
            // S_FMT succeed again.
            if (r->count == 0) {
                s->buffers.clear();
                return 0;
            }
            if (spec.busy) return -EBUSY;
            if (!s->buffers.empty()) return -EBUSY;
            // Grants at most 8 and writes the number back, so the caller must use the returned
            // count and not its own.
            s->buffers.resize(std::min<__u32>(r->count, 8));
            for (auto& b : s->buffers) b.memory.assign(frameBytes(*s), 0);
            r->count = static_cast<__u32>(s->buffers.size());
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= s->buffers.size()) return -EINVAL;
            b->length = static_cast<__u32>(s->buffers[b->index].memory.size());
            // The offset is a token that mmap shifts back into an index: buffer 2 gets 2097152,
            // and that shifted right by 20 is 2. Buffers larger than 1 MiB do not clash, since
            // nothing is addressed by the offset itself.
            b->m.offset = b->index << 20;
            return 0;
        }
        case VIDIOC_QBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= s->buffers.size()) return -EINVAL;
            s->buffers[b->index].queued = true;
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (!s->streaming) return -EINVAL;
            // Picks the lowest queued index, not the one queued first, so callers must go by the
            // returned index.
            for (std::size_t i = 0; i < s->buffers.size(); ++i) {
                auto& buf = s->buffers[i];
                if (!buf.queued) continue;
                auto bytes = m_source(s->frameNo, spec.fourcc, spec.width, spec.height);
                // A frame larger than the buffer is cut to fit, and bytesused tells how much was
                // copied.
                std::size_t n = std::min(bytes.size(), buf.memory.size());
                if (n > 0) std::memcpy(buf.memory.data(), bytes.data(), n);  // an empty frame has no data()
                buf.queued = false;
                b->index = static_cast<__u32>(i);
                b->bytesused = static_cast<__u32>(n);
                b->flags = 0;
                // Timestamps assume 30 frames a second whatever rate is set: frame 31 is stamped 1
                // s and 33333 us.
                b->timestamp.tv_sec = s->frameNo / 30;
                b->timestamp.tv_usec = (s->frameNo % 30) * 33333;
                ++s->frameNo;
                return 0;
            }
            // Streaming, but the caller holds all buffers; one must be queued again before a frame
            // can come.
            return -EAGAIN;
        }
        case VIDIOC_STREAMON:
            if (s->buffers.empty()) return -EINVAL;
            s->streaming = true;
            return 0;
        case VIDIOC_STREAMOFF:
            s->streaming = false;
            // Stopping takes back queued buffers, so each must be queued again before a restarted
            // stream delivers.
            for (auto& b : s->buffers) b.queued = false;
            return 0;
        default:
            return -ENOTTY;
    }
}

// Returns the buffer's own storage, so DQBUF's writes show up directly. Failure gives null, not
// MAP_FAILED.
void* FakeV4l2::mmap(int fd, std::size_t length, long offset) {
    std::lock_guard lk(m_mutex);
    State* s = stateOfFd(fd);
    if (!s) return nullptr;
    std::size_t index = static_cast<std::size_t>(offset) >> 20;
    if (index >= s->buffers.size() || s->buffers[index].memory.size() < length) return nullptr;
    return s->buffers[index].memory.data();
}

// Nothing to undo, because the node's buffer list owns the memory.
void FakeV4l2::munmap(void*, std::size_t) {}

int FakeV4l2::poll(int fd, int timeoutMs) {
    int interval = 0;
    bool ready = false;
    {
        std::lock_guard lk(m_mutex);
        State* s = stateOfFd(fd);
        if (!s) return -EBADF;
        if (s->streaming)
            for (auto& b : s->buffers) ready = ready || b.queued;
        interval = s->spec.frameIntervalMs;
    }
    // Sleeps after the lock is released so other threads can use the fake meanwhile. A ready node
    // waits its frame interval to pace delivery; otherwise the wait is capped at 5 ms, so a 2000
    // ms timeout returns 0 early.
    std::this_thread::sleep_for(std::chrono::milliseconds(ready ? interval : std::min(timeoutMs, 5)));
    return ready ? 1 : 0;
}

bool FakeV4l2::readFile(const std::string& path, std::string& text) {
    std::lock_guard lk(m_mutex);
    for (auto& [name, s] : m_nodes) {
        const std::string dir = kRoot + "/" + name;
        if (path == dir + "/dev") {
            // Mirrors the sysfs "major:minor" line, where 81 is the Linux major number for video
            // devices.
            text = "81:" + std::to_string(s->spec.minor) + "\n";
            return true;
        }
        if (path == dir + "/name") {
            text = s->spec.name + "\n";
            return true;
        }
    }
    return false;
}

bool FakeV4l2::listDir(const std::string& path, std::vector<std::string>& names) {
    std::lock_guard lk(m_mutex);
    // Cleared first so that an unknown directory leaves no stale names behind.
    names.clear();
    if (path == kRoot) {
        for (auto& [name, s] : m_nodes) names.push_back(name);
        std::reverse(names.begin(), names.end());  // sysfs gives no order
        return true;
    }
    if (path == "/sys/class/sound") {
        names = m_sound;
        return true;
    }
    for (auto& [name, s] : m_nodes) {
        if (path == kRoot + "/" + name) {
            names = {"dev", "name", "device", "index"};
            return true;
        }
    }
    return false;
}

bool FakeV4l2::readLink(const std::string& path, std::string& target) {
    std::lock_guard lk(m_mutex);
    for (auto& [name, s] : m_nodes) {
        const std::string dir = kRoot + "/" + name;
        if (path == dir + "/device") {
            target = "../../../" + s->spec.busId;
            return true;
        }
        // With driverLink off the link is missing, which lets a test cover a device whose driver
        // cannot be read.
        if (path == dir + "/device/driver" && s->spec.driverLink) {
            target = "../../../../bus/usb/drivers/" + s->spec.driver;
            return true;
        }
    }
    return false;
}

// The fake is shared with the I/O layer, so code that still holds it can finish its calls after
// this scope ends.
ScopedFakeV4l2::ScopedFakeV4l2() : m_fake(std::make_shared<FakeV4l2>()) {
    dova::dshow::setV4l2Io(m_fake);
}
ScopedFakeV4l2::~ScopedFakeV4l2() {
    dova::dshow::setV4l2Io(nullptr);
}

}  // namespace dova::test
