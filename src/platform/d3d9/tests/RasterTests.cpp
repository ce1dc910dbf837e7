// Rasterisation rules, depth, culling, clipping, blending and alpha test.
#include <cmath>
#include <limits>

#include "../src/TriangleSetup.h"
#include "TestUtil.h"

using namespace d3d9t;

namespace {

void setFlatStates(IDirect3DDevice9* dev) {
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetFVF(kTLFvf);
}

void tri(IDirect3DDevice9* dev, float x0, float y0, float x1, float y1, float x2, float y2, DWORD c,
         float z = 0.5f) {
    TLVertex v[3] = {{x0, y0, z, 1, c, 0, 0}, {x1, y1, z, 1, c, 0, 0}, {x2, y2, z, 1, c, 0, 0}};
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), D3D_OK);
}

int countColor(const std::vector<uint32_t>& px, uint32_t c) {
    int n = 0;
    for (uint32_t p : px) n += p == c;
    return n;
}

}  // namespace

// A quad from (-0.5,-0.5) to (3.5,3.5) covers exactly pixels 0..3: centres are
// at integer coordinates, and shared edges are filled once.
TEST(Raster, PixelCentresAndSharedEdges) {
    TestDevice t(8, 8);
    ASSERT_NE(t.dev, nullptr);
    IDirect3DDevice9* dev = t.dev;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    setFlatStates(dev);
    // Additive blending makes any pixel covered twice brighter.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    tri(dev, -0.5f, -0.5f, 3.5f, -0.5f, 3.5f, 3.5f, 0xFF404040);
    tri(dev, -0.5f, -0.5f, 3.5f, 3.5f, -0.5f, 3.5f, 0xFF404040);
    auto px = t.pixels();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(px[y * 8 + x], (x < 4 && y < 4) ? 0xFF404040u : 0xFF000000u) << x << "," << y;
}

// Edges through pixel centres: a pixel on a left or top edge is drawn, on a
// right or bottom edge it is not; a fan of triangles around a centre pixel
// covers every pixel exactly once.
TEST(Raster, TopLeftFillRuleGolden) {
    TestDevice t(8, 8);
    IDirect3DDevice9* dev = t.dev;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    setFlatStates(dev);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // Square with corners on pixel centres (1,1)-(5,5): covers x 1..4, y 1..4.
    tri(dev, 1, 1, 5, 1, 5, 5, 0xFF300000);
    tri(dev, 1, 1, 5, 5, 1, 5, 0xFF300000);
    // A fan of four triangles around (6,6), corners on centres.
    tri(dev, 6, 6, 4, 4, 8, 4, 0xFF003000);
    tri(dev, 6, 6, 8, 4, 8, 8, 0xFF003000);
    tri(dev, 6, 6, 8, 8, 4, 8, 0xFF003000);
    tri(dev, 6, 6, 4, 8, 4, 4, 0xFF003000);
    auto px = t.pixels();
    EXPECT_EQ(px[1 * 8 + 1], 0xFF300000u);       // top-left corner pixel is in
    EXPECT_EQ(px[1 * 8 + 5], 0xFF000000u);       // right edge pixel is out
    EXPECT_EQ(px[5 * 8 + 1], 0xFF000000u);       // bottom edge pixel is out
    EXPECT_EQ(countColor(px, 0xFF300000u), 15);  // 16 minus the one overlap with the fan
    // Nothing is covered twice by the fan.
    for (uint32_t p : px) EXPECT_NE(p & 0x0000FF00u, 0x00006000u);
    EXPECT_TRUE(matchesGolden("fill_rule_8x8", px, 8, 8));
}

TEST(Raster, CullingFollowsWinding) {
    TestDevice t(8, 8);
    IDirect3DDevice9* dev = t.dev;
    setFlatStates(dev);
    struct Case {
        DWORD cull;
        bool clockwise;
        bool drawn;
    } cases[] = {{D3DCULL_CCW, true, true}, {D3DCULL_CCW, false, false}, {D3DCULL_CW, true, false},
                 {D3DCULL_CW, false, true}, {D3DCULL_NONE, false, true}, {D3DCULL_NONE, true, true}};
    for (const Case& c : cases) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        dev->SetRenderState(D3DRS_CULLMODE, c.cull);
        if (c.clockwise)
            tri(dev, -0.5f, -0.5f, 7.5f, -0.5f, -0.5f, 7.5f, 0xFFFFFFFF);
        else
            tri(dev, -0.5f, -0.5f, -0.5f, 7.5f, 7.5f, -0.5f, 0xFFFFFFFF);
        EXPECT_EQ(t.pixel(1, 1) == 0xFFFFFFFFu, c.drawn) << c.cull << " " << c.clockwise;
    }
}

TEST(Raster, DepthTestAndWrite) {
    TestDevice t(8, 8, D3DFMT_X8R8G8B8, D3DFMT_D16);
    IDirect3DDevice9* dev = t.dev;
    setFlatStates(dev);
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    tri(dev, -0.5f, -0.5f, 7.5f, -0.5f, -0.5f, 7.5f, 0xFF0000FF, 0.5f);   // near, blue
    tri(dev, -0.5f, -0.5f, 7.5f, -0.5f, -0.5f, 7.5f, 0xFFFF0000, 0.75f);  // farther, red: hidden
    EXPECT_EQ(t.pixel(1, 1), 0xFF0000FFu);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    tri(dev, -0.5f, -0.5f, 7.5f, -0.5f, -0.5f, 7.5f, 0xFF00FF00, 0.25f);  // nearer, drawn, depth kept
    tri(dev, -0.5f, -0.5f, 7.5f, -0.5f, -0.5f, 7.5f, 0xFFFFFFFF, 0.4f);   // passes against 0.5
    EXPECT_EQ(t.pixel(1, 1), 0xFFFFFFFFu);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    tri(dev, -0.5f, -0.5f, 7.5f, -0.5f, -0.5f, 7.5f, 0xFF123456, 0.6f);
    EXPECT_EQ(t.pixel(1, 1), 0xFF123456u);
}

// The sprite states: separate alpha blending with alpha test >= 2.
TEST(Raster, AlphaTestAndSeparateBlend) {
    TestDevice t(8, 8, D3DFMT_A8R8G8B8);
    IDirect3DDevice9* dev = t.dev;
    setFlatStates(dev);
    dev->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCALPHA);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    dev->SetRenderState(D3DRS_ALPHAREF, 2);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0);
    const DWORD alphas[8] = {0, 1, 2, 64, 128, 192, 254, 255};
    for (int row = 0; row < 8; ++row) {
        float y0 = float(row) - 0.5f, y1 = y0 + 1;
        DWORD c = (alphas[row] << 24) | 0x00FF0000;
        tri(dev, -0.5f, y0, 7.5f, y0, 7.5f, y1, c);
        tri(dev, -0.5f, y0, 7.5f, y1, -0.5f, y1, c);
    }
    auto px = t.pixels();
    EXPECT_EQ(px[0 * 8], 0xFF0000FFu);  // alpha 0: discarded
    EXPECT_EQ(px[1 * 8], 0xFF0000FFu);  // alpha 1: discarded
    EXPECT_NE(px[2 * 8], 0xFF0000FFu);  // alpha 2: blended
    // alpha 128: red 128, blue 127; alpha = 128*128/255 + 255*127/255
    EXPECT_EQ(px[4 * 8], 0xBF80007Fu);
    EXPECT_EQ(px[7 * 8], 0xFFFF0000u);
    EXPECT_TRUE(matchesGolden("alpha_blend_8x8", px, 8, 8));
}

// Triangles crossing the near plane or reaching far outside the view are
// clipped, never dropped or wrapped around.
TEST(Raster, ClipsAgainstNearPlaneAndGuardBand) {
    TestDevice t(64, 64);
    IDirect3DDevice9* dev = t.dev;
    setFlatStates(dev);
    struct V {
        float x, y, z;
        DWORD c;
    };
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    D3DXMATRIX proj;
    D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    // A floor triangle from behind the camera to far in front.
    V floor[3] = {{-1000, -1, -10, 0xFF00FF00}, {1000, -1, -10, 0xFF00FF00}, {0, -1, 90, 0xFF00FF00}};
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, floor, sizeof(V)), D3D_OK);
    auto px = t.pixels();
    EXPECT_EQ(px[63 * 64 + 32], 0xFF00FF00u);  // bottom rows show the floor
    EXPECT_EQ(px[5 * 64 + 32], 0xFF000000u);   // the sky above the horizon is empty
    // Huge screen-space triangle: the whole target is covered.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    V big[3] = {{-1e5f, -1e5f, 5, 0xFFFFFFFF}, {0, 1e5f, 5, 0xFFFFFFFF}, {1e5f, -1e5f, 5, 0xFFFFFFFF}};
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, big, sizeof(V));
    EXPECT_EQ(countColor(t.pixels(), 0xFFFFFFFFu), 64 * 64);
}

TEST(Raster, SixteenBitTarget) {
    TestDevice t(8, 8, D3DFMT_R5G6B5, D3DFMT_D16);
    ASSERT_NE(t.dev, nullptr);
    setFlatStates(t.dev);
    t.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    tri(t.dev, -0.5f, -0.5f, 7.5f, -0.5f, -0.5f, 7.5f, 0xFFF8FC08);
    EXPECT_EQ(t.pixel(0, 0), 0xFFF8FC08u);
}

// Lines leave out their last pixel; points light the pixel whose centre is nearest.
TEST(Raster, LinesAndPoints) {
    TestDevice t(8, 8);
    IDirect3DDevice9* dev = t.dev;
    setFlatStates(dev);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    TLVertex line[2] = {{1, 2, 0.5f, 1, 0xFFFF0000, 0, 0}, {6, 2, 0.5f, 1, 0xFFFF0000, 0, 0}};
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(TLVertex)), D3D_OK);
    TLVertex pts[2] = {{3.2f, 5.4f, 0.5f, 1, 0xFF00FF00, 0, 0}, {7.0f, 7.0f, 0.5f, 1, 0xFF0000FF, 0, 0}};
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 2, pts, sizeof(TLVertex)), D3D_OK);
    auto px = t.pixels();
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px[2 * 8 + x], (x >= 1 && x <= 5) ? 0xFFFF0000u : 0xFF000000u) << x;
    EXPECT_EQ(px[5 * 8 + 3], 0xFF00FF00u);
    EXPECT_EQ(px[7 * 8 + 7], 0xFF0000FFu);
    EXPECT_EQ(countColor(px, 0xFF000000u), 64 - 7);
}

// Bad calls are refused without drawing: wrong stride, indices past the buffer, no stream.
TEST(Raster, RefusesBadDrawCalls) {
    TestDevice t(8, 8);
    IDirect3DDevice9* dev = t.dev;
    setFlatStates(dev);
    TLVertex v[3] = {};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 8), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    dev->CreateVertexBuffer(3 * sizeof(TLVertex), 0, kTLFvf, D3DPOOL_MANAGED, &vb, nullptr);
    dev->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    uint16_t* idx = nullptr;
    ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0);
    idx[0] = 0;
    idx[1] = 1;
    idx[2] = 500;  // beyond the vertices: the triangle is skipped
    ib->Unlock();
    dev->SetStreamSource(0, vb, 0, sizeof(TLVertex));
    dev->SetIndices(ib);
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3D_OK);
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 2),
              D3DERR_INVALIDCALL);                                                // 6 indices needed
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);  // 6 vertices needed
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetIndices(nullptr);
    vb->Release();
    ib->Release();
    // Pre-transformed positions that are huge or not numbers draw nothing and do not fail.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TLVertex wild[6] = {{-1e30f, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {1e30f, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                        {0, 1e30f, 0.5f, 1, 0xFFFFFFFF, 0, 0},  {nan, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                        {4, nan, nan, nan, 0xFFFFFFFF, nan, 0}, {0, -1e30f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, wild, sizeof(TLVertex)), D3D_OK);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_LINESTRIP, 5, wild, sizeof(TLVertex)), D3D_OK);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 6, wild, sizeof(TLVertex)), D3D_OK);
    EXPECT_EQ(countColor(t.pixels(), 0xFF000000u), 64);
}

// Triangle coverage equals the edge functions evaluated at each pixel centre, with the
// top-left rule: random triangles of every size and slope, many reaching outside the target,
// vertices on the 1/256 sub-pixel grid or on pixel centres.
TEST(Raster, CoverageMatchesEdgeFunctionsAtPixelCentres) {
    constexpr int kSize = 48;
    TestDevice t(kSize, kSize);
    IDirect3DDevice9* dev = t.dev;
    setFlatStates(dev);
    uint32_t seed = 7;
    auto coord = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return float(int((seed >> 8) % uint32_t(range * 256)) - range * 64) / 256.0f;
    };
    for (int n = 0; n < 300; ++n) {
        const int range = n % 3 == 0 ? 4 * kSize : (n % 3 == 1 ? kSize : kSize / 4);
        const float off = n % 3 == 2 ? kSize / 2.0f : 0.0f;
        int64_t X[3], Y[3];
        float fx[3], fy[3];
        for (int i = 0; i < 3; ++i) {
            fx[i] = coord(range) + off + kSize / 4.0f;
            fy[i] = coord(range) + off + kSize / 4.0f;
            if (n % 4 == 3) {  // on pixel centres: edges meet centres exactly, row after row
                fx[i] = std::floor(fx[i]);
                fy[i] = std::floor(fy[i]);
            }
            X[i] = int64_t(fx[i] * 256);
            Y[i] = int64_t(fy[i] * 256);
        }
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        tri(dev, fx[0], fy[0], fx[1], fy[1], fx[2], fy[2], 0xFFFFFFFF);
        const auto px = t.pixels();
        int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
        if (area < 0) {
            std::swap(X[1], X[2]);
            std::swap(Y[1], Y[2]);
        }
        int wrong = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                bool inside = area != 0;
                for (int i = 0; i < 3 && inside; ++i) {
                    const int j = (i + 1) % 3;
                    const int64_t a = Y[i] - Y[j], b = X[j] - X[i];
                    const bool topLeft = a > 0 || (a == 0 && b > 0);
                    inside =
                        b * (int64_t(y) * 256 - Y[i]) + a * (int64_t(x) * 256 - X[i]) >= (topLeft ? 0 : 1);
                }
                wrong += inside != (px[size_t(y) * kSize + size_t(x)] == 0xFFFFFFFFu);
            }
        EXPECT_EQ(wrong, 0) << "triangle " << n << ": (" << fx[0] << "," << fy[0] << ") (" << fx[1] << ","
                            << fy[1] << ") (" << fx[2] << "," << fy[2] << ")";
    }
}

// Depth clears after draws, rectangle clears and clears to other values: every value is the
// cleared one afterwards, wherever it was drawn or cleared before.
TEST(Raster, DepthClearsReachEveryValueWritten) {
    TestDevice t(16, 16);
    IDirect3DDevice9* dev = t.dev;
    setFlatStates(dev);
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    auto full = [&](float z, DWORD c) {
        tri(dev, -0.5f, -0.5f, 15.5f, -0.5f, -0.5f, 15.5f, c, z);
        tri(dev, 15.5f, -0.5f, 15.5f, 15.5f, -0.5f, 15.5f, c, z);
    };
    auto allAre = [&](DWORD c) {
        for (uint32_t p : t.pixels())
            if (p != c) return false;
        return true;
    };
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    tri(dev, 2, 2, 6, 2, 2, 6, 0xFF0000FF, 0.2f);  // near, in one corner
    dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0);
    full(0.9f, 0xFF00FF00);
    EXPECT_TRUE(allAre(0xFF00FF00));  // the corner's depth was cleared too

    const D3DRECT rect{8, 8, 12, 12};
    dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0);
    dev->Clear(1, &rect, D3DCLEAR_ZBUFFER, 0, 0.1f, 0);
    dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0);
    full(0.8f, 0xFFFF0000);
    EXPECT_TRUE(allAre(0xFFFF0000));  // so was the rectangle

    dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
    full(0.7f, 0xFFFFFFFF);
    EXPECT_TRUE(allAre(0xFFFF0000));  // everything at 0.5 hides 0.7
    dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0);
    full(0.7f, 0xFFFFFFFF);
    EXPECT_TRUE(allAre(0xFFFFFFFF));
}

// The edge walk's floor division (taken in doubles below 2^52) against plain integer
// arithmetic: exact multiples and their neighbours, both signs, both sides of 2^52, and
// random numerators and divisors of every magnitude the fixed-point edges reach.
TEST(Raster, EdgeWalkDivisionIsTheExactFloor) {
    using dova::d3d9impl::pipeline::floorDivMod;
    auto check = [](int64_t n, int64_t d) {
        int64_t q = 0, r = 0;
        floorDivMod(n, d, q, r);
        const int64_t qRef = n / d - ((n % d != 0) && (n < 0) ? 1 : 0);
        ASSERT_EQ(q, qRef) << n << " / " << d;
        ASSERT_EQ(r, n - qRef * d) << n << " / " << d;
    };
    constexpr int64_t k52 = int64_t(1) << 52;
    const int64_t divisors[] = {1, 3, 256, 255 * 256, (int64_t(1) << 29) * 256 - 7, k52 - 1, k52 + 3};
    for (const int64_t d : divisors) {
        for (const int64_t m : {int64_t(0), int64_t(1), int64_t(7), int64_t(1) << 20, k52 / d, k52 / d + 1}) {
            for (const int64_t delta : {int64_t(-1), int64_t(0), int64_t(1)}) {
                if (m > (int64_t(1) << 60) / d) continue;
                check(m * d + delta, d);
                check(-(m * d + delta), d);
            }
        }
        for (const int64_t n : {k52 - 1, k52, k52 + 1, int64_t(1) << 60}) {
            check(n, d);
            check(-n, d);
        }
    }
    uint64_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return seed >> 11;
    };
    for (int i = 0; i < 200000; ++i) {
        const int64_t n = int64_t(next() >> (next() % 53)) * (next() & 1 ? 1 : -1);
        const int64_t d = int64_t(next() >> (11 + next() % 42)) + 1;
        check(n, d);
    }
}
