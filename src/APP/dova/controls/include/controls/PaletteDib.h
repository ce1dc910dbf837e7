// An 8-bit (or 1/4-bit) palette bitmap kept in one block: header, palette
// and pixels, drawn through a DIB section made on first use.
#pragma once

#include <cstdint>
#include <memory>

#include "gdi/Gdi.h"

class CPaletteDib {
public:
    CPaletteDib() = default;
    virtual ~CPaletteDib();
    CPaletteDib(const CPaletteDib&) = delete;
    CPaletteDib& operator=(const CPaletteDib&) = delete;

    // Releases the old bitmap and makes a new one; the block or null.
    BITMAPINFO* Create(int width, int height, int bitCount);
    void SetPaletteEntry(int index, BYTE red, BYTE green, BYTE blue);
    // Blends every entry toward colour by percent (at most 100).
    void TintPalette(COLORREF colour, int percent);
    void Fill(BYTE value);
    // (x, y) counted from the top; rows are stored bottom-up.
    void SetPixel(int x, int y, BYTE value);
    void Draw(HDC dc, int x, int y);

    // Access for the texture builder and tests.
    int Width() const { return m_header.biWidth; }
    int Height() const { return m_header.biHeight; }
    int RowSize() const { return m_rowSize; }
    int PaletteSize() const { return m_paletteSize; }
    BYTE* Pixels();  // stored rows, bottom row first
    const RGBQUAD* Palette() const;

private:
    void release();

    std::unique_ptr<std::uint8_t[]> m_block;  // header + palette + pixels
    BITMAPINFOHEADER m_header{};
    int m_rowSize = 0;
    int m_paletteSize = 0;
    HBITMAP m_section = nullptr;
    HDC m_memDC = nullptr;
    void* m_sectionBits = nullptr;
};
