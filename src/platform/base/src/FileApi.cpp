/*
 * Exposes Win32-style file functions on top of the dova path layer. The narrow and wide forms
 * differ only at the edges: wide text is turned into UTF-8 on the way in and back on the way out,
 * and both then share the same helpers. Null arguments are mostly refused up front with
 * ERROR_INVALID_PARAMETER, while other error codes come from the helpers or the path layer.
 * Directory searches take a full snapshot at the start, keep it in a mutex-guarded table under a
 * numeric handle, and hand out one entry per call until FindClose drops it.
 */
#include "base/FileApi.h"

#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/LastError.h"
#include "base/Path.h"
#include "base/Unicode.h"

namespace {

std::string narrow(const wchar_t* w) {
    return w ? dova::wideToUtf8(w) : std::string();
}

BOOL result(bool ok) {
    return ok ? TRUE : FALSE;
}

// Returns true when the argument is bad and has then already set the last error, so callers can
// chain checks with || and return at once.
bool badArg(const void* p) {
    if (p != nullptr) return false;
    SetLastError(ERROR_INVALID_PARAMETER);
    return true;
}

// One running search: the snapshot of matches and the index of the next one to hand out. Changes
// on disk after the search starts don't show up in it.
struct FindState {
    std::vector<dova::DirEntry> entries;
    size_t next = 0;
};

std::mutex g_findMutex;
std::map<std::uintptr_t, FindState> g_finds;
// Handles are plain counter values cast to HANDLE, not pointers. Counting up instead of reusing
// numbers makes a closed handle fail the lookup rather than reach a newer search.
std::uintptr_t g_nextFind = 0x1000;

FILETIME toFileTime(std::int64_t unixSeconds) {
    // 100 ns intervals since 1601-01-01.
    const std::uint64_t t = static_cast<std::uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
    // For unixSeconds 0, t is 116444736000000000, which splits into high 0x019DB1DE and low
    // 0xD53E8000.
    return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
}

DWORD attributesOf(const dova::DirEntry& e) {
    DWORD a = 0;
    if (e.isDirectory) a |= FILE_ATTRIBUTE_DIRECTORY;
    if (e.readOnly) a |= FILE_ATTRIBUTE_READONLY;
    // FILE_ATTRIBUTE_NORMAL stands alone, so it is returned only when no other bit is set.
    return a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
}

template <typename Data>
void fillCommon(const dova::DirEntry& e, Data* d) {
    std::memset(d, 0, sizeof *d);
    d->dwFileAttributes = attributesOf(e);
    d->ftCreationTime = d->ftLastAccessTime = d->ftLastWriteTime = toFileTime(e.modifiedUnix);
    // A size of 4 GiB plus 5 bytes is stored as high 1 and low 5.
    d->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
    d->nFileSizeLow = static_cast<DWORD>(e.size & 0xFFFFFFFFu);
}

bool fill(const dova::DirEntry& e, WIN32_FIND_DATAA* d) {
    // The record needs room for the terminator, so the longest name that fits is MAX_PATH - 1
    // bytes. This form counts UTF-8 bytes and the wide form counts wide characters, so a long
    // non-ASCII name can be skipped here and still be returned there.
    if (e.name.size() >= MAX_PATH) return false;
    fillCommon(e, d);
    std::memcpy(d->cFileName, e.name.c_str(), e.name.size() + 1);
    return true;
}

bool fill(const dova::DirEntry& e, WIN32_FIND_DATAW* d) {
    const std::wstring w = dova::utf8ToWide(e.name);
    if (w.size() >= MAX_PATH) return false;
    fillCommon(e, d);
    std::wmemcpy(d->cFileName, w.c_str(), w.size() + 1);
    return true;
}

template <typename Data>
bool nextEntry(FindState& st, Data* data) {
    while (st.next < st.entries.size()) {
        // The index moves on even when fill() refuses the entry, otherwise one overlong name would
        // stall the search.
        if (fill(st.entries[st.next++], data)) return true;  // names too long for the record are skipped
    }
    return false;
}

template <typename Data>
HANDLE findFirst(const std::string& pattern, Data* data) {
    if (badArg(data)) return INVALID_HANDLE_VALUE;
    const std::string s = dova::toSlashes(pattern);
    const size_t slash = s.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : s.substr(0, slash));
    const std::string mask = slash == std::string::npos ? s : s.substr(slash + 1);
    if (!dova::directoryExists(folder)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    FindState st;
    const std::string resolved = dova::resolvePath(folder);
    // The dot entries are added by hand because listDirectory() leaves them out. They come first,
    // must match the mask like other names, and are absent for the root folder.
    if (resolved != "/") {
        for (const char* dot : {".", ".."}) {
            if (dova::wildcardMatch(mask, dot)) {
                dova::DirEntry e;
                e.name = dot;
                e.isDirectory = true;
                st.entries.push_back(e);
            }
        }
    }
    for (auto& e : dova::listDirectory(resolved, mask)) st.entries.push_back(std::move(e));
    // The first record is filled before a handle exists, so a search without results leaves
    // nothing to close. This also covers a folder that could not be read, whose own error code is
    // replaced here.
    if (!nextEntry(st, data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The lock is taken only now, so a slow directory scan doesn't hold up other searches.
    std::lock_guard<std::mutex> g(g_findMutex);
    const std::uintptr_t id = g_nextFind++;
    g_finds.emplace(id, std::move(st));
    return reinterpret_cast<HANDLE>(id);
}

template <typename Data>
BOOL findNext(HANDLE h, Data* data) {
    if (badArg(data)) return FALSE;
    // Held while the entry is copied out, so two threads sharing a handle get different entries
    // and FindClose can't drop the state midway.
    std::lock_guard<std::mutex> g(g_findMutex);
    auto it = g_finds.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == g_finds.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!nextEntry(it->second, data)) {
        // The exhausted search stays in the table, so further calls report the same error until
        // FindClose.
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

DWORD attributesOfPath(const std::string& path) {
    const std::string p = dova::resolvePath(path);
    if (dova::directoryExists(p))
        return FILE_ATTRIBUTE_DIRECTORY | (dova::isReadOnly(p) ? FILE_ATTRIBUTE_READONLY : 0);
    if (!dova::pathExists(p)) {
        // For a missing "/a/b/c.txt" the code is ERROR_FILE_NOT_FOUND if "/a/b" exists and
        // ERROR_PATH_NOT_FOUND if it doesn't.
        SetLastError(dova::directoryExists(dova::folderOf(p)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return dova::isReadOnly(p) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

template <typename Char>
DWORD copyOut(const std::basic_string<Char>& text, Char* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // With text "abc" and size 3 the buffer gets "ab" plus the terminator and the result is 3,
    // equal to size, which marks the cut. With size 4 the whole text fits and the result is its
    // length, 3.
    if (text.size() >= size) {
        std::copy(text.begin(), text.begin() + (size - 1), buffer);
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

}  // namespace

BOOL CopyFileA(const char* from, const char* to, BOOL failIfExists) {
    if (badArg(from) || badArg(to)) return FALSE;
    return result(dova::copyFile(from, to, failIfExists != FALSE));
}
BOOL CopyFileW(const wchar_t* from, const wchar_t* to, BOOL failIfExists) {
    if (badArg(from) || badArg(to)) return FALSE;
    return result(dova::copyFile(narrow(from), narrow(to), failIfExists != FALSE));
}
BOOL MoveFileA(const char* from, const char* to) {
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
    return MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED);
}
BOOL MoveFileW(const wchar_t* from, const wchar_t* to) {
    return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED);
}
BOOL MoveFileExA(const char* from, const char* to, DWORD flags) {
    if (badArg(from) || badArg(to)) return FALSE;
    return result(dova::moveFile(from, to, (flags & MOVEFILE_REPLACE_EXISTING) != 0));
}
BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags) {
    if (badArg(from) || badArg(to)) return FALSE;
    return result(dova::moveFile(narrow(from), narrow(to), (flags & MOVEFILE_REPLACE_EXISTING) != 0));
}
BOOL DeleteFileA(const char* path) {
    return badArg(path) ? FALSE : result(dova::deleteFile(path));
}
BOOL DeleteFileW(const wchar_t* path) {
    return badArg(path) ? FALSE : result(dova::deleteFile(narrow(path)));
}
BOOL CreateDirectoryA(const char* path, void*) {
    return badArg(path) ? FALSE : result(dova::createDirectory(path));
}
BOOL CreateDirectoryW(const wchar_t* path, void*) {
    return badArg(path) ? FALSE : result(dova::createDirectory(narrow(path)));
}
BOOL RemoveDirectoryA(const char* path) {
    return badArg(path) ? FALSE : result(dova::removeDirectory(path));
}
BOOL RemoveDirectoryW(const wchar_t* path) {
    return badArg(path) ? FALSE : result(dova::removeDirectory(narrow(path)));
}
DWORD GetFileAttributesA(const char* path) {
    return badArg(path) ? INVALID_FILE_ATTRIBUTES : attributesOfPath(path);
}
DWORD GetFileAttributesW(const wchar_t* path) {
    return badArg(path) ? INVALID_FILE_ATTRIBUTES : attributesOfPath(narrow(path));
}
BOOL SetFileAttributesA(const char* path, DWORD attributes) {
    // Only the read-only bit is applied, so passing FILE_ATTRIBUTE_NORMAL makes the file writable
    // again.
    return badArg(path) ? FALSE
                        : result(dova::setReadOnly(path, (attributes & FILE_ATTRIBUTE_READONLY) != 0));
}
BOOL SetFileAttributesW(const wchar_t* path, DWORD attributes) {
    return badArg(path)
               ? FALSE
               : result(dova::setReadOnly(narrow(path), (attributes & FILE_ATTRIBUTE_READONLY) != 0));
}
BOOL PathFileExistsA(const char* path) {
    // A null path simply counts as not existing and leaves the last error alone. Folders count as
    // existing too.
    return path && dova::pathExists(path) ? TRUE : FALSE;
}
BOOL PathFileExistsW(const wchar_t* path) {
    return path && dova::pathExists(narrow(path)) ? TRUE : FALSE;
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
    if (badArg(pattern)) return INVALID_HANDLE_VALUE;
    return findFirst(pattern, data);
}
HANDLE FindFirstFileW(const wchar_t* pattern, WIN32_FIND_DATAW* data) {
    if (badArg(pattern)) return INVALID_HANDLE_VALUE;
    return findFirst(narrow(pattern), data);
}
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
    return findNext(find, data);
}
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
    return findNext(find, data);
}
BOOL FindClose(HANDLE find) {
    std::lock_guard<std::mutex> g(g_findMutex);
    if (g_finds.erase(reinterpret_cast<std::uintptr_t>(find)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE, char* buffer, DWORD size) {
    return copyOut(dova::executablePath(), buffer, size);
}
DWORD GetModuleFileNameW(HMODULE, wchar_t* buffer, DWORD size) {
    return copyOut(dova::utf8ToWide(dova::executablePath()), buffer, size);
}
DWORD GetCurrentDirectoryA(DWORD size, char* buffer) {
    const std::string root = dova::appRoot();
    // Too small a buffer is left untouched and the result is the size needed, terminator included.
    // For root "/app", size 4 returns 5, while size 5 succeeds and returns the length 4.
    if (buffer == nullptr || size <= root.size()) return static_cast<DWORD>(root.size() + 1);
    return copyOut(root, buffer, size);
}
DWORD GetCurrentDirectoryW(DWORD size, wchar_t* buffer) {
    const std::wstring root = dova::utf8ToWide(dova::appRoot());
    if (buffer == nullptr || size <= root.size()) return static_cast<DWORD>(root.size() + 1);
    return copyOut(root, buffer, size);
}
