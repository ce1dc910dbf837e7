/*
 * Converts text between UTF-8, UTF-16LE and wide strings that hold one code point per wchar_t, and
 * compares text without regard to case. UTF-8 input goes through decodeUtf8 and UTF-8 output
 * through encodeUtf8, while the comparisons and foldCase share lowerChar. Malformed input never
 * stops a conversion: it turns into U+FFFD. The two global functions at the end wrap the same
 * converters in the Win32 calling convention, with size queries and SetLastError.
 */
#include "base/Unicode.h"

#include <cstring>

#include "base/LastError.h"

namespace dova {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at s[i]; advances i. Malformed input yields U+FFFD
// and consumes one byte.
char32_t decodeUtf8(std::string_view s, size_t& i) {
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
    // would pass the ASCII test below.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    char32_t cp;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++i;
        return kReplacement;
    }
    // This must precede the loop, which reads s[i + k] unchecked. A trailing E2 82 yields two
    // U+FFFD, one for each byte.
    if (i + static_cast<size_t>(len) > s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Indexed by sequence length, this holds the smallest code point that needs that many bytes,
    // so overlong forms are rejected: C0 AF decodes to 0x2F, which is below 0x80.
    static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += static_cast<size_t>(len);
    return cp;
}

void encodeUtf8(std::string& out, char32_t c) {
    // A negative wchar_t arrives here as a huge unsigned value, so the range check catches it too.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // For example, 0xE9 becomes C3 A9: the top bits give 3 and the low six give 0x29.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Simple case folding for the scripts names are likely to use (Latin, Greek,
// Cyrillic); independent of the process locale.
wchar_t lowerChar(wchar_t c) {
    if (c < 0x80) return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<wchar_t>(c + 0x20);
    // Capitals are even here and their small letters follow, so setting the low bit folds both to
    // the same value. 0x130 is left out because it would turn into the dotless i at 0x131.
    if (c >= 0x100 && c <= 0x137 && c != 0x130) return static_cast<wchar_t>(c | 1);
    // In these ranges the capitals are odd instead, so 0x139 becomes 0x13A and even values stay.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? static_cast<wchar_t>(c + 1) : c;
    if (c >= 0x14A && c <= 0x177) return static_cast<wchar_t>(c | 1);
    if (c == 0x178) return 0xFF;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<wchar_t>(c + 0x20);
    if (c >= 0x410 && c <= 0x42F) return static_cast<wchar_t>(c + 0x20);
    // These capitals lie 0x50 below their small letters, not 0x20: 0x401 becomes 0x451.
    if (c >= 0x400 && c <= 0x40F) return static_cast<wchar_t>(c + 0x50);
    return c;
}

}  // namespace

std::wstring utf8ToWide(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    // The loop has no increment because decodeUtf8 advances i by at least one byte on every path,
    // which also guarantees that it ends.
    for (size_t i = 0; i < utf8.size();) out += static_cast<wchar_t>(decodeUtf8(utf8, i));
    return out;
}

std::string wideToUtf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (wchar_t c : wide) encodeUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::wstring utf16leToWide(std::string_view bytes) {
    std::wstring out;
    // The division drops an odd trailing byte, so unit never reads past the end.
    const size_t units = bytes.size() / 2;
    out.reserve(units);
    auto unit = [&](size_t k) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                     (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
    };
    for (size_t k = 0; k < units; ++k) {
        const char16_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const char16_t lo = unit(k + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A high surrogate without a
                // low one falls through to U+FFFD, and the unit after it is still read on its own.
                out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++k;
                continue;
            }
        }
        out += (u >= 0xD800 && u <= 0xDFFF) ? static_cast<wchar_t>(kReplacement) : static_cast<wchar_t>(u);
    }
    return out;
}

std::string wideToUtf16le(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size() * 2);
    auto put = [&](char16_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (wchar_t wc : wide) {
        auto c = static_cast<char32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
        if (c >= 0x10000) {
            c -= 0x10000;
            // The reverse split: 0x1F600 less 0x10000 is 0xF600, giving D83D and DE00.
            put(static_cast<char16_t>(0xD800 + (c >> 10)));
            put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            put(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::wstring foldCase(std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& c : out) c = lowerChar(c);
    return out;
}

bool equalsNoCase(std::wstring_view a, std::wstring_view b) {
    // Unequal lengths can be rejected early because lowerChar maps one character to exactly one.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerChar(a[i]) != lowerChar(b[i])) return false;
    return true;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return compareNoCase(a, b) == 0;
}

// Orders by folded code point, decoding each side with its own index since equal letters may
// differ in byte length. When one text is a prefix of the other, the shorter sorts first.
int compareNoCase(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const wchar_t ca = lowerChar(static_cast<wchar_t>(decodeUtf8(a, i)));
        const wchar_t cb = lowerChar(static_cast<wchar_t>(decodeUtf8(b, j)));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace dova

int MultiByteToWideChar(UINT, DWORD flags, const char* src, int srcBytes, wchar_t* dst, int dstChars) {
    if (src == nullptr || srcBytes < -1 || dstChars < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is counted and converted as well; with an explicit length none is
    // added.
    const size_t n = srcBytes == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcBytes);
    const std::string_view in(src, n);
    const std::wstring wide = dova::utf8ToWide(in);
    // Strict mode relies on a round trip: a malformed byte comes back as EF BF BD and differs from
    // the input, while a genuine U+FFFD survives unchanged.
    if ((flags & MB_ERR_INVALID_CHARS) != 0 && dova::wideToUtf8(wide) != in) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    // A zero capacity asks for the required size, so dst may be null here but not below.
    if (dstChars == 0) return static_cast<int>(wide.size());
    if (dst == nullptr || wide.size() > static_cast<size_t>(dstChars)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wmemcpy(dst, wide.data(), wide.size());
    return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT, DWORD, const wchar_t* src, int srcChars, char* dst, int dstBytes, const char*,
                        BOOL* usedDefaultChar) {
    // Cleared before the argument checks, so the caller's flag is set on failure paths too.
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    if (src == nullptr || srcChars < -1 || dstBytes < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t n = srcChars == -1 ? std::wcslen(src) + 1 : static_cast<size_t>(srcChars);
    const std::string utf8 = dova::wideToUtf8(std::wstring_view(src, n));
    if (dstBytes == 0) return static_cast<int>(utf8.size());
    if (dst == nullptr || utf8.size() > static_cast<size_t>(dstBytes)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, utf8.data(), utf8.size());
    return static_cast<int>(utf8.size());
}
