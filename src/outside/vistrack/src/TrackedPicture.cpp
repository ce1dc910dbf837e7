#include "TrackedPicture.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dova::vistrack {

namespace {

// columns[i] = the sum of row[i] over n rows stride bytes apart, sixteen columns at a step where
// SSE2 is there (kept in registers over the n rows: each sum is stored once).
void sumRows(const unsigned char* row, std::size_t stride, int n, std::size_t count, std::uint16_t* columns) {
    std::size_t i = 0;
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
// Taps is n where the compiler may unroll it (the common 2, 3 and 4), else 0 and n is read.
// Rounded division by the block's area (at most 4096) as a multiply: with M = ceil(2^32 / area),
// (s * M) >> 32 is s / area rounded down for every s below 2^20, and s stays below 256 * 4096.
template <int Taps>
void averageColumns(const std::uint16_t* c, int outWidth, int n, unsigned char* out) {
    const int taps = Taps > 0 ? Taps : n;
    const std::uint32_t area = static_cast<std::uint32_t>(taps) * static_cast<std::uint32_t>(taps);
    const std::uint64_t multiplier = ((std::uint64_t{1} << 32) + area - 1) / area;
    const std::uint32_t half = area / 2;
    for (int x = 0; x < outWidth; ++x, out += 3) {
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

// A whole-number reduction may leave this much more than the covering size (1920 x 1080 by 4 is
// 480 x 270, a fractional step follows; 1280 x 720 by 3 is 426 x 240, none follows).
constexpr double kWholeStepSlack = 1.1;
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
    if (!frame || !copy || !averaged || !l.reduces() || l.step > kMaxBlockSide || l.width() < 1 ||
        l.height() < 1)
        return false;
    const std::size_t row = static_cast<std::size_t>(l.frameWidth) * 3;
    const std::size_t skipped = static_cast<std::size_t>(l.frameHeight - l.usedHeight) * row;
    std::memcpy(copy, frame, skipped);
    m_columns.resize(static_cast<std::size_t>(l.width()) * l.step * 3);
    // A band of one block row (a few kilobytes): averaged from cache right after its copy.
    const std::size_t band = static_cast<std::size_t>(l.step) * row;
    for (int y = 0; y < l.height(); ++y) {
        const std::size_t at = skipped + static_cast<std::size_t>(y) * band;
        std::memcpy(copy + at, frame + at, band);
        averageBlockRow(frame + at, row, l.width(), l.step, m_columns.data(),
                        averaged + static_cast<std::size_t>(y) * l.width() * 3);
    }
    return true;
}

void TrackedPicture::setFrameSize(int width, int height) {
    m_width = width;
    m_height = height;
    const BlockLayout l = blockLayout(width, height);
    m_step = l.step;
    m_fractional = false;
    m_usedWidth = l.usedWidth;
    m_usedHeight = l.usedHeight;
    m_trackedWidth = l.width();
    m_trackedHeight = l.height();
    if (width > kModelWidth || height > kModelHeight) {
        const double cover =
            std::max(1.0, std::min(double(width) / kModelWidth, double(height) / kModelHeight));
        if (cover / m_step > kWholeStepSlack) {
            m_fractional = true;
            m_trackedWidth = std::max(1, static_cast<int>(std::lround(width / cover)));
            m_trackedHeight = std::max(1, static_cast<int>(std::lround(height / cover)));
        }
    }
    m_toFrameX = m_trackedWidth > 0 ? double(m_usedWidth) / m_trackedWidth : 1.0;
    m_toFrameY = m_trackedHeight > 0 ? double(m_usedHeight) / m_trackedHeight : 1.0;
    m_whole.release();
    m_scaled.release();
}

const unsigned char* TrackedPicture::from(const unsigned char* frame, const AveragedFrame& averaged) {
    if (!frame || m_width <= 0 || m_height <= 0) return nullptr;
    if (m_trackedWidth == m_width && m_trackedHeight == m_height) return frame;
    const std::size_t stride = static_cast<std::size_t>(m_width) * 3;
    const unsigned char* used = frame + static_cast<std::size_t>(m_height - m_usedHeight) * stride;
    const bool ready =
        m_step > 1 && averaged.pixels && averaged.frameWidth == m_width && averaged.frameHeight == m_height;
    try {
        cv::Mat source(m_usedHeight, m_usedWidth, CV_8UC3, const_cast<unsigned char*>(used), stride);
        if (ready) {
            // The block average came with the frame.
            if (!m_fractional) return averaged.pixels;
            source = cv::Mat(m_usedHeight / m_step, m_usedWidth / m_step, CV_8UC3,
                             const_cast<unsigned char*>(averaged.pixels));
        } else if (m_step > 1) {
            cv::Mat& whole = m_fractional ? m_whole : m_scaled;
            whole.create(m_usedHeight / m_step, m_usedWidth / m_step, CV_8UC3);
            if (!averageBlocks(used, stride, m_usedWidth, m_usedHeight, m_step, whole.data)) return nullptr;
            if (!m_fractional) return m_scaled.data;
            source = m_whole;
        }
        cv::resize(source, m_scaled, cv::Size(m_trackedWidth, m_trackedHeight), 0, 0, cv::INTER_AREA);
    } catch (const cv::Exception&) {
        return nullptr;
    }
    return m_scaled.isContinuous() ? m_scaled.data : nullptr;
}

}  // namespace dova::vistrack
