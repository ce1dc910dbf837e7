/*
 * Draws small interface pictures in memory and stores a still picture as a GIF. Text is drawn by
 * GDI into a scratch bitmap, read back as coverage from 0 to 255, and blended in white over a
 * panel or the About picture. The icons are laid out on a grid of 32 units and scaled to the
 * requested size. Their shapes have hard edges, which keeps the colours few enough for
 * writeStillGif(), as it refuses more than 256.
 */
#include "UiImages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "ContentImages.h"
#include "base/Unicode.h"
#include "gdi/Gdi.h"

namespace content {

using dova::image::Image;

namespace {

// Coverage of white text drawn on black through the window layer's own text drawing, so the
// caption looks as the program's other texts do.
std::vector<uint8_t> textCoverage(int width, int height, const std::wstring& text, int pixelHeight) {
    // Zero coverage is also the result when a GDI object cannot be created, so the picture then
    // comes out without its text. Width and height must be positive.
    std::vector<uint8_t> coverage(size_t(width) * size_t(height), 0);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return coverage;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row is exactly width * 4 bytes without padding, so pixel i starts at byte i *
    // 4.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // A negative height asks for the character height; a positive one would mean the whole cell.
    HFONT font = CreateFontW(-pixelHeight, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial");
    if (bitmap && bits && font) {
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        HGDIOBJ oldFont = SelectObject(dc, font);
        // On a black ground with white text, a channel's value is the coverage itself.
        std::fill_n(static_cast<uint8_t*>(bits), size_t(width) * size_t(height) * 4, uint8_t(0));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        RECT rc{0, 0, width, height};
        DrawTextW(dc, text.c_str(), int(text.size()), &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        const auto* px = static_cast<const uint8_t*>(bits);
        // Smoothing may give the three colour channels different values, and the largest counts:
        // 80, 200 and 120 give 200. The fourth byte is not colour and is left out.
        for (size_t i = 0; i < coverage.size(); ++i)
            coverage[i] = std::max({px[i * 4], px[i * 4 + 1], px[i * 4 + 2]});
        // The old objects go back first, because GDI objects must not be deleted while selected
        // into a device context.
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
    }
    if (font) DeleteObject(font);
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(dc);
    return coverage;
}

// The right and bottom edges are exclusive, and parts outside the image are cut off.
void fillRect(Image& img, int x0, int y0, int x1, int y1, uint32_t argb) {
    for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x) img.setArgb(x, y, argb);
}

// A pixel is filled when its centre lies within the radius, without blending at the rim.
void fillCircle(Image& img, double cx, double cy, double r, uint32_t argb) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r) img.setArgb(x, y, argb);
}

// GIF stores numbers low byte first; `v` must fit in 16 bits.
void le16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t(v >> 8));
}

}  // namespace

Image captionImage(int width, int height, uint32_t argb, const std::string& text, int pixelHeight) {
    Image img = panelImage(width, height, argb, 0);
    const std::vector<uint8_t> cover = textCoverage(width, height, dova::utf8ToWide(text), pixelHeight);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // White is mixed in by coverage: with 128, a channel of 59 becomes 59 * 0.498 + 128,
            // rounded to 157. Only the pixel's first three bytes change.
            const double a = cover[size_t(y) * size_t(width) + size_t(x)] / 255.0;
            uint8_t* p = img.pixel(x, y);
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround(p[c] * (1.0 - a) + 255.0 * a));
        }
    return img;
}

Image webcamImage(int size, uint32_t background) {
    Image img(size, size);
    img.fill(0xFF000000u | background);
    const double s = size / 32.0;
    // Stand and foot, then the round body with its lens.
    fillRect(img, int(14 * s), int(22 * s), int(18 * s), int(27 * s), 0xFF5A6470);
    fillRect(img, int(8 * s), int(27 * s), int(24 * s), int(30 * s), 0xFF5A6470);
    // Later circles cover earlier ones, so they must run from the largest to the smallest.
    fillCircle(img, 16 * s, 12.5 * s, 11 * s, 0xFF2C3E50);
    fillCircle(img, 16 * s, 12.5 * s, 6.5 * s, 0xFF101820);
    fillCircle(img, 16 * s, 12.5 * s, 4.5 * s, 0xFF3A6EA5);
    fillCircle(img, 14.2 * s, 10.7 * s, 1.6 * s, 0xFFD8E4F0);
    // The red light beside the lens.
    fillCircle(img, 24.5 * s, 6.5 * s, 1.4 * s, 0xFFD0312D);
    return img;
}

Image videoImage(int size, uint32_t background) {
    Image img(size, size);
    img.fill(0xFF000000u | background);
    const double s = size / 32.0;
    // A film strip with sprocket holes along both edges and a play mark in its frame.
    fillRect(img, int(3 * s), int(5 * s), int(29 * s), int(27 * s), 0xFF2B2B2B);
    // At size 32 the holes start at 5, 9, 13, 17, 21 and 25, and the last ends at 27, two short of
    // the strip's edge on either side.
    for (int k = 0; k < 6; ++k) {
        const int x = int((5 + 4 * k) * s);
        fillRect(img, x, int(7 * s), x + int(2 * s), int(9 * s), 0xFFC8C8C8);
        fillRect(img, x, int(23 * s), x + int(2 * s), int(25 * s), 0xFFC8C8C8);
    }
    fillRect(img, int(6 * s), int(11 * s), int(26 * s), int(21 * s), 0xFF4682B4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // u runs from the mark's left edge to its tip, v from its middle line. The half height
            // shrinks from 3.5 to 0: at size 32, column 16 has u = 3.5 and a limit of 1.75, which
            // fills rows 14 to 17.
            const double u = (x + 0.5) / s - 13.0, v = (y + 0.5) / s - 16.0;
            if (u >= 0 && u <= 7 && std::fabs(v) <= 3.5 * (1.0 - u / 7.0)) img.setArgb(x, y, 0xFFF4F4F4);
        }
    return img;
}

Image aboutPicture(int width, int height, int bandTop) {
    Image img = aboutImage(width, height);
    // The program's name and product line in white on the right of the mark.
    const struct {
        const wchar_t* text;
        // The rows scale with the picture but the font heights do not. At 306 high, the first line
        // has rows 67 to 145 for its 64-pixel text.
        int top, bottom, pixelHeight;
    } lines[] = {{L"dova", height * 22 / 100, height * 48 / 100, 64},
                 {L"Live", height * 48 / 100, height * 62 / 100, 28}};
    const int left = width * 45 / 100, right = width - width * 5 / 100;
    for (const auto& line : lines) {
        const int w = right - left, h = line.bottom - line.top;
        const std::vector<uint8_t> cover = textCoverage(w, h, line.text, line.pixelHeight);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double a = cover[size_t(y) * size_t(w) + size_t(x)] / 255.0;
                if (a <= 0) continue;
                uint8_t* p = img.pixel(left + x, line.top + y);
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround(p[c] * (1.0 - a) + 255.0 * a));
            }
    }
    // The band is painted last and covers what lies below bandTop. Its first row is a darker
    // dividing line; a bandTop at or past the height gives no band.
    for (int y = std::max(0, bandTop); y < height; ++y)
        for (int x = 0; x < width; ++x) img.setArgb(x, y, y == bandTop ? 0xFFB8C4D8 : 0xFFEEEADA);
    return img;
}

// Collects the palette in a first pass and encodes in a second. The file is opened only once all
// bytes are ready, so an invalid image or a 257th colour leaves an existing file untouched. Alpha
// is dropped.
bool writeStillGif(const std::string& path, const Image& img) {
    if (!img.isValid()) return false;
    std::map<uint32_t, unsigned> index;
    std::vector<uint32_t> palette;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const uint32_t rgb = img.argb(x, y) & 0xFFFFFF;
            if (index.count(rgb)) continue;
            if (palette.size() == 256) return false;
            index[rgb] = unsigned(palette.size());
            palette.push_back(rgb);
        }
    // The header announces a table of fixed size, so unused entries must still be written.
    palette.resize(256, 0);
    std::vector<uint8_t> out{'G', 'I', 'F', '8', '9', 'a'};
    le16(out, unsigned(img.width()));
    le16(out, unsigned(img.height()));
    out.push_back(0xF7);  // a global table of 256 entries
    out.push_back(0);
    out.push_back(0);
    for (uint32_t c : palette) {
        out.push_back(uint8_t(c >> 16));
        out.push_back(uint8_t(c >> 8));
        out.push_back(uint8_t(c));
    }
    // The image block starts at 0, 0 and covers the whole screen; the zero after its size means no
    // local colour table and no interlacing.
    out.push_back(0x2C);
    le16(out, 0);
    le16(out, 0);
    le16(out, unsigned(img.width()));
    le16(out, unsigned(img.height()));
    out.push_back(0);
    out.push_back(8);  // minimum code size
    // Every pixel is a literal 9-bit code; a clear code before the table would need 10 bits keeps
    // the width fixed.
    std::vector<uint8_t> data;
    uint32_t acc = 0;
    int bits = 0;
    // Codes are packed from the lowest bit up. Clear code 256 emits 00 and leaves one bit set; a
    // following 5 then makes 0B, with two bits left over.
    auto put = [&](unsigned code) {
        acc |= uint32_t(code) << bits;
        bits += 9;
        while (bits >= 8) {
            data.push_back(uint8_t(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    put(256);
    int sinceClear = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // A decoder adds a table entry for each code after the first and widens its codes at
            // 512. Starting from 258, 250 codes reach only 506, so clearing here keeps them at
            // nine bits.
            if (sinceClear == 250) {
                put(256);
                sinceClear = 0;
            }
            put(index[img.argb(x, y) & 0xFFFFFF]);
            ++sinceClear;
        }
    // Code 257 ends the data, and the bits still held are flushed as a last byte.
    put(257);
    if (bits > 0) data.push_back(uint8_t(acc & 0xFF));
    // Data goes out in blocks of at most 255 bytes, each led by its length. A 32 x 32 image gives
    // 1159 bytes: four full blocks and one of 139. A zero length then ends the list.
    for (size_t i = 0; i < data.size(); i += 255) {
        const size_t n = std::min<size_t>(255, data.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
    }
    out.push_back(0);
    out.push_back(0x3B);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // The file is closed even after a short write, and a failed close counts as failure because
    // buffered bytes may be written only then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace content
