// Texture sampling: addressing modes, point fetch and the SSE2 bilinear fetch the spans use.
#pragma once
#include <cmath>
#include <cstddef>

#include <emmintrin.h>

#include "PipelineTypes.h"

namespace dova::d3d9impl::pipeline {

inline int wrapIndex(int i, int n) {
    int r = i % n;
    return r < 0 ? r + n : r;
}

// Texel address: wrap (masks for powers of two) or clamp.
inline int texAddr(int i, int n, int mask, int mode) {
    if (mode == 1 && mask >= 0) return i & mask;  // wrapping a power-of-two size: the usual case
    switch (mode) {
        case 1:
            return mask >= 0 ? (i & mask) : wrapIndex(i, n);
        case 2: {
            int m = wrapIndex(i, 2 * n);
            return m >= n ? 2 * n - 1 - m : m;
        }
        case 3:
            if (i < 0) i = -i - 1;
            return i >= n ? n - 1 : i;
        default:
            return i < 0 ? 0 : (i >= n ? n - 1 : i);
    }
}

// Texture sizes are at most 4096, so texel coordinates stay well inside int.
inline float sanitizeCoord(float f) {
    return std::fabs(f) < 1e5f ? f : 0.0f;
}

// Bilinear sampling in two halves so that two samples can share the first one.
// texelCells: floor texel cells and 8-bit weights of up to two samples, u and v of the
// first in lanes 0 and 1, of the second in lanes 2 and 3. Every step is the one
// sanitizeCoord, ifloor and the weight conversion do, lane by lane, so the results are
// the same as one sample at a time.
__attribute__((always_inline)) inline void texelCells(const TexUnit& t, __m128 uv, __m128i& cell,
                                                      __m128i& frac) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    uv = _mm_and_ps(uv, _mm_cmplt_ps(_mm_and_ps(uv, absMask), _mm_set1_ps(1e5f)));
    const __m128 f = _mm_sub_ps(_mm_mul_ps(uv, _mm_setr_ps(t.fw, t.fh, t.fw, t.fh)), _mm_set1_ps(0.5f));
    cell = _mm_cvttps_epi32(f);
    cell = _mm_add_epi32(cell, _mm_castps_si128(_mm_cmplt_ps(f, _mm_cvtepi32_ps(cell))));  // floor
    frac = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(f, _mm_cvtepi32_ps(cell)), _mm_set1_ps(256.0f)));
}

// How a fetch finds its texels: per texel as texAddr does (Any), or, as the caller has
// checked, both axes wrapping a power-of-two size, both clamping (any size), or both
// mirroring a power-of-two size.
enum class Addressing { Any, WrapPow2, Clamp, MirrorPow2 };

// blendCell: the sample whose cell and weights are in lanes 0 and 1, as four 16-bit lanes
// (b, g, r, a) in the low half. Each channel is (c0 * (256 - wx) + c1 * wx + 128) >> 8
// across, then the same down with wy: the sums stay below 65536, so 16-bit lanes give the
// exact 8.8 fixed-point result.
template <Addressing A>
__attribute__((always_inline)) inline __m128i blendCell(const TexUnit& t, __m128i cell, __m128i frac) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi16(128);
    const __m128i full = _mm_set1_epi16(256);
    __m128i left, right;  // left texels of both rows, right texels of both rows: top row low
    auto fourLoads = [&](int x0, int y0, int x1, int y1) __attribute__((always_inline)) {
        const uint32_t* r0 = t.texels + size_t(y0) * size_t(t.w);
        const uint32_t* r1 = t.texels + size_t(y1) * size_t(t.w);
        left = _mm_unpacklo_epi8(
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(r0[x0])), _mm_cvtsi32_si128(int(r1[x0]))), zero);
        right = _mm_unpacklo_epi8(
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(r0[x1])), _mm_cvtsi32_si128(int(r1[x1]))), zero);
    };
    // Both right texels next to their left ones in memory: one 8-byte load per row.
    auto pairLoads = [&](int x0, int y0, int y1) __attribute__((always_inline)) {
        const uint32_t* r0 = t.texels + size_t(y0) * size_t(t.w) + x0;
        const uint32_t* r1 = t.texels + size_t(y1) * size_t(t.w) + x0;
        const __m128i quad = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0)),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1)));
        left = _mm_unpacklo_epi8(quad, zero);
        right = _mm_unpackhi_epi8(quad, zero);
    };
    if constexpr (A == Addressing::WrapPow2) {
        const __m128i c0 = _mm_and_si128(cell, _mm_setr_epi32(t.maskU, t.maskV, 0, 0));
        const int x0 = _mm_cvtsi128_si32(c0), y0 = _mm_cvtsi128_si32(_mm_shuffle_epi32(c0, 1));
        const int y1 = (y0 + 1) & t.maskV;
        if (x0 != t.maskU) {
            pairLoads(x0, y0, y1);  // the right texel is the next one in memory
        } else {
            fourLoads(x0, y0, 0, y1);
        }
    } else {
        const int cx = _mm_cvtsi128_si32(cell), cy = _mm_cvtsi128_si32(_mm_shuffle_epi32(cell, 1));
        int x0, x1, y0, y1;
        if constexpr (A == Addressing::Clamp) {
            auto clamp = [](int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); };
            x0 = clamp(cx, t.w), x1 = clamp(cx + 1, t.w), y0 = clamp(cy, t.h), y1 = clamp(cy + 1, t.h);
        } else if constexpr (A == Addressing::MirrorPow2) {
            // i modulo 2n, the upper half counted back.
            auto mirror = [](int i, int mask) {
                const int m = i & (2 * mask + 1);
                return m > mask ? 2 * mask + 1 - m : m;
            };
            x0 = mirror(cx, t.maskU), x1 = mirror(cx + 1, t.maskU), y0 = mirror(cy, t.maskV),
            y1 = mirror(cy + 1, t.maskV);
        } else {
            // Inside the texture every mode leaves an address as it is: texAddr only off its edges.
            if (unsigned(cx) < unsigned(t.w - 1))
                x0 = cx, x1 = cx + 1;
            else
                x0 = texAddr(cx, t.w, t.maskU, t.addrU), x1 = texAddr(cx + 1, t.w, t.maskU, t.addrU);
            if (unsigned(cy) < unsigned(t.h - 1))
                y0 = cy, y1 = cy + 1;
            else
                y0 = texAddr(cy, t.h, t.maskV, t.addrV), y1 = texAddr(cy + 1, t.h, t.maskV, t.addrV);
        }
        if (x1 == x0 + 1) {
            pairLoads(x0, y0, y1);
        } else {
            fourLoads(x0, y0, x1, y1);
        }
    }
    // frac holds wx in 16-bit lane 0 and wy in lane 2 (both 0..255).
    const __m128i wx = _mm_shuffle_epi32(_mm_shufflelo_epi16(frac, 0x00), 0x00);
    const __m128i wy = _mm_shuffle_epi32(_mm_shufflelo_epi16(frac, 0xAA), 0x00);
    __m128i across = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(left, _mm_sub_epi16(full, wx)), _mm_mullo_epi16(right, wx)), round);
    across = _mm_srli_epi16(across, 8);
    // Top row times (256 - wy), bottom row times wy, then the halves summed.
    const __m128i weighted = _mm_mullo_epi16(across, _mm_unpacklo_epi64(_mm_sub_epi16(full, wy), wy));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(weighted, _mm_srli_si128(weighted, 8)), round), 8);
}

// Four bilinear samples: cells and weights as texelCells gives them for pixels 0 and 1
// (cell01, frac01) and 2 and 3 (cell23, frac23). t01 gets pixels 0 and 1 as 16-bit b, g, r, a
// each, t23 pixels 2 and 3. The addresses are worked out side by side (logW = log2 of the
// width when wrapping); the arithmetic is blendCell's, so the values are. Not for Any.
template <Addressing A>
__attribute__((always_inline)) inline void blendCells4(const TexUnit& t, int logW, __m128i cell01,
                                                       __m128i frac01, __m128i cell23, __m128i frac23,
                                                       __m128i& t01, __m128i& t23) {
    auto evens = [](__m128i a, __m128i b) {
        return _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    };
    auto odds = [](__m128i a, __m128i b) {
        return _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
    };
    const __m128i one = _mm_set1_epi32(1);
    const __m128i x = evens(cell01, cell23), y = odds(cell01, cell23);
    __m128i x0, x1, y0, y1;
    if constexpr (A == Addressing::WrapPow2) {
        const __m128i maskU = _mm_set1_epi32(t.maskU), maskV = _mm_set1_epi32(t.maskV);
        x0 = _mm_and_si128(x, maskU);
        x1 = _mm_and_si128(_mm_add_epi32(x0, one), maskU);
        y0 = _mm_and_si128(y, maskV);
        y1 = _mm_and_si128(_mm_add_epi32(y0, one), maskV);
    } else if constexpr (A == Addressing::MirrorPow2) {
        // i modulo 2n, then the upper half counted back: (m ^ (m >= n ? ~0 : 0)) & (n - 1).
        auto mirror = [](__m128i v, int mask) {
            const __m128i m = _mm_and_si128(v, _mm_set1_epi32(2 * mask + 1));
            const __m128i upper = _mm_cmpgt_epi32(m, _mm_set1_epi32(mask));
            return _mm_and_si128(_mm_xor_si128(m, upper), _mm_set1_epi32(mask));
        };
        x0 = mirror(x, t.maskU);
        x1 = mirror(_mm_add_epi32(x, one), t.maskU);
        y0 = mirror(y, t.maskV);
        y1 = mirror(_mm_add_epi32(y, one), t.maskV);
    } else {
        // max(v, 0), then min(v, hi), in SSE2.
        auto clamp = [](__m128i v, __m128i hi) {
            v = _mm_andnot_si128(_mm_srai_epi32(v, 31), v);
            const __m128i over = _mm_cmpgt_epi32(v, hi);
            return _mm_or_si128(_mm_andnot_si128(over, v), _mm_and_si128(over, hi));
        };
        const __m128i lastU = _mm_set1_epi32(t.w - 1), lastV = _mm_set1_epi32(t.h - 1);
        x0 = clamp(x, lastU);
        x1 = clamp(_mm_add_epi32(x, one), lastU);
        y0 = clamp(y, lastV);
        y1 = clamp(_mm_add_epi32(y, one), lastV);
    }
    // Whether every right texel is the next one in memory (one 8-byte load per row then).
    const bool adjacent = _mm_movemask_epi8(_mm_cmpeq_epi32(x1, _mm_add_epi32(x0, one))) == 0xFFFF;
    alignas(16) int32_t left[4], right[4], top[4], bottom[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(left), x0);
    _mm_store_si128(reinterpret_cast<__m128i*>(right), x1);
    if constexpr (A != Addressing::Clamp) {
        const __m128i shift = _mm_cvtsi32_si128(logW);
        _mm_store_si128(reinterpret_cast<__m128i*>(top), _mm_sll_epi32(y0, shift));
        _mm_store_si128(reinterpret_cast<__m128i*>(bottom), _mm_sll_epi32(y1, shift));
    } else {
        (void)logW;
        _mm_store_si128(reinterpret_cast<__m128i*>(top), y0);
        _mm_store_si128(reinterpret_cast<__m128i*>(bottom), y1);
        for (int k = 0; k < 4; ++k) {
            top[k] *= t.w;
            bottom[k] *= t.w;
        }
    }
    // Weights as 16-bit lanes: wx of pixel k in lanes 2k and 2k + 1, likewise wy.
    const __m128i wxs = [&] {
        const __m128i w = evens(frac01, frac23);
        const __m128i w16 = _mm_packs_epi32(w, w);
        return _mm_unpacklo_epi16(w16, w16);
    }();
    const __m128i wys = [&] {
        const __m128i w = odds(frac01, frac23);
        const __m128i w16 = _mm_packs_epi32(w, w);
        return _mm_unpacklo_epi16(w16, w16);
    }();
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi16(128);
    const __m128i full = _mm_set1_epi16(256);
    // Across each row: [top, bottom] of one pixel, each (c0 * (256 - wx) + c1 * wx + 128) >> 8.
    auto across = [&](int k, __m128i wx) {
        const uint32_t* r0 = t.texels + top[k];
        const uint32_t* r1 = t.texels + bottom[k];
        __m128i quad;  // top left, bottom left, top right, bottom right
        if (adjacent)
            quad = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + left[k])),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1 + left[k])));
        else
            quad = _mm_setr_epi32(int(r0[left[k]]), int(r1[left[k]]), int(r0[right[k]]), int(r1[right[k]]));
        const __m128i l = _mm_unpacklo_epi8(quad, zero), r = _mm_unpackhi_epi8(quad, zero);
        const __m128i sum = _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(l, _mm_sub_epi16(full, wx)), _mm_mullo_epi16(r, wx)), round);
        return _mm_srli_epi16(sum, 8);
    };
    const __m128i a0 = across(0, _mm_shuffle_epi32(wxs, 0x00)), a1 = across(1, _mm_shuffle_epi32(wxs, 0x55));
    const __m128i a2 = across(2, _mm_shuffle_epi32(wxs, 0xAA)), a3 = across(3, _mm_shuffle_epi32(wxs, 0xFF));
    // Down, two pixels at a time: (top * (256 - wy) + bottom * wy + 128) >> 8.
    auto down = [&](__m128i p, __m128i q, __m128i wy) {
        const __m128i tops = _mm_unpacklo_epi64(p, q), bottoms = _mm_unpackhi_epi64(p, q);
        const __m128i sum = _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(tops, _mm_sub_epi16(full, wy)), _mm_mullo_epi16(bottoms, wy)),
            round);
        return _mm_srli_epi16(sum, 8);
    };
    t01 = down(a0, a1, _mm_unpacklo_epi32(wys, wys));
    t23 = down(a2, a3, _mm_unpackhi_epi32(wys, wys));
}

// One bilinear sample, u and v in lanes 0 and 1.
template <Addressing A = Addressing::Any>
__attribute__((always_inline)) inline __m128i sampleLinear16(const TexUnit& t, __m128 uv) {
    __m128i cell, frac;
    texelCells(t, uv, cell, frac);
    return blendCell<A>(t, cell, frac);
}

template <bool Linear>
inline uint32_t sampleTexT(const TexUnit& t, float u, float v) {
    if constexpr (!Linear) {
        u = sanitizeCoord(u);
        v = sanitizeCoord(v);
        int x = texAddr(ifloor(u * t.fw), t.w, t.maskU, t.addrU);
        int y = texAddr(ifloor(v * t.fh), t.h, t.maskV, t.addrV);
        return t.texels[size_t(y) * size_t(t.w) + size_t(x)];
    } else {
        const __m128i c = sampleLinear16(t, _mm_setr_ps(u, v, 0.0f, 0.0f));
        return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(c, c)));
    }
}

inline uint32_t sampleTex(const TexUnit& t, float u, float v, bool linear) {
    return linear ? sampleTexT<true>(t, u, v) : sampleTexT<false>(t, u, v);
}

}  // namespace dova::d3d9impl::pipeline
