/*
 * Maps Windows-style paths onto a case-sensitive POSIX file system and carries out file operations
 * there. resolvePath() is the hub: it normalizes slashes and drive letters, hangs relative paths
 * below the app root and finds existing names regardless of case. The operations resolve their
 * paths first, check the cases where Win32 rules differ from POSIX, then make the system call; on
 * failure they set the thread's last error and return false or null. New file contents are written
 * to a temporary file beside the target and renamed over it. The app root is shared by all threads
 * behind a mutex.
 */
#include "base/Path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>

#include "base/LastError.h"
#include "base/Unicode.h"

namespace fs = std::filesystem;

namespace dova {

namespace {

std::mutex& rootMutex() {
    static std::mutex m;
    return m;
}

std::string currentDirectory() {
    std::error_code ec;
    auto p = fs::current_path(ec);
    // The current directory can be unreadable or already deleted; the root folder then stands in.
    return ec ? std::string("/") : p.string();
}

// A function-local static, so it is ready even if another file's static initializer asks for the
// root first. Callers that run alongside other threads must hold rootMutex().
std::string& rootStorage() {
    static std::string root = currentDirectory();
    return root;
}

// Captured when the library is loaded, before anything could change it.
const bool g_rootCaptured = (rootStorage(), true);

// stat() follows links, so a dangling link counts as missing and a link to a folder counts as a
// folder.
bool statPath(const std::string& p, struct stat& st) {
    return ::stat(p.c_str(), &st) == 0;
}

bool exists(const std::string& p) {
    struct stat st;
    return statPath(p, st);
}

// Cleans "a//b/./c/" into "a/b/c"-style absolute text; ".." is kept for the file system.
std::string collapse(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '/' && !out.empty() && out.back() == '/') continue;
        // "/./" -> "/"
        if (s[i] == '.' && !out.empty() && out.back() == '/' && (i + 1 == s.size() || s[i + 1] == '/')) {
            // Skips the slash after the dot as well, since the output already ends in one. In
            // "/a/./b" the output is "/a/" at the dot, then "b" follows, giving "/a/b". A name
            // like ".cfg" is kept, because its dot isn't followed by a slash.
            ++i;
            continue;
        }
        out += s[i];
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find('/', start);
        if (end == std::string::npos) end = s.size();
        // Empty pieces are dropped: "/a//b/" gives "a" and "b", and "/" gives no parts at all.
        if (end > start) parts.emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Case-insensitive match of one name in a folder; the smallest byte-wise name wins
// when several differ only by case, so the choice is stable.
bool findNoCase(const std::string& folder, const std::string& name, std::string& found) {
    DIR* d = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (d == nullptr) return false;
    bool ok = false;
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
        // With "README" and "Readme" in one folder, "readme" finds "README", since 'E' sorts
        // before 'e'. The result doesn't depend on the order readdir() returns.
        if (equalsNoCase(std::string_view(n), name) && (!ok || found > n)) {
            found = n;
            ok = true;
        }
    }
    ::closedir(d);
    return ok;
}

bool sortLess(const std::string& a, const std::string& b) {
    const int c = compareNoCase(a, b);
    // Names that differ only by case fall back to byte order, so the sorted order is the same on
    // each run.
    return c != 0 ? c < 0 : a < b;
}

bool failWith(DWORD code) {
    SetLastError(code);
    return false;
}

// Call it straight after the failing call, before anything else can change errno.
bool failErrno() {
    setLastErrorFromErrno(errno);
    return false;
}

// ERROR_PATH_NOT_FOUND when the folder of p is missing, else the given code.
DWORD missingCode(const std::string& p, DWORD whenFolderExists) {
    const std::string folder = folderOf(p);
    return directoryExists(folder.empty() ? "/" : folder) ? whenFolderExists : ERROR_PATH_NOT_FOUND;
}

bool copyContents(const std::string& from, const std::string& to) {
    std::error_code ec;
    // Links are copied as links, so the copy doesn't pull in what they point to.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        setLastErrorFromErrno(ec.value());
        return false;
    }
    return true;
}

}  // namespace

std::string appRoot() {
    std::lock_guard<std::mutex> g(rootMutex());
    // Returns a copy made under the lock, so a later setAppRoot() can't change it under the
    // caller.
    return rootStorage();
}

void setAppRoot(const std::string& folder) {
    std::string abs = toSlashes(folder);
    // A relative folder is taken from the process's current directory, not from the present app
    // root. Whether the folder exists isn't checked.
    if (abs.empty() || abs[0] != '/') abs = collapse(currentDirectory() + "/" + abs);
    std::lock_guard<std::mutex> g(rootMutex());
    rootStorage() = collapse(abs);
}

std::string executablePath() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    // Empty when the link can't be read, so callers must allow for that.
    return ec ? std::string() : p.string();
}

std::string executableFolder() {
    return folderOf(executablePath());
}

std::string toSlashes(std::string_view path) {
    std::string s(path);
    // The order matters: "\\?\C:\x" becomes "//?/C:/x", then "C:/x", then "/x". The prefix and the
    // drive are recognized only once the slashes are converted and what precedes them is gone.
    std::replace(s.begin(), s.end(), '\\', '/');
    if (s.rfind("//?/", 0) == 0) s.erase(0, 4);
    if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) s.erase(0, 2);
    return s;
}

// Judges the text alone, without touching the disk. An empty part passes; a leading slash, a drive
// letter or a ".." component is refused, even in "a/../b" where the dots would stay inside.
bool isConfinedRelative(std::string_view part) {
    std::string p(part);
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.empty()) return true;
    if (p[0] == '/') return false;
    if (p.size() >= 2 && p[1] == ':') return false;  // drive letter
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        // Compares whole components, so a name such as "a..b" passes.
        if (p.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

std::string resolvePath(std::string_view path) {
    std::string s = toSlashes(path);
    // An empty path therefore resolves to the app root itself.
    if (s.empty() || s[0] != '/') s = appRoot() + "/" + s;
    s = collapse(s);
    // Correctly written paths end here after one stat(), without any directory scan.
    if (exists(s)) return s;

    const std::vector<std::string> parts = split(s);
    std::string cur;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& comp = parts[i];
        const std::string candidate = cur + "/" + comp;
        std::string match;
        // An exact name wins over one that differs by case. Suppose only "/data" exists:
        // "/DATA/new.txt" first finds "data" by scanning, then fails on "new.txt" and keeps it as
        // written, giving "/data/new.txt". The result may thus name something that doesn't exist
        // yet, which is what the creating functions need.
        if (comp == "." || comp == ".." || exists(candidate)) {
            cur = candidate;
        } else if (findNoCase(cur.empty() ? "/" : cur, comp, match)) {
            cur += "/" + match;
        } else {
            // Nothing matches: keep the rest as written.
            for (size_t k = i; k < parts.size(); ++k) cur += "/" + parts[k];
            break;
        }
    }
    return cur.empty() ? std::string("/") : cur;
}

std::string resolvePath(std::wstring_view path) {
    return resolvePath(wideToUtf8(path));
}

// Works on text only: "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives an empty string.
// With a trailing slash, "a/b/" gives "a/b", and fileNameOf() is then empty.
std::string folderOf(std::string_view path) {
    const std::string s = toSlashes(path);
    const size_t slash = s.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return s.substr(0, slash);
}

std::string fileNameOf(std::string_view path) {
    const std::string s = toSlashes(path);
    const size_t slash = s.find_last_of('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string joinPath(std::string_view a, std::string_view b) {
    std::string out = toSlashes(a);
    std::string tail = toSlashes(b);
    // An empty first part returns the second with its leading slash intact. Otherwise leading
    // slashes are stripped, so "/a" and "/b" give "/a/b" rather than an absolute "/b".
    if (out.empty()) return tail;
    while (!tail.empty() && tail[0] == '/') tail.erase(0, 1);
    if (out.back() != '/') out += '/';
    return out + tail;
}

bool pathExists(std::string_view path) {
    return exists(resolvePath(path));
}

bool fileExists(std::string_view path) {
    struct stat st;
    return statPath(resolvePath(path), st) && S_ISREG(st.st_mode);
}

bool directoryExists(std::string_view path) {
    struct stat st;
    return statPath(resolvePath(path), st) && S_ISDIR(st.st_mode);
}

std::int64_t fileSize(std::string_view path) {
    struct stat st;
    // -1 covers missing paths and folders alike, which keeps 0 free for an empty file.
    if (!statPath(resolvePath(path), st) || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool isReadOnly(std::string_view path) {
    struct stat st;
    // Read-only means the owner's write bit is off, whoever is running the process. A missing path
    // isn't read-only.
    return statPath(resolvePath(path), st) && (st.st_mode & S_IWUSR) == 0;
}

bool setReadOnly(std::string_view path, bool readOnly) {
    const std::string p = resolvePath(path);
    struct stat st;
    if (!statPath(p, st)) return failErrno();
    mode_t mode = st.st_mode & 07777;
    // Setting removes write permission for everyone, clearing gives it back to the owner alone:
    // 0666 becomes 0444 and then 0644.
    mode = readOnly ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (::chmod(p.c_str(), mode) != 0) return failErrno();
    return true;
}

// Copies into a temporary file beside the target and renames it into place, so others see the old
// file or the complete new one, not a half-written copy. The steps before the rename leave an
// existing target alone.
bool copyFile(std::string_view from, std::string_view to, bool failIfExists) {
    const std::string src = resolvePath(from);
    const std::string dst = resolvePath(to);
    struct stat sst, dstat;
    if (!statPath(src, sst)) return failWith(missingCode(src, ERROR_FILE_NOT_FOUND));
    if (S_ISDIR(sst.st_mode)) return failWith(ERROR_ACCESS_DENIED);
    if (statPath(dst, dstat)) {
        if (failIfExists) return failWith(ERROR_FILE_EXISTS);
        // rename() looks at the folder's permissions, not the target's, so a read-only target has
        // to be refused here.
        if (S_ISDIR(dstat.st_mode) || (dstat.st_mode & S_IWUSR) == 0) return failWith(ERROR_ACCESS_DENIED);
        // Equal device and inode mean both names lead to one file, for example through a hard
        // link.
        if (sst.st_dev == dstat.st_dev && sst.st_ino == dstat.st_ino)
            return failWith(ERROR_SHARING_VIOLATION);
    }
    if (!directoryExists(folderOf(dst))) return failWith(ERROR_PATH_NOT_FOUND);
    static std::atomic<unsigned> counter{0};
    // The process id and the counter keep copies running at the same time from sharing a temporary
    // name.
    const std::string tmp = dst + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    std::error_code ec;
    fs::copy_file(src, tmp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        ::unlink(tmp.c_str());
        setLastErrorFromErrno(ec.value());
        return false;
    }
    ::chmod(tmp.c_str(), sst.st_mode & 07777);
    // The copy is on the disk before the rename names it.
    const int synced = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    if (synced < 0 || ::fsync(synced) != 0) {
        // Saved first, because close() and unlink() may overwrite errno.
        const int err = errno;
        if (synced >= 0) ::close(synced);
        ::unlink(tmp.c_str());
        setLastErrorFromErrno(err);
        return false;
    }
    ::close(synced);
    // With failIfExists the kernel itself refuses a target that appeared after the earlier check.
    const int rc = failIfExists ? ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE)
                                : ::rename(tmp.c_str(), dst.c_str());
    if (rc != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        setLastErrorFromErrno(err);
        return false;
    }
    return true;
}

bool moveFile(std::string_view from, std::string_view to, bool replaceExisting) {
    const std::string src = resolvePath(from);
    const std::string dst = resolvePath(to);
    struct stat sst, dstat;
    if (!statPath(src, sst)) return failWith(missingCode(src, ERROR_FILE_NOT_FOUND));
    const bool targetExists = statPath(dst, dstat);
    if (targetExists) {
        if (sst.st_dev == dstat.st_dev && sst.st_ino == dstat.st_ino && src != dst) {
            // Same file under another case: a rename in place.
        } else if (!replaceExisting || S_ISDIR(dstat.st_mode) || S_ISDIR(sst.st_mode)) {
            return failWith(ERROR_ALREADY_EXISTS);
        } else if ((dstat.st_mode & S_IWUSR) == 0) {
            return failWith(ERROR_ACCESS_DENIED);
        }
    }
    if (!directoryExists(folderOf(dst))) return failWith(ERROR_PATH_NOT_FOUND);
    int rc;
    if (!targetExists) {
        // No replace: refuse a target that appeared since the check.
        rc = ::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EEXIST) return failWith(ERROR_ALREADY_EXISTS);
        // EINVAL or ENOSYS means the file system or kernel lacks the no-replace flag, so a plain
        // rename follows, relying on the check above.
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) rc = ::rename(src.c_str(), dst.c_str());
    } else {
        rc = ::rename(src.c_str(), dst.c_str());
    }
    if (rc == 0) return true;
    // errno still holds the rename's error, as no other call has run since.
    if (errno != EXDEV) return failErrno();
    // Another file system: copy, then remove the source.
    if (targetExists && replaceExisting) ::unlink(dst.c_str());
    // The source is removed only after the whole copy succeeded; a failed copy leaves it in place.
    if (!copyContents(src, dst)) return false;
    std::error_code ec;
    fs::remove_all(src, ec);
    return true;
}

bool deleteFile(std::string_view path) {
    const std::string p = resolvePath(path);
    struct stat st;
    if (!statPath(p, st)) return failWith(missingCode(p, ERROR_FILE_NOT_FOUND));
    // unlink() needs write permission on the folder only, so without this check read-only files
    // would be deleted.
    if (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return failWith(ERROR_ACCESS_DENIED);
    if (::unlink(p.c_str()) != 0) return failErrno();
    return true;
}

bool createDirectory(std::string_view path) {
    const std::string p = resolvePath(path);
    // Creates one level only, so ENOENT means the parent is missing. The process's umask narrows
    // the 0777.
    if (::mkdir(p.c_str(), 0777) != 0) {
        if (errno == ENOENT) return failWith(ERROR_PATH_NOT_FOUND);
        return failErrno();
    }
    return true;
}

bool createDirectories(std::string_view path) {
    const std::string p = resolvePath(path);
    std::error_code ec;
    fs::create_directories(p, ec);
    // Judged by the outcome rather than by ec, so a folder that already existed or was just made
    // by someone else counts as success.
    if (directoryExists(p)) return true;
    return failWith(ec ? errnoToWin32(ec.value()) : ERROR_PATH_NOT_FOUND);
}

bool removeDirectory(std::string_view path) {
    const std::string p = resolvePath(path);
    if (::rmdir(p.c_str()) != 0) {
        // The general table would turn ENOTDIR into ERROR_PATH_NOT_FOUND. A folder that isn't
        // empty is refused by rmdir() and goes through the table.
        if (errno == ENOTDIR) return failWith(ERROR_DIRECTORY);
        return failErrno();
    }
    return true;
}

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    // "*.*" matches names without a dot as well, as on Windows.
    if (pattern == "*.*" || pattern == "*") return true;
    // Wide text lets '?' stand for a character instead of a single UTF-8 byte, and folding both
    // sides makes the match ignore case.
    const std::wstring p = foldCase(utf8ToWide(pattern));
    const std::wstring n = foldCase(utf8ToWide(name));
    size_t pi = 0, ni = 0, star = std::wstring::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == L'?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == L'*') {
            star = pi++;
            mark = ni;
        } else if (star != std::wstring::npos) {
            // On a mismatch the last star takes one more character and matching restarts behind
            // it. For "a*c" against "abcc" the star first takes "b"; the first "c" matches but
            // leaves one over, so the star grows to "bc" and the last "c" completes the match.
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    // A trailing star may stand for nothing, and so may ".*", which lets "readme.*" match
    // "readme".
    while (pi < p.size() && (p[pi] == L'*' || (p[pi] == L'.' && pi + 1 < p.size() && p[pi + 1] == L'*')))
        ++pi;
    return pi == p.size();
}

std::vector<DirEntry> listDirectory(std::string_view folder, std::string_view pattern) {
    std::vector<DirEntry> out;
    const std::string dir = resolvePath(folder);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        // Failure and a folder without matches both give an empty list; only failure sets the last
        // error here.
        setLastErrorFromErrno(errno);
        return out;
    }
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || !wildcardMatch(pattern, name)) continue;
        struct stat st;
        if (!statPath(dir + "/" + name, st)) continue;  // dangling link or gone
        DirEntry entry;
        entry.name = name;
        entry.isDirectory = S_ISDIR(st.st_mode);
        entry.readOnly = (st.st_mode & S_IWUSR) == 0;
        entry.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
        entry.modifiedUnix = static_cast<std::int64_t>(st.st_mtime);
        out.push_back(std::move(entry));
    }
    ::closedir(d);
    // readdir() returns names in no fixed order, so sorting makes listings repeatable.
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return sortLess(a.name, b.name); });
    return out;
}

bool readFile(std::string_view path, std::string& bytes) {
    bytes.clear();
    std::FILE* f = openFile(path, "rb");
    if (f == nullptr) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    // fread() returns 0 at the end of the file and on an error alike, so ferror() decides. After
    // an error, bytes still holds what was read up to then.
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    if (!ok) SetLastError(ERROR_CANTREAD);
    return ok;
}

bool writeFileAtomic(std::string_view path, std::string_view bytes) {
    const std::string target = resolvePath(path);
    struct stat st;
    const bool existed = statPath(target, st);
    if (existed && S_ISDIR(st.st_mode)) return failWith(ERROR_ACCESS_DENIED);

    static std::atomic<unsigned> counter{0};
    const std::string tmp = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    // O_EXCL refuses a leftover file of the same name instead of writing into it. The new file
    // starts with the old one's permission bits, or 0666 less the umask.
    const int fd =
        ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? (st.st_mode & 0777) : 0666);
    if (fd < 0) {
        if (errno == ENOENT) return failWith(ERROR_PATH_NOT_FOUND);
        return failErrno();
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than offered. If 4096 of 10000 are written, the next round
        // starts at 4096 with 5904 left; an interrupted call is simply repeated.
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            setLastErrorFromErrno(err);
            return false;
        }
        done += static_cast<size_t>(w);
    }
    // On the disk before the rename makes it the file: a crash then leaves the old or the new
    // file whole, never an empty one.
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        setLastErrorFromErrno(err);
        return false;
    }
    // Some file systems report a delayed write error only at close, so it must be checked before
    // the rename.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        setLastErrorFromErrno(err);
        return false;
    }
    // The umask can strip bits at creation: 0666 under umask 022 yields 0644. This puts the old
    // file's exact mode back.
    if (existed) ::chmod(tmp.c_str(), st.st_mode & 07777);
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        setLastErrorFromErrno(err);
        return false;
    }
    return true;
}

// The caller owns the returned stream and must close it. Resolving first means that writing
// "Config.ini" reuses an existing "config.ini" instead of creating a second file.
std::FILE* openFile(std::string_view path, const char* mode) {
    const std::string p = resolvePath(path);
    std::FILE* f = std::fopen(p.c_str(), mode);
    if (f == nullptr) setLastErrorFromErrno(errno);
    return f;
}

}  // namespace dova
