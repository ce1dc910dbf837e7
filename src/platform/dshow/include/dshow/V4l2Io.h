// Every V4L2 system call and sysfs read of the capture layer goes through this
// seam, so tests can put a scripted device in place of a real webcam.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace dova::dshow {

class V4l2Io {
public:
    virtual ~V4l2Io() = default;

    // A file descriptor, or -errno.
    virtual int open(const std::string& path) = 0;
    virtual void close(int fd) = 0;
    // 0, or -errno.
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    // The mapped address, or nullptr.
    virtual void* mmap(int fd, std::size_t length, long offset) = 0;
    virtual void munmap(void* address, std::size_t length) = 0;
    // Bytes written, or -errno (frames handed to an output node such as a virtual camera).
    virtual long write(int fd, const void* data, std::size_t size) = 0;
    // > 0 when a frame is ready, 0 on time-out, -errno on failure.
    virtual int poll(int fd, int timeoutMs) = 0;

    // One sysfs attribute's text (trailing newline kept); false when unreadable.
    virtual bool readFile(const std::string& path, std::string& text) = 0;
    // Entry names of a sysfs folder (unsorted); false when it can't be listed.
    virtual bool listDir(const std::string& path, std::vector<std::string>& names) = 0;
    // Target of a symbolic link; false when it is none.
    virtual bool readLink(const std::string& path, std::string& target) = 0;
};

// The seam in force: the real system unless a test installed another.
std::shared_ptr<V4l2Io> v4l2Io();
// Installs io for the whole process; null restores the real system.
void setV4l2Io(std::shared_ptr<V4l2Io> io);

// Folder of the video4linux class in sysfs and of the device nodes.
inline constexpr const char* kV4l2SysfsRoot = "/sys/class/video4linux";
inline constexpr const char* kDevRoot = "/dev";

}  // namespace dova::dshow
