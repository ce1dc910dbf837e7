// Bitmaps: pixel storage in every supported depth and the calls that make and probe them.
#include <algorithm>
#include <cstring>

#include "GdiInternal.h"

namespace dova::gdi::detail {

// Holds pixels in seven storage layouts behind one pair of accessors, get and set, which speak
// 0xAARRGGBB whatever the depth. allocate must succeed first: it fixes the row stride, zeroes the
// storage and sizes the palette the indexed depths look colours up in. The creation calls each
// build a BitmapObj, allocate it and register it for a handle. SetPixel and GetPixel map a DC's
// logical point to a pixel of its selected bitmap and check it before calling the accessors, which
// do no range checks of their own.
bool BitmapObj::allocate(int w, int h, int bitCount, bool bottomUpRows, int rowAlign) {
    if (w <= 0 || h <= 0 || w > 32768 || h > 32768) return false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return false;
    width = w;
    height = h;
    bpp = bitCount;
    bottomUp = bottomUpRows;
    // Rows are rounded up to whole alignment units: 5 pixels of 24 bits are 120 bits, which at
    // 4-byte alignment become 4 units, a 16-byte stride. The 64-bit type keeps the sums clear of
    // int limits.
    long long bitsPerRow = static_cast<long long>(w) * bitCount;
    long long alignBits = rowAlign * 8LL;
    stride = static_cast<int>((bitsPerRow + alignBits - 1) / alignBits * rowAlign);
    size_t total = static_cast<size_t>(stride) * h;
    storage.reset(new (std::nothrow) std::uint8_t[total]);
    // Size and depth are already set when storage runs out, so the object must be dropped after a
    // false return.
    if (!storage) return false;
    std::memset(storage.get(), 0, total);
    bits = storage.get();
    // Indexed depths start with black entries, and only the 1-bit palette gets a white one. With 4
    // or 8 bits every pixel reads black until a colour table is filled in.
    if (bitCount <= 8) {
        palette.assign(1u << bitCount, RGBQUAD{0, 0, 0, 0});
        if (bitCount == 1) palette[1] = RGBQUAD{255, 255, 255, 0};
    }
    return true;
}

std::uint32_t BitmapObj::get(int x, int y) const {
    const std::uint8_t* r = row(y);
    auto pal = [&](unsigned i) -> std::uint32_t {
        if (i >= palette.size()) return 0;
        const RGBQUAD& q = palette[i];
        return (std::uint32_t(q.rgbRed) << 16) | (std::uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
    };
    switch (bpp) {
        // Only this depth returns the stored top byte; the others leave it 0.
        case 32: {
            std::uint32_t v;
            std::memcpy(&v, r + x * 4, 4);
            return v;
        }
        case 24:
            return std::uint32_t(r[x * 3]) | (std::uint32_t(r[x * 3 + 1]) << 8) |
                   (std::uint32_t(r[x * 3 + 2]) << 16);
        case 16: {
            std::uint32_t v = std::uint32_t(r[x * 2]) | (std::uint32_t(r[x * 2 + 1]) << 8);
            // Spreads 5 bits over 8 by repeating the high bits below, so 31 becomes 255 and 16
            // becomes 132; a plain shift would stop at 248.
            auto e = [](std::uint32_t c) { return (c << 3) | (c >> 2); };
            return e(v & 31) | (e((v >> 5) & 31) << 8) | (e((v >> 10) & 31) << 16);
        }
        case 8:
            return pal(r[x]);
        case 4:
            // Two pixels share a byte, the even x in the high half.
            return pal((x & 1) ? (r[x / 2] & 15) : (r[x / 2] >> 4));
        case 1:
            // The leftmost pixel is the top bit: x = 10 reads byte 1, bit 5.
            return pal((r[x / 8] >> (7 - (x & 7))) & 1);
    }
    return 0;
}

// Picks the palette entry with the smallest squared RGB distance. The first of equal entries wins,
// and an empty palette gives 0.
int BitmapObj::nearestIndex(std::uint32_t px) const {
    int best = 0;
    long bestD = -1;
    int R = (px >> 16) & 255, G = (px >> 8) & 255, B = px & 255;
    for (size_t i = 0; i < palette.size(); ++i) {
        long d = (long(palette[i].rgbRed) - R) * (long(palette[i].rgbRed) - R) +
                 (long(palette[i].rgbGreen) - G) * (long(palette[i].rgbGreen) - G) +
                 (long(palette[i].rgbBlue) - B) * (long(palette[i].rgbBlue) - B);
        if (bestD < 0 || d < bestD) {
            bestD = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

void BitmapObj::set(int x, int y, std::uint32_t px) {
    std::uint8_t* r = row(y);
    switch (bpp) {
        case 32:
            std::memcpy(r + x * 4, &px, 4);
            return;
        case 24:
            r[x * 3] = px & 255;
            r[x * 3 + 1] = (px >> 8) & 255;
            r[x * 3 + 2] = (px >> 16) & 255;
            return;
        case 16: {
            // Keeps the top five bits of each channel: 0xFF8040 is stored as 0x7E08 and reads back
            // as 0xFF8442.
            std::uint32_t v = ((px >> 3) & 31) | (((px >> 11) & 31) << 5) | (((px >> 19) & 31) << 10);
            r[x * 2] = v & 255;
            r[x * 2 + 1] = (v >> 8) & 255;
            return;
        }
        case 8:
            r[x] = static_cast<std::uint8_t>(nearestIndex(px));
            return;
        case 4: {
            int i = nearestIndex(px);
            // Only this pixel's half byte changes; the neighbour sharing the byte must survive.
            if (x & 1)
                r[x / 2] = static_cast<std::uint8_t>((r[x / 2] & 0xF0) | i);
            else
                r[x / 2] = static_cast<std::uint8_t>((r[x / 2] & 0x0F) | (i << 4));
            return;
        }
        case 1: {
            int i = nearestIndex(px);
            std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
            if (i)
                r[x / 8] |= bit;
            else
                r[x / 8] &= static_cast<std::uint8_t>(~bit);
            return;
        }
    }
}

}  // namespace dova::gdi::detail

using namespace dova::gdi::detail;

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    DOVA_GDI_LOCK;
    auto dc = hdc ? findDC(hdc) : nullptr;
    // A null DC is allowed and gives a 32-bit bitmap, but a handle that names no DC fails.
    if (hdc && !dc) return nullptr;
    // As GDI: a memory DC still holding its default bitmap makes monochrome bitmaps.
    bool mono = dc && dc->memory && dc->st.bitmap == dc->defaultBitmap;
    auto b = std::make_shared<BitmapObj>();
    if (!b->allocate(width, height, mono ? 1 : 32, false, mono ? 2 : 4)) return nullptr;
    return toHandle<HBITMAP>(addObject(b));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
    if (planes != 1) return nullptr;
    if (bitCount != 1) bitCount = 32;  // device bitmaps are 1 or 32 bits
    DOVA_GDI_LOCK;
    auto b = std::make_shared<BitmapObj>();
    if (!b->allocate(width, height, static_cast<int>(bitCount), false, 2)) return nullptr;
    // Copied as one block, so the caller's rows must have this same stride: 10 one-bit pixels take
    // 2 bytes a row.
    if (bits) std::memcpy(b->bits, bits, static_cast<size_t>(b->stride) * height);
    return toHandle<HBITMAP>(addObject(b));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
    // Cleared first so that every failure below leaves the caller a null pointer.
    if (bits) *bits = nullptr;
    if (!info || info->bmiHeader.biSize < 40 || info->bmiHeader.biCompression != BI_RGB) return nullptr;
    const auto& h = info->bmiHeader;
    if (h.biPlanes != 1) return nullptr;
    DOVA_GDI_LOCK;
    auto b = std::make_shared<BitmapObj>();
    int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // A positive biHeight means the bottom row comes first in memory, a negative one the top row;
    // the size is its magnitude.
    if (!b->allocate(h.biWidth, height, h.biBitCount, h.biHeight > 0, 4)) return nullptr;
    b->dib = true;
    if (h.biBitCount <= 8 && usage == DIB_RGB_COLORS) {
        // biClrUsed 0 means a full table. Larger counts are cut to the palette size so the copy
        // can't run past it.
        size_t n = h.biClrUsed ? std::min<size_t>(h.biClrUsed, b->palette.size()) : b->palette.size();
        for (size_t i = 0; i < n; ++i) b->palette[i] = info->bmiColors[i];
    }
    // Points into the bitmap's own storage, so it is good only while the bitmap lives.
    if (bits) *bits = b->bits;
    return toHandle<HBITMAP>(addObject(b));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !dc->st.bitmap) return CLR_INVALID;
    int X = dc->sx(x), Y = dc->sy(y);
    // The clip region lies within the bitmap, so this test also keeps set inside the storage.
    if (!dc->clipRegion().contains(X, Y)) return CLR_INVALID;
    dc->st.bitmap->set(X, Y, toPixel(c));
    // Reads back what was stored, which on shallow bitmaps may differ from the colour asked for.
    // The mask keeps the result distinct from CLR_INVALID.
    return toColorRef(dc->st.bitmap->get(X, Y)) & 0xFFFFFF;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !dc->st.bitmap) return CLR_INVALID;
    int X = dc->sx(x), Y = dc->sy(y);
    auto& b = *dc->st.bitmap;
    // get doesn't check its coordinates, so points off the bitmap must stop here.
    if (X < 0 || Y < 0 || X >= b.width || Y >= b.height) return CLR_INVALID;
    if (dc->sysClip && !dc->sysClip->contains(X, Y)) return CLR_INVALID;
    return toColorRef(b.get(X, Y)) & 0xFFFFFF;
}

BOOL GdiFlush() {
    return TRUE;
}
UINT RealizePalette(HDC) {
    return 0;
}
