// Pixel set-up: depth, alpha, blend and texture-stage state gathered for one draw.
#include "PixelSetup.h"

namespace dova::d3d9impl::pipeline {

namespace {

// The texture unit of stage s: its top level, size and sampler state.
void readTexUnit(const DeviceState& st, int s, TexUnit& unit) {
    TextureImpl* tex = st.textures[s];
    // A stage without a texture, or with a texture that has no levels, leaves the unit as it was
    // constructed. Later code tests texels before it reads the unit.
    if (!tex || tex->m_levels.empty()) return;
    SurfaceImpl* lvl = tex->m_levels[0];
    unit.texels = lvl->sampleTexels();
    unit.w = int(lvl->m_width);
    unit.h = int(lvl->m_height);
    unit.fw = float(unit.w);
    unit.fh = float(unit.h);
    // n & (n - 1) is zero just for powers of two: 256 & 255 is 0 and gives mask 255, while 100 &
    // 99 is 96 and gives -1, which marks a size that cannot wrap by masking.
    unit.maskU = (unit.w & (unit.w - 1)) == 0 ? unit.w - 1 : -1;
    unit.maskV = (unit.h & (unit.h - 1)) == 0 ? unit.h - 1 : -1;
    const DWORD* sm = st.samp[s];
    // Clamp, border and unknown modes all end as 0.
    auto addrMode = [](DWORD a) {
        return a == D3DTADDRESS_WRAP ? 1 : a == D3DTADDRESS_MIRROR ? 2 : a == D3DTADDRESS_MIRRORONCE ? 3 : 0;
    };
    unit.addrU = addrMode(sm[D3DSAMP_ADDRESSU]);
    unit.addrV = addrMode(sm[D3DSAMP_ADDRESSV]);
    // The D3D filter values are ordered, so anisotropic, which lies above linear, counts as linear
    // too, while none and point do not.
    unit.magLinear = sm[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
    unit.minLinear = sm[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    // The high half of the state holds coordinate generation flags and is dropped. The last & 1
    // folds the index onto two sets, so index 2 reads set 0 and index 3 reads set 1.
    unit.set = int(st.tss[s][D3DTSS_TEXCOORDINDEX] & 0xFFFF) & 1;
}

// The enabled texture stages (up to the first disabled colour operation).
void readStages(const DeviceState& st, PixelState& ps) {
    for (int s = 0; s < kStages; ++s) {
        const DWORD* t = st.tss[s];
        if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        Stage& sg = ps.stages[s];
        sg.colorOp = t[D3DTSS_COLOROP];
        sg.colorArg[0] = t[D3DTSS_COLORARG1];
        sg.colorArg[1] = t[D3DTSS_COLORARG2];
        // Argument 0 goes last, so index 2 is the extra operand of the three-operand operations.
        sg.colorArg[2] = t[D3DTSS_COLORARG0];
        sg.alphaOp = t[D3DTSS_ALPHAOP];
        sg.alphaArg[0] = t[D3DTSS_ALPHAARG1];
        sg.alphaArg[1] = t[D3DTSS_ALPHAARG2];
        sg.alphaArg[2] = t[D3DTSS_ALPHAARG0];
        sg.toTemp = (t[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP;
        sg.usesTexture = true;
        readTexUnit(st, s, sg.tex);
        // Updated per stage, so after the break it holds the number of leading enabled stages, and
        // 0 when stage 0 is disabled.
        ps.stageCount = s + 1;
    }
}

// Whether the passing alphas, or the failing ones, form one range.
void describeAlphaRange(PixelState& ps) {
    auto passes = [&ps](int a) { return ((ps.alphaPass[a >> 6] >> (a & 63)) & 1) != 0; };
    // The first round looks for one run of passing alphas, the second for one run of failing ones.
    // With not-equal and reference 100, round one finds 0..99 and then a second run at 101, so it
    // fails; round two finds lo = hi = 100 with outside set.
    for (const bool outside : {false, true}) {
        int lo = 0;
        while (lo < 256 && passes(lo) == outside) ++lo;
        int hi = lo;
        while (hi < 256 && passes(hi) != outside) ++hi;
        int rest = hi;
        while (rest < 256 && passes(rest) == outside) ++rest;
        // rest reaches 256 only when no second run follows the first, which is what makes lo..hi -
        // 1 a full description of the table.
        if (rest == 256) {
            ps.alphaRange = true;
            ps.alphaOutside = outside;
            ps.alphaLo = lo;
            ps.alphaHi = hi - 1;  // lo - 1 when no alpha is in the range
            return;
        }
    }
}

// Common single-stage configurations get a straight path.
int straightPath(const PixelState& ps) {
    // With no stage enabled the pixel keeps its diffuse colour, which is what path 3 draws.
    if (ps.stageCount == 0) return 3;
    if (ps.stageCount != 1) return 0;
    const Stage& s0 = ps.stages[0];
    // In stage 0 the current colour is still the diffuse one, so both names match. The compare
    // takes the whole argument, so a complement or alpha-replicate flag sends the draw to the
    // general path.
    auto isDiff = [](DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; };
    bool colorMod =
        s0.colorOp == D3DTOP_MODULATE && ((s0.colorArg[0] == D3DTA_TEXTURE && isDiff(s0.colorArg[1])) ||
                                          (s0.colorArg[1] == D3DTA_TEXTURE && isDiff(s0.colorArg[0])));
    bool alphaTex = (s0.alphaOp == D3DTOP_SELECTARG1 && s0.alphaArg[0] == D3DTA_TEXTURE) ||
                    (s0.alphaOp == D3DTOP_SELECTARG2 && s0.alphaArg[1] == D3DTA_TEXTURE);
    bool alphaMod =
        s0.alphaOp == D3DTOP_MODULATE && ((s0.alphaArg[0] == D3DTA_TEXTURE && isDiff(s0.alphaArg[1])) ||
                                          (s0.alphaArg[1] == D3DTA_TEXTURE && isDiff(s0.alphaArg[0])));
    bool colorDiff = (s0.colorOp == D3DTOP_SELECTARG1 && isDiff(s0.colorArg[0])) ||
                     (s0.colorOp == D3DTOP_SELECTARG2 && isDiff(s0.colorArg[1]));
    bool alphaDiff = (s0.alphaOp == D3DTOP_SELECTARG1 && isDiff(s0.alphaArg[0])) ||
                     (s0.alphaOp == D3DTOP_SELECTARG2 && isDiff(s0.alphaArg[1]));
    if (colorMod && alphaTex) return 1;
    if (colorMod && alphaMod) return 2;
    if (colorDiff && alphaDiff) return 3;
    return 0;
}

}  // namespace

// The result borrows the target and the depth and texel storage, so those surfaces must outlive it
// and must not reallocate while it is in use.
PixelState buildPixelState(const DeviceState& st, SurfaceImpl* rt, SurfaceImpl* ds) {
    PixelState ps;
    ps.rt = rt;
    const bool zEnable = st.rs[D3DRS_ZENABLE] != D3DZB_FALSE && ds;
    if (zEnable) {
        ps.depth = ds->m_depth.data();
        ps.depthPitch = int(ds->m_width);
        ps.depthMax = ds->m_depthMax;
        ps.zTest = true;
        // Depth writes depend on the depth test being enabled, as in Direct3D: with ZENABLE off
        // this state is not even read.
        ps.zWrite = st.rs[D3DRS_ZWRITEENABLE] != 0;
        ps.zFunc = st.rs[D3DRS_ZFUNC];
    }
    ps.alphaTest = st.rs[D3DRS_ALPHATESTENABLE] != 0;
    ps.alphaFunc = st.rs[D3DRS_ALPHAFUNC];
    ps.alphaRef = st.rs[D3DRS_ALPHAREF] & 0xFF;
    if (ps.alphaTest) {
        // Runs the compare once for each of the 256 alphas and keeps the answers as bits, 64 to a
        // word. Greater-or-equal with reference 128 fills words 2 and 3 and leaves 0 and 1 empty.
        for (uint32_t a = 0; a < 256; ++a)
            if (compare(ps.alphaFunc, a, ps.alphaRef)) ps.alphaPass[a >> 6] |= uint64_t(1) << (a & 63);
        describeAlphaRange(ps);
    }
    ps.blend = st.rs[D3DRS_ALPHABLENDENABLE] != 0;
    ps.separateAlpha = st.rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    ps.srcBlend = st.rs[D3DRS_SRCBLEND];
    ps.dstBlend = st.rs[D3DRS_DESTBLEND];
    ps.blendOp = st.rs[D3DRS_BLENDOP];
    ps.srcBlendA = st.rs[D3DRS_SRCBLENDALPHA];
    ps.dstBlendA = st.rs[D3DRS_DESTBLENDALPHA];
    ps.blendOpA = st.rs[D3DRS_BLENDOPALPHA];
    ps.blendFactor = st.rs[D3DRS_BLENDFACTOR];
    DWORD cw = st.rs[D3DRS_COLORWRITEENABLE];
    // Spreads the four channel bits into byte masks of an ARGB word: a state of 7 (red, green,
    // blue) gives 0x00FFFFFF, which keeps the target's alpha.
    ps.writeMask = ((cw & 1) ? 0x00FF0000u : 0) | ((cw & 2) ? 0x0000FF00u : 0) |
                   ((cw & 4) ? 0x000000FFu : 0) | ((cw & 8) ? 0xFF000000u : 0);
    ps.specularAdd = st.rs[D3DRS_SPECULARENABLE] != 0;
    ps.tfactor = st.rs[D3DRS_TEXTUREFACTOR];
    ps.flat = st.rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    readStages(st, ps);
    // Must follow readStages, since it decides from stageCount and the first stage.
    ps.fastMode = straightPath(ps);

    ps.fast32 = rt->m_format == D3DFMT_A8R8G8B8 || rt->m_format == D3DFMT_X8R8G8B8;
    bool usesUV1 = false;
    ps.needSpecular = ps.specularAdd;
    for (int s = 0; s < ps.stageCount; ++s) {
        const Stage& sg = ps.stages[s];
        usesUV1 = usesUV1 || (sg.tex.texels && sg.tex.set == 1);
        for (int k = 0; k < 3; ++k)
            ps.needSpecular = ps.needSpecular || (sg.colorArg[k] & D3DTA_SELECTMASK) == D3DTA_SPECULAR ||
                              (sg.alphaArg[k] & D3DTA_SELECTMASK) == D3DTA_SPECULAR;
    }
    // Interpolation can stop after the last attribute in use. Specular lies behind both coordinate
    // sets, so needing it means carrying all kAttr; the leading 2 are depth and 1/w.
    ps.activeAttrs = 2 + (ps.needSpecular ? kAttr : (usesUV1 ? kUV0 + 4 : kUV0 + 2));
    return ps;
}

}  // namespace dova::d3d9impl::pipeline
