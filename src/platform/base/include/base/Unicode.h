// Text conversions. Narrow text is UTF-8 (our system code page); wide text is
// std::wstring with 32-bit wchar_t; UTF-16LE appears only in files. Invalid
// input never fails: each bad byte or unit becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include "base/Win32Types.h"

namespace dova {

std::wstring utf8ToWide(std::string_view utf8);
std::string wideToUtf8(std::wstring_view wide);
// bytes: UTF-16LE code units without BOM (an odd trailing byte is dropped).
std::wstring utf16leToWide(std::string_view bytes);
std::string wideToUtf16le(std::wstring_view wide);
// Locale-independent case folding (Latin, Greek, Cyrillic) for comparing names
// (paths, INI sections and keys).
std::wstring foldCase(std::wstring_view text);
bool equalsNoCase(std::string_view a, std::string_view b);
bool equalsNoCase(std::wstring_view a, std::wstring_view b);
// <0, 0, >0 like _stricmp, folding case by Unicode code point (UTF-8 decoded).
int compareNoCase(std::string_view a, std::string_view b);

}  // namespace dova

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

// Win32-shaped converters; every code page is UTF-8 here. Counts are in
// characters of each side; -1 means NUL-terminated (the NUL is converted and
// counted). A zero output size returns the size needed.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcBytes, wchar_t* dst,
                        int dstChars);
int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* src, int srcChars, char* dst, int dstBytes,
                        const char* defaultChar, BOOL* usedDefaultChar);
