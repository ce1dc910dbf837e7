// Span shading: the general per-pixel path and the straight SSE2 spans of the usual states.
#include "SpanShading.h"

#include <cstring>
#include <type_traits>

#include <emmintrin.h>

#include "PixelCombiners.h"
#include "TextureSampling.h"

namespace dova::d3d9impl::pipeline {

namespace {

// Rounds halves up by adding 0.5 and truncating: 0.5 gives 127.5 + 0.5 = 128. The two early
// returns keep infinities and large values away from the int conversion, which is undefined when
// the value does not fit.
inline uint32_t toByte(float v) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 255;
    return uint32_t(int(v * 255.0f + 0.5f));
}
// An interpolated colour channel (a, w255 = 255 / (1/w)) as the vector spans convert it: the
// product rounded to nearest even, then clamped (NaN and overflow give 0).
inline uint32_t toByteScaled(float a, float w255) {
    // The conversion yields INT_MIN for NaN and for a product outside the int range, and the clamp
    // below turns that into 0, so a huge positive value ends as 0, not 255. Halves go to the even
    // neighbour: 126.5 gives 126, where toByte would give 127.
    const int v = _mm_cvtss_si32(_mm_set_ss(a * w255));
    return uint32_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The blend of source and target pixels in 16-bit lanes (b, g, r, a of two pixels): every
// factor, operation and the separate alpha of blendPixel, lane by lane, so the results are
// the same: factor products rounded as mul255, sums and differences clamped to 0..255.
struct VectorBlend {
    DWORD src, dst, op, srcA, dstA, opA;
    __m128i factor;  // the blend factor's b, g, r, a twice

    // Resolves the blend state once, so the per-pixel code needs no look at PixelState. The two
    // BOTH codes stand for a pair of factors: they replace the target factor as well, whatever
    // dstBlend holds.
    explicit VectorBlend(const PixelState& ps) {
        src = ps.srcBlend;
        dst = ps.dstBlend;
        if (src == D3DBLEND_BOTHSRCALPHA) {
            src = D3DBLEND_SRCALPHA;
            dst = D3DBLEND_INVSRCALPHA;
        }
        if (src == D3DBLEND_BOTHINVSRCALPHA) {
            src = D3DBLEND_INVSRCALPHA;
            dst = D3DBLEND_SRCALPHA;
        }
        op = ps.blendOp;
        // Without separate alpha these copy the already expanded colour factors, not the raw
        // state. blend16 then finds the alpha set-up equal to the colour one and can skip the
        // second computation.
        srcA = ps.separateAlpha ? ps.srcBlendA : src;
        dstA = ps.separateAlpha ? ps.dstBlendA : dst;
        opA = ps.separateAlpha ? ps.blendOpA : op;
        // Interleaving with zero widens each byte to a 16-bit lane. The constant fills the
        // register with copies of the same word, so the low half already holds two pixels' worth.
        factor = _mm_unpacklo_epi8(_mm_set1_epi32(int(ps.blendFactor)), _mm_setzero_si128());
    }

    // Factor f for every lane; `alpha`: for the alpha lanes (SRCALPHASAT is 1 there).
    static __m128i factorOf(DWORD f, __m128i s, __m128i d, __m128i bf, bool alpha) {
        const __m128i full = _mm_set1_epi16(255);
        // Selector 0xFF picks lane 3 of each half four times, so every lane of a pixel holds that
        // pixel's own alpha.
        auto alphas = [](__m128i v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF); };
        switch (f) {
            case D3DBLEND_ZERO:
                return _mm_setzero_si128();
            case D3DBLEND_SRCCOLOR:
                return s;
            case D3DBLEND_INVSRCCOLOR:
                return _mm_sub_epi16(full, s);
            case D3DBLEND_SRCALPHA:
                return alphas(s);
            case D3DBLEND_INVSRCALPHA:
                return _mm_sub_epi16(full, alphas(s));
            case D3DBLEND_DESTALPHA:
                return alphas(d);
            case D3DBLEND_INVDESTALPHA:
                return _mm_sub_epi16(full, alphas(d));
            case D3DBLEND_DESTCOLOR:
                return d;
            case D3DBLEND_INVDESTCOLOR:
                return _mm_sub_epi16(full, d);
            case D3DBLEND_SRCALPHASAT:
                // The colour lanes get min(As, 255 - Ad) and the alpha lanes a factor of one.
                // Because of this difference blend16 may not reuse its colour result for alpha
                // when this code is in use.
                return alpha ? full : _mm_min_epi16(alphas(s), _mm_sub_epi16(full, alphas(d)));
            case D3DBLEND_BLENDFACTOR:
                return bf;
            case D3DBLEND_INVBLENDFACTOR:
                return _mm_sub_epi16(full, bf);
            default:  // ONE and the codes blendPixel also takes as one
                return full;
        }
    }
    // x * f / 255 rounded, as mul255.
    static __m128i mul(__m128i x, __m128i f) {
        // Both inputs must be within 0..255: the largest sum, 65025 + 128 + 254 = 65407, still
        // fits 16 unsigned bits. The shifts must be logical, since t can exceed 32767. For 200 *
        // 128: t = 25728, t >> 8 = 100, and 25828 >> 8 = 100.
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, f), _mm_set1_epi16(128));
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    }
    // The inputs are already multiplied by their factors, and this holds for MIN and MAX too. The
    // unsigned saturating subtractions stop at 0, so a negative difference cannot wrap to a large
    // lane value.
    static __m128i apply(DWORD op, __m128i s, __m128i d) {
        switch (op) {
            case D3DBLENDOP_SUBTRACT:
                return _mm_subs_epu16(s, d);
            case D3DBLENDOP_REVSUBTRACT:
                return _mm_subs_epu16(d, s);
            case D3DBLENDOP_MIN:
                return _mm_min_epi16(s, d);
            case D3DBLENDOP_MAX:
                return _mm_max_epi16(s, d);
            default:
                return _mm_add_epi16(s, d);  // clamped by the caller's pack
        }
    }
    __m128i blend16(__m128i s, __m128i d) const {
        const __m128i colour =
            apply(op, mul(s, factorOf(src, s, d, factor, false)), mul(d, factorOf(dst, s, d, factor, false)));
        // When alpha uses the same factors and operation as colour, its lanes in `colour` are
        // already right. SRCALPHASAT is excluded because its factor differs between colour and
        // alpha lanes.
        if (srcA == src && dstA == dst && opA == op && src != D3DBLEND_SRCALPHASAT &&
            dst != D3DBLEND_SRCALPHASAT)
            return colour;
        const __m128i alpha = apply(opA, mul(s, factorOf(srcA, s, d, factor, true)),
                                    mul(d, factorOf(dstA, s, d, factor, true)));
        // Lanes 3 and 7 are the alphas of the two pixels; the other lanes keep the colour result.
        const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
        return _mm_or_si128(_mm_andnot_si128(alphaLanes, colour), _mm_and_si128(alphaLanes, alpha));
    }
    // Four 0xAARRGGBB source pixels over four target pixels.
    __m128i blend4(__m128i src, __m128i dst) const {
        const __m128i zero = _mm_setzero_si128();
        // The pack back to bytes saturates, which is what limits an added sum such as 200 + 100 to
        // 255. blend16 on its own can return lanes up to 510.
        return _mm_packus_epi16(blend16(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero)),
                                blend16(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero)));
    }
    // Goes through blend4 with the other three pixels zero and keeps the low word, so a pixel
    // blended alone gets the same result as one blended in a group of four.
    uint32_t blend1(uint32_t src, uint32_t dst) const {
        return uint32_t(_mm_cvtsi128_si32(blend4(_mm_cvtsi32_si128(int(src)), _mm_cvtsi32_si128(int(dst)))));
    }
};

// One pixel. Mode: 0 any texture stages, 1 texture x diffuse with texture
// alpha, 2 texture x diffuse for colour and alpha, 3 diffuse only.
template <int Mode, bool Linear0>
inline void shadeOne(PixelState& ps, const bool* linear, int x, int y, const float* at, float w,
                     const float* flatColor) {
    // `at` holds z, then 1/w, then the attributes, each attribute still multiplied by 1/w. zp and
    // zq are kept until the end, because depth may be stored only after the alpha test has passed.
    uint32_t* zp = nullptr;
    uint32_t zq = 0;
    if (ps.depth) {
        float z = at[0];
        // Written as !(z > 0) so that NaN becomes 0 instead of reaching the integer conversion.
        z = !(z > 0) ? 0 : (z > 1 ? 1 : z);
        zq = uint32_t(z * float(ps.depthMax) + 0.5f);
        // The depth pitch counts 32-bit entries, not bytes, since it is added to a uint32_t
        // pointer.
        zp = ps.depth + size_t(y) * size_t(ps.depthPitch) + size_t(x);
        // A hidden pixel leaves here, before any texture work and with colour and depth untouched.
        // With the test off the pixel goes on, and zq may still be written below.
        if (ps.zTest && !compare(ps.zFunc, zq, *zp)) return;
    }
    const float* attr = at + 2;
    Rgba diffuse;
    // Flat colours are plain values and must not be multiplied by w; interpolated ones need it to
    // undo their 1/w. The sources are in r, g, b, a order and Rgba is filled as b, g, r, a, hence
    // the indices 2, 1, 0, 3.
    if (flatColor)
        diffuse = {{toByte(flatColor[2]), toByte(flatColor[1]), toByte(flatColor[0]), toByte(flatColor[3])}};
    else {
        const float w255 = w * 255.0f;
        diffuse = {{toByteScaled(attr[2], w255), toByteScaled(attr[1], w255), toByteScaled(attr[0], w255),
                    toByteScaled(attr[3], w255)}};
    }
    Rgba current = diffuse;
    Rgba spec{{0, 0, 0, 255}};
    if (ps.needSpecular) {
        // The specular colour sits at the same offset kSpec from the first colour in both sources.
        // A flat one is multiplied by 1, as it carries no 1/w.
        const float* sp = flatColor ? flatColor + kSpec : attr + kSpec;
        float sw = flatColor ? 1.0f : w;
        spec = {{toByte(sp[2] * sw), toByte(sp[1] * sw), toByte(sp[0] * sw), 255}};
    }
    if constexpr (Mode == 1 || Mode == 2) {
        const Stage& st = ps.stages[0];
        // Without texels `current` stays the diffuse colour. Mode 1 then still sets alpha to 255,
        // because its alpha comes from the texture alone, while mode 2 keeps the diffuse alpha.
        if (st.tex.texels) {
            // Each texture coordinate set takes two floats from kUV0 on, so set 1 starts at kUV0 +
            // 2.
            const int o = kUV0 + 2 * st.tex.set;
            const uint32_t t = sampleTexT<Linear0>(st.tex, attr[o] * w, attr[o + 1] * w);
            current.c[0] = mul255(t & 255, diffuse.c[0]);
            current.c[1] = mul255((t >> 8) & 255, diffuse.c[1]);
            current.c[2] = mul255((t >> 16) & 255, diffuse.c[2]);
            current.c[3] = Mode == 2 ? mul255(t >> 24, diffuse.c[3]) : (t >> 24);
        } else if constexpr (Mode == 1) {
            current.c[3] = 255;
        }
    } else if constexpr (Mode == 0) {
        // The temporary register starts at zero for every pixel and lives through all stages, so a
        // later stage can read what an earlier one stored with toTemp.
        Rgba temp{{0, 0, 0, 0}};
        for (int s = 0; s < ps.stageCount; ++s) {
            const Stage& st = ps.stages[s];
            // A stage with no texture to read sees opaque white, and multiplying by it leaves the
            // other argument as it was.
            Rgba tex{{255, 255, 255, 255}};
            if (st.usesTexture && st.tex.texels) {
                const int o = kUV0 + 2 * st.tex.set;
                tex = fromArgb(sampleTex(st.tex, attr[o] * w, attr[o + 1] * w, linear[s]));
            }
            // Starts as a copy of `current`, so the incoming alpha is carried on when the stage's
            // alpha operation is disabled.
            Rgba out = current;
            Rgba c1 = stageArg(st.colorArg[0], diffuse, current, tex, spec, temp, ps.tfactor);
            Rgba c2 = stageArg(st.colorArg[1], diffuse, current, tex, spec, temp, ps.tfactor);
            Rgba c0 = stageArg(st.colorArg[2], diffuse, current, tex, spec, temp, ps.tfactor);
            stageOp(st.colorOp, c1, c2, c0, diffuse, tex, current, ps.tfactor >> 24, out, 0, 3);
            if (st.alphaOp != D3DTOP_DISABLE) {
                // The alpha arguments are taken from `current`, not from `out`, so the colour
                // result of this stage does not leak into its own alpha.
                Rgba a1 = stageArg(st.alphaArg[0], diffuse, current, tex, spec, temp, ps.tfactor);
                Rgba a2 = stageArg(st.alphaArg[1], diffuse, current, tex, spec, temp, ps.tfactor);
                Rgba a0 = stageArg(st.alphaArg[2], diffuse, current, tex, spec, temp, ps.tfactor);
                stageOp(st.alphaOp, a1, a2, a0, diffuse, tex, current, ps.tfactor >> 24, out, 3, 4);
            }
            // A stage that writes to temp leaves `current` alone, and the next stage then
            // continues from the result before it.
            if (st.toTemp)
                temp = out;
            else
                current = out;
        }
    }
    // Added after the last stage and to b, g, r alone, so the alpha that is tested and blended
    // next is not changed by it.
    if (ps.specularAdd) {
        for (int i = 0; i < 3; ++i) current.c[i] = sat(int(current.c[i] + spec.c[i]));
    }
    // Tests the source alpha before blending. Returning here also skips the depth write at the
    // end, so a rejected pixel does not hide what is drawn behind it later.
    if (ps.alphaTest && !compare(ps.alphaFunc, current.c[3], ps.alphaRef)) return;
    uint32_t src = toArgb(current);
    SurfaceImpl* rt = ps.rt;
    uint8_t* p = rt->row(UINT(y)) + size_t(x) * rt->m_bpp;
    // With nothing to mix in, the target need not be read. Any other state has to fetch the old
    // pixel, for blending or to keep the bits the write mask excludes.
    if (ps.fast32 && !ps.blend && ps.writeMask == 0xFFFFFFFFu) {
        std::memcpy(p, &src, 4);
    } else {
        uint32_t dst;
        if (ps.fast32)
            std::memcpy(&dst, p, 4);
        else
            dst = readARGB(rt->m_format, p);
        if (ps.blend) src = blendPixel(ps, src, dst, current);
        // The mask applies after blending: bits set in it come from the new colour and the others
        // from the old pixel. With a mask of 0x00FFFFFF the stored alpha stays.
        src = (src & ps.writeMask) | (dst & ~ps.writeMask);
        if (ps.fast32)
            std::memcpy(p, &src, 4);
        else
            writeARGB(rt->m_format, p, src);
    }
    if (zp && ps.zWrite) *zp = zq;
}

template <int Mode, bool Linear0>
void spanT(PixelState& ps, const bool* linear, int active, int y, int x0, int x1, const float* start,
           const float* dx, const float* flatColor) {
    // Steps a private copy, so the caller's `start` is left as it was; `start` must hold kPix
    // floats even when fewer are active.
    float at[kPix];
    std::memcpy(at, start, sizeof(at));
    for (int x = x0; x <= x1; ++x) {
        // A zero 1/w gives w = 0 instead of infinity, which makes the interpolated attributes of
        // that pixel 0.
        float w = at[1] != 0 ? 1.0f / at[1] : 0.0f;
        shadeOne<Mode, Linear0>(ps, linear, x, y, at, w, flatColor);
        // Steps just the first `active` values. An attribute beyond that count keeps its value
        // from x0 across the span, so the count has to reach the last attribute the state reads.
        for (int k = 0; k < active; ++k) at[k] += dx[k];
    }
}

// The common case in SSE2: 32-bit target, full write mask, Gouraud, one stage at most.
// Mode 1: texture x diffuse, texture alpha; 2: texture x diffuse for all four; 3: diffuse;
// 4: diffuse with alpha 255. Addr: how the texels are addressed (Any: per texel, as
// texAddr does). Plain: depth tested (any function) and written, no blending, so those
// checks drop out. The specular colour is added when the state asks for it.
using Addr = Addressing;

// Each row is drawn by up to three loops that hand on x and the stepped attributes: four pixels at
// a time, then two, then one. The first two exist for linear filtering alone. A span of 7 pixels
// there goes as 4 + 2 + 1. The caller must have checked the conditions above, because the target
// format and write mask are not looked at here.
template <int Mode, bool Linear, Addr A, bool Plain>
void spanFast(PixelState& ps, const SpanRows& rows, const Planes& pl) {
    const TexUnit tex = ps.stages[0].tex;  // a local copy stays in registers across the row stores
    // Index into the whole plane array: 2 skips z and 1/w, which come before the attributes.
    const int o = 2 + kUV0 + 2 * tex.set;
    const float* dx = pl.dx;
    const float dz = dx[0], doow = dx[1];
    // u and v step together in lanes 0 and 1.
    const __m128 duv = _mm_setr_ps(dx[o], dx[o + 1], 0.0f, 0.0f);
    // The planes of [z, 1/w, u, v] and of the colours, whose lanes are in the memory order of
    // a 0xAARRGGBB word: b, g, r, a (the specular colour's a lane stays 0).
    auto gather = [o](const float* v) { return _mm_setr_ps(v[0], v[1], v[o], v[o + 1]); };
    auto gatherColour = [](const float* v) { return _mm_setr_ps(v[4], v[3], v[2], v[5]); };
    constexpr int s0 = 2 + kSpec;
    auto gatherSpecular = [](const float* v) { return _mm_setr_ps(v[s0 + 2], v[s0 + 1], v[s0], 0.0f); };
    const __m128 zwuvBase = gather(pl.base), dzwuv = gather(dx), zwuvDy = gather(pl.dy);
    const __m128 colBase = gatherColour(pl.base), dcol = gatherColour(dx), colDy = gatherColour(pl.dy);
    const bool specular = ps.specularAdd;
    const __m128 specBase = gatherSpecular(pl.base), dspec = gatherSpecular(dx),
                 specDy = gatherSpecular(pl.dy);
    // The power of two of the texture width, for example 8 for a width of 256. It is worked out
    // for the two addressing kinds that require such a width, and they must not come with a width
    // of 0, for which the bit count is undefined.
    const int logW = A == Addr::WrapPow2 || A == Addr::MirrorPow2 ? __builtin_ctz(unsigned(tex.w)) : 0;
    const bool alphaRange = ps.alphaRange;
    const __m128i alphaLo = _mm_set1_epi32(ps.alphaLo), alphaHi = _mm_set1_epi32(ps.alphaHi);
    // Flips the outside-the-range mask used in the four-pixel loop. All ones turn it into "inside
    // passes"; zero leaves it as "outside passes". With lo = hi = 128 and alphaOutside set, alpha
    // 127 passes and 128 fails.
    const __m128i alphaKeepOut = _mm_set1_epi32(ps.alphaOutside ? 0 : -1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i alphaMask = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, 0);
    // The lambdas below capture these two by reference, so they must be set for the current row
    // before depthPasses or finish is called.
    uint32_t* row = nullptr;
    uint32_t* zrow = nullptr;
    const float depthMax = float(ps.depthMax);
    // Read once: the row stores below could otherwise alias them for the compiler.
    const bool zTest = ps.zTest, zWrite = ps.zWrite, alphaTest = ps.alphaTest, blend = ps.blend;
    const DWORD zFunc = ps.zFunc;
    // The depth function as the outcomes it passes: new value above, equal to, below the old.
    const bool passAbove = compare(zFunc, 1, 0), passEqual = compare(zFunc, 0, 0),
               passBelow = compare(zFunc, 0, 1);
    // The same three answers as whole-lane masks, so that the four-pixel loop can select them
    // without a branch.
    const __m128i keepAbove = _mm_set1_epi32(passAbove ? -1 : 0),
                  keepEqual = _mm_set1_epi32(passEqual ? -1 : 0),
                  keepBelow = _mm_set1_epi32(passBelow ? -1 : 0);
    constexpr bool kTextured = Mode == 1 || Mode == 2;
    const VectorBlend blender(ps);

    auto depthCompare = [&](uint32_t zq, uint32_t cur) {
        return zq > cur ? passAbove : (zq == cur ? passEqual : passBelow);
    };
    // Depth of pixel x: false when it is hidden.
    auto depthPasses = [&](int x, float zv, uint32_t& zq) {
        // Plain reads zrow without a null check, so it may be chosen only when a depth buffer is
        // bound.
        if constexpr (Plain) {
            const float zc = !(zv > 0) ? 0 : (zv > 1 ? 1 : zv);
            zq = uint32_t(zc * depthMax + 0.5f);
            return depthCompare(zq, zrow[x]);
        }
        zq = 0;
        if (!zrow) return true;
        const float zc = !(zv > 0) ? 0 : (zv > 1 ? 1 : zv);
        zq = uint32_t(zc * depthMax + 0.5f);
        // zq is computed before this return because finish may still store it: depth writes can be
        // on while the test is off.
        if (!zTest) return true;
        return depthCompare(zq, zrow[x]);
    };
    // The specular colour of a pixel (planes s, w = 1 / (1/w)) as bytes b, g, r, 0 in the low
    // word, rounded as the general path's conversion to bytes is.
    auto specularBytes = [](__m128 s, __m128 w) {
        // The order of the operands matters: _mm_max_ps returns its second one when the first is
        // NaN, so NaN becomes 0 here.
        __m128 v = _mm_min_ps(_mm_max_ps(_mm_mul_ps(s, w), _mm_setzero_ps()), _mm_set1_ps(1.0f));
        // Adds 0.5 and truncates, as toByte does. The diffuse colour is instead rounded to nearest
        // even, so the two conversions are not interchangeable.
        const __m128i i = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
        const __m128i i16 = _mm_packs_epi32(i, i);
        return _mm_packus_epi16(i16, i16);
    };
    // Colour of a visible pixel (t16: its texel for the textured modes), then the writes.
    auto finish = [&](int x, uint32_t zq, float w, __m128 c, __m128i t16, __m128 sp) {
        // w * 255 is formed first and then multiplied by the channel, the same order as in
        // toByteScaled. Another order could round differently and change a colour by one step.
        __m128i ci = _mm_cvtps_epi32(_mm_mul_ps(c, _mm_set1_ps(w * 255.0f)));
        __m128i c16 = _mm_packs_epi32(ci, ci);
        uint32_t src;
        if constexpr (!kTextured) {
            (void)t16;
            // The pack to unsigned bytes does the clamping: negative lanes, including those from
            // NaN or overflow, become 0 and lanes above 255 become 255.
            src = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(c16, c16)));
            if constexpr (Mode == 4) src |= 0xFF000000u;
        } else {
            // Here the clamp has to come before the multiplication. A lane above 255 would let the
            // 16-bit product wrap, and the final pack could not repair that.
            c16 = _mm_max_epi16(_mm_min_epi16(c16, _mm_set1_epi16(255)), zero);
            __m128i prod = _mm_add_epi16(_mm_mullo_epi16(t16, c16), c128);
            prod = _mm_srli_epi16(_mm_add_epi16(prod, _mm_srli_epi16(prod, 8)), 8);
            if constexpr (Mode == 1)
                prod = _mm_or_si128(_mm_andnot_si128(alphaMask, prod), _mm_and_si128(alphaMask, t16));
            src = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(prod, prod)));
        }
        // The byte-wise saturating add holds each channel at 255. The specular alpha lane is 0, so
        // the alpha tested next is unchanged.
        if (specular)
            src = uint32_t(_mm_cvtsi128_si32(
                _mm_adds_epu8(_mm_cvtsi32_si128(int(src)), specularBytes(sp, _mm_set1_ps(w)))));
        // alphaPass holds one bit for each of the 256 alphas in 64-bit words: the top two bits of
        // alpha pick the word and the low six the bit. Alpha 200 is word 3, bit 8.
        if (alphaTest && !((ps.alphaPass[src >> 30] >> ((src >> 24) & 63)) & 1)) return;
        if constexpr (Plain) {
            row[x] = src;
            zrow[x] = zq;
            return;
        }
        // Blending comes after the alpha test, so the test sees the source alpha and not the
        // blended one.
        if (blend) src = blender.blend1(src, row[x]);
        row[x] = src;
        if (zrow && zWrite) zrow[x] = zq;
    };

    for (int r = 0; r < rows.count; ++r) {
        const int x0 = rows.lo[r], x1 = rows.hi[r];
        // Both ends of a row are inclusive; lo greater than hi marks a row with no pixels.
        if (x0 > x1) continue;
        const int y = rows.y0 + r;
        row = reinterpret_cast<uint32_t*>(ps.rt->row(UINT(y)));
        zrow = ps.depth ? ps.depth + size_t(y) * size_t(ps.depthPitch) : nullptr;
        // The attributes at x0, as the planes give them.
        const __m128 off = _mm_set1_ps(float(x0 - pl.originX)), offY = _mm_set1_ps(float(y - pl.originY));
        // base + dx * off + dy * offY, added in the same order as in shadeSpans' general path.
        // Floating-point sums depend on the order, so a change here could make the two paths
        // disagree on edges and depth.
        __m128 zwuv = _mm_add_ps(_mm_add_ps(zwuvBase, _mm_mul_ps(dzwuv, off)), _mm_mul_ps(zwuvDy, offY));
        __m128 col = _mm_add_ps(_mm_add_ps(colBase, _mm_mul_ps(dcol, off)), _mm_mul_ps(colDy, offY));
        __m128 spec = _mm_setzero_ps();
        if (specular)
            spec = _mm_add_ps(_mm_add_ps(specBase, _mm_mul_ps(dspec, off)), _mm_mul_ps(specDy, offY));
        int x = x0;
        if constexpr (kTextured && Linear) {
            // Four pixels at a time with their depth, 1/w, texel cells, blend and writes side by
            // side. The attributes still advance one pixel at a time ([z, 1/w, u, v] and the
            // colours step as vectors), so every lane sees the values the one-pixel loop below
            // would; depth and blending follow depthPasses and finish.
            for (; x + 3 <= x1; x += 4) {
                const __m128 a0 = zwuv, a1 = _mm_add_ps(a0, dzwuv), a2 = _mm_add_ps(a1, dzwuv),
                             a3 = _mm_add_ps(a2, dzwuv);
                const __m128 c0 = col, c1 = _mm_add_ps(c0, dcol), c2 = _mm_add_ps(c1, dcol),
                             c3 = _mm_add_ps(c2, dcol);
                // The attributes move on to the next group before any test, so the `continue`
                // statements below can drop a group without losing the step.
                zwuv = _mm_add_ps(a3, dzwuv);
                col = _mm_add_ps(c3, dcol);
                __m128 sp0 = spec, sp1 = spec, sp2 = spec, sp3 = spec;
                if (specular) {
                    sp1 = _mm_add_ps(sp0, dspec);
                    sp2 = _mm_add_ps(sp1, dspec);
                    sp3 = _mm_add_ps(sp2, dspec);
                    spec = _mm_add_ps(sp3, dspec);
                }
                // Transposes the four [z, 1/w, u, v] registers in part: zs ends as the four z
                // values and oows as the four 1/w values, in pixel order.
                const __m128 zw01 = _mm_unpacklo_ps(a0, a1), zw23 = _mm_unpacklo_ps(a2, a3);
                const __m128 zs = _mm_movelh_ps(zw01, zw23), oows = _mm_movehl_ps(zw23, zw01);
                // Depth: clamped to [0, 1] (NaN to 0), scaled, rounded, then compared unsigned
                // (hence the sign flips) with the stored value.
                const bool depthOn = Plain || zrow;
                // Without a depth buffer all four pixels count as passing, and zq and zold stay
                // zero; they are not stored then, because depthOut below is false.
                __m128i zq = zero, zold = zero, pass = _mm_set1_epi32(-1);
                if (depthOn) {
                    const __m128 zc = _mm_min_ps(_mm_max_ps(zs, _mm_setzero_ps()), _mm_set1_ps(1.0f));
                    zq = _mm_cvttps_epi32(
                        _mm_add_ps(_mm_mul_ps(zc, _mm_set1_ps(depthMax)), _mm_set1_ps(0.5f)));
                    zold = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zrow + x));
                }
                if (Plain || (depthOn && zTest)) {
                    const __m128i sign = _mm_set1_epi32(INT32_MIN);
                    const __m128i above = _mm_cmpgt_epi32(_mm_xor_si128(zq, sign), _mm_xor_si128(zold, sign));
                    const __m128i equal = _mm_cmpeq_epi32(zq, zold);
                    pass = _mm_or_si128(
                        _mm_or_si128(_mm_and_si128(above, keepAbove), _mm_and_si128(equal, keepEqual)),
                        _mm_andnot_si128(_mm_or_si128(above, equal), keepBelow));
                    // Leaves before the division and the texel reads when all four pixels are
                    // hidden.
                    if (_mm_movemask_epi8(pass) == 0) continue;
                }
                // The division gives infinity where 1/w is 0, and the mask turns that lane into 0,
                // matching the one-pixel loop's w = 0.
                const __m128 ws =
                    _mm_and_ps(_mm_div_ps(_mm_set1_ps(1.0f), oows), _mm_cmpneq_ps(oows, _mm_setzero_ps()));
                const __m128 w255 = _mm_mul_ps(ws, _mm_set1_ps(255.0f));
                __m128i cell01, frac01, cell23, frac23;
                // The first operand gathers u0, v0, u1, v1 and the second w0, w0, w1, w1, so one
                // multiplication finishes the coordinates of two pixels.
                texelCells(tex, _mm_mul_ps(_mm_movehl_ps(a1, a0), _mm_unpacklo_ps(ws, ws)), cell01, frac01);
                texelCells(tex, _mm_mul_ps(_mm_movehl_ps(a3, a2), _mm_unpackhi_ps(ws, ws)), cell23, frac23);
                __m128i t01, t23;
                if constexpr (A != Addr::Any) {
                    blendCells4<A>(tex, logW, cell01, frac01, cell23, frac23, t01, t23);
                } else {
                    // Each blendCell call serves the pixel in the low half of its registers; the
                    // 8-byte shift brings the second pixel down. The unpack then puts two texels
                    // side by side, as modulate expects them.
                    t01 = _mm_unpacklo_epi64(
                        blendCell<A>(tex, cell01, frac01),
                        blendCell<A>(tex, _mm_srli_si128(cell01, 8), _mm_srli_si128(frac01, 8)));
                    t23 = _mm_unpacklo_epi64(
                        blendCell<A>(tex, cell23, frac23),
                        blendCell<A>(tex, _mm_srli_si128(cell23, 8), _mm_srli_si128(frac23, 8)));
                }
                // Colours of two pixels per register, as 16-bit b, g, r, a each.
                auto colour = [](__m128 c, __m128 w) { return _mm_cvtps_epi32(_mm_mul_ps(c, w)); };
                const __m128i c255 = _mm_set1_epi16(255);
                // The shuffles 0x00, 0x55, 0xAA and 0xFF repeat the scale of pixel 0, 1, 2 or 3 in
                // all lanes. The clamp to 0..255 must precede modulate, whose 16-bit products
                // would otherwise wrap.
                const __m128i cc01 =
                    _mm_max_epi16(_mm_min_epi16(_mm_packs_epi32(colour(c0, _mm_shuffle_ps(w255, w255, 0x00)),
                                                                colour(c1, _mm_shuffle_ps(w255, w255, 0x55))),
                                                c255),
                                  zero);
                const __m128i cc23 =
                    _mm_max_epi16(_mm_min_epi16(_mm_packs_epi32(colour(c2, _mm_shuffle_ps(w255, w255, 0xAA)),
                                                                colour(c3, _mm_shuffle_ps(w255, w255, 0xFF))),
                                                c255),
                                  zero);
                auto modulate = [&](__m128i t16, __m128i c16) {
                    __m128i prod = _mm_add_epi16(_mm_mullo_epi16(t16, c16), c128);
                    prod = _mm_srli_epi16(_mm_add_epi16(prod, _mm_srli_epi16(prod, 8)), 8);
                    // Mode 1 takes alpha from the texel unmultiplied, here in lanes 3 and 7
                    // because the register holds two pixels.
                    if constexpr (Mode == 1) {
                        const __m128i alphas = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
                        prod = _mm_or_si128(_mm_andnot_si128(alphas, prod), _mm_and_si128(alphas, t16));
                    }
                    return prod;
                };
                __m128i src = _mm_packus_epi16(modulate(t01, cc01), modulate(t23, cc23));
                if (specular) {
                    // The four specular colours as bytes, added with saturation (alpha gets 0).
                    auto spec32 = [&](__m128 s, __m128 w) {
                        const __m128 v =
                            _mm_min_ps(_mm_max_ps(_mm_mul_ps(s, w), _mm_setzero_ps()), _mm_set1_ps(1.0f));
                        return _mm_cvttps_epi32(
                            _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
                    };
                    const __m128i s16a = _mm_packs_epi32(spec32(sp0, _mm_shuffle_ps(ws, ws, 0x00)),
                                                         spec32(sp1, _mm_shuffle_ps(ws, ws, 0x55)));
                    const __m128i s16b = _mm_packs_epi32(spec32(sp2, _mm_shuffle_ps(ws, ws, 0xAA)),
                                                         spec32(sp3, _mm_shuffle_ps(ws, ws, 0xFF)));
                    src = _mm_adds_epu8(src, _mm_packus_epi16(s16a, s16b));
                }
                if (alphaTest && alphaRange) {
                    // Alphas inside [lo, hi] pass (or outside it, for a not-equal test).
                    const __m128i a = _mm_srli_epi32(src, 24);
                    // A signed compare is enough, since the shift has left alphas of 0..255 in
                    // 32-bit lanes.
                    const __m128i out =
                        _mm_or_si128(_mm_cmpgt_epi32(alphaLo, a), _mm_cmpgt_epi32(a, alphaHi));
                    pass = _mm_and_si128(pass, _mm_xor_si128(out, alphaKeepOut));
                } else if (alphaTest) {
                    alignas(16) uint32_t px[4];
                    _mm_store_si128(reinterpret_cast<__m128i*>(px), src);
                    // Negating the looked-up bit gives 0 or -1, the all-zero or all-one lane that
                    // the pass mask needs. This branch serves alpha functions that are not
                    // described by a single range.
                    const __m128i passA =
                        _mm_setr_epi32(-int((ps.alphaPass[px[0] >> 30] >> ((px[0] >> 24) & 63)) & 1),
                                       -int((ps.alphaPass[px[1] >> 30] >> ((px[1] >> 24) & 63)) & 1),
                                       -int((ps.alphaPass[px[2] >> 30] >> ((px[2] >> 24) & 63)) & 1),
                                       -int((ps.alphaPass[px[3] >> 30] >> ((px[3] >> 24) & 63)) & 1));
                    pass = _mm_and_si128(pass, passA);
                }
                auto* rp = reinterpret_cast<__m128i*>(row + x);
                const bool depthOut = Plain || (zrow && zWrite);
                if constexpr (!Plain) {
                    // All four pixels are blended, rejected ones too; the masked store below puts
                    // the old colour back for those.
                    if (blend) src = blender.blend4(src, _mm_loadu_si128(rp));
                }
                if (_mm_movemask_epi8(pass) == 0xFFFF) {
                    _mm_storeu_si128(rp, src);
                    if (depthOut) _mm_storeu_si128(reinterpret_cast<__m128i*>(zrow + x), zq);
                } else {
                    // The alpha test may have rejected the pixels that depth let through, so the
                    // mask is checked a second time.
                    if (_mm_movemask_epi8(pass) == 0) continue;
                    const __m128i old = _mm_loadu_si128(rp);
                    // Rejected lanes are written back with the value just read. The store thus
                    // touches all four pixels, which lie within x0..x1, and no other thread may
                    // draw to them in the meantime.
                    _mm_storeu_si128(rp, _mm_or_si128(_mm_and_si128(pass, src), _mm_andnot_si128(pass, old)));
                    if (depthOut)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(zrow + x),
                                         _mm_or_si128(_mm_and_si128(pass, zq), _mm_andnot_si128(pass, zold)));
                }
            }
        }
        // Unpacks the state left by the four-pixel loop, or the row's start if that loop did not
        // run, into the form the shorter loops step.
        float z = _mm_cvtss_f32(zwuv), oow = _mm_cvtss_f32(_mm_shuffle_ps(zwuv, zwuv, 1));
        __m128 uv = _mm_movehl_ps(_mm_setzero_ps(), zwuv);
        if constexpr (kTextured && Linear) {
            // Two pixels at a time: their texel cells and weights come from one register. Each
            // pixel keeps its own steps (the same additions as one at a time) and its own tests.
            for (; x < x1; x += 2) {
                const float z1 = z + dz, oow1 = oow + doow;
                const __m128 uv1 = _mm_add_ps(uv, duv), col1 = _mm_add_ps(col, dcol);
                const __m128 spec1 = specular ? _mm_add_ps(spec, dspec) : spec;
                uint32_t zq0, zq1;
                const bool draw0 = depthPasses(x, z, zq0), draw1 = depthPasses(x + 1, z1, zq1);
                // The cells of both pixels are computed together even if one is hidden, but
                // blendCell and finish run for the visible ones alone.
                if (draw0 || draw1) {
                    const float w0 = oow != 0 ? 1.0f / oow : 0.0f, w1 = oow1 != 0 ? 1.0f / oow1 : 0.0f;
                    const __m128 uvw = _mm_mul_ps(_mm_movelh_ps(uv, uv1), _mm_setr_ps(w0, w0, w1, w1));
                    __m128i cell, frac;
                    texelCells(tex, uvw, cell, frac);
                    if (draw0) finish(x, zq0, w0, col, blendCell<A>(tex, cell, frac), spec);
                    if (draw1)
                        finish(x + 1, zq1, w1, col1,
                               blendCell<A>(tex, _mm_srli_si128(cell, 8), _mm_srli_si128(frac, 8)), spec1);
                }
                z = z1 + dz;
                oow = oow1 + doow;
                uv = _mm_add_ps(uv1, duv);
                col = _mm_add_ps(col1, dcol);
                if (specular) spec = _mm_add_ps(spec1, dspec);
            }
        }
        // Takes the whole span for untextured and point-sampled variants, and the odd last pixel
        // for linear ones. The steps stand in the loop header so that `continue` on a hidden pixel
        // still advances them.
        for (; x <= x1; ++x, z += dz, oow += doow, uv = _mm_add_ps(uv, duv), col = _mm_add_ps(col, dcol)) {
            uint32_t zq;
            // The specular colour is not stepped in the loop header, so it is saved and advanced
            // before the depth test can skip the rest of the body.
            const __m128 sp = spec;
            if (specular) spec = _mm_add_ps(spec, dspec);
            if (!depthPasses(x, z, zq)) continue;
            const float w = oow != 0 ? 1.0f / oow : 0.0f;
            __m128i t16 = zero;
            if constexpr (kTextured) {
                const __m128 uvw = _mm_mul_ps(uv, _mm_set1_ps(w));
                if constexpr (Linear) {
                    t16 = sampleLinear16<A>(tex, uvw);
                } else {
                    const float su = _mm_cvtss_f32(uvw), sv = _mm_cvtss_f32(_mm_shuffle_ps(uvw, uvw, 1));
                    t16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(sampleTexT<false>(tex, su, sv))), zero);
                }
            }
            finish(x, zq, w, col, t16, sp);
        }
    }
}

}  // namespace

// Draws all rows of one primitive, through a spanFast variant chosen once for the whole call or
// through spanT row by row. The planes give each attribute as base + dx * (x - originX) + dy * (y
// - originY). `linear` must have a readable first entry even if no stage uses a texture.
void shadeSpans(PixelState& ps, const bool* linear, const SpanRows& rows, const Planes& pl,
                const float* flatColor) {
    const bool l0 = linear[0];
    // Stages that read the specular colour take the general path (fastMode 0); adding it does not.
    if (ps.vectorSpans && ps.fast32 && ps.writeMask == 0xFFFFFFFFu && !flatColor && ps.fastMode >= 1) {
        int mode = ps.fastMode;
        // With no texels, mode 1 becomes diffuse with alpha 255 and mode 2 plain diffuse, the same
        // results shadeOne gives. This also keeps the textured variants from reading a null
        // texture.
        if ((mode == 1 || mode == 2) && !ps.stages[0].tex.texels) mode = mode == 1 ? 4 : 3;
        const TexUnit& t = ps.stages[0].tex;
        // A special addressing variant needs both axes to agree, and wrap and mirror also need a
        // non-negative mask on each. Mixed cases, such as wrap in u and clamp in v, fall through
        // to Addr::Any.
        const bool wrapPow2 = t.addrU == 1 && t.maskU >= 0 && t.addrV == 1 && t.maskV >= 0;
        const bool clamp = t.addrU == 0 && t.addrV == 0;
        const bool mirrorPow2 = t.addrU == 2 && t.maskU >= 0 && t.addrV == 2 && t.maskV >= 0;
        // Plain drops the run-time checks for these settings, so all four must hold. The depth
        // function itself may be any, as it is applied through the three outcomes.
        const bool plain = ps.depth && ps.zTest && ps.zWrite && !ps.blend;
        auto run = [&](auto fn) { fn(ps, rows, pl); };
        // Mode and filter fixed: the addressing and the depth set-up pick the variant.
        auto textured = [&](auto modeTag, auto linearTag) {
            // The tags carry the mode and filter as types, so they can be read back as constants
            // and used as template arguments.
            constexpr int M = decltype(modeTag)::value;
            constexpr bool L = decltype(linearTag)::value;
            if constexpr (!L)  // point sampling addresses texel by texel in any case
                return plain ? run(spanFast<M, L, Addr::Any, true>) : run(spanFast<M, L, Addr::Any, false>);
            if (wrapPow2)
                return plain ? run(spanFast<M, L, Addr::WrapPow2, true>)
                             : run(spanFast<M, L, Addr::WrapPow2, false>);
            if (clamp)
                return plain ? run(spanFast<M, L, Addr::Clamp, true>)
                             : run(spanFast<M, L, Addr::Clamp, false>);
            if (mirrorPow2)
                return plain ? run(spanFast<M, L, Addr::MirrorPow2, true>)
                             : run(spanFast<M, L, Addr::MirrorPow2, false>);
            return plain ? run(spanFast<M, L, Addr::Any, true>) : run(spanFast<M, L, Addr::Any, false>);
        };
        using Yes = std::true_type;
        using No = std::false_type;
        switch (mode) {
            case 1:
                return l0 ? textured(std::integral_constant<int, 1>{}, Yes{})
                          : textured(std::integral_constant<int, 1>{}, No{});
            case 2:
                return l0 ? textured(std::integral_constant<int, 2>{}, Yes{})
                          : textured(std::integral_constant<int, 2>{}, No{});
            case 3:
                return plain ? run(spanFast<3, false, Addr::Any, true>)
                             : run(spanFast<3, false, Addr::Any, false>);
            // Mode 4 comes from the remapping above for a mode 1 state without texels.
            default:
                return plain ? run(spanFast<4, false, Addr::Any, true>)
                             : run(spanFast<4, false, Addr::Any, false>);
        }
    }
    const int n = ps.activeAttrs;
    for (int r = 0; r < rows.count; ++r) {
        const int x0 = rows.lo[r], x1 = rows.hi[r];
        if (x0 > x1) continue;
        const int y = rows.y0 + r;
        float start[kPix];
        const float off = float(x0 - pl.originX), offY = float(y - pl.originY);
        // Computes all kPix values, although spanT steps just the first n; the rest then stay at
        // their value for x0.
        for (int k = 0; k < kPix; ++k) start[k] = pl.base[k] + pl.dx[k] * off + pl.dy[k] * offY;
        const float* dx = pl.dx;
        switch (ps.fastMode) {
            case 1:
                l0 ? spanT<1, true>(ps, linear, n, y, x0, x1, start, dx, flatColor)
                   : spanT<1, false>(ps, linear, n, y, x0, x1, start, dx, flatColor);
                break;
            case 2:
                l0 ? spanT<2, true>(ps, linear, n, y, x0, x1, start, dx, flatColor)
                   : spanT<2, false>(ps, linear, n, y, x0, x1, start, dx, flatColor);
                break;
            case 3:
                spanT<3, false>(ps, linear, n, y, x0, x1, start, dx, flatColor);
                break;
            default:
                // The filter argument has no effect in mode 0, where each stage takes its own
                // entry of `linear`. Mode 3 ignores it too, as it reads no texture.
                spanT<0, false>(ps, linear, n, y, x0, x1, start, dx, flatColor);
                break;
        }
    }
}

void shadePixel(PixelState& ps, const bool* linear, int x, int y, const float* at, float w,
                const float* flatColor) {
    // Uses the general mode whatever fastMode says, so depth, stages, alpha test, blending and
    // write mask are applied as in a span. The caller supplies w, which has to be the reciprocal
    // of at[1] for the attributes to come out right.
    shadeOne<0, false>(ps, linear, x, y, at, w, flatColor);
}

}  // namespace dova::d3d9impl::pipeline
