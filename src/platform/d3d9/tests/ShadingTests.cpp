// Lighting and texture sampling.
#include <cmath>

#include "TestUtil.h"

using namespace d3d9t;

namespace {

// The members must keep the order that D3D9 fixes for this vertex format: position, normal, then
// texture coordinates. Eight packed floats make 32 bytes, and sizeof(LitVertex) is passed to the
// draw calls as the stride, so an added member would shift what the device reads.
struct LitVertex {  // XYZ | NORMAL | TEX1
    float x, y, z, nx, ny, nz, u, v;
};
// D3DFVF_XYZ rather than XYZRHW sends the vertices through the transforms and lighting. There is
// no vertex colour in the format, so the lit colour comes from the material.
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// A sphere of radius 1 as an indexed triangle list.
void makeSphere(int slices, int stacks, std::vector<LitVertex>& v, std::vector<uint16_t>& idx) {
    // Both loops include their end value, which gives (stacks + 1) * (slices + 1) vertices: 17 *
    // 25 = 425 for the 16 stacks and 24 slices used below. The first and last vertex of a ring
    // share a place but carry u = 0 and u = 1, so the texture can close at the seam. The count
    // must stay within what 16-bit indices reach.
    for (int i = 0; i <= stacks; ++i) {
        float phi = D3DX_PI * float(i) / float(stacks);
        for (int j = 0; j <= slices; ++j) {
            float th = 2 * D3DX_PI * float(j) / float(slices);
            float x = std::sin(phi) * std::cos(th), y = std::cos(phi), z = std::sin(phi) * std::sin(th);
            // With radius 1 around the origin, the position is also the unit normal, so x, y, z is
            // stored twice.
            v.push_back({x, y, z, x, y, z, float(j) / float(slices), float(i) / float(stacks)});
        }
    }
    // Each cell between two rings becomes two triangles. At the poles one of the two shrinks to
    // practically no area, because a whole ring meets in one point there.
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            // a lies on the upper ring and b directly below it. With 24 slices, i = 1 and j = 2
            // give a = 27 and b = 52, so the triangles are 27, 28, 52 and 28, 53, 52. Seen from
            // outside they run clockwise, which is what D3DCULL_CCW keeps; swapping two indices
            // would show the inside of the sphere.
            uint16_t a = uint16_t(i * (slices + 1) + j), b = uint16_t(a + slices + 1);
            idx.insert(idx.end(), {a, uint16_t(a + 1), b, uint16_t(a + 1), uint16_t(b + 1), b});
        }
}

// Sets view and projection only; the world transform stays as it is. From 3.2 units away with a 45
// degree field of view, the unit sphere fills about 0.79 of the half height. On a 64 pixel target
// that is a radius of about 25 pixels, so the corners stay background.
void camera(IDirect3DDevice9* dev, float aspect = 1.0f) {
    D3DXMATRIX view, proj;
    D3DXVECTOR3 eye(0, 0, -3.2f), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 4, aspect, 0.1f, 100.0f);
    dev->SetTransform(D3DTS_VIEW, &view);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
}

// Ambient and diffuse share one colour, so a test can factor it out of both terms. Specular is
// white and shows only where the render state turns it on; emissive stays zero from the empty
// initializer.
D3DMATERIAL9 material(float r, float g, float b, float a = 1) {
    D3DMATERIAL9 m{};
    m.Diffuse = {r, g, b, a};
    m.Ambient = {r, g, b, a};
    m.Specular = {1, 1, 1, 1};
    m.Power = 20;
    return m;
}

// Texels with an odd x + y get a, even ones get b, so the top left texel is b. The caller owns the
// returned reference and must release it.
IDirect3DTexture9* checker(IDirect3DDevice9* dev, UINT size, D3DFORMAT fmt, DWORD a, DWORD b) {
    IDirect3DTexture9* tex = nullptr;
    dev->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    // Pitch is in bytes, so it is divided by 4 to step in DWORDs.
    for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x)
            static_cast<DWORD*>(lr.pBits)[y * (lr.Pitch / 4) + x] = ((x + y) & 1) ? a : b;
    tex->UnlockRect(0);
    (void)fmt;
    return tex;
}

}  // namespace

// One directional light on a quad facing it: colour = ambient x material + N.L x diffuse.
TEST(Lighting, DirectionalMatchesFormula) {
    TestDevice t(8, 8);
    IDirect3DDevice9* dev = t.dev;
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    // The same 0x20 per channel goes into amb below; change both together.
    dev->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DMATERIAL9 m = material(0.5f, 0.25f, 1.0f);
    dev->SetMaterial(&m);
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1, 1, 1, 1};
    D3DXVECTOR3 dir(0, -1, 1);  // 45 degrees onto the quad, whose normal is -z
    // D3DXVECTOR3 adds no data to D3DVECTOR, so the light's direction can be written in place
    // through the cast.
    D3DXVec3Normalize(reinterpret_cast<D3DXVECTOR3*>(&l.Direction), &dir);
    dev->SetLight(0, &l);
    dev->LightEnable(0, TRUE);
    // Passes the lit colour straight through, so that no texture takes part in the pixel being
    // checked.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetFVF(kLitFvf);
    // No transforms are set, so the default identity matrices apply and these positions are
    // already clip space: -1..1 covers the whole target.
    LitVertex q[4] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0},
                      {1, 1, 0.5f, 0, 0, -1, 0, 0},
                      {-1, -1, 0.5f, 0, 0, -1, 0, 0},
                      {1, -1, 0.5f, 0, 0, -1, 0, 0}};
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(LitVertex)), D3D_OK);
    // The light direction is (0, -0.707, 0.707) and the normal is (0, 0, -1), so N.L is 0.707, the
    // root of one half. Material 0.5 then gives 0.5 * 0.1255 + 0.5 * 0.7071 = 0.416, or 106 of
    // 255; 0.25 gives 53 and 1.0 gives 212.
    const float ndl = std::sqrt(0.5f), amb = float(0x20) / 255.0f;
    auto expect = [&](float mat) {
        return uint32_t(std::lround(std::min(1.0f, mat * amb + mat * ndl) * 255.0f));
    };
    // The quad has one normal and a directional light, so the colour is the same everywhere and
    // one pixel is enough. The tolerance of 1 allows for rounding.
    uint32_t p = t.pixel(4, 4);
    EXPECT_NEAR(double((p >> 16) & 255), double(expect(0.5f)), 1.0);
    EXPECT_NEAR(double((p >> 8) & 255), double(expect(0.25f)), 1.0);
    EXPECT_NEAR(double(p & 255), double(expect(1.0f)), 1.0);
}

// A lit sphere with a directional, a point and a spot light, specular on.
TEST(Lighting, SphereGolden) {
    TestDevice t(64, 64);
    IDirect3DDevice9* dev = t.dev;
    std::vector<LitVertex> v;
    std::vector<uint16_t> idx;
    makeSphere(24, 16, v, idx);
    // The checks on px[0] and the centre pixel compare with this clear colour, so it must not
    // change alone.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000020, 1, 0);
    camera(dev);
    dev->SetRenderState(D3DRS_AMBIENT, 0xFF101010);
    dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    dev->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    D3DMATERIAL9 m = material(0.8f, 0.8f, 0.8f);
    dev->SetMaterial(&m);
    D3DLIGHT9 d{};
    d.Type = D3DLIGHT_DIRECTIONAL;
    d.Diffuse = {0.6f, 0.2f, 0.2f, 1};
    d.Direction = {1, -1, 1};
    // Only this light has a specular colour, so the highlight comes from it alone. Its distance to
    // the sphere's nearest point is 3 - 1 = 2, where the attenuation is 1 / (1 + 0.1 * 2) = 0.83.
    D3DLIGHT9 p{};
    p.Type = D3DLIGHT_POINT;
    p.Diffuse = {0.2f, 0.7f, 0.2f, 1};
    p.Specular = {1, 1, 1, 1};
    p.Position = {-2, 1, -2};
    p.Range = 10;
    p.Attenuation0 = 1;
    p.Attenuation1 = 0.1f;
    // Sits below the sphere and points up almost through its centre: three steps along the
    // direction from (0, -3, -1) end at (0, 0, -0.1). Theta and Phi are the full inner and outer
    // cone angles in radians, and Theta must not exceed Phi.
    D3DLIGHT9 s{};
    s.Type = D3DLIGHT_SPOT;
    s.Diffuse = {0.2f, 0.2f, 0.9f, 1};
    s.Position = {0, -3, -1};
    s.Direction = {0, 1, 0.3f};
    s.Range = 10;
    s.Attenuation0 = 1;
    s.Theta = 0.3f;
    s.Phi = 0.8f;
    s.Falloff = 1;
    dev->SetLight(0, &d);
    dev->SetLight(1, &p);
    dev->SetLight(2, &s);
    for (int i = 0; i < 3; ++i) dev->LightEnable(i, TRUE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetFVF(kLitFvf);
    // 425 vertices and 24 * 16 * 2 = 768 triangles; the index count is divided by 3 because the
    // call takes primitives.
    ASSERT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(v.size()), UINT(idx.size() / 3),
                                          idx.data(), D3DFMT_INDEX16, v.data(), sizeof(LitVertex)),
              D3D_OK);
    auto px = t.pixels();
    EXPECT_EQ(px[0], 0xFF000020u);             // corner: background
    EXPECT_NE(px[32 * 64 + 32], 0xFF000020u);  // centre: the sphere
    EXPECT_TRUE(matchesGolden("lighting_64x64", px, 64, 64));
}

// Point and linear sampling, wrap and clamp, texture x diffuse.
TEST(Texture, SamplingGolden) {
    TestDevice t(64, 64);
    IDirect3DDevice9* dev = t.dev;
    // White goes to the odd texels and blue to the even ones, so each quadrant starts with a blue
    // texel at its top left.
    IDirect3DTexture9* tex = checker(dev, 4, D3DFMT_A8R8G8B8, 0xFFFFFFFF, 0xFF2040C0);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetTexture(0, tex);
    dev->SetFVF(kTLFvf);
    // Each case fills one 32x32 quadrant starting at x, y. With uvMax 2 the coordinates leave
    // 0..1, which is where wrap and clamp differ.
    struct Case {
        float x, y;
        DWORD filter, address;
        float uvMax;
        DWORD color;
    } cases[] = {{0, 0, D3DTEXF_POINT, D3DTADDRESS_WRAP, 2.0f, 0xFFFFFFFF},
                 {32, 0, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, 2.0f, 0xFFFFFFFF},
                 {0, 32, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, 2.0f, 0xFFFFFFFF},
                 {32, 32, D3DTEXF_POINT, D3DTADDRESS_CLAMP, 1.0f, 0xFFFF8000}};
    for (const Case& c : cases) {
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
        // D3D9 has pixel centres at whole coordinates, so the quad is moved by half a pixel. It
        // then covers exactly 32 pixels each way, and pixel x samples u = (x + 0.5) / 32 * uvMax.
        float x0 = c.x - 0.5f, y0 = c.y - 0.5f, x1 = x0 + 32, y1 = y0 + 32;
        TLVertex q[4] = {{x0, y0, 0.5f, 1, c.color, 0, 0},
                         {x1, y0, 0.5f, 1, c.color, c.uvMax, 0},
                         {x0, y1, 0.5f, 1, c.color, 0, c.uvMax},
                         {x1, y1, 0.5f, 1, c.color, c.uvMax, c.uvMax}};
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
    }
    auto px = t.pixels();
    // Point, 2 repeats of a 4x4 checker over 32 pixels: 4-pixel cells.
    EXPECT_EQ(px[0], 0xFF2040C0u);
    // Pixel 4 has u = 4.5 / 32 * 2 = 0.28, which is 1.125 in texels: texel 1, an odd one, so
    // white.
    EXPECT_EQ(px[4], 0xFFFFFFFFu);
    EXPECT_EQ(px[4 * 64 + 4], 0xFF2040C0u);
    // Modulated by orange in the last quadrant.
    EXPECT_EQ(px[32 * 64 + 32], 0xFF202000u);
    // The orange pixel above follows from the default modulate stage: 0x20 * 0xFF / 255 = 0x20 for
    // red, 0x40 * 0x80 / 255 = 0x20 for green, and 0 for blue.
    EXPECT_TRUE(matchesGolden("texture_64x64", px, 64, 64));
    tex->Release();
}

// Linear sampling at texel centres returns the texels themselves; 16-bit textures are expanded.
TEST(Texture, LinearAtTexelCentresAndSixteenBitFormats) {
    TestDevice t(4, 4);
    IDirect3DDevice9* dev = t.dev;
    // Each texel has its channels either full or zero, so the expected value is exact: 0xFF0F in
    // A4R4G4B4 is alpha F, red F, green 0, blue F. Formats without alpha bits must read as opaque.
    struct Fmt {
        D3DFORMAT format;
        uint16_t texel;
        uint32_t expect;
    } fmts[] = {{D3DFMT_R5G6B5, 0xF800, 0xFFFF0000u},
                {D3DFMT_A4R4G4B4, 0xFF0F, 0xFFFF00FFu},
                {D3DFMT_X1R5G5B5, 0x03E0, 0xFF00FF00u}};
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetFVF(kTLFvf);
    for (const Fmt& f : fmts) {
        IDirect3DTexture9* tex = nullptr;
        ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, f.format, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        tex->LockRect(0, &lr, nullptr, 0);
        EXPECT_EQ(lr.Pitch, 8);  // pitch = width x bytes per pixel
        // One running index reaches all 16 texels only because the pitch checked above leaves no
        // padding between rows.
        for (int i = 0; i < 16; ++i) static_cast<uint16_t*>(lr.pBits)[i] = f.texel;
        tex->UnlockRect(0);
        dev->SetTexture(0, tex);
        // Four texels over four pixels: pixel (2, 1) samples u = 2.5 / 4 and v = 1.5 / 4, the
        // exact centre of texel (2, 1).
        TLVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                         {3.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                         {-0.5f, 3.5f, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                         {3.5f, 3.5f, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
        EXPECT_EQ(t.pixel(2, 1), f.expect) << f.format;
        // A bound texture outlives its last Release, so the binding goes first and the texture
        // does not linger into the next format.
        dev->SetTexture(0, nullptr);
        tex->Release();
    }
}

// Addressing modes outside 0..1 with point sampling of a 2x1 texture [A, B].
TEST(Texture, AddressModes) {
    TestDevice t(8, 1);
    IDirect3DDevice9* dev = t.dev;
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    static_cast<uint32_t*>(lr.pBits)[0] = 0xFFAA0000;
    static_cast<uint32_t*>(lr.pBits)[1] = 0xFF00BB00;
    tex->UnlockRect(0);
    dev->SetTexture(0, tex);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetFVF(kTLFvf);
    const uint32_t A = 0xFFAA0000, B = 0xFF00BB00;
    // Pixel x samples u = (x + 0.5) / 2. Pixel 2 has u = 1.25: wrap makes it 0.25, which is A;
    // mirror makes it 0.75, which is B; clamp stops at the edge, also B. As u is never negative
    // here, MIRRORONCE gives the same row as CLAMP.
    struct Case {
        DWORD mode;
        uint32_t expect[8];
    } cases[] = {{D3DTADDRESS_WRAP, {A, B, A, B, A, B, A, B}},
                 {D3DTADDRESS_MIRROR, {A, B, B, A, A, B, B, A}},
                 {D3DTADDRESS_CLAMP, {A, B, B, B, B, B, B, B}},
                 {D3DTADDRESS_MIRRORONCE, {A, B, B, B, B, B, B, B}}};
    for (const Case& c : cases) {
        // Only U needs the mode, since v stays within 0..1. The filters are left at their default,
        // point.
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
        // 8 pixels spanning u 0..4: one texel per pixel.
        TLVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                         {7.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 4, 0},
                         {-0.5f, 0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                         {7.5f, 0.5f, 0.5f, 1, 0xFFFFFFFF, 4, 1}};
        // The quad covers the whole 8x1 target, so nothing of the previous mode remains and no
        // clear is needed.
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
        auto px = t.pixels();
        for (int x = 0; x < 8; ++x) EXPECT_EQ(px[x], c.expect[x]) << "mode " << c.mode << " x " << x;
    }
    dev->SetTexture(0, nullptr);
    tex->Release();
}

// The straight path for plain textured spans (two pixels per step, power-of-two wrapping,
// paired texel loads) must give the same pixels as the general per-pixel path.
TEST(Texture, StraightSpansMatchGeneralPath) {
    // The sizes include 12x10, which cannot wrap by masking bits, and the depth and alpha
    // functions vary so that different pixels are rejected.
    struct Case {
        int texW, texH;
        DWORD address, filter, zFunc, alphaFunc;
    } cases[] = {{16, 16, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DCMP_LESSEQUAL, D3DCMP_GREATEREQUAL},
                 {8, 32, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DCMP_LESS, D3DCMP_NOTEQUAL},
                 {12, 10, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DCMP_LESSEQUAL, D3DCMP_LESS},
                 {16, 16, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DCMP_GREATER, D3DCMP_ALWAYS},
                 {16, 4, D3DTADDRESS_MIRROR, D3DTEXF_LINEAR, D3DCMP_LESSEQUAL, D3DCMP_LESSEQUAL},
                 {16, 16, D3DTADDRESS_WRAP, D3DTEXF_POINT, D3DCMP_LESSEQUAL, D3DCMP_GREATER}};
    for (const Case& c : cases) {
        std::vector<uint32_t> images[2];
        // Pass 0 draws with useScalarSpans off and pass 1 with it on. A new device for each pass
        // keeps state from leaking between them.
        for (int general = 0; general < 2; ++general) {
            TestDevice t(64, 48);
            IDirect3DDevice9* dev = t.dev;
            IDirect3DTexture9* tex = nullptr;
            ASSERT_EQ(
                dev->CreateTexture(c.texW, c.texH, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
                D3D_OK);
            D3DLOCKED_RECT lr;
            tex->LockRect(0, &lr, nullptr, 0);
            // Restarting the seed in each pass gives both the same texture and triangles; without
            // that the images could not be compared.
            uint32_t seed = 12345;
            // The multiplication relies on unsigned arithmetic wrapping at 32 bits.
            auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
            for (int y = 0; y < c.texH; ++y)
                for (int x = 0; x < c.texW; ++x)
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = next();
            tex->UnlockRect(0);
            dev->SetTexture(0, tex);
            dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
            dev->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
            dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
            dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
            dev->SetRenderState(D3DRS_LIGHTING, FALSE);
            dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            dev->SetRenderState(D3DRS_ZFUNC, c.zFunc);
            dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            dev->SetRenderState(D3DRS_ALPHAFUNC, c.alphaFunc);
            dev->SetRenderState(D3DRS_ALPHAREF, 0x60);
            dova::d3d9test::useScalarSpans(dev, general != 0);
            dev->SetFVF(kTLFvf);
            // Depth starts at 0.5 rather than 1, because the D3DCMP_GREATER case could never pass
            // against the far end of the range.
            dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0);
            // Overlapping triangles at random depths and perspectives, texture repeated a few times.
            std::vector<TLVertex> v;
            // Keeps the upper 24 bits, which a float holds exactly, and scales them to 0 up to
            // just under 1. A raw value of 0x80000000 gives 0.5, so rnd(-8, 72) returns 32.
            auto rnd = [&next](float lo, float hi) {
                return lo + (hi - lo) * float(next() >> 8) / float(1 << 24);
            };
            // The braces evaluate the random calls from left to right, so the sequence is fixed.
            // Positions reach 8 pixels past the target to exercise clipping, and the set top bit
            // keeps the vertex alpha at 0x80 or more.
            for (int i = 0; i < 3 * 40; ++i)
                v.push_back({rnd(-8, 72), rnd(-8, 56), rnd(0, 1), rnd(0.2f, 2.0f), next() | 0x80000000u,
                             rnd(-3, 3), rnd(-3, 3)});
            ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 40, v.data(), sizeof(TLVertex)), D3D_OK);
            images[general] = t.pixels();
            dev->SetTexture(0, nullptr);
            tex->Release();
        }
        // Two empty images would also be equal, so more than 500 of the 3072 pixels must differ
        // from the clear colour.
        int drawn = 0;
        for (uint32_t p : images[0]) drawn += p != 0xFF000000u;
        EXPECT_GT(drawn, 500) << c.texW << "x" << c.texH;
        // Compared exactly, with no tolerance: one differing bit in one pixel fails the case.
        EXPECT_EQ(images[0], images[1])
            << c.texW << "x" << c.texH << " address " << c.address << " filter " << c.filter;
    }
}

// The straight span paths under the state sets the program uses, each in its own 64x64 cell:
// perspective-correct random triangles over noise textures (power-of-two and not), every
// span length and start, depth, blending and alpha test. Any change in rounding shows.
TEST(Texture, StraightSpansGolden) {
    constexpr UINT kCell = 64;
    TestDevice t(kCell * 4, kCell * 2);
    IDirect3DDevice9* dev = t.dev;
    uint32_t seed = 12345;
    // The low bits of such a generator repeat after short periods, and unit() uses just the low
    // 16, so the upper bits are mixed in. The mix goes into the result only, not back into seed.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed ^ (seed >> 15);
    };
    // Dividing by 65535 makes both 0 and 1 reachable.
    auto unit = [&next] { return float(next() & 0xFFFF) / 65535.0f; };
    auto noise = [&](UINT w, UINT h) {
        IDirect3DTexture9* tex = nullptr;
        dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
        D3DLOCKED_RECT lr;
        tex->LockRect(0, &lr, nullptr, 0);
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) static_cast<DWORD*>(lr.pBits)[y * (lr.Pitch / 4) + x] = next();
        tex->UnlockRect(0);
        return tex;
    };
    // All random values come from the one seed, so the order of these two calls, the texture sizes
    // and the order of the cases all shape the golden image.
    IDirect3DTexture9* pow2 = noise(16, 16);
    IDirect3DTexture9* odd = noise(12, 10);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1, 0);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetFVF(kTLFvf);
    // Chooses the stage's alpha: the texture's, texture times diffuse, or diffuse alone. kDiffuse
    // also takes the colour from diffuse, so that case needs no texture.
    enum Alpha { kTexAlpha, kModAlpha, kDiffuse };
    struct Case {
        IDirect3DTexture9* tex;
        Alpha alpha;
        DWORD filter, address, zFunc;  // zFunc 0: no depth buffer
        bool zWrite, blend, alphaTest;
    } cases[] = {
        {pow2, kTexAlpha, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DCMP_LESSEQUAL, true, false, false},
        {pow2, kTexAlpha, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DCMP_LESSEQUAL, true, false, false},
        {odd, kModAlpha, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DCMP_LESSEQUAL, true, true, false},
        {pow2, kTexAlpha, D3DTEXF_POINT, D3DTADDRESS_WRAP, D3DCMP_LESSEQUAL, true, false, true},
        {nullptr, kDiffuse, D3DTEXF_POINT, D3DTADDRESS_WRAP, D3DCMP_LESS, true, false, false},
        {pow2, kModAlpha, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, 0, false, true, true},
        {pow2, kTexAlpha, D3DTEXF_LINEAR, D3DTADDRESS_MIRROR, D3DCMP_LESSEQUAL, false, false, false},
        {nullptr, kTexAlpha, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DCMP_ALWAYS, true, false, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Four cells to a row: case 5 starts at left = 64, top = 64.
        const DWORD left = DWORD(i % 4) * kCell, top = DWORD(i / 4) * kCell;
        // Limits drawing to the cell, since the triangles reach past its edges. Pretransformed
        // vertices are in target coordinates, not relative to the viewport, which is why left and
        // top are added to them below.
        D3DVIEWPORT9 vp{left, top, kCell, kCell, 0, 1};
        dev->SetViewport(&vp);
        dev->SetTexture(0, c.tex);
        // From here every state that differs between cases is set again each time, so no case
        // inherits from the one before.
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
        dev->SetTextureStageState(0, D3DTSS_COLOROP,
                                  c.alpha == kDiffuse ? D3DTOP_SELECTARG2 : D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP,
                                  c.alpha == kTexAlpha   ? D3DTOP_SELECTARG1
                                  : c.alpha == kModAlpha ? D3DTOP_MODULATE
                                                         : D3DTOP_SELECTARG2);
        dev->SetRenderState(D3DRS_ZENABLE, c.zFunc != 0);
        // 0 is not a valid comparison function, so the case without depth still sets a real one
        // while the depth test is off.
        dev->SetRenderState(D3DRS_ZFUNC, c.zFunc != 0 ? c.zFunc : D3DCMP_LESSEQUAL);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, c.zWrite);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        dev->SetRenderState(D3DRS_ALPHAREF, 0x60);
        for (int n = 0; n < 24; ++n) {
            TLVertex v[3];
            for (TLVertex& p : v) {
                // Drawn before the braces below, so rhw takes its random number ahead of x and y;
                // moving it would change the image. The range 0.2 to 2.0 gives strong perspective
                // within one triangle.
                const float rhw = 0.2f + 1.8f * unit();
                // Positions run from 8 pixels before the cell to 8 past it, and u and v from -1.5
                // to 2.5. Every third triangle has full diffuse alpha, 8 of the 24; the others
                // keep a random one.
                p = {float(left) - 8 + 80 * unit(),
                     float(top) - 8 + 80 * unit(),
                     unit(),
                     rhw,
                     DWORD(next()) | (n % 3 == 0 ? 0xFF000000u : 0u),
                     4 * unit() - 1.5f,
                     4 * unit() - 1.5f};
            }
            ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), D3D_OK);
        }
    }
    // The seed, the clear colour and the case table are all baked into this image, so changing one
    // of them means a new golden.
    EXPECT_TRUE(matchesGolden("straight_spans_256x128", t.pixels(), kCell * 4, kCell * 2));
    // The last case bound no texture, so the device holds neither of these any more and the test's
    // references are the last.
    pow2->Release();
    odd->Release();
}
