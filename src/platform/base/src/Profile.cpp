/*
 * Reads, edits and writes INI text and builds the Windows profile functions on top of that. A
 * ProfileDocument keeps the text as a list of lines with their own line endings and finds sections
 * and keys by scanning those lines on demand, so comments, blank lines and order survive an edit.
 * The W functions load a fresh document from disk under g_profileMutex, then read it, or change it
 * and save it back. The A functions convert their UTF-8 arguments and call the W ones.
 */
#include "base/Profile.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <mutex>

#include "base/LastError.h"
#include "base/Path.h"
#include "base/Unicode.h"

namespace dova {

namespace {

bool isBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

std::wstring trim(std::wstring_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return std::wstring(s.substr(b, e - b));
}

// "[name]" (the closing bracket may be missing) -> name.
bool sectionName(const std::wstring& line, std::wstring& name) {
    const std::wstring t = trim(line);
    if (t.empty() || t[0] != L'[') return false;
    const size_t close = t.find(L']');
    // Text after the first ']' is ignored. For "[ a ] x" close is 4, so substr(1, 3) takes " a "
    // and trim leaves "a".
    name = trim(std::wstring_view(t).substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
    return true;
}

// "key = value" -> key, value. Comment lines (';') are not keys.
bool keyValue(const std::wstring& line, std::wstring& key, std::wstring& value) {
    const std::wstring t = trim(line);
    if (t.empty() || t[0] == L';' || t[0] == L'[') return false;
    // The first '=' splits the line, so "a = b=c" gives key "a" and value "b=c".
    const size_t eq = t.find(L'=');
    if (eq == std::wstring::npos) return false;
    key = trim(std::wstring_view(t).substr(0, eq));
    value = trim(std::wstring_view(t).substr(eq + 1));
    return true;
}

bool hasLineBreak(const std::wstring& s) {
    return s.find_first_of(L"\r\n") != std::wstring::npos;
}

}  // namespace

// Picks the encoding from the byte order mark and takes input without one as UTF-8. serialize puts
// the mark back according to m_encoding.
void ProfileDocument::parse(const std::string& bytes) {
    m_lines.clear();
    std::wstring text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        m_encoding = Encoding::Utf16le;
        text = utf16leToWide(std::string_view(bytes).substr(2));
    } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        m_encoding = Encoding::Utf8Bom;
        text = utf8ToWide(std::string_view(bytes).substr(3));
    } else {
        m_encoding = Encoding::Utf8;
        text = utf8ToWide(bytes);
    }
    // Each line keeps its own ending, so a file with mixed endings is written back with the same
    // mix. A last line without a break gets an empty eol, and text that ends in a break yields no
    // extra empty line.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(L"\r\n", start);
        Line line;
        if (end == std::wstring::npos) {
            line.text = text.substr(start);
            start = text.size();
        } else {
            line.text = text.substr(start, end - start);
            // The pair is tested first; otherwise "\r\n" would count as two breaks and add an
            // empty line.
            if (text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n') {
                line.eol = "\r\n";
                start = end + 2;
            } else {
                line.eol = text[end] == L'\r' ? "\r" : "\n";
                start = end + 1;
            }
        }
        m_lines.push_back(std::move(line));
    }
}

std::string ProfileDocument::serialize() const {
    std::wstring text;
    for (const Line& l : m_lines) {
        text += l.text;
        text += utf8ToWide(l.eol);
    }
    switch (m_encoding) {
        case Encoding::Utf16le:
            return std::string("\xFF\xFE") + wideToUtf16le(text);
        case Encoding::Utf8Bom:
            return std::string("\xEF\xBB\xBF") + wideToUtf8(text);
        case Encoding::Utf8:
            break;
    }
    return wideToUtf8(text);
}

// After a failed read the document is an empty UTF-8 one and can still be used;
// GetPrivateProfileStringW relies on this and ignores the result.
bool ProfileDocument::load(const std::string& path) {
    std::string bytes;
    if (!readFile(path, bytes)) {
        m_lines.clear();
        m_encoding = Encoding::Utf8;
        return false;
    }
    parse(bytes);
    return true;
}

bool ProfileDocument::save(const std::string& path) const {
    return writeFileAtomic(path, serialize());
}

// Returns the line index of the first matching header, or -1. When a section name occurs twice,
// lookups and edits work on the first one.
long ProfileDocument::findSection(const std::wstring& section) const {
    std::wstring name;
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (sectionName(m_lines[i].text, name) && equalsNoCase(name, section)) return static_cast<long>(i);
    return -1;
}

// h is the index of a header line. The result is one past the section's last line: the next
// header's index, or the line count for the last section.
size_t ProfileDocument::sectionEnd(size_t h) const {
    std::wstring name;
    size_t i = h + 1;
    while (i < m_lines.size() && !sectionName(m_lines[i].text, name)) ++i;
    return i;
}

// Stops at sectionEnd so that a key of the same name in a later section is not taken. The first of
// several equal keys wins.
long ProfileDocument::findKey(size_t header, const std::wstring& key) const {
    std::wstring k, v;
    const size_t end = sectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
        if (keyValue(m_lines[i].text, k, v) && equalsNoCase(k, key)) return static_cast<long>(i);
    return -1;
}

// nullopt means that the section or key is absent; an entry with nothing after '=' yields an empty
// string instead.
std::optional<std::wstring> ProfileDocument::get(const std::wstring& section, const std::wstring& key) const {
    const long h = findSection(section);
    if (h < 0) return std::nullopt;
    const long i = findKey(static_cast<size_t>(h), key);
    if (i < 0) return std::nullopt;
    std::wstring k, v;
    keyValue(m_lines[static_cast<size_t>(i)].text, k, v);
    // One pair of surrounding quotes is dropped.
    if (v.size() >= 2 && (v.front() == L'"' || v.front() == L'\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// Replaces the line of an existing key or adds a new one, creating the section when needed.
// Returns false, with the document unchanged, when an argument holds a line break, since that
// would become several lines on the next parse.
bool ProfileDocument::set(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value)) return false;
    const std::wstring line = key + L"=" + value;
    long h = findSection(section);
    if (h >= 0) {
        const long i = findKey(static_cast<size_t>(h), key);
        if (i >= 0) {
            // The line keeps its place and its ending, but the key's spelling and the spacing
            // become those of the new text.
            m_lines[static_cast<size_t>(i)].text = line;
            return true;
        }
        // After the section's last non-blank line.
        size_t at = sectionEnd(static_cast<size_t>(h));
        while (at > static_cast<size_t>(h) + 1 && trim(m_lines[at - 1].text).empty()) --at;
        // With the header at 3, a key at 4, a blank at 5 and the next header at 6, at has gone
        // from 6 to 5, so the new line lands before the blank. If the line ahead has no ending it
        // needs one, or the new entry would be joined to it on saving.
        if (m_lines[at - 1].eol.empty()) m_lines[at - 1].eol = "\r\n";
        m_lines.insert(m_lines.begin() + static_cast<long>(at), Line{line, "\r\n"});
        return true;
    }
    ensureSection(section);
    // The header is now the last line, so appending places the entry inside the new section.
    m_lines.push_back(Line{line, "\r\n"});
    return true;
}

void ProfileDocument::ensureSection(const std::wstring& section) {
    if (findSection(section) >= 0) return;
    if (!m_lines.empty() && m_lines.back().eol.empty()) m_lines.back().eol = "\r\n";
    m_lines.push_back(Line{L"[" + section + L"]", "\r\n"});
}

bool ProfileDocument::removeKey(const std::wstring& section, const std::wstring& key) {
    const long h = findSection(section);
    if (h < 0) return false;
    const long i = findKey(static_cast<size_t>(h), key);
    if (i < 0) return false;
    m_lines.erase(m_lines.begin() + i);
    return true;
}

bool ProfileDocument::removeSection(const std::wstring& section) {
    const long h = findSection(section);
    if (h < 0) return false;
    const size_t end = sectionEnd(static_cast<size_t>(h));
    // Comments and blank lines up to the next header go with the section.
    m_lines.erase(m_lines.begin() + h, m_lines.begin() + static_cast<long>(end));
    return true;
}

bool ProfileDocument::hasSection(const std::wstring& section) const {
    return findSection(section) >= 0;
}

std::vector<std::wstring> ProfileDocument::sections() const {
    std::vector<std::wstring> out;
    std::wstring name;
    for (const Line& l : m_lines) {
        if (!sectionName(l.text, name)) continue;
        if (std::none_of(out.begin(), out.end(),
                         [&](const std::wstring& s) { return equalsNoCase(s, name); }))
            out.push_back(name);
    }
    return out;
}

// Names that differ just in case are listed once, in their first spelling, which agrees with
// findKey taking the first match.
std::vector<std::wstring> ProfileDocument::keys(const std::wstring& section) const {
    std::vector<std::wstring> out;
    const long h = findSection(section);
    if (h < 0) return out;
    std::wstring k, v;
    const size_t end = sectionEnd(static_cast<size_t>(h));
    for (size_t i = static_cast<size_t>(h) + 1; i < end; ++i) {
        if (!keyValue(m_lines[i].text, k, v)) continue;
        if (std::none_of(out.begin(), out.end(), [&](const std::wstring& s) { return equalsNoCase(s, k); }))
            out.push_back(k);
    }
    return out;
}

}  // namespace dova

namespace {

// Held while a file is loaded, and over the whole load, change and save in
// WritePrivateProfileStringW, so that concurrent writes in this process do not drop each other's
// changes.
std::mutex g_profileMutex;

// Copies a list of names as "a\0b\0\0"; a list that does not fit is cut and
// ends in two NULs, returning size - 2, as Windows does.
DWORD copyList(const std::vector<std::wstring>& names, wchar_t* buffer, DWORD size) {
    // Handled apart because size - 2 below is unsigned and would wrap around.
    if (size < 2) {
        if (size == 1) buffer[0] = 0;
        return 0;
    }
    std::wstring all;
    for (const auto& n : names) {
        all += n;
        all += L'\0';
    }
    // For "a" and "b", all holds 4 characters and the closing NUL makes 5. With size 5 the list
    // fits and 4 is returned; with size 4 two characters and two NULs are written and 2 is
    // returned.
    if (all.size() + 1 <= size) {
        std::wmemcpy(buffer, all.data(), all.size());
        buffer[all.size()] = 0;
        if (all.empty()) buffer[1] = 0;
        return static_cast<DWORD>(all.size());
    }
    std::wmemcpy(buffer, all.data(), size - 2);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

// size must be at least 1, which the callers check, because size - 1 would wrap around. A value of
// 5 characters with size 4 is cut to 3 plus the NUL, and 3 is returned.
DWORD copyValue(const std::wstring& value, wchar_t* buffer, DWORD size) {
    const size_t n = std::min<size_t>(value.size(), size - 1);
    std::wmemcpy(buffer, value.data(), n);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

// Null becomes an empty string, so callers for which null has a meaning of its own test the
// original pointer.
std::wstring wide(const char* s) {
    return s ? dova::utf8ToWide(s) : std::wstring();
}

// Parses like Windows: blanks, sign, decimal or 0x hex digits up to the first other character.
UINT parseInt(const std::wstring& v) {
    size_t i = 0;
    while (i < v.size() && (v[i] == L' ' || v[i] == L'\t')) ++i;
    bool neg = false;
    if (i < v.size() && (v[i] == L'-' || v[i] == L'+')) neg = v[i++] == L'-';
    // Unsigned, so a number that is too long wraps modulo 2^32 instead of overflowing.
    std::uint32_t n = 0;
    if (i + 1 < v.size() && v[i] == L'0' && (v[i + 1] == L'x' || v[i + 1] == L'X')) {
        for (i += 2; i < v.size() && std::iswxdigit(static_cast<wint_t>(v[i])); ++i) {
            const wchar_t c = v[i];
            // Setting bit 0x20 folds upper case onto lower case: 'B' becomes 'b', which gives 11.
            const unsigned d = c <= L'9' ? c - L'0' : (c | 0x20) - L'a' + 10;
            n = n * 16 + d;
        }
    } else {
        for (; i < v.size() && v[i] >= L'0' && v[i] <= L'9'; ++i)
            n = n * 10 + static_cast<unsigned>(v[i] - L'0');
    }
    // "-5" gives 0xFFFFFFFB, the bit pattern of -5 as a signed INT. Text without digits gives 0.
    return neg ? static_cast<UINT>(0u - n) : static_cast<UINT>(n);
}

}  // namespace

DWORD GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                               wchar_t* buffer, DWORD size, const wchar_t* fileName) {
    if (buffer == nullptr || size == 0) return 0;
    dova::ProfileDocument doc;
    // A null file name leaves the document empty, as does a file that cannot be read; both lead to
    // an empty list or the default.
    if (fileName != nullptr) {
        std::lock_guard<std::mutex> g(g_profileMutex);
        doc.load(dova::resolvePath(std::wstring_view(fileName)));
    }
    // A null section lists the sections whatever key is, so it is tested before key.
    if (section == nullptr) return copyList(doc.sections(), buffer, size);
    if (key == nullptr) return copyList(doc.keys(section), buffer, size);
    if (auto v = doc.get(section, key)) return copyValue(*v, buffer, size);
    std::wstring def = defaultValue ? defaultValue : L"";
    while (!def.empty() && def.back() == L' ') def.pop_back();  // Windows trims the default's trailing blanks
    SetLastError(ERROR_FILE_NOT_FOUND);
    return copyValue(def, buffer, size);
}

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                               DWORD size, const char* fileName) {
    if (buffer == nullptr || size == 0) return 0;
    const std::wstring s = wide(section), k = wide(key), d = wide(defaultValue), f = wide(fileName);
    // Worst case one wide character per byte of the caller's buffer.
    std::vector<wchar_t> w(static_cast<size_t>(size) + 2, 0);
    const DWORD n = GetPrivateProfileStringW(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr,
                                             defaultValue ? d.c_str() : nullptr, w.data(), size,
                                             fileName ? f.c_str() : nullptr);
    // Convert piece by piece (lists hold NULs); never cut a character in two.
    std::string out;
    for (DWORD i = 0; i < n; ++i) out += dova::wideToUtf8(std::wstring_view(&w[i], 1));
    const bool list = section == nullptr || key == nullptr;
    // Keeps space for one closing NUL after a value and two after a list.
    const DWORD room = list ? (size >= 2 ? size - 2 : 0) : size - 1;
    if (out.size() > room) {
        // out[cut] is the first byte to drop. While it is a UTF-8 continuation byte, the cut moves
        // back towards the start of that character: for bytes 61 C3 A9 and room 2, cut goes from 2
        // to 1 and just "a" is kept.
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    std::memcpy(buffer, out.data(), out.size());
    buffer[out.size()] = 0;
    if (list && size >= 2) buffer[out.size() + 1] = 0;
    if (list && out.empty() && size >= 2) buffer[1] = 0;
    return static_cast<DWORD>(out.size());
}

UINT GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, INT defaultValue,
                           const wchar_t* fileName) {
    if (section == nullptr || key == nullptr || fileName == nullptr) return static_cast<UINT>(defaultValue);
    dova::ProfileDocument doc;
    {
        std::lock_guard<std::mutex> g(g_profileMutex);
        doc.load(dova::resolvePath(std::wstring_view(fileName)));
    }
    auto v = doc.get(section, key);
    // A value that exists but has no digits gives 0, not the default.
    return v ? parseInt(*v) : static_cast<UINT>(defaultValue);
}

UINT GetPrivateProfileIntA(const char* section, const char* key, INT defaultValue, const char* fileName) {
    if (section == nullptr || key == nullptr || fileName == nullptr) return static_cast<UINT>(defaultValue);
    return GetPrivateProfileIntW(wide(section).c_str(), wide(key).c_str(), defaultValue,
                                 wide(fileName).c_str());
}

BOOL WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                const wchar_t* fileName) {
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (section == nullptr) {
        // All null: a cache flush on Windows; nothing is cached here.
        if (key == nullptr && value == nullptr) return TRUE;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string path = dova::resolvePath(std::wstring_view(fileName));
    std::lock_guard<std::mutex> g(g_profileMutex);
    dova::ProfileDocument doc;
    // A file that does not exist yet gives an empty document, and the save below creates it.
    const bool existed = doc.load(path);
    if (existed && dova::isReadOnly(path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    bool changed;
    // A null key deletes the whole section and a null value deletes the key, which is why the A
    // version passes null on as null.
    if (key == nullptr) {
        changed = doc.removeSection(section);
    } else if (value == nullptr) {
        changed = doc.removeKey(section, key);
    } else {
        if (!doc.set(section, key, value)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        changed = true;
    }
    // Deleting something that is not there succeeds and leaves the file untouched.
    if (!changed) return TRUE;
    return doc.save(path) ? TRUE : FALSE;
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) {
    const std::wstring s = wide(section), k = wide(key), v = wide(value), f = wide(fileName);
    return WritePrivateProfileStringW(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr,
                                      value ? v.c_str() : nullptr, fileName ? f.c_str() : nullptr);
}
