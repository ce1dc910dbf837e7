// A screen bitmap made from a picture of the image library, for the window code that paints
// skin images (header-only: its users link both libraries).
#pragma once

#include <cstdint>
#include <vector>

#include "gdi/Gdi.h"
#include "image/Image.h"

namespace dova::gdi {

// The picture as a screen bitmap of premultiplied pixels, so that its transparent parts blend
// over what lies behind when it is painted with AlphaBlend; null when no bitmap can be made.
inline HBITMAP premultipliedBitmap(const dova::image::Image& img) {
    std::vector<std::uint8_t> px = img.toBgra32(false);
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        const unsigned a = px[i + 3];
        for (int k = 0; k < 3; ++k) px[i + k] = static_cast<std::uint8_t>(px[i + k] * a / 255);
    }
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, img.width(), img.height());
    if (!bmp) return nullptr;
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{40, img.width(), -img.height(), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    SetDIBits(nullptr, bmp, 0, static_cast<UINT>(img.height()), px.data(), &bi, DIB_RGB_COLORS);
    return bmp;
}

}  // namespace dova::gdi
