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
    // Copies into 32-bit rows (stride = width*4) in the given row order.
    std::vector<uint8_t> toBgra32(bool bottomUp) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_pixels;
};

enum class ResampleMode { Nearest, Bilinear };

// Scales to width x height (both > 0); an invalid source or size gives an invalid image.
Image resample(const Image& src, int width, int height, ResampleMode mode = ResampleMode::Bilinear);

// Largest image the decoders accept (per side and in total pixels); larger files are refused
// before any allocation.
constexpr int kMaxImageSide = 32768;
constexpr long long kMaxImagePixels = 128LL * 1024 * 1024;

}  // namespace dova::image
