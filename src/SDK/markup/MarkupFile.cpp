/*
 * Serves a document from memory as a file with a read and write position. m_view is what gets
 * read; it covers either m_bytes or memory borrowed from the caller, which must stay alive while
 * it is in use. The first non-empty write copies borrowed text into m_bytes.
 */
#include "markup/MarkupFile.h"

#include <cstring>

#include "MarkupPaths.h"

namespace markup {

CMarkupFile::CMarkupFile() = default;
CMarkupFile::CMarkupFile(std::string bytes) : m_bytes(std::move(bytes)), m_view(m_bytes) {}
CMarkupFile::CMarkupFile(Borrowed, std::string_view bytes) : m_view(bytes) {}
CMarkupFile::~CMarkupFile() = default;

bool CMarkupFile::OpenForRead(const std::string& path) {
    std::string data;
    // A failed read returns before any member changes, so the earlier content and position remain.
    if (!readWholeFile(path, data)) return false;
    m_bytes = std::move(data);
    m_view = m_bytes;
    m_path = path;
    m_pos = 0;
    m_nulFrom = static_cast<size_t>(-1);
    return true;
}

bool CMarkupFile::Seek(long long pos) {
    if (pos < 0) return false;
    // A position past the end is clamped to the end.
    m_pos = static_cast<size_t>(pos) > m_view.size() ? m_view.size() : static_cast<size_t>(pos);
    return true;
}

// Returns the bytes consumed, while windowLen stops at the first NUL. With a NUL at offset 4 of a
// 10-byte window, windowLen is 4 but the position moves by 10, so only a return of 0 means the
// end.
size_t CMarkupFile::ReadWindow(const char*& window, size_t& windowLen) {
    const size_t size = m_view.size();
    if (m_pos >= size) {
        window = m_view.data() + size;
        windowLen = 0;
        return 0;
    }
    size_t n = size - m_pos < m_window ? size - m_pos : m_window;
    window = m_view.data() + m_pos;
    // The next NUL is looked up once per NUL, not once per window.
    // Cached: m_nextNul is the first NUL at or after m_nulFrom (size when none).
    if (m_nulFrom == static_cast<size_t>(-1) || m_nextNul < m_pos) {
        const void* hit = std::memchr(window, 0, size - m_pos);
        m_nextNul = hit ? static_cast<size_t>(static_cast<const char*>(hit) - m_view.data()) : size;
        m_nulFrom = m_pos;
    } else if (m_pos < m_nulFrom) {
        // After a seek back only the gap is new.
        const void* hit = std::memchr(window, 0, m_nulFrom - m_pos);
        if (hit) m_nextNul = static_cast<size_t>(static_cast<const char*>(hit) - m_view.data());
        m_nulFrom = m_pos;
    }
    windowLen = m_nextNul - m_pos < n ? m_nextNul - m_pos : n;
    m_pos += n;
    return n;
}

void CMarkupFile::own() {
    if (m_view.data() == m_bytes.data() && m_view.size() == m_bytes.size()) return;
    m_bytes.assign(m_view);
    m_view = m_bytes;
}

bool CMarkupFile::Write(const void* data, size_t n) {
    if (n == 0) return true;
    own();
    const char* p = static_cast<const char*>(data);
    if (m_pos == m_bytes.size()) {
        m_bytes.append(p, n);
    } else {
        // Overwrites what lies ahead and extends the rest: 5 bytes written at position 8 of 10
        // replace 2 and leave 13.
        size_t overlap = m_bytes.size() - m_pos < n ? m_bytes.size() - m_pos : n;
        m_bytes.replace(m_pos, overlap, p, n);
    }
    m_view = m_bytes;
    m_pos += n;
    // The new bytes may add or remove a NUL, so the cached position is dropped.
    m_nulFrom = static_cast<size_t>(-1);
    return true;
}

}  // namespace markup
