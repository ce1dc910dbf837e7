// One V4L2 capture device: listing, format and rate negotiation, mapped
// buffers and the streaming thread that feeds the graph's sample grabber.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/ThreadOwner.h"
#include "dshow/V4l2Io.h"

namespace dova::dshow {

class SampleGrabber;

struct V4l2DeviceInfo {
    std::string node;          // "/dev/videoN"
    std::string friendlyName;  // sysfs "name"
    std::string driver;        // the driver's own name (QUERYCAP)
    unsigned minor = 0;
};

// Video capture nodes in minor order (metadata and output-only nodes left out).
std::vector<V4l2DeviceInfo> listCaptureDevices(V4l2Io& io);

// Audio capture devices (ALSA capture PCMs in sysfs), in name order.
std::vector<std::string> listAudioCaptureDevices(V4l2Io& io);

// The largest frame the capture takes: 4096 per side and 4096 x 2160 pixels (DCI 4K, the largest
// picture webcams offer; 27 MB a sample). The program asks every camera for 320 x 240 and tracks at
// most 1600 x 1200, so a larger size can only be a device's claim, and what it claims sizes the
// capture's buffers.
inline constexpr int kMaxCaptureSide = 4096;
inline constexpr long long kMaxCapturePixels = 4096LL * 2160;
// What a device whose frame is larger is asked for instead: the program's own size.
inline constexpr int kAskedCaptureWidth = 320;
inline constexpr int kAskedCaptureHeight = 240;
bool captureSizeUsable(long long width, long long height);

// "<driver>\<bus id>" of the device at node, from sysfs. 0 on success, else an
// errno value with stage 1 (device folder) or 2 (driver link).
int driverKeyOf(V4l2Io& io, const std::string& node, std::string& key, int& stage);

class V4l2Camera {
public:
    enum class Result { Ok, Busy, NoFormat, Failed };

    V4l2Camera(std::shared_ptr<V4l2Io> io, std::string node);
    ~V4l2Camera();
    V4l2Camera(const V4l2Camera&) = delete;
    V4l2Camera& operator=(const V4l2Camera&) = delete;

    // Opens the node; 0 or -errno.
    int open();
    // Settles on a format we decode at the device's current size (a size past the capture's
    // bound: the device is asked for the program's own, and refused as NoFormat when it keeps a
    // larger one, with a log line either way), asks for buffers and maps them.
    Result prepare();
    // Unmaps and frees the buffers (the device stays open).
    void release();
    bool prepared() const { return !m_buffers.empty(); }

    bool start(SampleGrabber* grabber);
    void stop();
    bool streaming() const { return m_thread.running(); }

    // Asks for fps and reads the driver's answer back; 0 on success, else an
    // errno value (ERANGE: the driver settled on another rate, reported in actual).
    int setFrameRate(double fps, double& actual);
    // Asks for width x height in the current pixel format; 0 on success, else an
    // errno value (EINVAL also for a size past the capture's bound, and when the driver
    // answered with another size, in which case the previous format is restored).
    int setSize(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    std::uint32_t pixelFormat() const { return m_fourcc; }

private:
    struct Buffer {
        void* address = nullptr;
        std::size_t length = 0;
    };
    int getFormat(std::uint32_t& fourcc, int& width, int& height, int& stride);
    int trySetFormat(std::uint32_t fourcc, int width, int height);
    // A device claiming a frame past the bound is asked for the program's size; 0 when it took
    // a usable one (read back into fourcc, width, height, stride), else an errno value.
    int askUsableSize(std::uint32_t& fourcc, int& width, int& height, int& stride);
    void streamLoop(SampleGrabber* grabber);

    std::shared_ptr<V4l2Io> m_io;
    std::string m_node;
    int m_fd = -1;
    std::uint32_t m_fourcc = 0;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    std::vector<Buffer> m_buffers;
    std::atomic<bool> m_stop{false};
    dova::ThreadOwner m_thread;
};

}  // namespace dova::dshow
