// Texts the browser's pages put into web addresses (user, session, application).
#pragma once

#include <cctype>
#include <string>

#include "base/Unicode.h"

namespace dova::browser {

// RFC 3986 unreserved characters stay; every other byte of the UTF-8 form becomes %XX.
inline std::wstring percentEncoded(const std::wstring& text) {
    static const char* hex = "0123456789ABCDEF";
    std::wstring out;
    for (unsigned char c : dova::wideToUtf8(text)) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<wchar_t>(c);
        } else {
            out += L'%';
            out += static_cast<wchar_t>(hex[c >> 4]);
            out += static_cast<wchar_t>(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace dova::browser
