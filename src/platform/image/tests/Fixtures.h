// Small image files built byte by byte (or with the format libraries) for the tests.
#pragma once

#include <gif_lib.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/Image.h"

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// Builds complete image files in memory for the tests. The BMP, TGA, PCX and ICO builders append
// header fields and pixels to a Bytes vector, with p16 and p32 writing little-endian numbers,
// while the GIF and TIFF builders let giflib and libtiff write to a path and read the result back.
// pattern supplies source images for those that take an Image, whose pixels are read as blue,
// green, red, alpha. Arguments aren't checked, so rows, masks and pixel lists must cover the
// stated size.
inline void p16(Bytes& v, uint32_t x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
inline void p32(Bytes& v, uint32_t x) {
    // Low half first, so 100000 (0x186A0) becomes A0 86 01 00.
    p16(v, x & 0xFFFF);
    p16(v, x >> 16);
}

// 4x3 test pattern with distinct colours and alpha.
inline dova::image::Image pattern(int w = 4, int h = 3, bool alpha = true) {
    dova::image::Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Alpha steps through 40, 90, 140, 190 and 240 along the diagonals, so the pattern
            // holds no fully opaque or fully transparent value here.
            const uint32_t a = alpha ? static_cast<uint32_t>(40 + 50 * ((x + y) % 5)) : 255;
            img.setArgb(x, y,
                        (a << 24) | ((x * 60u) << 16) | ((y * 80u) << 8) |
                            static_cast<uint32_t>(200 - x * 10 - y * 7));
        }
    return img;
}

// BMP with the given palette-indexed rows (top row first), bpp 1/4/8, optional compression.
inline Bytes bmpIndexed(int w, int h, int bpp, const std::vector<uint32_t>& pal,
                        const std::vector<std::vector<int>>& rows) {
    Bytes bits;
    // BMP rows are padded to a multiple of 4 bytes: 3 pixels at 8 bits take 4 bytes.
    const int rowBytes = ((w * bpp + 31) / 32) * 4;
    for (int fy = 0; fy < h; ++fy) {
        // A positive height means that the bottom row is stored first, so the caller's rows are
        // taken in reverse.
        const auto& r = rows[h - 1 - fy];
        Bytes line(rowBytes, 0);
        for (int x = 0; x < w; ++x) {
            const int per = 8 / bpp;
            // The leftmost pixel goes into the highest bits: at 4 bits, x = 0 is shifted by 4 and
            // x = 1 by 0.
            line[x / per] |= static_cast<uint8_t>(r[x] << ((per - 1 - x % per) * bpp));
        }
        bits.insert(bits.end(), line.begin(), line.end());
    }
    Bytes f{'B', 'M'};
    // Pixels follow the 14-byte file header, the 40-byte info header and 4 bytes per palette
    // colour.
    const uint32_t off = 14 + 40 + static_cast<uint32_t>(pal.size()) * 4;
    p32(f, off + bits.size());
    p32(f, 0);
    p32(f, off);
    p32(f, 40);
    p32(f, w);
    p32(f, h);
    p16(f, 1);
    p16(f, bpp);
    p32(f, 0);
    p32(f, bits.size());
    p32(f, 0);
    p32(f, 0);
    p32(f, pal.size());
    p32(f, 0);
    // Written little-endian, 0xRRGGBB becomes blue, green, red and a zero byte, the order of a BMP
    // palette entry.
    for (uint32_t c : pal) p32(f, c & 0xFFFFFF);
    f.insert(f.end(), bits.begin(), bits.end());
    return f;
}

// 8-bit RLE BMP of 4x2 from raw RLE bytes.
inline Bytes bmpRle(int w, int h, int bpp, const std::vector<uint32_t>& pal, const Bytes& rle) {
    Bytes f{'B', 'M'};
    const uint32_t off = 14 + 40 + static_cast<uint32_t>(pal.size()) * 4;
    p32(f, off + rle.size());
    p32(f, 0);
    p32(f, off);
    p32(f, 40);
    p32(f, w);
    p32(f, h);
    p16(f, 1);
    p16(f, bpp);
    // Compression 1 is 8-bit RLE and 2 is 4-bit RLE. The rle bytes are stored as given, so a test
    // can pass incomplete or odd streams.
    p32(f, bpp == 8 ? 1 : 2);
    p32(f, rle.size());
    p32(f, 0);
    p32(f, 0);
    p32(f, pal.size());
    p32(f, 0);
    for (uint32_t c : pal) p32(f, c & 0xFFFFFF);
    f.insert(f.end(), rle.begin(), rle.end());
    return f;
}

// 16-bit 5-6-5 bit-field BMP, top-down.
inline Bytes bmp565(int w, int h, const std::vector<uint16_t>& px) {
    Bytes f{'B', 'M'};
    const int rowBytes = ((w * 16 + 31) / 32) * 4;
    // The extra 12 bytes are the three colour masks that stand between the info header and the
    // pixels.
    const uint32_t off = 14 + 40 + 12;
    p32(f, off + rowBytes * h);
    p32(f, 0);
    p32(f, off);
    p32(f, 40);
    p32(f, w);
    // The negative height marks the rows as top-down, so px is written in the caller's order.
    p32(f, static_cast<uint32_t>(-h));
    p16(f, 1);
    p16(f, 16);
    p32(f, 3);
    p32(f, rowBytes * h);
    p32(f, 0);
    p32(f, 0);
    p32(f, 0);
    p32(f, 0);
    p32(f, 0xF800);
    p32(f, 0x07E0);
    p32(f, 0x001F);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) p16(f, px[y * w + x]);
        // Fills the row to 4 bytes: 3 pixels take 6 bytes and get 2 more.
        for (int k = w * 2; k < rowBytes; ++k) f.push_back(0);
    }
    return f;
}

// TGA true colour of the image; 24 or 32 bpp, optional RLE, top-down or bottom-up.
inline Bytes tga(const dova::image::Image& img, int bpp, bool rle, bool topDown) {
    Bytes f(18, 0);
    f[2] = rle ? 10 : 2;
    f[12] = img.width() & 0xFF;
    f[13] = img.width() >> 8;
    f[14] = img.height() & 0xFF;
    f[15] = img.height() >> 8;
    f[16] = static_cast<uint8_t>(bpp);
    // The low four bits give the number of alpha bits. decodeTga ignores the fourth byte of a
    // 32-bit pixel when they are 0, so alpha would be lost without the 8.
    f[17] = static_cast<uint8_t>((bpp == 32 ? 8 : 0) | (topDown ? 0x20 : 0));
    const int pb = bpp / 8;
    for (int fy = 0; fy < img.height(); ++fy) {
        const int y = topDown ? fy : img.height() - 1 - fy;
        for (int x = 0; x < img.width(); ++x) {
            // A header of 0 means a raw packet of 0 + 1 pixels. This takes the packet path of the
            // decoder but does not test repeated runs.
            if (rle) f.push_back(0);  // raw packet of one pixel
            const uint8_t* p = img.pixel(x, y);
            // Image memory already has TGA's blue, green, red, alpha order, so 24 bits simply
            // leaves out the fourth byte.
            f.insert(f.end(), p, p + pb);
        }
    }
    return f;
}

// 8-bit PCX with a palette, RLE-encoded.
inline Bytes pcx8(int w, int h, const std::vector<uint32_t>& pal, const std::vector<uint8_t>& idx) {
    Bytes f(128, 0);
    f[0] = 0x0A;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    // PCX stores the last column and row, not the size. The minimum stays 0 from the zeroed
    // header, so the decoder gets w back as xmax - xmin + 1.
    f[8] = (w - 1) & 0xFF;
    f[9] = (w - 1) >> 8;
    f[10] = (h - 1) & 0xFF;
    f[11] = (h - 1) >> 8;
    f[65] = 1;
    // Rounds the line up to an even length: a width of 3 gives 4, and the added column is written
    // as 0.
    const int bpl = (w + 1) & ~1;
    f[66] = bpl & 0xFF;
    f[67] = bpl >> 8;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < bpl; ++x) {
            const uint8_t v = x < w ? idx[y * w + x] : 0;
            // A value with both top bits set would be read as a run count, so it has to be wrapped
            // in a run of one.
            if ((v & 0xC0) == 0xC0 || x == 0) {  // exercise the run form too
                f.push_back(0xC1);
            }
            f.push_back(v);
        }
    // The marker and the 768 colour bytes must be the last 769 bytes, because the decoder finds
    // the palette by counting back from the end. Colours beyond pal are filled with black.
    f.push_back(0x0C);
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = i < static_cast<int>(pal.size()) ? pal[i] : 0;
        f.push_back((c >> 16) & 0xFF);
        f.push_back((c >> 8) & 0xFF);
        f.push_back(c & 0xFF);
    }
    return f;
}

// 24-bit PCX as three planes, uncompressed runs.
inline Bytes pcx24(const dova::image::Image& img) {
    Bytes f(128, 0);
    const int w = img.width(), h = img.height();
    f[0] = 0x0A;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    f[8] = (w - 1) & 0xFF;
    f[9] = (w - 1) >> 8;
    f[10] = (h - 1) & 0xFF;
    f[11] = (h - 1) >> 8;
    f[65] = 3;
    // Lines aren't padded here even when w is odd, and decodePcx accepts that because w is its
    // minimum line length.
    f[66] = w & 0xFF;
    f[67] = w >> 8;
    for (int y = 0; y < h; ++y)
        for (int plane = 2; plane >= 0; --plane)
            for (int x = 0; x < w; ++x) {
                // With each byte written as a run of one, no value can be mistaken for a run
                // count. Planes go out as red, green, blue, hence the descending index.
                f.push_back(0xC1);
                f.push_back(img.pixel(x, y)[plane]);
            }
    return f;
}

// ICO with one entry holding the given payload (a PNG or a DIB).
inline Bytes ico(int w, int h, int bpp, const Bytes& payload) {
    Bytes f;
    p16(f, 0);
    p16(f, 1);
    p16(f, 1);
    // The size fields are single bytes, so widths and heights up to 255 fit as they are.
    f.push_back(static_cast<uint8_t>(w));
    f.push_back(static_cast<uint8_t>(h));
    f.push_back(0);
    f.push_back(0);
    p16(f, 1);
    p16(f, bpp);
    p32(f, payload.size());
    // The payload starts right after the 6-byte directory header and the single 16-byte entry.
    p32(f, 22);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// 24-bit DIB (no file header) with an AND mask, height doubled, as icons store it.
inline Bytes icoDib24(const dova::image::Image& img, const std::vector<std::vector<int>>& maskRows) {
    Bytes f;
    const int w = img.width(), h = img.height();
    p32(f, 40);
    p32(f, w);
    // The doubled height counts the colour rows and the mask rows together.
    p32(f, h * 2);
    p16(f, 1);
    p16(f, 24);
    // Six zero fields bring the 16 bytes written so far to the declared header size of 40.
    for (int i = 0; i < 6; ++i) p32(f, 0);
    const int rowBytes = ((w * 24 + 31) / 32) * 4;
    for (int fy = 0; fy < h; ++fy) {
        const int y = h - 1 - fy;
        const std::size_t start = f.size();
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = img.pixel(x, y);
            f.insert(f.end(), p, p + 3);
        }
        while (f.size() - start < static_cast<std::size_t>(rowBytes)) f.push_back(0);
    }
    const int maskRow = ((w + 31) / 32) * 4;
    for (int fy = 0; fy < h; ++fy) {
        Bytes line(maskRow, 0);
        // One bit per pixel, leftmost in the top bit, with mask rows also bottom-up and padded to
        // 4 bytes. A nonzero entry in maskRows sets the bit.
        for (int x = 0; x < w; ++x)
            if (maskRows[h - 1 - fy][x]) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        f.insert(f.end(), line.begin(), line.end());
    }
    return f;
}

// Two-frame GIF (4x4 screen): frame 1 red full, frame 2 a 2x2 blue patch at (1,1) with transparent
// index in its top-left pixel. Delays 10 and 25 (hundredths).
inline Bytes gif2(const std::string& tmpPath) {
    int err = 0;
    GifFileType* g = EGifOpenFileName(tmpPath.c_str(), false, &err);
    // On failure an empty file is returned, which the caller has to notice.
    if (!g) return {};
    GifColorType cols[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 0}};
    ColorMapObject* cmap = GifMakeMapObject(4, cols);
    EGifSetGifVersion(g, true);
    EGifPutScreenDesc(g, 4, 4, 2, 0, cmap);
    // A graphics control block applies to the image written after it, so gce must be called before
    // each EGifPutImageDesc.
    auto gce = [&](int delay, int transparent, int disposal) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = disposal;
        gcb.DelayTime = delay;
        gcb.TransparentColor = transparent;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    };
    gce(10, NO_TRANSPARENT_COLOR, DISPOSE_DO_NOT);
    EGifPutImageDesc(g, 0, 0, 4, 4, false, nullptr);
    GifPixelType line[4] = {0, 0, 0, 0};
    for (int y = 0; y < 4; ++y) EGifPutLine(g, line, 4);
    gce(25, 3, DISPOSE_DO_NOT);
    EGifPutImageDesc(g, 1, 1, 2, 2, false, nullptr);
    // Index 3 is the transparent one, so the patch leaves the red of the first frame visible at
    // (1, 1) and paints blue on its other three pixels.
    GifPixelType l1[2] = {3, 1}, l2[2] = {1, 1};
    EGifPutLine(g, l1, 2);
    EGifPutLine(g, l2, 2);
    // Closing finishes the file and releases g, so it must come before the file is read back. cmap
    // was made separately and is freed on its own.
    EGifCloseFile(g, &err);
    GifFreeMapObject(cmap);
    std::ifstream f(tmpPath, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// RGBA TIFF (8 bit, unassociated alpha) of the image.
inline Bytes tiffRgba(const dova::image::Image& img, const std::string& tmpPath) {
    TIFF* t = TIFFOpen(tmpPath.c_str(), "w");
    if (!t) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(img.width()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(img.height()));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Declares the alpha as straight, so the colours are stored without being multiplied by it.
    uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    std::vector<uint8_t> row(img.width() * 4);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const uint8_t* p = img.pixel(x, y);
            // Swaps the image's blue, green, red order into the red, green, blue order that TIFF
            // expects.
            row[x * 4] = p[2];
            row[x * 4 + 1] = p[1];
            row[x * 4 + 2] = p[0];
            row[x * 4 + 3] = p[3];
        }
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    // The directory is written on closing, so reading the file earlier would give an incomplete
    // TIFF.
    TIFFClose(t);
    std::ifstream f(tmpPath, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::string tempDir() {
    // The process id keeps test programs running in parallel apart. Calls within one process share
    // the directory, and removing it is left to the caller.
    const auto base =
        std::filesystem::temp_directory_path() / ("dova_image_tests_" + std::to_string(::getpid()));
    std::filesystem::create_directories(base);
    return base.string();
}

}  // namespace fixtures
