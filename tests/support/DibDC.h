// A memory DC holding a 32-bit DIB section, for drawing tests on the GDI layer.
#pragma once

#include <cstdint>

#include "gdi/Gdi.h"

namespace dova::test {

// A memory DC holding a top-down 32-bit DIB section of w x h.
struct DibDC {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    std::uint32_t* px = nullptr;
    int w = 0, h = 0;
    DibDC(int width, int height, std::uint32_t fill = 0) : w(width), h(height) {
        BITMAPINFO bi{};
        bi.bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        px = static_cast<std::uint32_t*>(bits);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bmp);
        for (int i = 0; i < w * h; ++i) px[i] = fill;
    }
    ~DibDC() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bmp);
    }
    std::uint32_t at(int x, int y) const { return px[y * w + x]; }
    std::uint32_t rgb(int x, int y) const { return px[y * w + x] & 0xFFFFFF; }
};

}  // namespace dova::test
