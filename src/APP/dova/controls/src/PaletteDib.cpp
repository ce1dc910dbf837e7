/*
 * Keeps a device-independent bitmap in one memory block, laid out as header, palette and bottom-up
 * pixel rows. Create allocates the block, the editing methods write into it, and Draw copies the
 * rows into a DIB section and blits that to the target. Before a successful Create, editing and
 * drawing do nothing. The palette and single-pixel methods work on depths up to 8 bits, where a
 * pixel is a palette index.
 */
#include "controls/PaletteDib.h"

#include <algorithm>
#include <cstring>

namespace {
// Keeps the size arithmetic within int: at 32 bits a row has at most 65536 bytes, and 16384 such
// rows make 1073741824.
constexpr int kMaxSide = 16384;
}

CPaletteDib::~CPaletteDib() {
    release();
}

void CPaletteDib::release() {
    // The DC goes first because the section is selected into it, and GDI does not delete a bitmap
    // that is selected into a DC.
    if (m_memDC) DeleteDC(m_memDC);
    if (m_section) DeleteObject(m_section);
    m_memDC = nullptr;
    m_section = nullptr;
    m_sectionBits = nullptr;
    m_block.reset();
    m_header = BITMAPINFOHEADER{};
    m_rowSize = m_paletteSize = 0;
}

BITMAPINFO* CPaletteDib::Create(int width, int height, int bitCount) {
    // The old bitmap is dropped before the arguments are checked, so a rejected call leaves the
    // object empty. The pointer returned on success belongs to this object and ends with the next
    // Create or release.
    release();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return nullptr;
    // DIB rows are padded to 4 bytes. Ten pixels at 8 bits give (80 + 31) / 32 * 4 = 12 bytes.
    m_rowSize = (width * bitCount + 31) / 32 * 4;
    // A size of 0 marks the depths without a palette; the palette methods and SetPixel test it and
    // return.
    m_paletteSize = bitCount == 1 ? 2 : bitCount == 4 ? 16 : bitCount == 8 ? 256 : 0;
    m_header = BITMAPINFOHEADER{
        40, width, height, 1, static_cast<WORD>(bitCount), BI_RGB, static_cast<DWORD>(m_rowSize * height),
        0,  0,     0,      0};
    size_t total = sizeof(BITMAPINFOHEADER) + 4u * m_paletteSize + static_cast<size_t>(m_rowSize) * height;
    m_block.reset(new (std::nothrow) std::uint8_t[total]);
    if (!m_block) {
        m_header = BITMAPINFOHEADER{};
        return nullptr;
    }
    std::memset(m_block.get(), 0, total);
    std::memcpy(m_block.get(), &m_header, sizeof m_header);
    return reinterpret_cast<BITMAPINFO*>(m_block.get());
}

// Points at the bottom row of the picture, because the positive height in the header means rows
// are stored from the bottom up.
BYTE* CPaletteDib::Pixels() {
    return m_block ? m_block.get() + sizeof(BITMAPINFOHEADER) + 4 * m_paletteSize : nullptr;
}

const RGBQUAD* CPaletteDib::Palette() const {
    return m_block ? reinterpret_cast<const RGBQUAD*>(m_block.get() + sizeof(BITMAPINFOHEADER)) : nullptr;
}

void CPaletteDib::SetPaletteEntry(int index, BYTE red, BYTE green, BYTE blue) {
    if (!m_block || m_paletteSize == 0 || index < 0 || index >= m_paletteSize) return;
    auto* pal = reinterpret_cast<RGBQUAD*>(m_block.get() + sizeof(BITMAPINFOHEADER));
    pal[index] = RGBQUAD{blue, green, red, 0};
}

// Mixes the colour into the palette as it stands, so repeated calls add up. With percent 25, a red
// of 200 over an entry of 100 gives (5000 + 7500) / 100 = 125.
void CPaletteDib::TintPalette(COLORREF colour, int percent) {
    if (!m_block || m_paletteSize == 0) return;
    percent = std::clamp(percent, 0, 100);
    auto* pal = reinterpret_cast<RGBQUAD*>(m_block.get() + sizeof(BITMAPINFOHEADER));
    int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    for (int i = 0; i < m_paletteSize; ++i) {
        pal[i].rgbRed = static_cast<BYTE>((r * percent + pal[i].rgbRed * (100 - percent)) / 100);
        pal[i].rgbGreen = static_cast<BYTE>((g * percent + pal[i].rgbGreen * (100 - percent)) / 100);
        pal[i].rgbBlue = static_cast<BYTE>((b * percent + pal[i].rgbBlue * (100 - percent)) / 100);
    }
}

// The value is a raw byte, not a pixel index: at 4 bits it holds two pixels, so index 1 everywhere
// needs 0x11, and at 1 bit it needs 0xFF.
void CPaletteDib::Fill(BYTE value) {
    if (BYTE* p = Pixels()) std::memset(p, value, static_cast<size_t>(m_rowSize) * m_header.biHeight);
}

void CPaletteDib::SetPixel(int x, int y, BYTE value) {
    if (!m_block || m_paletteSize == 0) return;
    if (x < 0 || y < 0 || x >= m_header.biWidth || y >= m_header.biHeight) return;
    // Flips y for the bottom-up rows: with a height of 10, y = 0 lies in stored row 9.
    BYTE* row = Pixels() + static_cast<size_t>(m_header.biHeight - y - 1) * m_rowSize;
    switch (m_header.biBitCount) {
        case 8:
            row[x] = value;
            break;
        case 4:
            // Two pixels share a byte, the left one in the high half. x = 5 changes the low half
            // of byte 2 and keeps its neighbour.
            if (x & 1)
                row[x / 2] = static_cast<BYTE>((row[x / 2] & 0xF0) | (value & 15));
            else
                row[x / 2] = static_cast<BYTE>((row[x / 2] & 0x0F) | (value << 4));
            break;
        case 1: {
            // The leftmost pixel is the highest bit: x = 10 gives byte 1 and mask 0x20.
            BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
            row[x / 8] = (value & 1) ? (row[x / 8] | bit) : (row[x / 8] & static_cast<BYTE>(~bit));
            break;
        }
    }
}

void CPaletteDib::Draw(HDC dc, int x, int y) {
    if (!m_block || !dc) return;
    if (!m_section) {
        m_section = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(m_block.get()), DIB_RGB_COLORS,
                                     &m_sectionBits, nullptr, 0);
        if (!m_section) return;
    }
    // The section is reused between calls, so the rows are copied on each draw to bring in pixel
    // edits. The sizes match because both use 4-byte row padding.
    std::memcpy(m_sectionBits, Pixels(), static_cast<size_t>(m_rowSize) * m_header.biHeight);
    if (!m_memDC) {
        m_memDC = CreateCompatibleDC(dc);
        if (!m_memDC) return;
        SelectObject(m_memDC, m_section);
    }
    BitBlt(dc, x, y, m_header.biWidth, m_header.biHeight, m_memDC, 0, 0, SRCCOPY);
}
