// 32-bit BGRA image in memory and the pixel helpers around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dova::image {

// Pixels are B,G,R,A bytes (the D3D A8R8G8B8 layout on little-endian), rows top-down,
// stride = width * 4. Alpha is kept as the file stores it, never premultiplied.
class Image {
public:
    Image() = default;
    // Sizes outside kMaxImageSide / kMaxImagePixels, or memory running out, give an invalid image
    // (never an exception).
    Image(int width, int height);

    bool isValid() const { return m_width > 0 && m_height > 0; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return m_width * 4; }
    std::size_t byteSize() const { return m_pixels.size(); }

    uint8_t* data() { return m_pixels.data(); }
    const uint8_t* data() const { return m_pixels.data(); }
    uint8_t* row(int y) { return m_pixels.data() + static_cast<std::size_t>(y) * stride(); }
    const uint8_t* row(int y) const { return m_pixels.data() + static_cast<std::size_t>(y) * stride(); }
    uint8_t* pixel(int x, int y) { return row(y) + x * 4; }
    const uint8_t* pixel(int x, int y) const { return row(y) + x * 4; }

    // Packed 0xAARRGGBB of one pixel (same value a D3DCOLOR holds).
    uint32_t argb(int x, int y) const;
    void setArgb(int x, int y, uint32_t argb);
    void fill(uint32_t argb);

    void reset() { *this = Image(); }
    void flipVertical();
    // True when any pixel's alpha differs from 255.
    bool hasAlpha() const;

    // Builds from 24-bit B,G,R rows (row stride given; bottomUp as in a DIB). Alpha = 255.
    static Image fromBgr24(const uint8_t* rows, int width, int height, int rowStride, bool bottomUp);
    // Copies into 24-bit B,G,R rows padded to 4 bytes (DIB layout) in the given row order.
    std::vector<uint8_t> toBgr24(bool bottomUp) const;
    // Copies into 32-bit rows (stride = width*4) in the given row order. Both copies come back empty
    // when memory runs out.
    std::vector<uint8_t> toBgra32(bool bottomUp) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_pixels;
};

enum class ResampleMode { Nearest, Bilinear };

// Scales to width x height (both > 0); an invalid source or size gives an invalid image.
Image resample(const Image& src, int width, int height, ResampleMode mode = ResampleMode::Bilinear);

// Largest image the decoders accept; larger files are refused before any allocation. 16384 per
// side is the widest surface anything in the system draws into (the off-screen GL viewport of the
// face builder, windows, capture frames); 64 Mpixel (256 MB as BGRA) holds an 8192 x 8192 texture,
// a 48-Mpixel camera photo or a 16384 x 4096 strip. Backgrounds and skins are screen-sized.
constexpr int kMaxImageSide = 16384;
constexpr long long kMaxImagePixels = 64LL * 1024 * 1024;
// All frames of one animation together (each frame is a full canvas): 512 MB as BGRA, e.g. 436
// frames of 640 x 480.
constexpr long long kMaxAnimationPixels = 2 * kMaxImagePixels;

}  // namespace dova::image
