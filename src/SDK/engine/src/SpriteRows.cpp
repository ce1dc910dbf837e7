/*
 * Expands rows of packed 3-byte pixels into 4-byte ones. bgrRowToBgra lets the vector loop take as
 * many whole blocks of 16 as fit, then hands the first pixel left over to the scalar loop, which
 * does the whole row when the shuffles are not chosen or not supported.
 */
#include "SpriteRows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DOVA_SPRITE_SHUFFLE 1
#endif

namespace dova::engine {

namespace {

// Pixels from `from` on.
void rowScalar(const std::uint8_t* bgr, int from, int width, std::uint8_t* bgra) {
    for (int x = from; x < width; ++x) {
        bgra[x * 4] = bgr[x * 3];
        bgra[x * 4 + 1] = bgr[x * 3 + 1];
        bgra[x * 4 + 2] = bgr[x * 3 + 2];
        bgra[x * 4 + 3] = 255;
    }
}

#if DOVA_SPRITE_SHUFFLE

// 16 pixels a step: their 48 bytes as three vectors, cut into four of 12 bytes each spread to 16
// with alpha set. Returns the first pixel left for the scalar rows.
__attribute__((target("ssse3"))) int rowShuffled(const std::uint8_t* bgr, int width, std::uint8_t* bgra) {
    // An index of -1 makes the shuffle write zero, which leaves the alpha byte clear for the OR
    // with opaque.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    // Stopping at whole blocks keeps the 48-byte read and the 64-byte write inside the row: for
    // width 20 one step runs and 16 is returned.
    for (; x + 16 <= width; x += 16) {
        const std::uint8_t* s = bgr + static_cast<std::ptrdiff_t>(x) * 3;
        std::uint8_t* d = bgra + static_cast<std::ptrdiff_t>(x) * 4;
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        // Each vector now starts on a pixel boundary: source bytes 12 to 27, 24 to 39 and 36 to
        // 47, of which the shuffle uses the low 12.
        const __m128i p1 = _mm_alignr_epi8(v1, v0, 12), p2 = _mm_alignr_epi8(v2, v1, 8),
                      p3 = _mm_srli_si128(v2, 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_shuffle_epi8(v0, spread), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16),
                         _mm_or_si128(_mm_shuffle_epi8(p1, spread), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32),
                         _mm_or_si128(_mm_shuffle_epi8(p2, spread), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48),
                         _mm_or_si128(_mm_shuffle_epi8(p3, spread), opaque));
    }
    return x;
}

#endif

}  // namespace

bool spriteRowsShuffle() {
#if DOVA_SPRITE_SHUFFLE
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
#else
    return false;
#endif
}

void bgrRowToBgra(const std::uint8_t* bgr, int width, std::uint8_t* bgra, SpriteRowVectors widest) {
    int x = 0;
#if DOVA_SPRITE_SHUFFLE
    // rowShuffled holds SSSE3 instructions, so the processor check has to pass before it is
    // called.
    if (widest == SpriteRowVectors::Ssse3 && spriteRowsShuffle()) x = rowShuffled(bgr, width, bgra);
#else
    (void)widest;
#endif
    rowScalar(bgr, x, width, bgra);
}

}  // namespace dova::engine
