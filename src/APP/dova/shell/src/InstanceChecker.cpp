/*
 * Detects whether another copy of the program is running by means of an exclusive lock on a file
 * that also stores the first copy's window id. The first copy registers and keeps its descriptor
 * open; others probe the lock and can read the id. The file itself may stay behind, so the lock,
 * not the file's existence, decides.
 */
#include "shell/InstanceChecker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>

#include "base/Path.h"
#include "base/SingleInstance.h"
#include "shell/Utilities.h"

namespace {

std::string executableStem() {
    std::string name = dova::fileNameOf(dova::executablePath());
    size_t dot = name.rfind('.');
    // A dot in first place is kept, otherwise a name such as ".app" would become empty.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// The result is used as a single file name, so separators and spaces are replaced: "My App/1"
// becomes "My_App_1".
std::string safeName(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') c = '_';
    return name;
}

}  // namespace

CInstanceChecker::CInstanceChecker(const wchar_t* appName) {
    std::string app = appName && *appName ? toNarrowString(appName) : executableStem();
    m_path = dova::joinPath(dova::SingleInstance::lockFolder(), safeName("CInstanceChecker_MMF_" + app));
}

CInstanceChecker::~CInstanceChecker() {
    // Closing the descriptor gives up the lock, after which another copy can register as first.
    if (m_fd >= 0) ::close(m_fd);
}

bool CInstanceChecker::openExistingMapping() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_fd >= 0) return true;
    int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A shared lock is refused while the first copy holds its exclusive one.
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

bool CInstanceChecker::registerFirstInstance(HWND mainWindow) {
    // This call takes m_lock itself, so it must come before the guard below. Another thread may
    // register in between, which is why m_fd is tested again.
    if (openExistingMapping()) return false;
    std::lock_guard<std::mutex> g(m_lock);
    if (m_fd >= 0) return false;
    int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {  // another copy won the race
        ::close(fd);
        return false;
    }
    std::uint32_t id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(mainWindow));
    // Emptying the file first removes an id left by an earlier copy.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, &id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

DWORD CInstanceChecker::firstInstanceWindow() const {
    int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::uint32_t id = 0;
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    // The id counts only while someone holds the lock; one left by a copy that has ended is
    // reported as 0.
    if (!held || ::pread(fd, &id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) id = 0;
    ::close(fd);
    return id;
}

CInstanceChecker& theInstanceChecker() {
    static CInstanceChecker checker;
    return checker;
}
