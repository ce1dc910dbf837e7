#include "image/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace dova::image {

Image::Image(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
        static_cast<long long>(width) * height > kMaxImagePixels)
        return;
    try {
        m_pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    } catch (const std::bad_alloc&) {
        m_pixels.clear();
        return;
    }
    m_width = width;
    m_height = height;
}

uint32_t Image::argb(int x, int y) const {
    const uint8_t* p = pixel(x, y);
    return (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

void Image::setArgb(int x, int y, uint32_t v) {
    uint8_t* p = pixel(x, y);
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
    p[2] = (v >> 16) & 0xFF;
    p[3] = (v >> 24) & 0xFF;
}

void Image::fill(uint32_t v) {
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) setArgb(x, y, v);
}

void Image::flipVertical() {
    std::vector<uint8_t> tmp(stride());
    for (int a = 0, b = m_height - 1; a < b; ++a, --b) {
        std::memcpy(tmp.data(), row(a), stride());
        std::memcpy(row(a), row(b), stride());
        std::memcpy(row(b), tmp.data(), stride());
    }
}

bool Image::hasAlpha() const {
    for (std::size_t i = 3; i < m_pixels.size(); i += 4)
        if (m_pixels[i] != 255) return true;
    return false;
}

Image Image::fromBgr24(const uint8_t* rows, int width, int height, int rowStride, bool bottomUp) {
    Image img(width, height);
    if (!img.isValid() || !rows || rowStride < width * 3) return Image();
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = rows + static_cast<std::size_t>(bottomUp ? height - 1 - y : y) * rowStride;
        uint8_t* d = img.row(y);
        for (int x = 0; x < width; ++x, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 255;
        }
    }
    return img;
}

std::vector<uint8_t> Image::toBgr24(bool bottomUp) const {
    const int dstStride = (m_width * 3 + 3) & ~3;
    std::vector<uint8_t> out;
    try {
        out.assign(static_cast<std::size_t>(dstStride) * m_height, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* s = row(y);
        uint8_t* d = out.data() + static_cast<std::size_t>(bottomUp ? m_height - 1 - y : y) * dstStride;
        for (int x = 0; x < m_width; ++x, s += 4, d += 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
    return out;
}

std::vector<uint8_t> Image::toBgra32(bool bottomUp) const {
    std::vector<uint8_t> out;
    try {
        out.resize(m_pixels.size());
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (int y = 0; y < m_height; ++y)
        std::memcpy(out.data() + static_cast<std::size_t>(bottomUp ? m_height - 1 - y : y) * stride(), row(y),
                    stride());
    return out;
}

namespace {

// std::lround of a value in [0, 255] without the library call: the whole part,
// one more when the (exact) fraction is at least a half.
inline uint8_t roundHalfAway(double v) {
    const double whole = std::floor(v);
    return static_cast<uint8_t>(static_cast<int>(whole) + (v - whole >= 0.5 ? 1 : 0));
}

}  // namespace

Image resample(const Image& src, int width, int height, ResampleMode mode) {
    if (!src.isValid()) return Image();
    Image dst(width, height);
    if (!dst.isValid()) return Image();
    const double sx = static_cast<double>(src.width()) / width;
    const double sy = static_cast<double>(src.height()) / height;
    if (mode == ResampleMode::Nearest) {
        for (int y = 0; y < height; ++y) {
            uint8_t* d = dst.row(y);
            const int yy = std::min(src.height() - 1, static_cast<int>((y + 0.5) * sy));
            for (int x = 0; x < width; ++x) {
                const int xx = std::min(src.width() - 1, static_cast<int>((x + 0.5) * sx));
                std::memcpy(d + x * 4, src.pixel(xx, yy), 4);
            }
        }
        return dst;
    }
    // Pixel-centre aligned bilinear, edges clamped. A column's taps are the same on
    // every row: worked out once.
    struct Tap {
        int x0, x1;
        double wx;
    };
    std::vector<Tap> taps(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, static_cast<double>(src.width() - 1));
        const int x0 = static_cast<int>(fx);
        taps[static_cast<std::size_t>(x)] = {x0 * 4, std::min(x0 + 1, src.width() - 1) * 4, fx - x0};
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* d = dst.row(y);
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, static_cast<double>(src.height() - 1));
        const int y0 = static_cast<int>(fy);
        const int y1 = std::min(y0 + 1, src.height() - 1);
        const double wy = fy - y0;
        const uint8_t* r0 = src.row(y0);
        const uint8_t* r1 = src.row(y1);
        for (int x = 0; x < width; ++x, d += 4) {
            const Tap& t = taps[static_cast<std::size_t>(x)];
            const uint8_t* p00 = r0 + t.x0;
            const uint8_t* p10 = r0 + t.x1;
            const uint8_t* p01 = r1 + t.x0;
            const uint8_t* p11 = r1 + t.x1;
            for (int c = 0; c < 4; ++c) {
                const double top = p00[c] + (p10[c] - p00[c]) * t.wx;
                const double bot = p01[c] + (p11[c] - p01[c]) * t.wx;
                d[c] = roundHalfAway(std::clamp(top + (bot - top) * wy, 0.0, 255.0));
            }
        }
    }
    return dst;
}

}  // namespace dova::image
