/*
 * Does the disk access for documents, passing each caller's path through resolvePath before
 * touching the file system. Reads and size queries accept regular files only, and a write builds a
 * temporary file that replaces the target in one rename.
 */
#include "MarkupPaths.h"

#include "base/Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace markup {

namespace fs = std::filesystem;

// The platform path layer: Windows separators, case-insensitive matching of
// existing components, relative paths against the application root.
std::string resolvePath(const std::string& path) {
    return dova::resolvePath(path);
}

bool readWholeFile(const std::string& path, std::string& out) {
    const std::string native = resolvePath(path);
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    std::string data;
    // The size only reserves memory; the loop reads until end of file, so a file that grows
    // meanwhile is still taken in.
    data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the call before any data arrived, so it is repeated.
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // Assigned only on success, so a failed read leaves the caller's string as it was.
    out = std::move(data);
    return true;
}

long long fileSize(const std::string& path) {
    struct stat st {};
    if (::stat(resolvePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<long long>(st.st_size);
}

bool writeFileAtomic(const std::string& path, const std::string& bytes) {
    const fs::path target(resolvePath(path));
    if (target.filename().empty()) return false;
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return false;
    // Placed beside the target because rename cannot cross file systems. mkstemp replaces the X
    // characters in place, so tmpl then holds the real name.
    std::string tmpl = (dir / ("." + target.filename().string() + ".tmpXXXXXX")).string();
    // A read-only target (owner write bit clear) is not replaced, as creating
    // over a read-only file fails; a writable one keeps its mode.
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && (!S_ISREG(old.st_mode) || (old.st_mode & S_IWUSR) == 0)) return false;
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    mode_t mode;
    if (exists) {
        // mkstemp creates the file with owner-only access, so the old permission bits must be
        // carried over.
        mode = old.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, hence the second call to put it back. A mask of
        // 022 gives a new file mode 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    const char* p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        p += n;
        left -= static_cast<size_t>(n);
    }
    // close can still report a write error, so it must be checked before the rename.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmpl.c_str(), target.c_str()) != 0) ok = false;
    // On failure the temporary file is removed and the target keeps its old content.
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

void splitOpenedPath(const std::string& path, std::string& folder, std::string& name) {
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(resolvePath(path)), ec);
    if (ec) full = fs::path(resolvePath(path));
    // Resolves "." and ".." by text alone: /data/a/../doc.xml gives the folder /data and the name
    // doc.xml.
    full = full.lexically_normal();
    name = full.filename().string();
    folder = full.parent_path().string();
}

}  // namespace markup
