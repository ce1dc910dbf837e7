#include "YuyvRows.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DOVA_YUYV_AVX2 1
#endif

namespace dova::dshow {

namespace {

// R = (max(0, Y - 16) * CY + CVR * V + half) >> 20, G and B alike, U and V centred on 128.
constexpr int kShift = 20;
constexpr int kCY = 1220542, kCUB = 2116026, kCUG = -409993, kCVG = -852492, kCVR = 1673527;
constexpr int kHalf = 1 << (kShift - 1);

std::uint8_t clampByte(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// Pixels from `from` on, a pair at a time.
void rowScalar(const std::uint8_t* yuyv, int from, int width, std::uint8_t* bgr) {
    for (int x = from; x + 1 < width; x += 2) {
        const std::uint8_t* p = yuyv + static_cast<std::ptrdiff_t>(x) * 2;
        const int u = p[1] - 128, v = p[3] - 128;
        const int ruv = kHalf + kCVR * v, guv = kHalf + kCVG * v + kCUG * u, buv = kHalf + kCUB * u;
        for (int k = 0; k < 2; ++k) {
            const int y = std::max(0, p[k * 2] - 16) * kCY;
            std::uint8_t* out = bgr + static_cast<std::ptrdiff_t>(x + k) * 3;
            out[0] = clampByte((y + buv) >> kShift);
            out[1] = clampByte((y + guv) >> kShift);
            out[2] = clampByte((y + ruv) >> kShift);
        }
    }
}

#if DOVA_YUYV_AVX2

// Byte shuffles that interleave 16 blue, 16 green and 16 red bytes into 48 bytes of BGR:
// [output vector][colour][byte], 0x80 where another colour goes.
struct InterleaveMasks {
    alignas(16) std::uint8_t m[3][3][16];
    InterleaveMasks() {
        for (int k = 0; k < 48; ++k)
            for (int c = 0; c < 3; ++c)
                m[k / 16][c][k % 16] = k % 3 == c ? static_cast<std::uint8_t>(k / 3) : 0x80;
    }
};
const InterleaveMasks kMasks;

// One colour of 16 pixels as 16-bit values (pixels 0-7 | 8-15), from the luma terms of pixels
// 0-3 | 8-11 and 4-7 | 12-15 and the chroma term of each pair (pairs 0-3 | 4-7).
__attribute__((target("avx2"))) inline __m256i colourOf(__m256i yLo, __m256i yHi, __m256i chroma) {
    const __m256i lo =
        _mm256_srai_epi32(_mm256_add_epi32(yLo, _mm256_unpacklo_epi32(chroma, chroma)), kShift);
    const __m256i hi =
        _mm256_srai_epi32(_mm256_add_epi32(yHi, _mm256_unpackhi_epi32(chroma, chroma)), kShift);
    return _mm256_packs_epi32(lo, hi);
}

// 16 pixels at a step; returns how many pixels it did.
__attribute__((target("avx2"))) int rowAvx2(const std::uint8_t* yuyv, int width, std::uint8_t* bgr) {
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF), sixteen = _mm256_set1_epi16(16),
                  centre = _mm256_set1_epi16(128), takeU = _mm256_set1_epi32(1),
                  takeV = _mm256_set1_epi32(1 << 16), half = _mm256_set1_epi32(kHalf),
                  cy = _mm256_set1_epi32(kCY), cub = _mm256_set1_epi32(kCUB), cug = _mm256_set1_epi32(kCUG),
                  cvg = _mm256_set1_epi32(kCVG), cvr = _mm256_set1_epi32(kCVR), zero = _mm256_setzero_si256();
    __m128i mask[3][3];
    for (int o = 0; o < 3; ++o)
        for (int c = 0; c < 3; ++c)
            mask[o][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.m[o][c]));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i p =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(yuyv + static_cast<std::ptrdiff_t>(x) * 2));
        // max(0, Y - 16) * CY: pixels 0-3 | 8-11 and 4-7 | 12-15.
        const __m256i y16 = _mm256_subs_epu16(_mm256_and_si256(p, lowBytes), sixteen);
        const __m256i yLo = _mm256_mullo_epi32(_mm256_unpacklo_epi16(y16, zero), cy);
        const __m256i yHi = _mm256_mullo_epi32(_mm256_unpackhi_epi16(y16, zero), cy);
        // Each pair's U and V about 128 as 32-bit values, and the chroma terms.
        const __m256i uv = _mm256_sub_epi16(_mm256_srli_epi16(p, 8), centre);
        const __m256i u = _mm256_madd_epi16(uv, takeU), v = _mm256_madd_epi16(uv, takeV);
        const __m256i ruv = _mm256_add_epi32(half, _mm256_mullo_epi32(v, cvr));
        const __m256i guv =
            _mm256_add_epi32(half, _mm256_add_epi32(_mm256_mullo_epi32(v, cvg), _mm256_mullo_epi32(u, cug)));
        const __m256i buv = _mm256_add_epi32(half, _mm256_mullo_epi32(u, cub));
        // Saturated to bytes, then each colour's 16 bytes in order.
        const __m256i g16 = colourOf(yLo, yHi, guv);
        const __m256i br = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(colourOf(yLo, yHi, buv), colourOf(yLo, yHi, ruv)), 0xD8);
        const __m256i gg = _mm256_permute4x64_epi64(_mm256_packus_epi16(g16, g16), 0xD8);
        const __m128i b = _mm256_castsi256_si128(br), r = _mm256_extracti128_si256(br, 1),
                      g = _mm256_castsi256_si128(gg);
        for (int o = 0; o < 3; ++o) {
            const __m128i out =
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, mask[o][0]), _mm_shuffle_epi8(g, mask[o][1])),
                             _mm_shuffle_epi8(r, mask[o][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr + static_cast<std::ptrdiff_t>(x) * 3 + o * 16),
                             out);
        }
    }
    return x;
}

// GCC 12 takes the undefined inputs its 512-bit intrinsics pass to their masked forms for
// uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Byte picks that interleave blue-red and green vectors (as rowAvx512 packs them: in each 16-byte
// block k, the blue then the red of pixels 8k..8k+7; green likewise, twice) into 96 bytes of BGR:
// [output vector][byte], indices into the two vectors together (green from 64 on).
struct InterleavePicks {
    alignas(64) std::uint8_t m[2][64];
    InterleavePicks() {
        for (int j = 0; j < 128; ++j) {
            const int q = std::min(j, 95) / 3, c = std::min(j, 95) % 3, block = 16 * (q / 8) + q % 8;
            m[j / 64][j % 64] = static_cast<std::uint8_t>(c == 0 ? block : c == 1 ? 64 + block : block + 8);
        }
    }
};
const InterleavePicks kPicks;

// colourOf on 32 pixels (four blocks of 8).
__attribute__((target("avx512f,avx512bw"))) inline __m512i colourOf512(__m512i yLo, __m512i yHi,
                                                                       __m512i chroma) {
    const __m512i lo =
        _mm512_srai_epi32(_mm512_add_epi32(yLo, _mm512_unpacklo_epi32(chroma, chroma)), kShift);
    const __m512i hi =
        _mm512_srai_epi32(_mm512_add_epi32(yHi, _mm512_unpackhi_epi32(chroma, chroma)), kShift);
    return _mm512_packs_epi32(lo, hi);
}

// rowAvx2's arithmetic on 32 pixels at a step; returns how many pixels it did.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int rowAvx512(const std::uint8_t* yuyv, int width,
                                                                     std::uint8_t* bgr) {
    const __m512i lowBytes = _mm512_set1_epi16(0x00FF), sixteen = _mm512_set1_epi16(16),
                  centre = _mm512_set1_epi16(128), takeU = _mm512_set1_epi32(1),
                  takeV = _mm512_set1_epi32(1 << 16), half = _mm512_set1_epi32(kHalf),
                  cy = _mm512_set1_epi32(kCY), cub = _mm512_set1_epi32(kCUB), cug = _mm512_set1_epi32(kCUG),
                  cvg = _mm512_set1_epi32(kCVG), cvr = _mm512_set1_epi32(kCVR), zero = _mm512_setzero_si512();
    const __m512i pick0 = _mm512_load_si512(kPicks.m[0]), pick1 = _mm512_load_si512(kPicks.m[1]);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m512i p = _mm512_loadu_si512(yuyv + static_cast<std::ptrdiff_t>(x) * 2);
        const __m512i y16 = _mm512_subs_epu16(_mm512_and_si512(p, lowBytes), sixteen);
        const __m512i yLo = _mm512_mullo_epi32(_mm512_unpacklo_epi16(y16, zero), cy);
        const __m512i yHi = _mm512_mullo_epi32(_mm512_unpackhi_epi16(y16, zero), cy);
        const __m512i uv = _mm512_sub_epi16(_mm512_srli_epi16(p, 8), centre);
        const __m512i u = _mm512_madd_epi16(uv, takeU), v = _mm512_madd_epi16(uv, takeV);
        const __m512i ruv = _mm512_add_epi32(half, _mm512_mullo_epi32(v, cvr));
        const __m512i guv =
            _mm512_add_epi32(half, _mm512_add_epi32(_mm512_mullo_epi32(v, cvg), _mm512_mullo_epi32(u, cug)));
        const __m512i buv = _mm512_add_epi32(half, _mm512_mullo_epi32(u, cub));
        const __m512i g16 = colourOf512(yLo, yHi, guv);
        const __m512i br = _mm512_packus_epi16(colourOf512(yLo, yHi, buv), colourOf512(yLo, yHi, ruv));
        const __m512i gg = _mm512_packus_epi16(g16, g16);
        std::uint8_t* out = bgr + static_cast<std::ptrdiff_t>(x) * 3;
        _mm512_storeu_si512(out, _mm512_permutex2var_epi8(br, pick0, gg));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64),
                            _mm512_castsi512_si256(_mm512_permutex2var_epi8(br, pick1, gg)));
    }
    return x;
}

#pragma GCC diagnostic pop

#endif

}  // namespace

bool yuyvWideRows() {
#if DOVA_YUYV_AVX2
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512vbmi");
    return avx512;
#else
    return false;
#endif
}

bool yuyvVectorRows() {
#if DOVA_YUYV_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

void yuyvRowToBgr(const std::uint8_t* yuyv, int width, std::uint8_t* bgr, YuyvVectors widest) {
    int done = 0;
#if DOVA_YUYV_AVX2
    if (widest == YuyvVectors::Avx512 && yuyvWideRows()) done = rowAvx512(yuyv, width, bgr);
    if (widest != YuyvVectors::None && yuyvVectorRows())
        done += rowAvx2(yuyv + static_cast<std::ptrdiff_t>(done) * 2, width - done,
                        bgr + static_cast<std::ptrdiff_t>(done) * 3);
#else
    (void)widest;
#endif
    rowScalar(yuyv, done, width, bgr);
}

}  // namespace dova::dshow
