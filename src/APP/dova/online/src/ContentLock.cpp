/*
 * Keeps programs that share a content folder from installing at the same time, and clears up after
 * installs that were cut short. The lock is a flock on the temporary folder itself, taken at once
 * or by polling. The cleanup takes the same lock, lets the install journal be recovered, empties
 * the temporary folder and then searches the content folders for temporary files whose process has
 * ended. That order matters, since the recovery may still need the staged folders.
 */
#include "online/ContentLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/Path.h"
#include "base/Unicode.h"
#include "markup/DocumentCheck.h"
#include "online/InstallJournal.h"
#include "shell/Log.h"

namespace dova::online {
namespace fs = std::filesystem;

std::string temporaryFolderOf(const std::string& rootPath) {
    return dova::resolvePath(dova::joinPath(rootPath, "SceneGallery/Default/Tmp"));
}

ContentLock::ContentLock(const std::string& rootPath) : m_folder(temporaryFolderOf(rootPath)) {}

ContentLock::~ContentLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing lets the lock go
}

// The system drops the lock when the process ends, so a killed program leaves none behind. The
// descriptor stays open after a failed try and is used again by the next one.
bool ContentLock::tryAcquire() {
    if (m_held) return true;
    if (m_fd < 0) {
        dova::createDirectories(m_folder);
        m_fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0) {
            logError("[ContentLock] Cannot open %s: %s", m_folder.c_str(), std::strerror(errno));
            return false;
        }
    }
    m_held = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    return m_held;
}

bool ContentLock::acquire(const std::function<bool()>& keepWaiting) {
    bool told = false;
    while (!tryAcquire()) {
        // A folder that can't be opened ends the wait at once, since waiting for another program
        // would not help. Otherwise the callback is asked after each failed try, about every 50
        // ms.
        if (m_fd < 0 || !keepWaiting()) return false;
        if (!told) logDebug("[ContentLock] Another program installs into this content folder: waiting");
        told = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

namespace {

// "<name>.tmp<pid>_<n>": the process id, or 0 when the name is not of that form.
long temporaryOwner(const std::string& name) {
    // For "a.xml.tmp412_7" the mark is at 5 and the bar at 12, which gives 412. "a.xml.tmp412_"
    // and "a.xml.tmp41x_7" give 0, as does a name with nothing before the mark.
    const size_t at = name.rfind(".tmp");
    if (at == std::string::npos || at == 0) return 0;
    const size_t bar = name.find('_', at + 4);
    if (bar == std::string::npos || bar == at + 4 || bar + 1 == name.size()) return 0;
    for (size_t i = at + 4; i < name.size(); ++i)
        if (i != bar && (name[i] < '0' || name[i] > '9')) return 0;
    return std::strtol(name.c_str() + at + 4, nullptr, 10);
}

bool processEnded(long pid) {
    // Signal 0 delivers nothing and just tests for the process. Other errors, such as a missing
    // permission, mean that it exists. Zero and negative ids are kept out because kill would take
    // them as process groups.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

int removeStaleTemporaries(const fs::path& folder, int depth) {
    int removed = 0;
    std::error_code ec;
    if (depth > 32) return 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        // Links are not followed, so the search stays inside the content folder.
        const auto status = fs::symlink_status(path, ec);
        if (ec) continue;
        if (fs::is_directory(status)) {
            removed += removeStaleTemporaries(path, depth + 1);
        } else if (fs::is_regular_file(status) && processEnded(temporaryOwner(path.filename().string()))) {
            std::error_code rm;
            if (fs::remove(path, rm)) {
                logError("[ContentLock] Removed the unfinished file %s", path.string().c_str());
                ++removed;
            }
        }
    }
    return removed;
}

}  // namespace

int cleanStaleInstallFiles(const std::string& rootPath) {
    ContentLock lock(rootPath);
    if (!lock.tryAcquire()) return 0;  // another program installs right now
    // A swap a kill cut short is finished (or undone) before its staged folders go.
    recoverInterruptedInstall(rootPath);
    int removed = 0;
    std::error_code ec;
    const fs::path temp = temporaryFolderOf(rootPath);
    // The entries are removed but the folder stays, because it carries the lock: another program
    // could create and lock a new folder while this one still held the old. Each removal has its
    // own error code, so one failure doesn't end the loop.
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code rm;
        const auto n = fs::remove_all(it->path(), rm);
        if (!rm && n > 0) ++removed;
    }
    if (removed > 0)
        logError("[ContentLock] Removed %d entries an unfinished install left in %s", removed,
                 temp.string().c_str());
    for (const char* folder : {"Scenes", "Smileys", "Avatars", "SceneGallery"})
        removed += removeStaleTemporaries(dova::resolvePath(dova::joinPath(rootPath, folder)), 0);
    return removed;
}

bool isCompleteDocument(std::string_view text) {
    return markup::isCompleteDocument(text);
}

}  // namespace dova::online
