// Small helpers the main program's windows, pages and managers share: text
// conversions between its wide texts and the narrow (UTF-8) texts of library
// interfaces, file tests, working-folder paths, the image-format table and the
// standard file dialogs. None keeps state between calls.
//
// Narrow text is UTF-8 both ways; bytes that are not valid UTF-8 become the
// character of the same code one by one (so older single-byte text still reads
// as Latin-1). The fixed-size variants take the destination's size, never
// write part of a sequence and always terminate.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/Win32Types.h"
#include "image/ImageIO.h"

// UTF-8 (at most 1024 characters: a longer text is cut there).
std::wstring utf8ToWideString(const char* utf8);

std::string toNarrowString(std::wstring_view wide);
std::wstring toWideString(std::string_view narrow);
void assignNarrowString(std::string& target, std::wstring_view source);
void assignWideString(std::wstring& target, std::string_view source);

// At most `count` characters of `source` (fewer at its terminator) into
// `destination` of `destinationSize` bytes / characters, whole sequences only,
// then a terminating zero. Return the number of units written before the zero.
size_t narrowIntoBuffer(char* destination, size_t destinationSize, const wchar_t* source, size_t count);
size_t widenIntoBuffer(wchar_t* destination, size_t destinationSize, const char* source, size_t count);

namespace dova::shell {
// UTF-8 decoding that keeps invalid bytes as the characters of the same code.
std::wstring decodeUtf8Lenient(std::string_view bytes);
}  // namespace dova::shell

// True when the file can be opened for reading and, when `requireContent`, is not empty.
bool fileExists(const wchar_t* path, bool requireContent);
// Size in bytes, 0 when the file cannot be opened.
DWORD getFileSize(const wchar_t* path);
// The working folder, a backslash and the name.
std::wstring makeWorkingPath(const wchar_t* name);
// Both corners from screen to the window's client coordinates: 1, or 0 with
// the rectangle unchanged when the window is unknown.
int screenRectToClient(HWND window, RECT* rect);

// The text after the last '.', case kept; empty without a dot.
std::wstring getFileExtension(const wchar_t* fileName);
// The image kit's format number of an extension (any case); 0 when unknown.
int getImageFormatFromExtension(const wchar_t* extension);
// The image layer's decoder for an image-kit format number (1 bmp ... 8 pcx);
// Unknown (decode by content) for the others.
dova::image::ImageFormat imageFormatOfNumber(int number);

// Standard file dialogs. `path` holds the proposed path and receives the
// chosen one; a chosen path that does not fit `length` characters (with its
// terminator) is refused. 1 when a file was chosen, else 0. Null filter: XML
// files and all files.
int showOpenFileDialog(HWND owner, wchar_t* path, int length, const wchar_t* filter);
int showSaveFileDialog(HWND owner, wchar_t* path, int length, const wchar_t* filter,
                       const wchar_t* defaultExtension, const wchar_t* title);
