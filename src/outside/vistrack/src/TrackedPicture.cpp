#include "TrackedPicture.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

bool averageBlocks(const unsigned char* src, std::size_t srcStride, int width, int height, int n,
                   unsigned char* dst) {
    if (!src || !dst || n < 1 || n > kMaxBlockSide || width < n || height < n) return false;
    const int outWidth = width / n, outHeight = height / n;
    const std::size_t rowValues = static_cast<std::size_t>(outWidth) * n * 3;
    // Column sums of n rows: at most 64 x 255, so 16 bits hold them and the adds run wide.
    std::vector<std::uint16_t> columns(rowValues);
    for (int y = 0; y < outHeight; ++y) {
        sumRows(src + static_cast<std::size_t>(y) * n * srcStride, srcStride, n, rowValues, columns.data());
        unsigned char* out = dst + static_cast<std::size_t>(y) * outWidth * 3;
        switch (n) {
            case 2:
                averageColumns<2>(columns.data(), outWidth, n, out);
                break;
            case 3:
                averageColumns<3>(columns.data(), outWidth, n, out);
                break;
            case 4:
                averageColumns<4>(columns.data(), outWidth, n, out);
                break;
            default:
                averageColumns<0>(columns.data(), outWidth, n, out);
                break;
        }
    }
    return true;
}

void TrackedPicture::setFrameSize(int width, int height) {
    m_width = width;
    m_height = height;
    m_step = 1;
    m_fractional = false;
    m_usedWidth = m_trackedWidth = width;
    m_usedHeight = m_trackedHeight = height;
    if (width > kModelWidth || height > kModelHeight) {
        const double cover =
            std::max(1.0, std::min(double(width) / kModelWidth, double(height) / kModelHeight));
        m_step = std::clamp(static_cast<int>(std::floor(cover)), 1, kMaxBlockSide);
        m_usedWidth = width - width % m_step;
        m_usedHeight = height - height % m_step;
        m_trackedWidth = m_usedWidth / m_step;
        m_trackedHeight = m_usedHeight / m_step;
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

const unsigned char* TrackedPicture::from(const unsigned char* frame) {
    if (!frame || m_width <= 0 || m_height <= 0) return nullptr;
    if (m_trackedWidth == m_width && m_trackedHeight == m_height) return frame;
    const std::size_t stride = static_cast<std::size_t>(m_width) * 3;
    const unsigned char* used = frame + static_cast<std::size_t>(m_height - m_usedHeight) * stride;
    try {
        cv::Mat source(m_usedHeight, m_usedWidth, CV_8UC3, const_cast<unsigned char*>(used), stride);
        if (m_step > 1) {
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
