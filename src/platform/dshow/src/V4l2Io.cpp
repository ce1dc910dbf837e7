/*
 * Puts the device and sysfs system calls behind the V4l2Io interface and holds the one instance
 * the process shares. Calls that give a number report failure as -errno, so callers need not read
 * errno themselves; the file helpers report only true or false. v4l2Io hands out the shared
 * instance and setV4l2Io replaces it, both under one mutex.
 */
#include "dshow/V4l2Io.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>

namespace dova::dshow {
namespace {

class SystemV4l2Io final : public V4l2Io {
public:
    int open(const std::string& path) override {
        // With O_NONBLOCK a dequeue with no frame ready fails at once instead of blocking, so
        // waiting is left to poll and its timeout.
        int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        return fd < 0 ? -errno : fd;
    }
    void close(int fd) override {
        if (fd >= 0) ::close(fd);
    }
    int ioctl(int fd, unsigned long request, void* arg) override {
        int r;
        do {
            r = ::ioctl(fd, request, arg);
        } while (r < 0 && errno == EINTR);
        return r < 0 ? -errno : 0;
    }
    void* mmap(int fd, std::size_t length, long offset) override {
        void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        // MAP_FAILED is not a null pointer, so it is turned into one; munmap above all relies on
        // null meaning that nothing was mapped.
        return p == MAP_FAILED ? nullptr : p;
    }
    void munmap(void* address, std::size_t length) override {
        if (address) ::munmap(address, length);
    }
    long write(int fd, const void* data, std::size_t size) override {
        ssize_t n;
        do {
            n = ::write(fd, data, size);
        } while (n < 0 && errno == EINTR);
        return n < 0 ? -errno : static_cast<long>(n);
    }
    int poll(int fd, int timeoutMs) override {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, timeoutMs);
        // An interrupted wait is not restarted but reads as a timeout, so 0 can come back before
        // timeoutMs has passed.
        if (r < 0) return errno == EINTR ? 0 : -errno;
        // The kernel reports these conditions although just POLLIN was asked for; without this
        // test they would pass for a frame that is ready.
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return -EIO;
        return r;
    }
    bool readFile(const std::string& path, std::string& text) override {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
        return true;
    }
    bool listDir(const std::string& path, std::vector<std::string>& names) override {
        DIR* d = ::opendir(path.c_str());
        if (!d) return false;
        names.clear();
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
        return true;
    }
    bool readLink(const std::string& path, std::string& target) override {
        char buf[4096];
        ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
        if (n < 0) return false;
        // readlink writes no terminating zero, so the length has to come from n.
        target.assign(buf, static_cast<std::size_t>(n));
        return true;
    }
};

std::mutex g_ioMutex;
std::shared_ptr<V4l2Io> g_io;

}  // namespace

std::shared_ptr<V4l2Io> v4l2Io() {
    std::lock_guard lk(g_ioMutex);
    if (!g_io) g_io = std::make_shared<SystemV4l2Io>();
    return g_io;
}

// Callers that already hold the previous instance keep it alive and go on using it. After a null
// io the next v4l2Io call makes a new system one.
void setV4l2Io(std::shared_ptr<V4l2Io> io) {
    std::lock_guard lk(g_ioMutex);
    g_io = std::move(io);
}

}  // namespace dova::dshow
