// Pixel format helpers: size, 8-bit ARGB conversion of one pixel and of rows.
#pragma once
#include <cstdint>
#include <cstring>

#include "d3d9/d3d9.h"

namespace dova::d3d9impl {

// Gives 0 for a format not listed, so check for 0 before dividing by the result or sizing a buffer
// with it. A size does not mean the pixels can be converted: D3DFMT_A8L8 has 2 bytes here but
// readARGB returns 0 for it.
inline UINT bytesPerPixel(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8:
        case D3DFMT_A2R10G10B10:
        case D3DFMT_A2B10G10R10:
        case D3DFMT_G16R16:
        case D3DFMT_D32:
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D24X4S4:
            return 4;
        case D3DFMT_R8G8B8:
            return 3;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_A8L8:
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D15S1:
            return 2;
        case D3DFMT_A8:
        case D3DFMT_L8:
        case D3DFMT_R3G3B2:
            return 1;
        default:
            return 0;
    }
}

// Shares no format with isColorFormat, and each format named here also has a size in
// bytesPerPixel.
inline bool isDepthFormat(D3DFORMAT f) {
    return f == D3DFMT_D16 || f == D3DFMT_D16_LOCKABLE || f == D3DFMT_D15S1 || f == D3DFMT_D24S8 ||
           f == D3DFMT_D24X8 || f == D3DFMT_D24X4S4 || f == D3DFMT_D32;
}

// Colour formats we can read and write as pixels.
inline bool isColorFormat(D3DFORMAT f) {
    // Keep this list in step with readARGB and writeARGB: a format added only here would read as 0
    // and its writes would be dropped silently.
    switch (f) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_R8G8B8:
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8:
        case D3DFMT_A2R10G10B10:
        case D3DFMT_A8:
        case D3DFMT_L8:
            return true;
        default:
            return false;
    }
}

// Copies the top bits into the empty low ones so the full range is reached: 31 gives 248 | 7 =
// 255, and 0 stays 0. The input must already be masked to five bits.
inline uint32_t expand5(uint32_t v) {
    return (v << 3) | (v >> 2);
}
// Same idea for six bits: 63 gives 252 | 3 = 255.
inline uint32_t expand6(uint32_t v) {
    return (v << 2) | (v >> 4);
}
// Times 17 writes the four bits twice: 0xA becomes 0xAA.
inline uint32_t expand4(uint32_t v) {
    return v * 17;
}

// One pixel at p in format f -> 0xAARRGGBB.
inline uint32_t readARGB(D3DFORMAT f, const uint8_t* p) {
    switch (f) {
        case D3DFMT_A8R8G8B8: {
            uint32_t v;
            // memcpy because p need not be aligned for a 32-bit load.
            std::memcpy(&v, p, 4);
            return v;
        }
        case D3DFMT_X8R8G8B8: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v | 0xFF000000u;
        }
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8: {
            // Bytes lie in memory as red, green, blue, alpha, so red and blue swap places.
            uint32_t a = f == D3DFMT_A8B8G8R8 ? p[3] : 255u;
            return (a << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
        case D3DFMT_A2R10G10B10: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            // Two alpha bits times 85 give 0, 85, 170 or 255. Each ten-bit colour loses its low
            // two bits, hence shifts of 22, 12 and 2.
            return ((v >> 30) * 85u << 24) | (((v >> 22) & 255u) << 16) | (((v >> 12) & 255u) << 8) |
                   ((v >> 2) & 255u);
        }
        case D3DFMT_R8G8B8:
            return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        case D3DFMT_R5G6B5: {
            uint32_t v = p[0] | (uint32_t(p[1]) << 8);
            return 0xFF000000u | (expand5(v >> 11) << 16) | (expand6((v >> 5) & 63) << 8) | expand5(v & 31);
        }
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            uint32_t v = p[0] | (uint32_t(p[1]) << 8);
            // The single alpha bit becomes fully opaque or fully clear.
            uint32_t a = f == D3DFMT_X1R5G5B5 ? 255u : ((v >> 15) ? 255u : 0u);
            return (a << 24) | (expand5((v >> 10) & 31) << 16) | (expand5((v >> 5) & 31) << 8) |
                   expand5(v & 31);
        }
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: {
            uint32_t v = p[0] | (uint32_t(p[1]) << 8);
            uint32_t a = f == D3DFMT_X4R4G4B4 ? 255u : expand4(v >> 12);
            return (a << 24) | (expand4((v >> 8) & 15) << 16) | (expand4((v >> 4) & 15) << 8) |
                   expand4(v & 15);
        }
        case D3DFMT_A8:
            // There is no colour to read, so the result is black with this alpha.
            return uint32_t(p[0]) << 24;
        case D3DFMT_L8:
            // The multiplication copies the grey into three channels: 0x80 gives 0x808080.
            return 0xFF000000u | uint32_t(p[0]) * 0x010101u;
        default:
            return 0;
    }
}

// 0xAARRGGBB -> one pixel at p in format f (truncating to the format's bits).
inline void writeARGB(D3DFORMAT f, uint8_t* p, uint32_t c) {
    uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    switch (f) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            std::memcpy(p, &c, 4);
            return;
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8:
            p[0] = uint8_t(r);
            p[1] = uint8_t(g);
            p[2] = uint8_t(b);
            p[3] = uint8_t(a);
            return;
        case D3DFMT_A2R10G10B10: {
            // Colours are scaled to ten bits, so 255 reaches 1023. 128 becomes 513, and readARGB
            // turns that back into 128.
            uint32_t v =
                ((a >> 6) << 30) | ((r * 1023 / 255) << 20) | ((g * 1023 / 255) << 10) | (b * 1023 / 255);
            std::memcpy(p, &v, 4);
            return;
        }
        case D3DFMT_R8G8B8:
            p[0] = uint8_t(b);
            p[1] = uint8_t(g);
            p[2] = uint8_t(r);
            return;
        case D3DFMT_R5G6B5: {
            // Low bits are cut without rounding, so red 7 becomes 0. A pixel read by readARGB and
            // written back keeps its bits.
            uint32_t v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
            return;
        }
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            uint32_t v = ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            // The unused bit is stored as 1, so the same bits taken as A1R5G5B5 are opaque.
            if (f == D3DFMT_X1R5G5B5) v |= 0x8000u;
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
            return;
        }
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: {
            uint32_t v = ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
            if (f == D3DFMT_X4R4G4B4) v |= 0xF000u;
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
            return;
        }
        case D3DFMT_A8:
            p[0] = uint8_t(a);
            return;
        case D3DFMT_L8:
            // The weights add up to 256, so white stays 255 after the shift.
            p[0] = uint8_t((r * 77 + g * 150 + b * 29) >> 8);
            return;
        default:
            return;
    }
}

}  // namespace dova::d3d9impl
