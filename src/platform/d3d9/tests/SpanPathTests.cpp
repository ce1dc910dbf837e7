// The vector spans and the threaded bands against the per-pixel path on one thread: every
// state the vector spans take must give the same picture, pixel for pixel.
#include <algorithm>

#include "TestUtil.h"

using namespace d3d9t;

namespace {

// DrawPrimitiveUP reads these bytes as they lie in memory, so the fields must keep the order and
// sizes that kSpecFvf implies: 16 bytes of position, two 4-byte colours and 8 bytes of texture
// coordinates, 32 in all.
struct SpecVertex {  // XYZRHW | DIFFUSE | SPECULAR | TEX1
    float x, y, z, rhw;
    DWORD color, specular;
    float u, v;
};
constexpr DWORD kSpecFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

enum Alpha { kTexAlpha, kModAlpha, kDiffuse };

// The table in the test fills this by position, so a new state belongs at the end with a default;
// placed in the middle it would shift the values after it in every row.
struct Case {
    const char* name;
    bool specular;
    DWORD zFunc;
    DWORD address;
    UINT texW, texH;  // 0: no texture
    DWORD filter;
    Alpha alpha;
    bool zWrite, blend, alphaTest;
    DWORD cull = D3DCULL_NONE;  // culled triangles are left out before the rows are split
    // The blend (factors, operation) and, when srcBlendA is not 0, a separate one for alpha.
    DWORD srcBlend = D3DBLEND_SRCALPHA, dstBlend = D3DBLEND_INVSRCALPHA, blendOp = D3DBLENDOP_ADD;
    // 0 can stand for "no separate alpha blend" because the D3DBLEND values start at 1
    // (D3DBLEND_ZERO).
    DWORD srcBlendA = 0, dstBlendA = 0, blendOpA = D3DBLENDOP_ADD;
    bool depth = true;  // false: the second pass has no depth buffer enabled
};

constexpr UINT kW = 128, kH = 96;

// Random perspective triangles drawn twice over the same depth buffer: first with depth
// less-or-equal, then the same corners (half of them moved in depth) with other colours and
// texture coordinates under the case's states, so that every outcome of the compare occurs.
std::vector<uint32_t> render(const Case& c, bool scalar, int threads) {
    TestDevice t(kW, kH);
    IDirect3DDevice9* dev = t.dev;
    dova::d3d9test::useScalarSpans(dev, scalar);
    dova::d3d9test::setRenderThreads(dev, threads);
    // The seed is fixed and the numbers are drawn in the same order on each call, so two renders
    // of one case get identical texels, corners and colours, and can differ only through the span
    // path or the thread count.
    uint32_t seed = 2024;
    auto next = [&seed] {
        // With a modulus of 2^32 and both constants odd, the lowest bit of the seed merely
        // alternates. Folding the high bits down hides this, which matters because unit() takes
        // the low 16 bits.
        seed = seed * 1664525u + 1013904223u;
        return seed ^ (seed >> 15);
    };
    auto unit = [&next] { return float(next() & 0xFFFF) / 65535.0f; };
    IDirect3DTexture9* tex = nullptr;
    if (c.texW) {
        dev->CreateTexture(c.texW, c.texH, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
        D3DLOCKED_RECT lr;
        tex->LockRect(0, &lr, nullptr, 0);
        for (UINT y = 0; y < c.texH; ++y)
            for (UINT x = 0; x < c.texW; ++x) static_cast<DWORD*>(lr.pBits)[y * (lr.Pitch / 4) + x] = next();
        tex->UnlockRect(0);
    }
    dev->SetTexture(0, tex);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
    // The stage arguments keep their Direct3D defaults: ARG1 is the texture and ARG2 the current
    // colour, which in stage 0 is the diffuse one.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, c.alpha == kDiffuse ? D3DTOP_SELECTARG2 : D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP,
                              c.alpha == kTexAlpha   ? D3DTOP_SELECTARG1
                              : c.alpha == kModAlpha ? D3DTOP_MODULATE
                                                     : D3DTOP_SELECTARG2);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, c.cull);
    dev->SetRenderState(D3DRS_SPECULARENABLE, c.specular);
    dev->SetRenderState(D3DRS_SRCBLEND, c.srcBlend);
    dev->SetRenderState(D3DRS_DESTBLEND, c.dstBlend);
    dev->SetRenderState(D3DRS_BLENDOP, c.blendOp);
    dev->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, c.srcBlendA != 0);
    dev->SetRenderState(D3DRS_SRCBLENDALPHA, c.srcBlendA);
    dev->SetRenderState(D3DRS_DESTBLENDALPHA, c.dstBlendA);
    dev->SetRenderState(D3DRS_BLENDOPALPHA, c.blendOpA);
    dev->SetRenderState(D3DRS_BLENDFACTOR, 0x9040C0E0);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    // The compare is strict: alpha 0x60 is rejected and 0x61 passes, so random alphas fall on both
    // sides.
    dev->SetRenderState(D3DRS_ALPHAREF, 0x60);
    dev->SetFVF(kSpecFvf);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 0.75f, 0);
    constexpr int kTris = 120;
    std::vector<SpecVertex> v;
    // Positions run from -16 to 144 across and -16 to 112 down, past all four edges of the 128 x
    // 96 target. Texture coordinates run from -1.5 to 2.5, so the address modes matter, and rhw
    // varies from 0.2 to 2, so interpolation must be perspective. i % 9 < 3 picks the three
    // corners of every third triangle and makes them opaque.
    for (int i = 0; i < 3 * kTris; ++i)
        v.push_back({-16 + (kW + 32) * unit(), -16 + (kH + 32) * unit(), unit(), 0.2f + 1.8f * unit(),
                     DWORD(next()) | (i % 9 < 3 ? 0xFF000000u : 0u), DWORD(next()), 4 * unit() - 1.5f,
                     4 * unit() - 1.5f});
    // The first pass has fixed depth states and neither blending nor alpha test; the case's own
    // values for these apply to the second. Texture, culling and specular states are set above and
    // hold for both.
    for (int pass = 0; pass < 2; ++pass) {
        dev->SetRenderState(D3DRS_ZENABLE, pass == 0 || c.depth);
        dev->SetRenderState(D3DRS_ZFUNC, pass == 0 ? D3DCMP_LESSEQUAL : c.zFunc);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, pass == 0 || c.zWrite);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, pass == 1 && c.blend);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, pass == 1 && c.alphaTest);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kTris, v.data(), sizeof(SpecVertex)), D3D_OK);
        // i / 3 is the triangle's number, and each corner of an odd one gets its own shift of at
        // most 0.15 either way; 0.95 moved by 0.15 is clamped to 1. Even triangles keep x, y, z
        // and rhw bit for bit, which lets D3DCMP_EQUAL pass pixels in the second draw.
        for (size_t i = 0; i < v.size(); ++i) {
            SpecVertex& p = v[i];
            // Every other triangle moves in depth; the rest keep their depths exactly.
            if ((i / 3) % 2) p.z = std::clamp(p.z + 0.3f * (unit() - 0.5f), 0.0f, 1.0f);
            p.color = DWORD(next());
            p.specular = DWORD(next());
            p.u = 4 * unit() - 1.5f;
            p.v = 4 * unit() - 1.5f;
        }
    }
    std::vector<uint32_t> px = t.pixels();
    // The device holds its own reference to a bound texture, so it is unbound before ours is given
    // up.
    dev->SetTexture(0, nullptr);
    if (tex) tex->Release();
    return px;
}

}  // namespace

// Each case is rendered per pixel on one thread as the reference, then under three other settings,
// and compared exactly. To cover another state, add a row whose second pass visibly changes the
// picture.
TEST(SpanPaths, VectorSpansAndBandsMatchPerPixelPath) {
    const DWORD L = D3DTEXF_LINEAR, P = D3DTEXF_POINT;
    const DWORD W = D3DTADDRESS_WRAP, C = D3DTADDRESS_CLAMP, M = D3DTADDRESS_MIRROR;
    const Case cases[] = {
        // name              specul zFunc                  addr tex     filter alpha  zWrite blend aTest
        {"plain", false, D3DCMP_LESSEQUAL, W, 16, 16, L, kTexAlpha, true, false, false},
        {"specular", true, D3DCMP_LESSEQUAL, W, 16, 16, L, kTexAlpha, true, false, false},
        {"less", true, D3DCMP_LESS, C, 16, 16, L, kTexAlpha, true, false, false},
        {"never", false, D3DCMP_NEVER, W, 16, 16, L, kModAlpha, true, false, false},
        {"equal", true, D3DCMP_EQUAL, W, 16, 16, L, kModAlpha, true, false, false},
        {"greater", false, D3DCMP_GREATER, C, 12, 10, L, kTexAlpha, true, false, false},
        {"notequal", true, D3DCMP_NOTEQUAL, W, 16, 16, L, kTexAlpha, true, false, true},
        {"greaterequal", false, D3DCMP_GREATEREQUAL, M, 16, 16, L, kTexAlpha, true, false, false},
        {"always", true, D3DCMP_ALWAYS, W, 16, 16, L, kModAlpha, true, false, false},
        {"clamp odd size", true, D3DCMP_LESS, C, 12, 10, L, kModAlpha, true, false, true},
        {"clamp wide", false, D3DCMP_LESSEQUAL, C, 64, 8, L, kTexAlpha, true, false, false},
        {"mirror", true, D3DCMP_LESS, M, 12, 10, L, kTexAlpha, true, false, false},
        {"mirror wide", true, D3DCMP_LESSEQUAL, M, 32, 8, L, kModAlpha, true, false, false},
        {"point clamp", true, D3DCMP_LESS, C, 16, 16, P, kTexAlpha, true, false, false},
        {"blend", true, D3DCMP_LESS, C, 16, 16, L, kModAlpha, true, true, false},
        {"no depth write", true, D3DCMP_GREATER, W, 16, 16, L, kTexAlpha, false, false, false},
        {"diffuse", true, D3DCMP_LESS, W, 0, 0, P, kDiffuse, true, false, false},
        {"untextured modulate", true, D3DCMP_NOTEQUAL, W, 0, 0, L, kTexAlpha, true, true, false},
        {"cull ccw", true, D3DCMP_LESS, C, 16, 16, L, kTexAlpha, true, false, false, D3DCULL_CCW},
        {"cull cw, mirror blend", false, D3DCMP_LESSEQUAL, M, 16, 16, L, kModAlpha, true, true, false,
         D3DCULL_CW},
        // Blending without a depth buffer (a full-view picture over the frame, a logo), with an
        // odd-sized wrapped texture (addressed texel by texel), and every factor and operation.
        {"blend, no depth, odd wrap", false, D3DCMP_LESS, W, 12, 10, L, kTexAlpha, true, true, true,
         D3DCULL_NONE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0, 0, D3DBLENDOP_ADD, false},
        {"blend, no depth, clamp", true, D3DCMP_LESS, C, 20, 12, L, kModAlpha, true, true, true, D3DCULL_NONE,
         D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0, 0, D3DBLENDOP_ADD, false},
        {"add, no depth write", false, D3DCMP_LESSEQUAL, W, 16, 16, L, kModAlpha, false, true, false,
         D3DCULL_NONE, D3DBLEND_ONE, D3DBLEND_ONE},
        {"subtract colours", true, D3DCMP_LESS, C, 16, 16, L, kTexAlpha, true, true, false, D3DCULL_NONE,
         D3DBLEND_SRCCOLOR, D3DBLEND_INVDESTCOLOR, D3DBLENDOP_SUBTRACT},
        {"reverse subtract target alpha", false, D3DCMP_LESS, W, 16, 16, L, kModAlpha, true, true, false,
         D3DCULL_NONE, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLENDOP_REVSUBTRACT},
        {"min", false, D3DCMP_ALWAYS, C, 16, 16, L, kTexAlpha, true, true, false, D3DCULL_NONE,
         D3DBLEND_INVSRCCOLOR, D3DBLEND_DESTCOLOR, D3DBLENDOP_MIN},
        {"max, saturated alpha, blend factor", true, D3DCMP_LESS, W, 16, 16, L, kModAlpha, true, true, true,
         D3DCULL_NONE, D3DBLEND_SRCALPHASAT, D3DBLEND_BLENDFACTOR, D3DBLENDOP_MAX},
        {"both inverse source alpha", false, D3DCMP_LESS, M, 16, 16, L, kTexAlpha, true, true, false,
         D3DCULL_NONE, D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ZERO},
        {"separate alpha", true, D3DCMP_LESSEQUAL, C, 16, 16, L, kModAlpha, true, true, false, D3DCULL_NONE,
         D3DBLEND_SRCALPHA, D3DBLEND_INVBLENDFACTOR, D3DBLENDOP_ADD, D3DBLEND_SRCALPHASAT, D3DBLEND_SRCCOLOR,
         D3DBLENDOP_SUBTRACT},
        {"untextured blend, no depth", true, D3DCMP_LESS, W, 0, 0, L, kDiffuse, true, true, false,
         D3DCULL_NONE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0, 0, D3DBLENDOP_ADD, false},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> reference = render(c, true, 1);
        // pixels() returns an empty vector when it can't get the back buffer; an empty reference
        // would count 0 differences below and pass, so the test stops here.
        ASSERT_EQ(reference.size(), size_t(kW * kH));
        // The case must draw something in its second pass (and, but for NEVER, change pixels).
        const std::vector<uint32_t> firstPassOnly = [&] {
            // NEVER rejects every pixel of the second draw and leaves the first pass alone in the
            // picture. Depth must be on as well: with the depth test disabled the compare function
            // isn't applied, and cases with depth = false would still draw.
            Case none = c;
            none.zFunc = D3DCMP_NEVER;
            none.depth = true;
            return render(none, true, 1);
        }();
        // Without this check a case whose second draw is wholly rejected would match under all
        // settings and prove nothing.
        if (c.zFunc != D3DCMP_NEVER) {
            EXPECT_NE(reference, firstPassOnly) << c.name;
        }
        // Vector spans on one thread test the spans alone, per-pixel spans on three threads test
        // the split into bands alone, and vector spans on four threads test both together.
        for (const auto& [scalar, threads] : {std::pair{false, 1}, std::pair{false, 4}, std::pair{true, 3}}) {
            const std::vector<uint32_t> got = render(c, scalar, threads);
            // The predicate carries its own index into got, in step with the walk over reference.
            // Counting keeps a failure message to one number instead of the contents of two
            // vectors.
            const auto differing =
                std::count_if(reference.begin(), reference.end(),
                              [&, i = size_t(0)](uint32_t p) mutable { return p != got[i++]; });
            EXPECT_EQ(differing, 0) << c.name << (scalar ? " per-pixel" : " vector") << " spans, " << threads
                                    << " threads";
        }
    }
}

// A clear large enough to be split over the threads reaches every row of the colour and the
// depth buffer: a quad behind the cleared depth stays hidden, one in front covers everything.
TEST(SpanPaths, LargeClearsReachEveryRowOnAnyThreadCount) {
    constexpr UINT w = 400, h = 300;
    for (int threads : {1, 5}) {
        TestDevice t(w, h);
        IDirect3DDevice9* dev = t.dev;
        dova::d3d9test::setRenderThreads(dev, threads);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        dev->SetFVF(kTLFvf);
        // The corners lie one pixel outside the target on each side, so the strip's two triangles
        // cover every pixel at a single depth.
        auto quad = [&](float z, DWORD colour) {
            const TLVertex v[4] = {{-1, -1, z, 1, colour, 0, 0},
                                   {float(w) + 1, -1, z, 1, colour, 0, 0},
                                   {-1, float(h) + 1, z, 1, colour, 0, 0},
                                   {float(w) + 1, float(h) + 1, z, 1, colour, 0, 0}};
            EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex)), D3D_OK);
        };
        auto only = [&](uint32_t colour) {
            const std::vector<uint32_t> px = t.pixels();
            return std::count(px.begin(), px.end(), colour) == std::ptrdiff_t(w * h);
        };
        // A row that the clear missed would keep depth 0.9, and the red quad at 0.5 would pass
        // LESS there and show.
        quad(0.9f, 0xFF00FF00);  // depth written everywhere, then cleared below
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 0.25f, 0);
        EXPECT_TRUE(only(0xFF102030)) << threads << " threads";
        quad(0.5f, 0xFFFF0000);
        EXPECT_TRUE(only(0xFF102030)) << threads << " threads";
        // The colour is left alone here, so red in every pixel afterwards proves that each row's
        // depth rose from 0.25 to 0.75; a missed row would still reject 0.5.
        dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.75f, 0);
        quad(0.5f, 0xFFFF0000);
        EXPECT_TRUE(only(0xFFFF0000)) << threads << " threads";
    }
}
