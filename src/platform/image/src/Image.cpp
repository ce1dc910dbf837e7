/*
 * Stores a picture as rows of four-byte pixels in the order blue, green, red, alpha, top row first
 * and without padding, and converts, flips and rescales it. The constructor is where sizes are
 * checked and memory is taken: it either sets up the buffer and both dimensions or leaves the
 * object empty. fromBgr24 and resample build their result through it and test isValid() before
 * writing pixels. The export functions turn the same buffer into byte rows, in either vertical
 * order.
 */
#include "image/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dova::image {

// A refused size or a failed allocation is not thrown but leaves an empty image, so callers must
// test isValid(). The product is formed in long long so that two large sides cannot overflow
// before the comparison.
Image::Image(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
        static_cast<long long>(width) * height > kMaxImagePixels)
        return;
    try {
        // Zero bytes mean transparent black, which decodeGif relies on for its canvas.
        m_pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    } catch (const std::bad_alloc&) {
        m_pixels.clear();
        return;
    }
    // Set only after the buffer exists, so the dimensions never describe memory that was not
    // obtained.
    m_width = width;
    m_height = height;
}

// Packs the pixel as 0xAARRGGBB whatever the machine's byte order: stored bytes 10 20 30 FF (hex)
// give 0xFF302010. setArgb is the exact inverse.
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

// Swaps rows from the outside inwards through one spare row. With height 5 it swaps 0 with 4 and 1
// with 3, and row 2 stays where it is.
void Image::flipVertical() {
    std::vector<uint8_t> tmp(stride());
    for (int a = 0, b = m_height - 1; a < b; ++a, --b) {
        std::memcpy(tmp.data(), row(a), stride());
        std::memcpy(row(a), row(b), stride());
        std::memcpy(row(b), tmp.data(), stride());
    }
}

// Looks at every fourth byte from index 3 and stops at the first that is not 255. It reports
// pixels that are not opaque, not the presence of a channel, so an empty image gives false.
bool Image::hasAlpha() const {
    for (std::size_t i = 3; i < m_pixels.size(); i += 4)
        if (m_pixels[i] != 255) return true;
    return false;
}

Image Image::fromBgr24(const uint8_t* rows, int width, int height, int rowStride, bool bottomUp) {
    Image img(width, height);
    // A stride shorter than the pixels of a row would make the rows overlap, so it is refused
    // along with null data; a negative stride fails the same test.
    if (!img.isValid() || !rows || rowStride < width * 3) return Image();
    for (int y = 0; y < height; ++y) {
        // For bottom-up data of height 3, output row 0 reads source row 2.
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
    // Rounds the row up to a multiple of four bytes: width 3 needs 9 and gets 12, width 5 needs 15
    // and gets 16.
    const int dstStride = (m_width * 3 + 3) & ~3;
    std::vector<uint8_t> out;
    try {
        // Filling with zeros gives the padding bytes a fixed value, since the loop below writes
        // only the pixels.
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

// Four-byte pixels are aligned already, so whole rows are copied and only their order can change.
// Running out of memory gives an empty vector.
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

// std::lround of a value in [0, 255] without a library call: the whole part (truncation
// is the floor here), one more when the (exact) fraction is at least a half.
inline uint8_t roundHalfAway(double v) {
    const int whole = static_cast<int>(v);
    // The result cannot pass 255: 254.5 becomes 254 + 1, while 255.0 has no fraction to round up.
    return static_cast<uint8_t>(whole + (v - whole >= 0.5 ? 1 : 0));
}

#if defined(__SSE2__)
// The four channels of one bilinear pixel, two at a time in double precision: the same
// operations in the same order as the per-channel formula, so the same bytes.
inline void blendPixel(const uint8_t* p00, const uint8_t* p10, const uint8_t* p01, const uint8_t* p11,
                       double wx, double wy, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const auto widen = [zero](const uint8_t* p) {
        int32_t bytes;
        std::memcpy(&bytes, p, 4);
        // Interleaving with zeros twice turns the four bytes into four 32-bit lanes, so the
        // differences taken below can be negative.
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
    };
    const __m128i a = widen(p00), b = widen(p10), c = widen(p01), e = widen(p11);
    const __m128i ab = _mm_sub_epi32(b, a), ce = _mm_sub_epi32(e, c);
    const __m128d vx = _mm_set1_pd(wx), vy = _mm_set1_pd(wy);
    const __m128d lo = _mm_setzero_pd(), hi = _mm_set1_pd(255.0), half = _mm_set1_pd(0.5);
    __m128i rounded[2];
    for (int h = 0; h < 2; ++h) {
        // Channels 2h and 2h + 1.
        const auto pick = [h](__m128i v) { return _mm_cvtepi32_pd(h ? _mm_shuffle_epi32(v, 0xEE) : v); };
        const __m128d top = _mm_add_pd(pick(a), _mm_mul_pd(pick(ab), vx));
        const __m128d bot = _mm_add_pd(pick(c), _mm_mul_pd(pick(ce), vx));
        __m128d v = _mm_add_pd(top, _mm_mul_pd(_mm_sub_pd(bot, top), vy));
        v = _mm_min_pd(_mm_max_pd(v, lo), hi);
        const __m128i whole = _mm_cvttpd_epi32(v);
        const __m128d up = _mm_cmpge_pd(_mm_sub_pd(v, _mm_cvtepi32_pd(whole)), half);
        // The comparison's all-ones halves are -1 in the whole numbers' two lanes.
        rounded[h] = _mm_sub_epi32(whole, _mm_shuffle_epi32(_mm_castpd_si128(up), _MM_SHUFFLE(3, 3, 2, 0)));
    }
    // Takes just the lower two lanes of each half; the upper lanes were disturbed by the
    // subtraction above and are dropped here.
    const __m128i four = _mm_unpacklo_epi64(rounded[0], rounded[1]);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(four, zero), zero));
    std::memcpy(out, &bytes, 4);
}
#endif

}  // namespace

// Scales to any size the constructor accepts; an invalid source or target size gives an empty
// image.
Image resample(const Image& src, int width, int height, ResampleMode mode) {
    if (!src.isValid()) return Image();
    Image dst(width, height);
    if (!dst.isValid()) return Image();
    const double sx = static_cast<double>(src.width()) / width;
    const double sy = static_cast<double>(src.height()) / height;
    if (mode == ResampleMode::Nearest) {
        for (int y = 0; y < height; ++y) {
            uint8_t* d = dst.row(y);
            // Samples at the centre of the output pixel: going from 4 rows to 2, sy is 2 and rows
            // 1 and 3 are taken. The minimum keeps a product that rounds up from reaching past the
            // last row.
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
        // Going from 2 columns to 4, sx is 0.5 and the positions are -0.25, 0.25, 0.75 and 1.25,
        // which the clamp turns into 0, 0.25, 0.75 and 1.
        const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, static_cast<double>(src.width() - 1));
        const int x0 = static_cast<int>(fx);
        // The offsets are kept in bytes, hence the factor 4. At the right edge both taps name the
        // last column, so no pixel beyond the row is read.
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
#if defined(__SSE2__)
            blendPixel(p00, p10, p01, p11, t.wx, wy, d);
#else
            for (int c = 0; c < 4; ++c) {
                const double top = p00[c] + (p10[c] - p00[c]) * t.wx;
                const double bot = p01[c] + (p11[c] - p01[c]) * t.wx;
                d[c] = roundHalfAway(std::clamp(top + (bot - top) * wy, 0.0, 255.0));
            }
#endif
        }
    }
    return dst;
}

}  // namespace dova::image
