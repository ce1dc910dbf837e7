/*
 * Small independent helpers for files, paths, window coordinates and image formats, which report
 * failure as false, 0 or an empty value. The two image functions share one numbering: an extension
 * is turned into a number, and the number into a format value.
 */
#include <algorithm>
#include <cstdio>
#include <cwctype>

#include "base/Path.h"
#include "shell/Utilities.h"
#include "ui/WinUser.h"

// Existence is tested by opening for reading, so a file that can't be read counts as absent. With
// requireContent an empty file fails as well.
bool fileExists(const wchar_t* path, bool requireContent) {
    if (!path || !*path) return false;
    std::FILE* f = dova::openFile(toNarrowString(path), "rb");
    if (!f) return false;
    bool ok = true;
    if (requireContent) ok = std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) > 0;
    std::fclose(f);
    return ok;
}

// The result 0 stands for an empty file as well as for one that can't be opened or measured.
DWORD getFileSize(const wchar_t* path) {
    if (!path || !*path) return 0;
    std::FILE* f = dova::openFile(toNarrowString(path), "rb");
    if (!f) return 0;
    long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : 0;
    std::fclose(f);
    return size > 0 ? static_cast<DWORD>(size) : 0;
}

std::wstring makeWorkingPath(const wchar_t* name) {
    return toWideString(dova::appRoot()) + L"\\" + (name ? name : L"");
}

int screenRectToClient(HWND window, RECT* rect) {
    if (!rect) return 0;
    POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
    // Both corners are converted as copies, so the caller's rectangle stays untouched if either
    // conversion fails.
    if (!::ScreenToClient(window, &a) || !::ScreenToClient(window, &b)) return 0;
    *rect = RECT{a.x, a.y, b.x, b.y};
    return 1;
}

// The text after the last dot is returned without the dot: "a.tar.gz" gives "gz", while "name" and
// "name." both give an empty string.
std::wstring getFileExtension(const wchar_t* fileName) {
    if (!fileName) return {};
    std::wstring name(fileName);
    size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
}

dova::image::ImageFormat imageFormatOfNumber(int number) {
    using F = dova::image::ImageFormat;
    switch (number) {
        case 1:
            return F::Bmp;
        case 2:
            return F::Gif;
        case 3:
            return F::Jpeg;
        case 4:
            return F::Png;
        case 5:
            return F::Ico;
        case 6:
            return F::Tiff;
        case 7:
            return F::Tga;
        case 8:
            return F::Pcx;
    }
    // The extension table also yields numbers from 9 upwards; these have no format value here and
    // end up as Unknown, like 0.
    return F::Unknown;
}

int getImageFormatFromExtension(const wchar_t* extension) {
    static const struct {
        const wchar_t* ext;
        int format;
    } table[] = {{L"bmp", 1},  {L"gif", 2},  {L"jpg", 3},  {L"jpeg", 3}, {L"png", 4},  {L"ico", 5},
                 {L"tiff", 6}, {L"tif", 6},  {L"tga", 7},  {L"pcx", 8},  {L"wbmp", 9}, {L"wmf", 10},
                 {L"emf", 10}, {L"jp2", 11}, {L"j2k", 11}, {L"jpc", 12}, {L"j2c", 12}, {L"pgx", 13},
                 {L"pnm", 14}, {L"pgm", 14}, {L"ppm", 14}, {L"ras", 15}, {L"mng", 17}, {L"jng", 17}};
    if (!extension) return 0;
    // Matching ignores case and expects no leading dot, as getFileExtension delivers it: "JPG"
    // gives 3, but ".jpg" gives 0.
    std::wstring lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
    for (const auto& row : table)
        if (lower == row.ext) return row.format;
    return 0;
}
