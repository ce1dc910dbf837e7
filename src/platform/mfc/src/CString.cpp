/*
 * Implements a wide string class on top of the std::wstring m_s, with case folding and UTF-8
 * conversion taken from base/Unicode.h. Slicing clamps its arguments into range instead of
 * failing, and searches return -1 when nothing is found. Formatting first rewrites Windows printf
 * conversions into their POSIX form, then grows a buffer until the result fits. Code that writes
 * through GetBuffer() has to call ReleaseBuffer() afterwards, so that the length matches the text
 * again.
 */
#include "mfc/CString.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "base/Unicode.h"

namespace {

const wchar_t* kSpaces = L" \t\r\n\v\f";

wchar_t lowerOf(wchar_t c) {
    return dova::foldCase(std::wstring_view(&c, 1))[0];
}

wchar_t upperOf(wchar_t c) {
    if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - 32);
    // Other ASCII characters have no capital to look for.
    if (c < 0x80) return c;
    // Inverse of the folding table: try the usual offsets.
    for (int delta : {0x20, 1, 0x50}) {
        const wchar_t u = static_cast<wchar_t>(c - delta);
        // A candidate counts only if it folds back to c: U+00E9 minus 0x20 is U+00C9, which folds
        // to U+00E9 again.
        if (u > 0 && u != c && lowerOf(u) == c) return u;
    }
    // The capital of U+00FF is U+0178, which lies above it, so subtracting an offset cannot reach
    // it.
    if (c == 0xFF) return 0x178;
    return c;
}

bool inSet(wchar_t c, const wchar_t* set) {
    // wcschr also finds the terminator, so without the last test a NUL would belong to any set.
    return set && std::wcschr(set, c) != nullptr && c != 0;
}

}  // namespace

CString::CString(const wchar_t* text, int length) {
    if (text && length > 0) m_s.assign(text, static_cast<size_t>(length));
}

CString::CString(const char* utf8) {
    if (utf8) m_s = dova::utf8ToWide(utf8);
}

CString& CString::operator=(const char* utf8) {
    m_s = utf8 ? dova::utf8ToWide(utf8) : std::wstring();
    return *this;
}

std::string CString::utf8() const {
    return dova::wideToUtf8(m_s);
}

int CString::Compare(const wchar_t* s) const {
    // wcscmp promises just the sign of its result, hence the mapping to -1, 0 or 1.
    const int c = std::wcscmp(m_s.c_str(), s ? s : L"");
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int CString::CompareNoCase(const wchar_t* s) const {
    const std::wstring a = dova::foldCase(m_s);
    const std::wstring b = dova::foldCase(s ? s : L"");
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

CString CString::Left(int n) const {
    n = std::clamp(n, 0, GetLength());
    return CString(m_s.substr(0, static_cast<size_t>(n)));
}

CString CString::Right(int n) const {
    n = std::clamp(n, 0, GetLength());
    // The clamp keeps n within the size, so this subtraction cannot wrap.
    return CString(m_s.substr(m_s.size() - static_cast<size_t>(n)));
}

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
    first = std::clamp(first, 0, GetLength());
    // Depends on first being clamped already: for 12 characters, Mid(50, 2) gives first 12, count
    // 0 and an empty result.
    count = std::clamp(count, 0, GetLength() - first);
    return CString(m_s.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::SpanIncluding(const wchar_t* set) const {
    size_t n = 0;
    while (n < m_s.size() && inSet(m_s[n], set)) ++n;
    return CString(m_s.substr(0, n));
}

// A null set contains nothing, so this returns the whole text while SpanIncluding() returns an
// empty one.
CString CString::SpanExcluding(const wchar_t* set) const {
    size_t n = 0;
    while (n < m_s.size() && !inSet(m_s[n], set)) ++n;
    return CString(m_s.substr(0, n));
}

int CString::Find(wchar_t ch, int start) const {
    if (start < 0) start = 0;
    if (start >= GetLength()) return -1;
    const size_t p = m_s.find(ch, static_cast<size_t>(start));
    return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const wchar_t* sub, int start) const {
    if (sub == nullptr) return -1;
    if (start < 0) start = 0;
    // Start may equal the length here, because an empty sub matches at the very end.
    if (start > GetLength()) return -1;
    const size_t p = m_s.find(sub, static_cast<size_t>(start));
    return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(wchar_t ch) const {
    const size_t p = m_s.rfind(ch);
    return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(const wchar_t* set) const {
    if (set == nullptr) return -1;
    const size_t p = m_s.find_first_of(set);
    return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

int CString::Replace(wchar_t oldCh, wchar_t newCh) {
    int n = 0;
    for (wchar_t& c : m_s)
        if (c == oldCh) {
            c = newCh;
            ++n;
        }
    return n;
}

int CString::Replace(const wchar_t* oldText, const wchar_t* newText) {
    // An empty search text would match without moving pos forward, and the loop below would not
    // end.
    if (oldText == nullptr || *oldText == 0) return 0;
    const std::wstring from = oldText, to = newText ? newText : L"";
    int n = 0;
    std::wstring out;
    size_t pos = 0;
    // Matches are taken from the old text and the result is built apart, so inserted text is not
    // searched again: "+" to "--" turns "a+b+c" into "a--b--c".
    for (size_t hit; (hit = m_s.find(from, pos)) != std::wstring::npos; pos = hit + from.size()) {
        out.append(m_s, pos, hit - pos);
        out += to;
        ++n;
    }
    out.append(m_s, pos, std::wstring::npos);
    m_s.swap(out);
    return n;
}

int CString::Remove(wchar_t ch) {
    const size_t before = m_s.size();
    m_s.erase(std::remove(m_s.begin(), m_s.end(), ch), m_s.end());
    return static_cast<int>(before - m_s.size());
}

int CString::Insert(int index, wchar_t ch) {
    index = std::clamp(index, 0, GetLength());
    m_s.insert(static_cast<size_t>(index), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const wchar_t* text) {
    index = std::clamp(index, 0, GetLength());
    if (text) m_s.insert(static_cast<size_t>(index), text);
    return GetLength();
}

int CString::Delete(int index, int count) {
    if (index < 0) index = 0;
    // A count beyond the end is cut to what is left; a start beyond the end deletes nothing.
    if (count > 0 && index < GetLength())
        m_s.erase(static_cast<size_t>(index), static_cast<size_t>(std::min(count, GetLength() - index)));
    return GetLength();
}

CString& CString::MakeLower() {
    m_s = dova::foldCase(m_s);
    return *this;
}

CString& CString::MakeUpper() {
    for (wchar_t& c : m_s) c = upperOf(c);
    return *this;
}

CString& CString::MakeReverse() {
    std::reverse(m_s.begin(), m_s.end());
    return *this;
}

CString& CString::TrimLeft(const wchar_t* set) {
    size_t n = 0;
    while (n < m_s.size() && inSet(m_s[n], set)) ++n;
    m_s.erase(0, n);
    return *this;
}

CString& CString::TrimRight(const wchar_t* set) {
    size_t n = m_s.size();
    while (n > 0 && inSet(m_s[n - 1], set)) --n;
    m_s.resize(n);
    return *this;
}

CString& CString::TrimLeft() {
    return TrimLeft(kSpaces);
}
CString& CString::TrimRight() {
    return TrimRight(kSpaces);
}
CString& CString::Trim() {
    // Trimming the right end first leaves fewer characters to shift when the left end is erased.
    return TrimRight().TrimLeft();
}
CString& CString::TrimLeft(wchar_t ch) {
    // A one-character set with its terminator; a NUL ch makes the set empty, so nothing is
    // trimmed.
    const wchar_t set[2] = {ch, 0};
    return TrimLeft(set);
}
CString& CString::TrimRight(wchar_t ch) {
    const wchar_t set[2] = {ch, 0};
    return TrimRight(set);
}
CString& CString::Trim(wchar_t ch) {
    return TrimRight(ch).TrimLeft(ch);
}
CString& CString::Trim(const wchar_t* set) {
    return TrimRight(set).TrimLeft(set);
}

// Skips leading separators, returns the run up to the next one and moves start behind it. For
// "a;b;;c" and ";" start goes 0, 2, 4, 7, and the call after that sets -1. Callers must test start
// rather than the token, since -1 marks the end.
CString CString::Tokenize(const wchar_t* tokens, int& start) const {
    if (start < 0 || start >= GetLength()) {
        start = -1;
        return CString();
    }
    size_t p = static_cast<size_t>(start);
    while (p < m_s.size() && inSet(m_s[p], tokens)) ++p;
    if (p >= m_s.size()) {
        start = -1;
        return CString();
    }
    size_t e = p;
    while (e < m_s.size() && !inSet(m_s[e], tokens)) ++e;
    start = static_cast<int>(e + 1);
    return CString(m_s.substr(p, e - p));
}

// Leaves room for minLength characters and the terminator. A later edit may move the storage, so
// the pointer must not be kept across one.
wchar_t* CString::GetBuffer(int minLength) {
    // The text is padded with NULs; ReleaseBuffer() cuts it back at the first NUL.
    if (minLength > GetLength()) m_s.resize(static_cast<size_t>(minLength), L'\0');
    return m_s.data();
}

wchar_t* CString::GetBufferSetLength(int length) {
    m_s.resize(length > 0 ? static_cast<size_t>(length) : 0, L'\0');
    return m_s.data();
}

void CString::ReleaseBuffer(int newLength) {
    if (newLength < 0) {
        // A negative length means the caller wrote a terminated text, so the end is measured.
        m_s.resize(std::wcslen(m_s.c_str()));
    } else {
        // An explicit length can shorten but not extend the text, and NULs inside it are kept.
        m_s.resize(std::min(static_cast<size_t>(newLength), m_s.size()));
    }
}

namespace dova {

// In Windows wide formats %s takes wide text and %S narrow text, while POSIX %s is narrow and
// needs %ls for wide. So "%s %S %Iu %hs" becomes "%ls %s %zu %s". Flags, width and precision are
// copied as they are.
std::wstring windowsToPosixFormat(std::wstring_view f) {
    std::wstring out;
    out.reserve(f.size() + 8);
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != L'%') {
            out += f[i];
            continue;
        }
        out += L'%';
        ++i;
        if (i < f.size() && f[i] == L'%') {
            out += L'%';
            continue;
        }
        // flags, width, precision
        while (i < f.size() && std::wcschr(L"-+ #0123456789.*", f[i]) && f[i] != 0) out += f[i++];
        // length modifiers
        enum { None, Short, Long, LongLong, Size, Wide } len = None;
        while (i < f.size()) {
            if (f.compare(i, 3, L"I64") == 0) {
                len = LongLong;
                i += 3;
            } else if (f.compare(i, 3, L"I32") == 0) {
                i += 3;
            } else if (f[i] == L'I') {
                len = Size;
                ++i;
            } else if (f.compare(i, 2, L"ll") == 0) {
                len = LongLong;
                i += 2;
            } else if (f[i] == L'l') {
                len = Long;
                ++i;
            } else if (f[i] == L'h') {
                len = Short;
                ++i;
            } else if (f[i] == L'w') {
                len = Wide;
                ++i;
            } else {
                break;
            }
        }
        if (i >= f.size()) break;
        const wchar_t conv = f[i];
        switch (conv) {
            case L's':
                out += (len == Short) ? L"s" : L"ls";
                break;
            case L'S':
                out += (len == Long || len == Wide) ? L"ls" : L"s";
                break;
            case L'c':
                out += (len == Short) ? L"c" : L"lc";
                break;
            case L'C':
                out += (len == Long || len == Wide) ? L"lc" : L"c";
                break;
            case L'd':
            case L'i':
            case L'u':
            case L'x':
            case L'X':
            case L'o':
                // Win32 long is 32-bit: %ld reads an int.
                if (len == LongLong)
                    out += L"ll";
                else if (len == Size)
                    out += L"z";
                else if (len == Short)
                    out += L"h";
                out += conv;
                break;
            // Conversions such as f pass through, without any length modifier read above.
            default:
                out += conv;
                break;
        }
    }
    return out;
}

}  // namespace dova

void CString::FormatV(const wchar_t* format, va_list args) {
    if (format == nullptr) {
        m_s.clear();
        return;
    }
    const std::wstring fmt = dova::windowsToPosixFormat(format);
    std::vector<wchar_t> buf(256);
    for (;;) {
        va_list copy;
        // vswprintf uses up its argument list, so each try needs a fresh copy.
        va_copy(copy, args);
        const int n = std::vswprintf(buf.data(), buf.size(), fmt.c_str(), copy);
        va_end(copy);
        if (n >= 0 && static_cast<size_t>(n) < buf.size()) {
            // m_s changes only once the result is complete, so the arguments may point into this
            // string's own text.
            m_s.assign(buf.data(), static_cast<size_t>(n));
            return;
        }
        // vswprintf gives no size hint; grow until it fits (bounded).
        if (buf.size() >= (1u << 20)) {
            // Also reached when the failure has nothing to do with size, such as a character that
            // cannot be converted; the limit is what ends the loop then.
            m_s.clear();
            return;
        }
        // The sizes run 256, 1024, 4096 and so on up to 1048576, which makes seven tries at most.
        buf.resize(buf.size() * 4);
    }
}

void CString::Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const wchar_t* format, ...) {
    // FormatV() replaces the whole text, so the new part is built in a separate string and then
    // appended.
    CString tail;
    va_list args;
    va_start(args, format);
    tail.FormatV(format, args);
    va_end(args);
    m_s += tail.m_s;
}
