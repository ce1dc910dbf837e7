/*
 * Implements disk files over a C stdio stream, memory files over a malloc'd or attached buffer,
 * and line-based text files on top of the disk kind. CFile::Open resolves the path, checks the
 * target and picks the fopen mode; later calls share the stream, the open flags and m_lastOp,
 * which records the last transfer direction. CMemFile overrides the transfer and positioning calls
 * and leaves the stream null. CStdioFile translates line ends and passes the bytes on to CFile.
 * Failures go through fail, which stores the code in the object and in the Win32 last error.
 */
#include "mfc/CFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/LastError.h"
#include "base/Path.h"
#include "base/Unicode.h"

namespace {
int causeOf(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
            return 2;
        case ERROR_PATH_NOT_FOUND:
            return 3;
        case ERROR_ACCESS_DENIED:
            return 5;
        default:
            return 13;
    }
}
}  // namespace

// ---- CFile -----------------------------------------------------------------

CFile::~CFile() {
    CFile::Close();
}

// Returns false in every case, so callers can record the code and leave in one statement.
bool CFile::fail(DWORD code) {
    m_lastError = code;
    SetLastError(code);
    return false;
}

bool CFile::failErrno() {
    // Call this right after the failing call, before another library call can overwrite errno.
    return fail(dova::errnoToWin32(errno));
}

BOOL CFile::Open(const wchar_t* path, UINT flags, CFileException* error) {
    // The converted string is a temporary that lives until the inner call returns. That call is
    // virtual, so a derived class's narrow Open handles wide paths too.
    return Open(path ? dova::wideToUtf8(path).c_str() : nullptr, flags, error);
}

BOOL CFile::Open(const char* path, UINT flags, CFileException* error) {
    // The old file is closed before the new path is checked, so a failed Open leaves the object
    // closed.
    Close();
    m_lastOp = LastOp::None;
    if (path == nullptr || *path == 0) {
        fail(ERROR_INVALID_PARAMETER);
        if (error) error->m_cause = causeOf(m_lastError), error->m_lOsError = m_lastError;
        return FALSE;
    }
    m_path = path;
    m_resolved = dova::resolvePath(path);
    m_flags = flags;
    const bool write = (flags & (modeWrite | modeReadWrite)) != 0;
    const bool create = (flags & modeCreate) != 0;
    const bool truncate = create && (flags & modeNoTruncate) == 0;

    struct stat st;
    const bool exists = ::stat(m_resolved.c_str(), &st) == 0;
    bool ok = true;
    if (exists && S_ISDIR(st.st_mode)) {
        ok = fail(ERROR_ACCESS_DENIED);
    } else if (write && exists && (st.st_mode & S_IWUSR) == 0) {
        // Tested here because fopen would succeed for root even without the write permission bit.
        ok = fail(ERROR_ACCESS_DENIED);  // read-only file
    } else if (!exists && !create) {
        // Tells a missing file in an existing folder from a missing folder, which causeOf reports
        // as 2 and 3.
        ok = fail(dova::directoryExists(dova::folderOf(m_resolved)) ? ERROR_FILE_NOT_FOUND
                                                                    : ERROR_PATH_NOT_FOUND);
    } else {
        // An existing file opened for writing is emptied with modeCreate alone, but keeps its
        // content when modeNoTruncate is added or modeCreate is absent. Both writing modes also
        // allow reading.
        const char* mode = !write ? "rb" : (truncate || !exists) ? "w+b" : "r+b";
        if (!write && create && !exists) {
            // Read-only open that may create: make the empty file first.
            if (std::FILE* f = std::fopen(m_resolved.c_str(), "wb")) std::fclose(f);
        }
        m_file = std::fopen(m_resolved.c_str(), mode);
        if (m_file == nullptr) ok = failErrno();
    }
    if (!ok) {
        if (error) {
            error->m_cause = causeOf(m_lastError);
            error->m_lOsError = m_lastError;
            error->m_strFileName = path;
        }
        return FALSE;
    }
    // Resets the object's code only; the thread's last error keeps its value.
    m_lastError = 0;
    return TRUE;
}

// Can be called repeatedly. The path, flags and last error stay readable afterwards.
void CFile::Close() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void CFile::prepare(bool forWrite) {
    const LastOp want = forWrite ? LastOp::Write : LastOp::Read;
    // C requires a positioning call between reading and writing on one stream; a seek by 0 meets
    // that without moving. After an open or a Seek, m_lastOp is None and no extra seek is needed.
    if (m_lastOp != LastOp::None && m_lastOp != want) std::fseek(m_file, 0, SEEK_CUR);
    m_lastOp = want;
}

UINT CFile::Read(void* buffer, UINT count) {
    if (m_file == nullptr) return fail(ERROR_INVALID_HANDLE), 0;
    if (buffer == nullptr || count == 0) return 0;
    prepare(false);
    const size_t n = std::fread(buffer, 1, count, m_file);
    if (n < count && std::ferror(m_file)) {
        // Without this the error mark would stay on the stream and make a later short read at the
        // end of the file look like a failure.
        std::clearerr(m_file);
        failErrno();
    }
    return static_cast<UINT>(n);
}

BOOL CFile::Write(const void* buffer, UINT count) {
    if (m_file == nullptr) return fail(ERROR_INVALID_HANDLE);
    if ((m_flags & (modeWrite | modeReadWrite)) == 0) return fail(ERROR_ACCESS_DENIED);
    // Tested before the null check, so a null buffer with count 0 succeeds. The handle and access
    // checks come first and still apply to empty writes.
    if (count == 0) return TRUE;
    if (buffer == nullptr) return fail(ERROR_INVALID_PARAMETER);
    prepare(true);
    if (std::fwrite(buffer, 1, count, m_file) != count) {
        std::clearerr(m_file);
        return failErrno();
    }
    return TRUE;
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    if (m_file == nullptr) return fail(ERROR_INVALID_HANDLE), kBadPosition;
    const int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    // Values above end were mapped to SEEK_END above, so they must be turned away before the seek.
    if (from > end) return fail(ERROR_INVALID_PARAMETER), kBadPosition;
    if (::fseeko(m_file, static_cast<off_t>(offset), whence) != 0) return failErrno(), kBadPosition;
    // The seek itself allows a change of direction, so the next transfer needs none from prepare.
    m_lastOp = LastOp::None;
    return GetPosition();
}

ULONGLONG CFile::GetPosition() const {
    if (m_file == nullptr) return kBadPosition;
    const off_t p = ::ftello(m_file);
    return p < 0 ? kBadPosition : static_cast<ULONGLONG>(p);
}

ULONGLONG CFile::GetLength() const {
    if (m_file == nullptr) return 0;
    // Pushes out buffered writes first, since fstat sees only what has reached the file.
    std::fflush(m_file);
    struct stat st;
    if (::fstat(::fileno(m_file), &st) != 0) return 0;
    return static_cast<ULONGLONG>(st.st_size);
}

BOOL CFile::SetLength(ULONGLONG length) {
    if (m_file == nullptr) return fail(ERROR_INVALID_HANDLE);
    // Buffered writes must land before the cut; flushed later, they could lengthen the file again.
    // The file position is not moved.
    std::fflush(m_file);
    if (::ftruncate(::fileno(m_file), static_cast<off_t>(length)) != 0) return failErrno();
    return TRUE;
}

void CFile::Flush() {
    if (m_file != nullptr) std::fflush(m_file);
}

CString CFile::GetFileName() const {
    // Uses the path as given to Open, not the resolved one.
    return CString(dova::fileNameOf(m_path).c_str());
}

BOOL CFile::Remove(const char* path) {
    return path && dova::deleteFile(path) ? TRUE : FALSE;
}
BOOL CFile::Remove(const wchar_t* path) {
    // The null test has to precede the conversion to UTF-8.
    return path && dova::deleteFile(dova::wideToUtf8(path)) ? TRUE : FALSE;
}
BOOL CFile::Rename(const char* from, const char* to) {
    return from && to && dova::moveFile(from, to, false) ? TRUE : FALSE;
}
BOOL CFile::Rename(const wchar_t* from, const wchar_t* to) {
    return from && to && dova::moveFile(dova::wideToUtf8(from), dova::wideToUtf8(to), false) ? TRUE : FALSE;
}

// ---- CMemFile --------------------------------------------------------------

CMemFile::CMemFile(UINT growBytes) : m_growBytes(growBytes == 0 ? 1024 : growBytes) {
    // No storage is allocated yet; the buffer stays null until a write or SetLength needs room. A
    // growBytes of 0 was replaced by 1024, because 0 means a buffer that can't grow.
    m_flags = modeReadWrite;
}

CMemFile::CMemFile(BYTE* buffer, UINT size, UINT growBytes) {
    m_flags = modeReadWrite;
    Attach(buffer, size, growBytes);
}

CMemFile::~CMemFile() {
    CMemFile::Close();
}

void CMemFile::Attach(BYTE* buffer, UINT size, UINT growBytes) {
    // Frees storage this file owned, so the new buffer must not be that same storage.
    Close();
    m_buffer = buffer;
    // Attach(p, 100) gives a file of length 100 that can't grow. Attach(p, 100, 50) starts at
    // length 0 and writes into p until more than 100 bytes are needed. With a null buffer the size
    // is ignored.
    m_capacity = buffer ? size : 0;
    // An attached buffer starts as a file of its full size when it cannot grow.
    m_size = growBytes == 0 ? m_capacity : 0;
    m_position = 0;
    m_growBytes = growBytes;
    m_owned = false;
}

// Read GetLength before calling this, as the size is reset. If an attached buffer had to grow, the
// pointer returned is the malloc'd copy and not the one passed to Attach.
BYTE* CMemFile::Detach() {
    BYTE* b = m_buffer;
    m_buffer = nullptr;
    m_size = m_capacity = m_position = 0;
    m_owned = true;
    return b;
}

void CMemFile::Close() {
    // An attached buffer is left to its owner; freeing null is harmless.
    if (m_owned) std::free(m_buffer);
    m_buffer = nullptr;
    m_size = m_capacity = m_position = 0;
    // With a null buffer marked as owned, the next grow can use realloc, which then acts as
    // malloc.
    m_owned = true;
}

// Raises the capacity only; callers set m_size and clear any gap.
bool CMemFile::grow(size_t needed) {
    if (needed <= m_capacity) return true;
    if (m_growBytes == 0) return fail(ERROR_DISK_FULL);
    // Each step adds growBytes or half the capacity, whichever is larger, to keep repeated appends
    // cheap. For 5000 bytes from empty with growBytes 1024, cap runs 1024, 2048, 3072, 4608, 6912.
    size_t cap = std::max<size_t>(m_capacity, m_growBytes);
    while (cap < needed) cap += std::max<size_t>(m_growBytes, cap / 2);
    BYTE* fresh;
    if (m_owned) {
        fresh = static_cast<BYTE*>(std::realloc(m_buffer, cap));
    } else {
        // A caller's growable buffer is copied into our own storage.
        fresh = static_cast<BYTE*>(std::malloc(cap));
        if (fresh && m_size) std::memcpy(fresh, m_buffer, m_size);
    }
    // The members have not changed yet, and a failed realloc keeps the old block, so the content
    // survives.
    if (fresh == nullptr) return fail(ERROR_NOT_ENOUGH_MEMORY);
    m_buffer = fresh;
    m_capacity = cap;
    m_owned = true;
    return true;
}

UINT CMemFile::Read(void* buffer, UINT count) {
    // Seek may leave the position past the end; this test also keeps the subtraction below from
    // wrapping. With size 10 and position 8, a request for 5 bytes returns 2.
    if (buffer == nullptr || m_position >= m_size) return 0;
    const size_t n = std::min<size_t>(count, m_size - m_position);
    std::memcpy(buffer, m_buffer + m_position, n);
    m_position += n;
    return static_cast<UINT>(n);
}

BOOL CMemFile::Write(const void* buffer, UINT count) {
    if (count == 0) return TRUE;
    if (buffer == nullptr) return fail(ERROR_INVALID_PARAMETER);
    const size_t end = m_position + count;
    if (!grow(end)) return FALSE;
    // Fills the gap left by a seek past the end. With size 4 and position 10, writing 3 bytes
    // clears bytes 4 to 9 and makes the size 13. The gap could otherwise show uninitialized memory
    // or bytes cut off earlier.
    if (m_position > m_size) std::memset(m_buffer + m_size, 0, m_position - m_size);
    std::memcpy(m_buffer + m_position, buffer, count);
    m_position = end;
    m_size = std::max(m_size, end);
    return TRUE;
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
    LONGLONG base = from == begin     ? 0
                    : from == current ? static_cast<LONGLONG>(m_position)
                                      : static_cast<LONGLONG>(m_size);
    if (from > end) return fail(ERROR_INVALID_PARAMETER), kBadPosition;
    const LONGLONG pos = base + offset;
    if (pos < 0) return fail(ERROR_INVALID_PARAMETER), kBadPosition;
    // A position past the end is accepted without allocating; the file grows at the next write.
    // With size 10, Seek(-3, end) gives 7.
    m_position = static_cast<size_t>(pos);
    return m_position;
}

BOOL CMemFile::SetLength(ULONGLONG length) {
    if (length > m_capacity && !grow(static_cast<size_t>(length))) return FALSE;
    if (length > m_size) std::memset(m_buffer + m_size, 0, static_cast<size_t>(length) - m_size);
    // Shrinking keeps the capacity. Unlike CFile, a position beyond the new end is pulled back to
    // it.
    m_size = static_cast<size_t>(length);
    if (m_position > m_size) m_position = m_size;
    return TRUE;
}

// ---- CStdioFile ------------------------------------------------------------

BOOL CStdioFile::Open(const char* path, UINT flags, CFileException* error) {
    return CFile::Open(path, flags, error);
}

// Returns the byte as a non-negative int, so 0xFF stays distinct from EOF. Callers may peek at the
// following byte with plain fgetc, because the stream is already set to reading.
int CStdioFile::getByte() {
    if (m_file == nullptr) return EOF;
    prepare(false);
    return std::fgetc(m_file);
}

UINT CStdioFile::Read(void* buffer, UINT count) {
    if (!text()) return CFile::Read(buffer, count);
    if (m_file == nullptr) return fail(ERROR_INVALID_HANDLE), 0;
    auto* out = static_cast<char*>(buffer);
    UINT n = 0;
    // count limits the bytes delivered, not those taken from the file: "a\r\nb" fills 3 bytes from
    // 4. A "\r" without "\n" is kept and the byte after it is pushed back.
    while (n < count) {
        int c = getByte();
        if (c == EOF) break;
        if (c == '\r') {
            const int next = std::fgetc(m_file);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, m_file);
        }
        out[n++] = static_cast<char>(c);
    }
    return n;
}

BOOL CStdioFile::Write(const void* buffer, UINT count) {
    if (!text()) return CFile::Write(buffer, count);
    if (count == 0) return TRUE;
    if (buffer == nullptr) return fail(ERROR_INVALID_PARAMETER);
    const char* p = static_cast<const char*>(buffer);
    std::string out;
    out.reserve(count + count / 16);
    for (UINT i = 0; i < count; ++i) {
        // Every "\n" gets a "\r", so callers should pass bare "\n"; "\r\n" would come out as
        // "\r\r\n".
        if (p[i] == '\n') out += '\r';
        out += p[i];
    }
    return CFile::Write(out.data(), static_cast<UINT>(out.size()));
}

BOOL CStdioFile::ReadString(std::string& line) {
    line.clear();
    if (m_file == nullptr) return fail(ERROR_INVALID_HANDLE);
    bool any = false;
    for (;;) {
        int c = getByte();
        if (c == EOF) break;
        // Set before the line end is tested, so an empty line returns TRUE and is told apart from
        // the end. "a\n\nb" yields "a", "", "b" and then FALSE.
        any = true;
        if (c == '\n') break;
        if (c == '\r' && text()) {
            const int next = std::fgetc(m_file);
            if (next == '\n') break;
            if (next != EOF) std::ungetc(next, m_file);
        }
        line += static_cast<char>(c);
    }
    return any ? TRUE : FALSE;
}

BOOL CStdioFile::ReadString(CString& line) {
    std::string narrow;
    const BOOL ok = ReadString(narrow);
    // Converting the whole line at once keeps multi-byte characters intact. When the read fails,
    // line becomes empty.
    line = CString(dova::utf8ToWide(narrow));
    return ok;
}

char* CStdioFile::ReadString(char* buffer, UINT max) {
    if (buffer == nullptr || max == 0 || m_file == nullptr) return nullptr;
    UINT n = 0;
    // Leaves room for the closing NUL. A longer line comes in pieces: with max 4, "hello\n" is
    // returned as "hel" and then "lo\n".
    while (n + 1 < max) {
        int c = getByte();
        if (c == EOF) break;
        if (c == '\r' && text()) {
            const int next = std::fgetc(m_file);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, m_file);
        }
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[n] = 0;
    return n == 0 ? nullptr : buffer;
}

BOOL CStdioFile::WriteString(const char* text) {
    if (text == nullptr) return fail(ERROR_INVALID_PARAMETER);
    // Adds no line end of its own; the virtual Write turns each "\n" in the text into "\r\n" in
    // text mode.
    return Write(text, static_cast<UINT>(std::strlen(text)));
}

BOOL CStdioFile::WriteString(const wchar_t* text) {
    if (text == nullptr) return fail(ERROR_INVALID_PARAMETER);
    const std::string utf8 = dova::wideToUtf8(text);
    return Write(utf8.data(), static_cast<UINT>(utf8.size()));
}
