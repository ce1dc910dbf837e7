/*
 * Converts text between UTF-8 and wide strings, one code point per wchar_t, either as whole
 * strings or into fixed buffers. Widening goes through decodeOne, and a byte it refuses becomes
 * the character of the same value instead of an error. Narrowing goes through encodeOne, which
 * puts U+FFFD in place of values that have no UTF-8 form. No state is kept between calls, and the
 * buffer versions end their output with a terminator and drop what does not fit.
 */
#include <cstring>

#include "shell/Utilities.h"

namespace {

constexpr size_t kMaxUtf8ToWide = 1024;

// Length of the valid UTF-8 sequence at bytes[i] and its code point; 0 when
// the byte does not start a valid sequence.
size_t decodeOne(std::string_view bytes, size_t i, char32_t& cp) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t n;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop reads the trailing bytes, so a sequence cut off by the end is
    // refused without reading past the view.
    if (i + n > bytes.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        unsigned char t = static_cast<unsigned char>(bytes[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        // Each trailing byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and then 0x20AC,
        // the euro sign.
        cp = (cp << 6) | (t & 0x3F);
    }
    // min refuses overlong forms: C0 80 would give 0, which is below the 0x80 a two-byte sequence
    // must reach.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// UTF-8 bytes of one character; 0 for a character that has none (lone surrogate).
size_t encodeOne(wchar_t wc, char out[4]) {
    char32_t c = static_cast<char32_t>(wc);
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    // A surrogate is replaced, not dropped: U+FFFD goes on to the three-byte case and comes out as
    // EF BF BD.
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c == 0xFFFD) return encodeOne(static_cast<wchar_t>(0xFFFD), out);
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// True when bytes[i..] is the start of a valid sequence that the end cut off.
bool cutSequence(std::string_view bytes, size_t i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n <= bytes.size()) return false;
    // A lead byte that is the very last byte also counts as cut, since the loop then finds nothing
    // to object to.
    for (size_t k = i + 1; k < bytes.size(); ++k)
        if ((static_cast<unsigned char>(bytes[k]) & 0xC0) != 0x80) return false;
    return true;
}

}  // namespace

namespace dova::shell {
std::wstring decodeUtf8Lenient(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        size_t n = decodeOne(bytes, i, cp);
        if (n == 0) {
            // A lone E4 becomes U+00E4, so Latin-1 text stays readable; stepping one byte lets
            // decoding pick up again right after it.
            out += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
            ++i;
        } else {
            out += static_cast<wchar_t>(cp);
            i += n;
        }
    }
    return out;
}
}  // namespace dova::shell

std::wstring utf8ToWideString(const char* utf8) {
    if (!utf8) return {};
    std::wstring w = dova::shell::decodeUtf8Lenient(utf8);
    // The limit counts decoded characters, not bytes, so cutting here cannot split a sequence.
    if (w.size() > kMaxUtf8ToWide) w.resize(kMaxUtf8ToWide);
    return w;
}

std::string toNarrowString(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    char buf[4];
    for (wchar_t c : wide) out.append(buf, encodeOne(c, buf));
    return out;
}

std::wstring toWideString(std::string_view narrow) {
    return dova::shell::decodeUtf8Lenient(narrow);
}

void assignNarrowString(std::string& target, std::wstring_view source) {
    target = toNarrowString(source);
}

void assignWideString(std::wstring& target, std::string_view source) {
    target = toWideString(source);
}

size_t narrowIntoBuffer(char* destination, size_t destinationSize, const wchar_t* source, size_t count) {
    if (!destination || destinationSize == 0) return 0;
    size_t used = 0;
    char buf[4];
    for (size_t i = 0; source && i < count && source[i]; ++i) {
        size_t n = encodeOne(source[i], buf);
        // Only whole characters are copied, with one byte kept for the terminator: "a" and a euro
        // sign into 4 bytes stop after "a", because 1 + 3 is more than 3.
        if (used + n > destinationSize - 1) break;
        std::memcpy(destination + used, buf, n);
        used += n;
    }
    destination[used] = '\0';
    return used;
}

size_t widenIntoBuffer(wchar_t* destination, size_t destinationSize, const char* source, size_t count) {
    if (!destination || destinationSize == 0) return 0;
    // strnlen stops at count, so the source needs no terminator within that range.
    size_t len = source ? ::strnlen(source, count) : 0;
    std::string_view bytes(source ? source : "", len);
    size_t used = 0;
    for (size_t i = 0; i < bytes.size() && used < destinationSize - 1;) {
        char32_t cp = 0;
        size_t n = decodeOne(bytes, i, cp);
        if (n == 0) {
            // Unlike toWideString, this drops an unfinished tail: "a" followed by E2 82 gives just
            // "a".
            if (cutSequence(bytes, i)) break;  // the count ended inside a sequence
            destination[used++] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
            ++i;
        } else {
            destination[used++] = static_cast<wchar_t>(cp);
            i += n;
        }
    }
    destination[used] = L'\0';
    return used;
}
