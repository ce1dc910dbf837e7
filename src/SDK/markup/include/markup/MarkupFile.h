// The file object the element tree reads from and writes to: position,
// windowed read, seek from the start, write. Disk files are read whole at
// open, so the reader's many seeks cost nothing; strings are read from a
// private copy. Nothing here throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace markup {

class CMarkupFile {
public:
    static constexpr size_t kDefaultWindow = 8192;

    CMarkupFile();
    // A file over a copy of these bytes (the in-memory form of a document text).
    explicit CMarkupFile(std::string bytes);
    // A file over bytes the caller keeps alive and unchanged while the file lives; the file takes
    // its own copy before the first write. Spares reading a whole document text twice.
    struct Borrowed {};
    CMarkupFile(Borrowed, std::string_view bytes);
    virtual ~CMarkupFile();
    CMarkupFile(const CMarkupFile&) = delete;
    CMarkupFile& operator=(const CMarkupFile&) = delete;

    // Reads the whole file at `path` (a Windows-style path is accepted).
    // False when it cannot be opened or read.
    bool OpenForRead(const std::string& path);

    long long GetPosition() const { return static_cast<long long>(m_pos); }
    // Seek from the start; positions past the end are clamped to the end.
    bool Seek(long long pos);
    // Next window: up to WindowSize() bytes from the position. `window` points at
    // them (valid until the next call), `windowLen` is their length up to the
    // first NUL byte; the position moves past all bytes read. Returns the
    // number of bytes read, 0 at the end.
    size_t ReadWindow(const char*& window, size_t& windowLen);
    // Writes at the position (overwriting, then extending).
    bool Write(const void* data, size_t n);

    size_t WindowSize() const { return m_window; }
    void SetWindowSize(size_t n) { m_window = n == 0 ? 1 : n; }

    std::string_view Bytes() const { return m_view; }
    // Path as given to OpenForRead ("" for memory files).
    const std::string& Path() const { return m_path; }

private:
    // Makes the bytes the file's own, so that they can change.
    void own();

    std::string m_bytes;
    std::string_view m_view;  // the file's bytes: m_bytes, or borrowed ones
    std::string m_path;
    size_t m_pos = 0;
    size_t m_window = kDefaultWindow;
    size_t m_nextNul = 0;  // cached index of the first NUL at or after m_nulFrom
    size_t m_nulFrom = static_cast<size_t>(-1);
};

}  // namespace markup
