/*
 * Reads and writes settings in an INI file through the Windows profile functions. The readers all
 * go through readValue, which fetches a value of whatever length, and then copy, convert or split
 * it. The integer writer formats its number and hands it to writeString. No value is cached, so
 * each read asks the profile functions again.
 */
#include "shell/IniFile.h"

#include <cwchar>
#include <vector>

#include "base/Profile.h"

namespace {
constexpr DWORD kReadStep = 512;
constexpr size_t kMaxIntChars = 64;
}  // namespace

void CIniFile::setPathName(const wchar_t* path) {
    m_path = path ? path : L"";
}

std::wstring CIniFile::readValue(const wchar_t* section, const wchar_t* key,
                                 const wchar_t* defaultValue) const {
    if (!section || !key) return defaultValue ? defaultValue : L"";
    std::vector<wchar_t> buffer;
    DWORD size = kReadStep;
    DWORD length = 0;
    for (;;) {
        buffer.assign(size + 1, L'\0');
        length = GetPrivateProfileStringW(section, key, defaultValue ? defaultValue : L"", buffer.data(),
                                          size + 1, m_path.c_str());
        // The profile function reports a cut value by returning its buffer size less one, so a
        // completely full buffer can't be told from a cut one and is retried. A value of 512
        // characters fills the first round and is accepted in the second, with room for 1024.
        if (length + 1 < size + 1) break;
        size += kReadStep;
    }
    return std::wstring(buffer.data(), length);
}

DWORD CIniFile::getString(const wchar_t* section, const wchar_t* key, wchar_t* buffer, DWORD size,
                          const wchar_t* defaultValue) const {
    if (!buffer || size == 0) return 0;
    buffer[0] = L'\0';
    std::wstring value = readValue(section, key, defaultValue);
    size_t n = value.size() < size ? value.size() : size - 1;
    std::wmemcpy(buffer, value.c_str(), n);
    buffer[n] = L'\0';
    // A result equal to size tells the caller that the value was cut. With size 4, "abc" returns
    // 3, while "abcd" stores "abc" and returns 4.
    return static_cast<DWORD>(value.size() < size ? value.size() : size);
}

int CIniFile::getInt(const wchar_t* section, const wchar_t* key, int defaultValue, int base) const {
    std::wstring value = readValue(section, key, L"");
    if (value.size() > kMaxIntChars) value.resize(kMaxIntChars);
    // The default applies only to a missing or empty value; text without leading digits, such as
    // "abc", converts to 0.
    if (value.empty()) return defaultValue;
    if (base != 2 && base != 8 && base != 16) base = 10;
    // The unsigned conversion lets a negative number written in base 2, 8 or 16 come back: 32
    // binary ones become 4294967295 and then -1.
    return static_cast<int>(std::wcstoul(value.c_str(), nullptr, base));
}

// With a delimiter the buffer receives pieces that each end in a zero, plus one final zero that
// isn't counted. "a, b" split at "," with trimming stores a, zero, b, zero, zero and returns 4;
// that needs a size of 5, and with 4 only the first piece is kept. Empty pieces are stored as a
// lone zero, so the returned count marks the end, not the first double zero.
DWORD CIniFile::getList(const wchar_t* section, const wchar_t* key, wchar_t* buffer, DWORD size,
                        const wchar_t* delimiter, bool trim) const {
    if (!buffer || size == 0) return 0;
    buffer[0] = L'\0';
    std::wstring value = readValue(section, key, L"");
    // Without a delimiter the value is copied as one plain string, untrimmed and cut to fit.
    if (!delimiter || !*delimiter) {
        size_t n = value.size() < size ? value.size() : size - 1;
        std::wmemcpy(buffer, value.c_str(), n);
        buffer[n] = L'\0';
        return static_cast<DWORD>(n);
    }
    std::wstring delim(delimiter);
    DWORD used = 0;
    size_t start = 0;
    for (;;) {
        size_t end = value.find(delim, start);
        std::wstring piece =
            value.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (trim) {
            const wchar_t* ws = L" \t\r\n";
            size_t a = piece.find_first_not_of(ws), b = piece.find_last_not_of(ws);
            piece = a == std::wstring::npos ? std::wstring() : piece.substr(a, b - a + 1);
        }
        // Room for the piece, its zero and the final zero.
        if (used + piece.size() + 2 > size) break;
        std::wmemcpy(buffer + used, piece.c_str(), piece.size());
        used += static_cast<DWORD>(piece.size());
        buffer[used++] = L'\0';
        if (end == std::wstring::npos) break;
        start = end + delim.size();
    }
    buffer[used] = L'\0';
    return used;
}

BOOL CIniFile::writeString(const wchar_t* section, const wchar_t* key, const wchar_t* value) const {
    // To the Windows function a null key or value means deletion, so null names are refused and a
    // null value is written as empty text.
    if (!section || !key) return 0;
    return WritePrivateProfileStringW(section, key, value ? value : L"", m_path.c_str());
}

BOOL CIniFile::writeInt(const wchar_t* section, const wchar_t* key, int value, int base) const {
    wchar_t text[72];
    if (base == 2) {
        unsigned long long v = static_cast<unsigned int>(value);
        wchar_t digits[65];
        int n = 0;
        // Digits come out lowest first and are reversed below: 5 yields 1, 0, 1. The loop body
        // runs at least once so that 0 is written as "0".
        do {
            digits[n++] = static_cast<wchar_t>(L'0' + (v & 1));
            v >>= 1;
        } while (v && n < 64);
        for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
        text[n] = L'\0';
    } else if (base == 8) {
        std::swprintf(text, 72, L"%o", static_cast<unsigned int>(value));
    } else if (base == 16) {
        std::swprintf(text, 72, L"%X", static_cast<unsigned int>(value));
    } else {
        std::swprintf(text, 72, L"%d", value);
    }
    return writeString(section, key, text);
}
