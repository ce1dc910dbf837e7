// Pixel combiners: the texture-stage operations and the blend of a pixel with the target.
#pragma once
#include <algorithm>

#include "PipelineTypes.h"

namespace dova::d3d9impl::pipeline {

// x*y/255 rounded, for 0..255 inputs.
inline uint32_t mul255(uint32_t x, uint32_t y) {
    // Divides by 255 without a division: adding 128 rounds, and adding t >> 8 corrects for
    // dividing by 256. For 255 * 255, t is 65153, t >> 8 is 254, and 65407 >> 8 gives 255, so full
    // times full stays full. Larger inputs break the approximation.
    uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}
// Takes a signed int so that a negative difference clamps to 0. Callers cast before subtracting,
// since an unsigned 50 - 80 would wrap to a huge number.
inline uint32_t sat(int v) {
    return uint32_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

struct Rgba {
    uint32_t c[4];  // b, g, r, a order matching ARGB bytes
};
inline Rgba fromArgb(uint32_t v) {
    return {{v & 255, (v >> 8) & 255, (v >> 16) & 255, v >> 24}};
}
// Channels are not masked, so each must be at most 255; a larger one would spill into its
// neighbour.
inline uint32_t toArgb(const Rgba& c) {
    return (c.c[3] << 24) | (c.c[2] << 16) | (c.c[1] << 8) | c.c[0];
}

// Texture stage argument.
inline Rgba stageArg(DWORD arg, const Rgba& diffuse, const Rgba& current, const Rgba& tex, const Rgba& spec,
                     const Rgba& temp, uint32_t tfactor) {
    Rgba r;
    // The argument's low bits select the source and higher bits carry modifiers, so the modifiers
    // are masked off here and handled below.
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE:
            r = diffuse;
            break;
        case D3DTA_CURRENT:
            r = current;
            break;
        case D3DTA_TEXTURE:
            r = tex;
            break;
        case D3DTA_TFACTOR:
            r = fromArgb(tfactor);
            break;
        case D3DTA_SPECULAR:
            r = spec;
            break;
        case D3DTA_TEMP:
            r = temp;
            break;
        default:
            // An unknown source falls back to the current colour.
            r = current;
            break;
    }
    // The complement runs before the alpha replicate, and it covers alpha too. With both flags
    // set, an alpha of 64 becomes 191 and is then copied to all channels.
    if (arg & D3DTA_COMPLEMENT)
        for (auto& v : r.c) v = 255 - v;
    if (arg & D3DTA_ALPHAREPLICATE) r.c[0] = r.c[1] = r.c[2] = r.c[3];
    return r;
}

// One texture operation over channels [from, to).
inline void stageOp(DWORD op, const Rgba& a1, const Rgba& a2, const Rgba& a0, const Rgba& diffuse,
                    const Rgba& tex, const Rgba& current, uint32_t tfactorAlpha, Rgba& out, int from,
                    int to) {
    // The range lets colour [0, 3) and alpha [3, 4) use different operations; channels outside it
    // stay untouched in out. Keep out separate from the arguments, because some operations read
    // other channels than the one being written.
    for (int i = from; i < to; ++i) {
        uint32_t x = a1.c[i], y = a2.c[i];
        uint32_t v;
        switch (op) {
            case D3DTOP_SELECTARG1:
                v = x;
                break;
            case D3DTOP_SELECTARG2:
                v = y;
                break;
            case D3DTOP_MODULATE:
                v = mul255(x, y);
                break;
            case D3DTOP_MODULATE2X:
                v = sat(int(mul255(x, y) * 2));
                break;
            case D3DTOP_MODULATE4X:
                v = sat(int(mul255(x, y) * 4));
                break;
            case D3DTOP_ADD:
                v = sat(int(x + y));
                break;
            case D3DTOP_ADDSIGNED:
                // Treats 128 as zero, so the second argument can darken as well as brighten: 200
                // and 100 give 172.
                v = sat(int(x + y) - 128);
                break;
            case D3DTOP_ADDSIGNED2X:
                v = sat((int(x + y) - 128) * 2);
                break;
            case D3DTOP_SUBTRACT:
                v = sat(int(x) - int(y));
                break;
            case D3DTOP_ADDSMOOTH:
                // x + y - x*y approaches white without a hard cut: 128 and 128 give 128 + 128 - 64
                // = 192.
                v = sat(int(x + y - mul255(x, y)));
                break;
            case D3DTOP_BLENDDIFFUSEALPHA:
                v = mul255(x, diffuse.c[3]) + mul255(y, 255 - diffuse.c[3]);
                break;
            case D3DTOP_BLENDTEXTUREALPHA:
                v = mul255(x, tex.c[3]) + mul255(y, 255 - tex.c[3]);
                break;
            case D3DTOP_BLENDFACTORALPHA:
                v = mul255(x, tfactorAlpha) + mul255(y, 255 - tfactorAlpha);
                break;
            case D3DTOP_BLENDTEXTUREALPHAPM:
                // The first argument is already multiplied by its alpha, so only the second is
                // scaled. The sum can pass 255 when the colour exceeds its alpha, hence the clamp.
                v = sat(int(x + mul255(y, 255 - tex.c[3])));
                break;
            case D3DTOP_BLENDCURRENTALPHA:
                v = mul255(x, current.c[3]) + mul255(y, 255 - current.c[3]);
                break;
            case D3DTOP_MODULATEALPHA_ADDCOLOR:
                v = i < 3 ? sat(int(x + mul255(x < 256 ? a1.c[3] : 0, y))) : x;
                break;
            case D3DTOP_MULTIPLYADD:
                v = sat(int(a0.c[i] + mul255(x, y)));
                break;
            case D3DTOP_LERP:
                // a0 is the weight of the first argument: 255 gives x alone, 0 gives y alone.
                v = mul255(a0.c[i], x) + mul255(255 - a0.c[i], y);
                break;
            case D3DTOP_DOTPRODUCT3: {
                int d = ((int(a1.c[0]) - 128) * (int(a2.c[0]) - 128) +
                         (int(a1.c[1]) - 128) * (int(a2.c[1]) - 128) +
                         (int(a1.c[2]) - 128) * (int(a2.c[2]) - 128)) /
                        4096;
                v = sat(d);
                break;
            }
            default:
                // An unlisted operation passes the first argument through.
                v = x;
                break;
        }
        // Keeps the result within the range that mul255 and toArgb need.
        out.c[i] = v > 255 ? 255 : v;
    }
}

// Returns the factor for one channel on a 0..255 scale, where 255 means one.
inline uint32_t blendFactor(DWORD f, uint32_t srcA, uint32_t src, uint32_t dstA, uint32_t dst, uint32_t bf,
                            bool alphaChannel) {
    switch (f) {
        case D3DBLEND_ZERO:
            return 0;
        case D3DBLEND_ONE:
            return 255;
        case D3DBLEND_SRCCOLOR:
            return src;
        case D3DBLEND_INVSRCCOLOR:
            return 255 - src;
        case D3DBLEND_SRCALPHA:
            return srcA;
        case D3DBLEND_INVSRCALPHA:
            return 255 - srcA;
        case D3DBLEND_DESTALPHA:
            return dstA;
        case D3DBLEND_INVDESTALPHA:
            return 255 - dstA;
        case D3DBLEND_DESTCOLOR:
            return dst;
        case D3DBLEND_INVDESTCOLOR:
            return 255 - dst;
        case D3DBLEND_SRCALPHASAT:
            // For colour this is the smaller of source alpha and the room left in the target's
            // alpha: 200 over 100 gives min(200, 155) = 155. For the alpha channel D3D defines the
            // factor as one.
            return alphaChannel ? 255 : std::min(srcA, 255 - dstA);
        case D3DBLEND_BLENDFACTOR:
            return bf;
        case D3DBLEND_INVBLENDFACTOR:
            return 255 - bf;
        default:
            return 255;
    }
}

// Both inputs are already multiplied by their factors.
inline uint32_t blendOp(DWORD op, uint32_t s, uint32_t d) {
    switch (op) {
        case D3DBLENDOP_SUBTRACT:
            return sat(int(s) - int(d));
        case D3DBLENDOP_REVSUBTRACT:
            return sat(int(d) - int(s));
        case D3DBLENDOP_MIN:
            return std::min(s, d);
        case D3DBLENDOP_MAX:
            return std::max(s, d);
        default:
            return sat(int(s + d));
    }
}

// Works on ARGB values, so the caller converts the target pixel before and after. The write mask
// isn't applied here.
inline uint32_t blendPixel(const PixelState& ps, uint32_t src, uint32_t dst, const Rgba& srcOrigA) {
    (void)srcOrigA;
    Rgba s = fromArgb(src), d = fromArgb(dst), bf = fromArgb(ps.blendFactor);
    Rgba out;
    const uint32_t sa = s.c[3], da = d.c[3];
    // D3DBLEND_BOTHSRCALPHA / BOTHINVSRCALPHA override the destination factor.
    DWORD sb = ps.srcBlend, db = ps.dstBlend;
    if (sb == D3DBLEND_BOTHSRCALPHA) {
        sb = D3DBLEND_SRCALPHA;
        db = D3DBLEND_INVSRCALPHA;
    }
    if (sb == D3DBLEND_BOTHINVSRCALPHA) {
        sb = D3DBLEND_INVSRCALPHA;
        db = D3DBLEND_SRCALPHA;
    }
    // Each product is rounded before the two are combined. A source of 200 with alpha 128 over
    // 100, using source alpha and its inverse, gives 100 + 50 = 150.
    for (int i = 0; i < 3; ++i) {
        uint32_t fs = blendFactor(sb, sa, s.c[i], da, d.c[i], bf.c[i], false);
        uint32_t fd = blendFactor(db, sa, s.c[i], da, d.c[i], bf.c[i], false);
        out.c[i] = blendOp(ps.blendOp, mul255(s.c[i], fs), mul255(d.c[i], fd));
    }
    // Without separate alpha, the alpha channel reuses the colour factors after the substitution
    // above, and the colour operation.
    DWORD sbA = ps.separateAlpha ? ps.srcBlendA : sb, dbA = ps.separateAlpha ? ps.dstBlendA : db;
    DWORD opA = ps.separateAlpha ? ps.blendOpA : ps.blendOp;
    // Alpha is passed as the colour too, so that colour-based factors such as D3DBLEND_SRCCOLOR
    // mean alpha in this channel.
    uint32_t fs = blendFactor(sbA, sa, sa, da, da, bf.c[3], true);
    uint32_t fd = blendFactor(dbA, sa, sa, da, da, bf.c[3], true);
    out.c[3] = blendOp(opA, mul255(sa, fs), mul255(da, fd));
    return toArgb(out);
}

}  // namespace dova::d3d9impl::pipeline
