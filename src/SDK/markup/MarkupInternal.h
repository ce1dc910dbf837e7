// Helpers shared by the library's sources (not installed).
#pragma once

#include <string>
#include <string_view>

#include "cstringa/CStringA.h"
#include "mfc/CArray.h"

namespace markup {

// Deletes every listed object and empties the list.
template <class T>
void deleteAll(CArray<T*, T*>& list) {
    for (INT_PTR i = 0; i < list.GetSize(); ++i) delete list[i];
    list.RemoveAll();
}

// Longest leading decimal number of the first n bytes (C locale, no hex,
// inf or nan); 0 when there is none.
double scanDecimal(const char* text, size_t n);
inline double atofC(const std::string& s) {
    return scanDecimal(s.data(), s.size());
}
// "%lf" in the C locale.
std::string formatSixDecimals(double v);

inline bool isSpaceByte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isSpaceByte(s[b])) ++b;
    while (e > b && isSpaceByte(s[e - 1])) --e;
    return s.substr(b, e - b);
}
inline char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}
inline bool equalsNoCaseA(const CStringA& a, const CStringA& b) {
    return equalsNoCase(std::string_view(a.GetString(), static_cast<size_t>(a.GetLength())),
                        std::string_view(b.GetString(), static_cast<size_t>(b.GetLength())));
}
inline bool equalsExact(const CStringA& a, const CStringA& b) {
    return a.GetLength() == b.GetLength() && a.str() == b.str();
}

// Prints the formatted text and one line feed on standard output.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Size of the document file in bytes, 0 when it cannot be opened.
long long GetDocumentFileSize(const std::string& path);

}  // namespace markup
