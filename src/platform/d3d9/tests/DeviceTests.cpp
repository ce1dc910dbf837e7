// Device creation, capability profiles, device loss and reset by fault
// injection, swap chains and presenting, surface copies, state blocks,
// reference counts and calls from several threads.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "TestUtil.h"
#include "ui/WindowFrame.h"

using namespace d3d9t;
namespace tc = dova::d3d9test;

namespace {
// Drives a Direct3D 9 device through its COM interfaces and judges it by return codes, reference
// counts and pixels read back into memory. Tests build their devices with TestDevice, while the tc
// hooks force failures, lose the device, change the reported capabilities or record what was
// presented. Hooks such as setCapsProfile and recordPresents take no device and are not switched
// back by the tests that use them, so TearDown calls tc::resetAll after each one. Lock, Get and
// Create calls hand out references or mapped memory that the test gives back itself, and a bound
// object may be released before it is unbound.
class DeviceTest : public ::testing::Test {
protected:
    void TearDown() override { tc::resetAll(); }
};
}  // namespace

TEST_F(DeviceTest, ClearAndReadBack) {
    TestDevice t(8, 8);
    ASSERT_NE(t.dev, nullptr);
    ASSERT_EQ(t.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0), D3D_OK);
    EXPECT_EQ(t.pixel(3, 5), 0xFF102030u);
    // D3DRECT holds x1, y1, x2, y2 with the far edges exclusive, so this covers pixels 2 and 3 on
    // both axes: (3,3) turns white and (4,4) keeps the first colour.
    D3DRECT r{2, 2, 4, 4};
    t.dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    EXPECT_EQ(t.pixel(3, 3), 0xFFFFFFFFu);
    EXPECT_EQ(t.pixel(4, 4), 0xFF102030u);
}

TEST_F(DeviceTest, CreationFailuresByInjection) {
    tc::failDirect3DCreate(true);
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    // This switch stays on until turned off, unlike the counted failure below; left on, the null
    // returned for version 30 would prove nothing.
    tc::failDirect3DCreate(false);
    EXPECT_EQ(Direct3DCreate9(30), nullptr);  // wrong SDK version
    tc::failCreateDevice(D3DERR_NOTAVAILABLE, 1);
    {
        // A failed creation leaves dev null instead of stopping the test, which is why other tests
        // check dev before using it.
        TestDevice t(8, 8);
        EXPECT_EQ(t.dev, nullptr);
    }
    TestDevice again(8, 8);  // only the next call failed
    EXPECT_NE(again.dev, nullptr);
}

// The hardware profile reports T&L and blend matrices (the engine picks mixed
// processing); the software profile reports neither and refuses hardware flags.
TEST_F(DeviceTest, CapabilityProfiles) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_GE(caps.MaxVertexBlendMatrices, 2u);
    EXPECT_FALSE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_NULLREFERENCE);
    // The IDirect3D9 object made before the switch must report the new profile, so capabilities
    // may not be fixed when the object is created.
    tc::setCapsProfile(tc::CapsProfile::SoftwareVertex);
    d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
    EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_EQ(caps.MaxVertexBlendMatrices, 0u);
    {
        TestDevice t(8, 8, D3DFMT_X8R8G8B8, D3DFMT_D24S8, D3DCREATE_MIXED_VERTEXPROCESSING);
        EXPECT_EQ(t.dev, nullptr);
    }
    TestDevice sw(8, 8, D3DFMT_X8R8G8B8, D3DFMT_D24S8,
                  D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
    ASSERT_NE(sw.dev, nullptr);
    // The creation flag alone must put the device in software mode; SetSoftwareVertexProcessing is
    // not called.
    EXPECT_TRUE(sw.dev->GetSoftwareVertexProcessing());
    D3DDISPLAYMODE mode;
    EXPECT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    // The quality-level output is optional, so a null pointer must still give D3D_OK.
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE,
                                              nullptr),
              D3D_OK);
    d3d->Release();
}

// TestCooperativeLevel shows the state at each step: D3DERR_DEVICELOST after the loss,
// D3DERR_DEVICENOTRESET once a reset is allowed, and D3D_OK after a Reset that succeeds. A failed
// Reset must leave the device where it was, so that the caller can try again.
TEST_F(DeviceTest, LossAndResetPaths) {
    TestDevice t(16, 16);
    IDirect3DDevice9* dev = t.dev;
    tc::recordPresents(true);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    tc::loseDevice(dev);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // A copy, because Reset takes a non-const pointer and the size is edited further down.
    D3DPRESENT_PARAMETERS pp = t.pp;
    EXPECT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST);  // not yet resettable
    tc::allowDeviceReset(dev);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // A default-pool resource still alive makes Reset fail.
    IDirect3DSurface9* rt = nullptr;
    // Render targets live in the default pool, and creating one still works in the not-reset
    // state; the object count of 1 below confirms it.
    dev->CreateRenderTarget(4, 4, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr);
    IDirect3DSwapChain9* sc = nullptr;
    dev->CreateAdditionalSwapChain(&pp, &sc);
    EXPECT_EQ(sc, nullptr);  // no new swap chains while lost
    // The 1 is rt alone: the device's own back buffer is not counted, and the refused swap chain
    // leaves nothing behind.
    EXPECT_EQ(tc::liveDefaultPoolObjects(dev), 1);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    rt->Release();
    EXPECT_EQ(tc::liveDefaultPoolObjects(dev), 0);
    // An injected failure, then success with a new size.
    tc::failReset(dev, D3DERR_OUTOFVIDEOMEMORY, 1);
    // With rt gone, the parameters refused before now reach the injected error, which is used up
    // by this one call.
    EXPECT_EQ(dev->Reset(&pp), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    pp.BackBufferWidth = 32;
    pp.BackBufferHeight = 24;
    EXPECT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    D3DSURFACE_DESC d;
    bb->GetDesc(&d);
    EXPECT_EQ(d.Width, 32u);
    EXPECT_EQ(d.Height, 24u);
    bb->Release();
    // Starting from 0 means the check can pass only if GetRenderState really writes TRUE.
    DWORD lighting = 0;
    dev->GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, DWORD(TRUE));  // states return to their defaults
}

TEST_F(DeviceTest, AdditionalSwapChainsPresentIntoTheirWindow) {
    TestDevice t(8, 8);
    IDirect3DDevice9* dev = t.dev;
    tc::recordPresents(true);
    D3DPRESENT_PARAMETERS pp = t.pp;
    // Window 7 becomes the chain's default target; the first Present below overrides it with
    // window 9 for that call only.
    pp.hDeviceWindow = fakeWindow(7);
    IDirect3DSwapChain9* sc = nullptr;
    ASSERT_EQ(dev->CreateAdditionalSwapChain(&pp, &sc), D3D_OK);
    IDirect3DSurface9* bb = nullptr;
    sc->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb);
    // Clear writes to the bound render target, so the chain's back buffer has to be bound or the
    // green would land in the device's own back buffer.
    dev->SetRenderTarget(0, bb);
    // With no depth surface bound, a clear may ask for D3DCLEAR_TARGET only; adding the depth flag
    // would make the call invalid.
    dev->SetDepthStencilSurface(nullptr);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0);
    EXPECT_EQ(sc->Present(nullptr, nullptr, fakeWindow(9), nullptr, 0), D3D_OK);
    EXPECT_EQ(sc->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    tc::PresentedFrame f;
    ASSERT_TRUE(tc::lastPresentedFrame(fakeWindow(9), &f));
    EXPECT_EQ(f.width, 8u);
    // The recorded rows are tightly packed, 8 * 8 pixels of 4 bytes, with no padding to skip.
    EXPECT_EQ(f.pixels.size(), 8u * 8u * 4u);
    EXPECT_EQ(f.pixels[1], 0xFF);  // green byte of B,G,R,X
    ASSERT_TRUE(tc::lastPresentedFrame(fakeWindow(7), &f));
    // Frames are counted per window: the Present sent to window 9 must not add to window 7's
    // count.
    EXPECT_EQ(f.presentCount, 1);
    // The surface is still bound as render target 0 here; these calls give up only the test's own
    // references.
    bb->Release();
    sc->Release();
}

TEST_F(DeviceTest, RenderTargetDataAndStretchRect) {
    TestDevice t(8, 8);
    IDirect3DDevice9* dev = t.dev;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1, 0);
    IDirect3DSurface9* bb = nullptr;
    dev->GetRenderTarget(0, &bb);
    IDirect3DSurface9* small = nullptr;
    IDirect3DSurface9* sysSmall = nullptr;
    IDirect3DSurface9* sysBig = nullptr;
    ASSERT_EQ(dev->CreateRenderTarget(4, 2, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &small, nullptr),
              D3D_OK);
    dev->CreateOffscreenPlainSurface(4, 2, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sysSmall, nullptr);
    dev->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sysBig, nullptr);
    // Read-back needs equal sizes.
    EXPECT_EQ(dev->GetRenderTargetData(bb, sysSmall), D3DERR_INVALIDCALL);
    // Shrinking 8x8 to 4x2 brings the picture to the size that sysSmall can receive. The source is
    // one flat colour, so the choice of texels cannot affect the result.
    EXPECT_EQ(dev->StretchRect(bb, nullptr, small, nullptr, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(dev->GetRenderTargetData(small, sysSmall), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(sysSmall->LockRect(&lr, nullptr, D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK), D3D_OK);
    EXPECT_EQ(lr.Pitch, 16);
    // With a pitch of 16 bytes, or 4 texels, index 5 is row 1, column 1. The mask drops the X
    // byte, which carries no meaning in X8R8G8B8.
    EXPECT_EQ(static_cast<uint32_t*>(lr.pBits)[5] & 0xFFFFFF, 0x336699u);
    sysSmall->UnlockRect();
    // StretchRect refuses system-memory surfaces.
    EXPECT_EQ(dev->StretchRect(bb, nullptr, sysBig, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    small->Release();
    sysSmall->Release();
    sysBig->Release();
    bb->Release();
}

TEST_F(DeviceTest, ReferenceCountsAndBindings) {
    TestDevice t(8, 8);
    IDirect3DDevice9* dev = t.dev;
    IDirect3DTexture9* tex = nullptr;
    dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    // AddRef returns the new count. The texture adds one because a resource holds a reference to
    // the device that made it.
    EXPECT_EQ(dev->AddRef(), 3u);  // the test's, the texture's, this one
    dev->Release();
    dev->SetTexture(0, tex);
    EXPECT_EQ(tex->Release(), 0u);  // the binding keeps it alive for the device
    IDirect3DBaseTexture9* bound = nullptr;
    // GetTexture adds a reference of its own, lifting the public count from 0 again, so it needs
    // the Release below.
    dev->GetTexture(0, &bound);
    EXPECT_EQ(bound, tex);
    bound->Release();
    // Unbinding ends the last hold on the texture, so tex and bound must not be used after this
    // line.
    dev->SetTexture(0, nullptr);
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    EXPECT_EQ(bb->Release(), 1u);  // implicit back buffer counts on the device
}

TEST_F(DeviceTest, StateBlocksRecordCaptureAndApply) {
    TestDevice t(8, 8);
    IDirect3DDevice9* dev = t.dev;
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    // Until EndStateBlock, the Set calls go into the block, which ends up holding exactly three
    // states: depth enable, alpha reference and the minifying filter of sampler 0.
    ASSERT_EQ(dev->BeginStateBlock(), D3D_OK);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_ALPHAREF, 8);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    IDirect3DStateBlock9* draw = nullptr;
    ASSERT_EQ(dev->EndStateBlock(&draw), D3D_OK);
    DWORD v = 0;
    dev->GetRenderState(D3DRS_ZENABLE, &v);
    EXPECT_EQ(v, DWORD(TRUE));  // recording does not change the device
    // A value other than the recorded 8, so that Apply has something visible to change.
    dev->SetRenderState(D3DRS_ALPHAREF, 100);
    draw->Apply();
    dev->GetRenderState(D3DRS_ALPHAREF, &v);
    EXPECT_EQ(v, 8u);
    dev->SetRenderState(D3DRS_ALPHAREF, 50);
    // Capture replaces the recorded values with the device's current ones: the block's alpha
    // reference goes from 8 to 50, which the second Apply must bring back over the 1.
    draw->Capture();  // captures only the recorded states
    dev->SetRenderState(D3DRS_ALPHAREF, 1);
    // Lighting was not recorded. Had Capture taken in every state, Apply would restore the default
    // TRUE and the last check would fail.
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    draw->Apply();
    dev->GetRenderState(D3DRS_ALPHAREF, &v);
    EXPECT_EQ(v, 50u);
    dev->GetRenderState(D3DRS_LIGHTING, &v);
    EXPECT_EQ(v, DWORD(FALSE));
    draw->Release();
}

// One device lock: several threads clearing and drawing at once stay consistent.
TEST_F(DeviceTest, CallsFromManyThreads) {
    TestDevice t(32, 32);
    IDirect3DDevice9* dev = t.dev;
    std::vector<std::thread> threads;
    // Each thread binds to its own stage k, so bindings do not collide, while the render target
    // and the device's lists of objects are shared by all four.
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([dev, k] {
            IDirect3DTexture9* tex = nullptr;
            for (int i = 0; i < 200; ++i) {
                dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
                D3DLOCKED_RECT lr;
                if (SUCCEEDED(tex->LockRect(0, &lr, nullptr, 0))) tex->UnlockRect(0);
                dev->SetTexture(k, tex);
                // The texture is released while still bound, so the binding alone keeps it until
                // SetTexture(k, nullptr) below; creation and destruction thus overlap across
                // threads.
                tex->Release();
                dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | DWORD(k), 1, 0);
                dev->SetTexture(k, nullptr);
            }
        });
    // The threads use dev through a plain pointer, so they must finish before the pixel is read
    // and before t goes out of scope.
    for (auto& th : threads) th.join();
    uint32_t p = t.pixel(0, 0);
    // Which thread clears last is not fixed, so any low byte from 0 to 3 is right.
    EXPECT_LT(p & 0xFF, 4u);
}

// Present hands the back buffer to the window layer, stretched to the window.
TEST_F(DeviceTest, PresentReachesAWindow) {
    // Twice the back buffer's 8x4 in both directions, so every source pixel becomes a 2x2 block.
    HWND window = dova::ui::createHeadlessWindow(16, 8);
    ASSERT_NE(window, nullptr);
    TestDevice t(8, 4);
    t.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204080, 1, 0);
    D3DRECT right{4, 0, 8, 4};
    t.dev->Clear(1, &right, D3DCLEAR_TARGET, 0xFFFFFFFF, 1, 0);
    ASSERT_EQ(t.dev->Present(nullptr, nullptr, window, nullptr), D3D_OK);
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(dova::ui::readWindowPixels(window, px, w, h));
    ASSERT_EQ(w, 16);
    // Window pixel (2,1) comes from source pixel (1,0) in the left half, and (13,1) from (6,0) in
    // the white half. Both lie well away from the colour border at window column 8, so filtering
    // there could not disturb them.
    EXPECT_EQ(px[1 * 16 + 2] & 0xFFFFFF, 0x204080u);
    EXPECT_EQ(px[1 * 16 + 13] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(dova::ui::presentedFrameCount(window), 1u);
    dova::ui::destroyWindow(window);
}

// Point-sampled StretchRect against the sampling rule written out plainly: each
// destination pixel centre maps into the source rectangle and takes the nearest
// texel. Covers enlarging and shrinking by whole and odd ratios, sub-rectangles,
// the 32-bit word copy (X8 sources read with alpha 255) and a 16-bit target.
TEST_F(DeviceTest, PointStretchSamplesTheNearestSourceTexel) {
    struct Case {
        UINT sw, sh;
        D3DFORMAT sf;
        UINT dw, dh;
        D3DFORMAT df;
        RECT srcRect, dstRect;  // right 0: the whole surface
    };
    // In order: exact doubling, exact halving, odd ratios, a 10x8 part going into a 7x3 part, and
    // a 4x7 part filling a 6x7 16-bit target.
    const Case cases[] = {
        {32, 24, D3DFMT_X8R8G8B8, 64, 48, D3DFMT_X8R8G8B8, {}, {}},
        {64, 48, D3DFMT_X8R8G8B8, 32, 24, D3DFMT_X8R8G8B8, {}, {}},
        {7, 5, D3DFMT_A8R8G8B8, 13, 11, D3DFMT_A8R8G8B8, {}, {}},
        {13, 11, D3DFMT_X8R8G8B8, 9, 4, D3DFMT_A8R8G8B8, {2, 1, 12, 9}, {1, 0, 8, 3}},
        {10, 10, D3DFMT_A8R8G8B8, 6, 7, D3DFMT_R5G6B5, {3, 2, 7, 9}, {}},
    };
    TestDevice t(8, 8);
    IDirect3DDevice9* dev = t.dev;
    ASSERT_NE(dev, nullptr);
    uint32_t seed = 12345;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        IDirect3DSurface9* src = nullptr;
        IDirect3DSurface9* dst = nullptr;
        // Both surfaces are created lockable (the TRUE argument), since the test writes the source
        // and reads the target directly.
        ASSERT_EQ(dev->CreateRenderTarget(c.sw, c.sh, c.sf, D3DMULTISAMPLE_NONE, 0, TRUE, &src, nullptr),
                  D3D_OK);
        ASSERT_EQ(dev->CreateRenderTarget(c.dw, c.dh, c.df, D3DMULTISAMPLE_NONE, 0, TRUE, &dst, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(src->LockRect(&lr, nullptr, 0), D3D_OK);
        std::vector<uint32_t> texels(size_t(c.sw) * c.sh);
        for (UINT y = 0; y < c.sh; ++y)
            for (UINT x = 0; x < c.sw; ++x) {
                // Unsigned overflow wraps, so the sequence is the same on every run; it carries on
                // from case to case, giving each a different picture.
                seed = seed * 1664525u + 1013904223u;
                texels[size_t(y) * c.sw + x] = seed;
                // Pitch is in bytes and may exceed the row's own width, so it is divided by 4 for
                // indexing; texels keeps a packed copy to compare with.
                static_cast<uint32_t*>(lr.pBits)[size_t(y) * (lr.Pitch / 4) + x] = seed;
            }
        src->UnlockRect();
        const RECT sr = c.srcRect.right ? c.srcRect : RECT{0, 0, LONG(c.sw), LONG(c.sh)};
        const RECT dr = c.dstRect.right ? c.dstRect : RECT{0, 0, LONG(c.dw), LONG(c.dh)};
        // Marks the whole target first, so that a write outside the destination rectangle shows up
        // as a changed pixel.
        dev->ColorFill(dst, nullptr, 0xFF0000FF);
        ASSERT_EQ(dev->StretchRect(src, c.srcRect.right ? &sr : nullptr, dst, c.dstRect.right ? &dr : nullptr,
                                   D3DTEXF_NONE),
                  D3D_OK);
        ASSERT_EQ(dst->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        const LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top;
        const LONG dw = dr.right - dr.left, dh = dr.bottom - dr.top;
        for (LONG y = 0; y < LONG(c.dh); ++y)
            for (LONG x = 0; x < LONG(c.dw); ++x) {
                uint32_t want = 0xFF0000FF;  // outside the destination rectangle: untouched
                if (x >= dr.left && x < dr.right && y >= dr.top && y < dr.bottom) {
                    // Doubling 32 to 64, x = 3 gives 3.5 * 32 / 64 - 0.5 = 1.25, which rounds to
                    // texel 1. Halving 64 to 32, x = 3 gives 6.5, a tie that floor(fx + 0.5)
                    // settles upwards as texel 7.
                    const float fx = (float(x - dr.left) + 0.5f) * float(sw) / float(dw) - 0.5f;
                    const float fy = (float(y - dr.top) + 0.5f) * float(sh) / float(dh) - 0.5f;
                    // The clamp comes before sr.left is added, so sampling stays inside the source
                    // rectangle and not merely inside the surface.
                    const LONG sx = std::clamp<LONG>(LONG(std::floor(fx + 0.5f)), 0, sw - 1) + sr.left;
                    const LONG sy = std::clamp<LONG>(LONG(std::floor(fy + 0.5f)), 0, sh - 1) + sr.top;
                    want = texels[size_t(sy) * c.sw + size_t(sx)];
                    // The source's top byte is random, and the 32-bit comparison below includes
                    // that byte even for X8 targets, so a plain copy that kept it would fail.
                    if (c.sf == D3DFMT_X8R8G8B8) want |= 0xFF000000u;
                }
                const auto* row = static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch;
                if (c.df == D3DFMT_R5G6B5) {
                    const uint32_t r = (want >> 16) & 255, g = (want >> 8) & 255, b = want & 255;
                    // The 16-bit pixel is stored low byte first. Channels are cut down, not
                    // rounded: red 200, green 100, blue 50 become 25, 25 and 6, packed as 52006.
                    const uint32_t v = row[x * 2] | (row[x * 2 + 1] << 8);
                    ASSERT_EQ(v, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)) << x << "," << y;
                } else {
                    uint32_t got;
                    std::memcpy(&got, row + x * 4, 4);
                    ASSERT_EQ(got, want) << x << "," << y;
                }
            }
        dst->UnlockRect();
        src->Release();
        dst->Release();
    }
}
