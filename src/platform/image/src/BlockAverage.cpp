#include "image/BlockAverage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dova::image {

namespace {

#if defined(__x86_64__) || defined(__i386__)
#define DOVA_BLOCKS_AVX2 1
#include <immintrin.h>

bool haveAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

// sumRows sixteen columns at a step; returns how many it did.
__attribute__((target("avx2"))) std::size_t sumRowsAvx2(const unsigned char* row, std::size_t stride, int n,
                                                        std::size_t count, std::uint16_t* columns) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const unsigned char* p = row + i;
        __m256i sum = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        for (int k = 1; k < n; ++k) {
            p += stride;
            sum = _mm256_add_epi16(
                sum, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns + i), sum);
    }
    return i;
}

// Byte picks for averageColumnsAvx2: output byte o (pixel o / 3, colour o % 3) is the sum at lane
// p = 3 * Taps * (o / 3) + o % 3; the low 128 bits pick the lanes below 16, the high ones the rest.
template <int Taps>
struct ColumnPicks {
    static constexpr int kLanes = 3 * Taps;                // column sums per output pixel
    static constexpr int kPixels = (32 - 3) / kLanes + 1;  // output pixels from 32 lanes
    alignas(32) std::uint8_t m[32];
    ColumnPicks() {
        for (int o = 0; o < 16; ++o) {
            const int p = o < 3 * kPixels ? kLanes * (o / 3) + o % 3 : 99;
            m[o] = p < 16 ? static_cast<std::uint8_t>(p) : 0x80;
            m[16 + o] = p >= 16 && p < 32 ? static_cast<std::uint8_t>(p - 16) : 0x80;
        }
    }
};

// averageColumns for 2, 3 and 4 taps, a few pixels at a step: the tap sums of 32 lanes at once,
// the division by the area as a 16-bit high multiply (exact here: with M = ceil(2^16 / area), the
// sums stay below 2^15 and M * area - 2^16 is 0 or 2), then the lanes of whole pixels picked out.
// Returns how many pixels it did; writes at most 16 bytes from each step's start, within the row.
template <int Taps>
__attribute__((target("avx2"))) int averageColumnsAvx2(const std::uint16_t* c, int outWidth,
                                                       unsigned char* out) {
    using Picks = ColumnPicks<Taps>;
    static const Picks picks;
    constexpr int area = Taps * Taps;
    const __m256i half = _mm256_set1_epi16(area / 2),
                  multiplier = _mm256_set1_epi16(static_cast<short>((65536 + area - 1) / area)),
                  pick = _mm256_load_si256(reinterpret_cast<const __m256i*>(picks.m));
    const std::size_t lanes = static_cast<std::size_t>(outWidth) * Picks::kLanes;
    int x = 0;
    for (; x + Picks::kPixels <= outWidth && 3 * x + 16 <= 3 * outWidth &&
           static_cast<std::size_t>(x) * Picks::kLanes + 3 * (Taps - 1) + 32 <= lanes;
         x += Picks::kPixels) {
        const std::uint16_t* p = c + static_cast<std::size_t>(x) * Picks::kLanes;
        __m256i lo = half, hi = half;
        for (int t = 0; t < Taps; ++t, p += 3) {
            lo = _mm256_add_epi16(lo, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
            hi = _mm256_add_epi16(hi, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)));
        }
        lo = _mm256_mulhi_epu16(lo, multiplier);
        hi = _mm256_mulhi_epu16(hi, multiplier);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        const __m256i picked = _mm256_shuffle_epi8(bytes, pick);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x),
                         _mm_or_si128(_mm256_castsi256_si128(picked), _mm256_extracti128_si256(picked, 1)));
    }
    return x;
}
#endif

// columns[i] = the sum of row[i] over n rows stride bytes apart, many columns at a step where
// the processor has vectors (kept in registers over the n rows: each sum is stored once).
void sumRows(const unsigned char* row, std::size_t stride, int n, std::size_t count, std::uint16_t* columns) {
    std::size_t i = 0;
#if DOVA_BLOCKS_AVX2
    if (haveAvx2()) i = sumRowsAvx2(row, stride, n, count, columns);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        __m128i lo = zero, hi = zero;
        const unsigned char* p = row + i;
        for (int k = 0; k < n; ++k, p += stride) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(bytes, zero));
            hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(bytes, zero));
        }
        auto* out = reinterpret_cast<__m128i*>(columns + i);
        _mm_storeu_si128(out, lo);
        _mm_storeu_si128(out + 1, hi);
    }
#endif
    for (; i < count; ++i) {
        std::uint32_t sum = 0;
        for (int k = 0; k < n; ++k) sum += row[i + static_cast<std::size_t>(k) * stride];
        columns[i] = static_cast<std::uint16_t>(sum);
    }
}

// One output row from its column sums: each pixel the rounded mean of n columns of each colour.
// Taps is n where the compiler may unroll it (the common 2, 3 and 4, which have vector code too),
// else 0 and n is read. Rounded division by the block's area (at most 4096) as a multiply: with
// M = ceil(2^32 / area), (s * M) >> 32 is s / area rounded down for every s below 2^20, and s stays
// below 256 * 4096.
template <int Taps>
void averageColumns(const std::uint16_t* c, int outWidth, int n, unsigned char* out) {
    const int taps = Taps > 0 ? Taps : n;
    int x = 0;
#if DOVA_BLOCKS_AVX2
    if constexpr (Taps >= 2 && Taps <= 4) {
        if (haveAvx2()) x = averageColumnsAvx2<Taps>(c, outWidth, out);
    }
#endif
    c += static_cast<std::size_t>(x) * taps * 3;
    out += static_cast<std::size_t>(x) * 3;
    const std::uint32_t area = static_cast<std::uint32_t>(taps) * static_cast<std::uint32_t>(taps);
    const std::uint64_t multiplier = ((std::uint64_t{1} << 32) + area - 1) / area;
    const std::uint32_t half = area / 2;
    for (; x < outWidth; ++x, out += 3) {
        std::uint32_t b = half, g = half, r = half;
#pragma GCC unroll 4
        for (int k = 0; k < taps; ++k, c += 3) {
            b += c[0];
            g += c[1];
            r += c[2];
        }
        out[0] = static_cast<unsigned char>((b * multiplier) >> 32);
        out[1] = static_cast<unsigned char>((g * multiplier) >> 32);
        out[2] = static_cast<unsigned char>((r * multiplier) >> 32);
    }
}

}  // namespace

namespace {

// One output row from the n rows at src: its column sums, then each pixel's mean.
void averageBlockRow(const unsigned char* src, std::size_t srcStride, int outWidth, int n,
                     std::uint16_t* columns, unsigned char* out) {
    sumRows(src, srcStride, n, static_cast<std::size_t>(outWidth) * n * 3, columns);
    switch (n) {
        case 2:
            averageColumns<2>(columns, outWidth, n, out);
            break;
        case 3:
            averageColumns<3>(columns, outWidth, n, out);
            break;
        case 4:
            averageColumns<4>(columns, outWidth, n, out);
            break;
        default:
            averageColumns<0>(columns, outWidth, n, out);
            break;
    }
}

}  // namespace

bool averageBlocks(const unsigned char* src, std::size_t srcStride, int width, int height, int n,
                   unsigned char* dst) {
    if (!src || !dst || n < 1 || n > kMaxBlockSide || width < n || height < n) return false;
    const int outWidth = width / n, outHeight = height / n;
    // Column sums of n rows: at most 64 x 255, so 16 bits hold them and the adds run wide.
    std::vector<std::uint16_t> columns(static_cast<std::size_t>(outWidth) * n * 3);
    for (int y = 0; y < outHeight; ++y)
        averageBlockRow(src + static_cast<std::size_t>(y) * n * srcStride, srcStride, outWidth, n,
                        columns.data(), dst + static_cast<std::size_t>(y) * outWidth * 3);
    return true;
}

BlockLayout blockLayout(int width, int height) {
    BlockLayout l;
    l.frameWidth = width;
    l.frameHeight = height;
    l.usedWidth = width;
    l.usedHeight = height;
    if (width > kModelWidth || height > kModelHeight) {
        const double cover =
            std::max(1.0, std::min(double(width) / kModelWidth, double(height) / kModelHeight));
        l.step = std::clamp(static_cast<int>(std::floor(cover)), 1, kMaxBlockSide);
        l.usedWidth = width - width % l.step;
        l.usedHeight = height - height % l.step;
    }
    return l;
}

bool AveragingCopier::copy(const unsigned char* frame, const BlockLayout& l, unsigned char* copy,
                           unsigned char* averaged) {
    return copy && pass(frame, l, copy, averaged);
}

bool AveragingCopier::average(const unsigned char* frame, const BlockLayout& l, unsigned char* averaged) {
    return pass(frame, l, nullptr, averaged);
}

bool AveragingCopier::averageRow(const unsigned char* frame, const BlockLayout& l, int y,
                                 unsigned char* averaged) {
    if (!frame || !averaged || !l.reduces() || l.step > kMaxBlockSide || y < 0 || y >= l.height())
        return false;
    const std::size_t row = static_cast<std::size_t>(l.frameWidth) * 3;
    const std::size_t skipped = static_cast<std::size_t>(l.frameHeight - l.usedHeight) * row;
    m_columns.resize(static_cast<std::size_t>(l.width()) * l.step * 3);
    averageBlockRow(frame + skipped + static_cast<std::size_t>(y) * l.step * row, row, l.width(), l.step,
                    m_columns.data(), averaged + static_cast<std::size_t>(y) * l.width() * 3);
    return true;
}

bool AveragingCopier::pass(const unsigned char* frame, const BlockLayout& l, unsigned char* copy,
                           unsigned char* averaged) {
    if (!frame || !averaged || !l.reduces() || l.step > kMaxBlockSide || l.width() < 1 || l.height() < 1)
        return false;
    const std::size_t row = static_cast<std::size_t>(l.frameWidth) * 3;
    const std::size_t skipped = static_cast<std::size_t>(l.frameHeight - l.usedHeight) * row;
    if (copy) std::memcpy(copy, frame, skipped);
    m_columns.resize(static_cast<std::size_t>(l.width()) * l.step * 3);
    // A band of one block row (a few kilobytes): averaged from cache right after its copy.
    const std::size_t band = static_cast<std::size_t>(l.step) * row;
    for (int y = 0; y < l.height(); ++y) {
        const std::size_t at = skipped + static_cast<std::size_t>(y) * band;
        if (copy) std::memcpy(copy + at, frame + at, band);
        averageBlockRow(frame + at, row, l.width(), l.step, m_columns.data(),
                        averaged + static_cast<std::size_t>(y) * l.width() * 3);
    }
    return true;
}

}  // namespace dova::image
