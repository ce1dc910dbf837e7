// A scripted V4L2 system for tests: video nodes with their sysfs entries,
// formats, sizes, rates and mapped buffers, installed behind the capture
// layer's V4l2Io seam. Frames come from a generator and are numbered.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/V4l2Io.h"

namespace dova::test {

struct FakeV4l2Node {
    std::string sysName;  // "video0"
    unsigned minor = 0;
    std::string name;  // sysfs "name" (the friendly name)
    std::string driver = "uvcvideo";
    std::string busId = "1-1:1.0";
    bool capture = true;    // false: a metadata or output node
    bool output = false;    // a video output node (a virtual camera's writer side)
    long shortWriteBy = 0;  // write() takes this many bytes less than offered
    bool openable = true;
    bool busy = false;  // S_FMT and REQBUFS answer EBUSY (another program streams)
    bool driverLink = true;
    std::vector<std::uint32_t> formats;      // offered fourccs, in order
    std::vector<std::pair<int, int>> sizes;  // sizes the driver takes
    std::vector<int> rates{30, 15};          // frame rates the driver takes
    bool timePerFrame = true;                // rate can be set
    std::uint32_t fourcc = 0;                // current format
    int width = 320;
    int height = 240;
    int rate = 30;
    int frameIntervalMs = 2;  // real time between frames while streaming
};

class FakeV4l2 : public dova::dshow::V4l2Io {
public:
    // Bytes of frame number n in the given format (YUYV: luma n*8 % 256, BGR24:
    // every byte n % 256, others: empty).
    using FrameSource = std::function<std::vector<std::uint8_t>(int n, std::uint32_t fourcc, int w, int h)>;

    FakeV4l2();
    ~FakeV4l2() override;

    // Adds a node with YUYV and MJPEG at 320x240 and 640x480 unless set.
    FakeV4l2Node& addNode(const std::string& sysName, unsigned minor, const std::string& name);
    FakeV4l2Node& node(const std::string& sysName);
    void setFrameSource(FrameSource source);
    void addAudioCapture(const std::string& pcmName) { m_sound.push_back(pcmName); }

    // Observations.
    int openFds() const;
    int framesDelivered(const std::string& sysName) const;
    std::vector<std::uint32_t> lastTimePerFrame(const std::string& sysName) const;  // {num, den}
    // Everything written to an output node, one entry per write() call.
    std::vector<std::vector<std::uint8_t>> written(const std::string& sysName) const;

    // V4l2Io
    int open(const std::string& path) override;
    void close(int fd) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    void* mmap(int fd, std::size_t length, long offset) override;
    void munmap(void* address, std::size_t length) override;
    long write(int fd, const void* data, std::size_t size) override;
    int poll(int fd, int timeoutMs) override;
    bool readFile(const std::string& path, std::string& text) override;
    bool listDir(const std::string& path, std::vector<std::string>& names) override;
    bool readLink(const std::string& path, std::string& target) override;

private:
    struct Buffer {
        std::vector<std::uint8_t> memory;
        bool queued = false;
        std::uint32_t bytesUsed = 0;
    };
    struct State {
        FakeV4l2Node spec;
        std::vector<Buffer> buffers;
        bool streaming = false;
        int frameNo = 0;
        std::uint32_t tpfNum = 1, tpfDen = 30;
        std::vector<std::vector<std::uint8_t>> written;
    };
    State* stateOfFd(int fd);
    std::size_t frameBytes(const State& s) const;

    mutable std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<State>> m_nodes;
    std::map<int, std::string> m_fds;
    int m_nextFd = 100;
    FrameSource m_source;
    std::vector<std::string> m_sound;
};

// Installs a FakeV4l2 behind the seam for the scope, restores the real one after.
class ScopedFakeV4l2 {
public:
    ScopedFakeV4l2();
    ~ScopedFakeV4l2();
    FakeV4l2& operator*() { return *m_fake; }
    FakeV4l2* operator->() { return m_fake.get(); }

private:
    std::shared_ptr<FakeV4l2> m_fake;
};

}  // namespace dova::test
