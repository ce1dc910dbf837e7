/*
 * Moves integers and strings between memory and the attached file in a fixed little-endian layout,
 * whatever the host's byte order. Loading operators go through get, which turns a short read into
 * zeros and sets m_broken; failed stores set the same flag. Nothing is thrown, so a caller can run
 * a series of operators and test the flag afterwards. Strings are stored as UTF-16 units behind a
 * marker and a length of growing width, and loading also takes the single-byte form without the
 * marker.
 */
#include "mfc/CArchive.h"

#include <cstring>
#include <string>
#include <vector>

UINT CArchive::Read(void* buffer, UINT count) {
    if (!m_file || !IsLoading()) {
        m_broken = true;
        return 0;
    }
    // A short count is passed back without setting m_broken, since the end of the file is normal
    // for raw reads; get is stricter.
    return m_file->Read(buffer, count);
}

void CArchive::Write(const void* buffer, UINT count) {
    if (!m_file || !IsStoring() || !m_file->Write(buffer, count)) m_broken = true;
}

CArchive& CArchive::get(void* p, UINT n) {
    if (Read(p, n) != n) {
        // Clears the whole value, including bytes that did arrive, so that a truncated number
        // loads as 0 and not as a mix.
        std::memset(p, 0, n);
        m_broken = true;
    }
    return *this;
}

CArchive& CArchive::operator<<(WORD v) {
    BYTE b[2] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)};
    return put(b, 2);
}

CArchive& CArchive::operator<<(DWORD v) {
    BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                 static_cast<BYTE>(v >> 24)};
    return put(b, 4);
}

CArchive& CArchive::operator>>(WORD& v) {
    BYTE b[2];
    get(b, 2);
    v = static_cast<WORD>(b[0] | (b[1] << 8));
    return *this;
}

CArchive& CArchive::operator>>(DWORD& v) {
    BYTE b[4];
    get(b, 4);
    // Each byte is widened to DWORD before the shift, because b[3] << 24 in int could reach the
    // sign bit.
    v = static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) | (static_cast<DWORD>(b[2]) << 16) |
        (static_cast<DWORD>(b[3]) << 24);
    return *this;
}

CArchive& CArchive::operator>>(int& v) {
    DWORD d = 0;
    *this >> d;
    // Goes through the DWORD form, so a stored 0xFFFFFFFF loads as -1.
    v = static_cast<int>(d);
    return *this;
}

CArchive& CArchive::operator<<(const CString& s) {
    std::u16string units;
    // Stops at the first NUL, so text after an embedded NUL is not stored.
    for (const wchar_t* p = s.GetString(); *p; ++p) {
        char32_t c = static_cast<char32_t>(*p);
        // Values that UTF-16 can't carry, lone surrogates included, are stored as U+FFFD.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, which gives the units 0xD83D and 0xDE00.
            c -= 0x10000;
            units += static_cast<char16_t>(0xD800 + (c >> 10));
            units += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFE);
    // Counts UTF-16 units, not characters. A length of 0xFE fits the single byte, 300 becomes FF
    // and a WORD, and from 0xFFFE on a DWORD follows, as the WORDs 0xFFFE and 0xFFFF are taken as
    // markers.
    const size_t n = units.size();
    if (n < 0xFF) {
        *this << static_cast<BYTE>(n);
    } else if (n < 0xFFFE) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(n);
    } else {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(n);
    }
    for (char16_t u : units) *this << static_cast<WORD>(u);
    return *this;
}

CArchive& CArchive::operator>>(CString& s) {
    s.Empty();
    bool wide = false;
    DWORD length = 0;
    BYTE b = 0;
    *this >> b;
    length = b;
    if (b == 0xFF) {
        WORD w = 0;
        *this >> w;
        if (w == 0xFFFE) {
            wide = true;
            *this >> b;
            length = b;
            if (b == 0xFF) {
                *this >> w;
                length = w;
            }
        } else {
            length = w;
        }
        // With a short wide length w still holds 0xFFFE here, so just an explicit 0xFFFF leads to
        // the DWORD.
        if (w == 0xFFFF) *this >> length;
    }
    if (m_broken) return *this;
    // Checked before anything is reserved, so a damaged length can't ask for a huge allocation.
    if (length > kMaxStringLength) {
        m_broken = true;
        return *this;
    }
    std::wstring out;
    out.reserve(length);
    if (wide) {
        std::vector<WORD> units(length);
        for (DWORD i = 0; i < length && !m_broken; ++i) *this >> units[i];
        // A surrogate without its partner becomes U+FFFD, as a store writes it, and the unit after an
        // unpaired high surrogate stays a character of its own.
        for (DWORD i = 0; i < length && !m_broken; ++i) {
            const WORD u = units[i];
            const bool high = u >= 0xD800 && u <= 0xDBFF;
            if (high && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
                ++i;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                out += static_cast<wchar_t>(0xFFFD);
            } else {
                out += static_cast<wchar_t>(u);
            }
        }
    } else {
        std::vector<BYTE> bytes(length);
        if (length) get(bytes.data(), length);
        // Each byte becomes the character of the same value; no code page or UTF-8 decoding is
        // applied.
        for (BYTE c : bytes) out += static_cast<wchar_t>(c);
    }
    // After a failed read s stays empty, never partly filled.
    if (!m_broken) s = out.c_str();
    return *this;
}
