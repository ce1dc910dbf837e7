// The device: creation, reset and loss, swap chains and presenting, render targets,
// scenes and clearing. Resources are in DeviceResources.cpp, state in DeviceState.cpp,
// drawing in Draw.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <thread>

#include "Direct3D.h"
#include "DrawScratch.h"
#include "MatrixOps.h"
#include "RenderPool.h"

namespace dova::d3d9impl {

// Draws split over the machine's cores, at most eight (beyond that a frame's bands get too few
// rows each to gain).
int defaultRenderThreads() {
    // hardware_concurrency may return 0 when the count is unknown; the lower bound turns that into
    // one thread.
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

namespace {
// The pixels of a clear worth one more draw thread.
constexpr int64_t kClearPixelsPerThread = 262144;
}  // namespace

namespace {
// Copies the bits of a float into a DWORD without converting the value, because render states are
// DWORDs even where they hold floats: 1.0f becomes 0x3F800000. memcpy avoids the aliasing problem
// of a pointer cast.
DWORD f2dw(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}
using Lock = std::lock_guard<std::recursive_mutex>;
}  // namespace

// Sets only what cannot be refused. The swap chain, depth surface and default state come from
// init, which returns an HRESULT, so the device is not usable until init has succeeded.
DeviceImpl::DeviceImpl(D3D9Impl* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags)
    : m_d3d(d3d), m_adapter(adapter), m_type(type), m_focus(focus), m_flags(flags) {
    m_d3d->AddRef();
    m_softwareVP = (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
    m_renderThreads = defaultRenderThreads();
    m_scratch = std::make_unique<DrawScratch>();
}

DeviceImpl::~DeviceImpl() {
    // Bindings go first, as they may point at the back buffer or the automatic depth surface that
    // are deleted next. The Direct3D object taken in the constructor is released last.
    releaseBindings();
    delete m_implicit;
    delete m_autoDepth;
    m_d3d->Release();
}

// Drops the device's hold on textures, stream, indices, targets and a state block still being
// recorded. Every pointer is set to null, so a second call does nothing. Both Reset and the
// destructor depend on this running before the implicit surfaces are deleted.
void DeviceImpl::releaseBindings() {
    for (auto& t : m_state.textures) {
        if (t) t->releaseInternal();
        t = nullptr;
    }
    if (m_state.stream) m_state.stream->releaseInternal();
    m_state.stream = nullptr;
    if (m_state.indices) m_state.indices->releaseInternal();
    m_state.indices = nullptr;
    if (m_renderTarget) m_renderTarget->releaseInternal();
    m_renderTarget = nullptr;
    if (m_depthStencil) m_depthStencil->releaseInternal();
    m_depthStencil = nullptr;
    if (m_recording) {
        m_recording->releasePublic();
        m_recording = nullptr;
    }
}

// Puts render, stage, sampler, transform and light state back to the Direct3D defaults. It reads
// m_pp and m_renderTarget, so init has to set both first. Bound textures and buffers are not
// touched; releaseBindings deals with those.
void DeviceImpl::setDefaultState() {
    DeviceState& s = m_state;
    std::fill(std::begin(s.rs), std::end(s.rs), 0);
    // The depth test starts enabled only when the device makes its own depth surface.
    s.rs[D3DRS_ZENABLE] = m_pp.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    s.rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    s.rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    s.rs[D3DRS_ZWRITEENABLE] = TRUE;
    s.rs[D3DRS_LASTPIXEL] = TRUE;
    s.rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    s.rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    s.rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    s.rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    s.rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    s.rs[D3DRS_FOGSTART] = f2dw(0.0f);
    s.rs[D3DRS_FOGEND] = f2dw(1.0f);
    s.rs[D3DRS_FOGDENSITY] = f2dw(1.0f);
    s.rs[D3DRS_STENCILFAIL] = s.rs[D3DRS_STENCILZFAIL] = s.rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    s.rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    s.rs[D3DRS_STENCILMASK] = s.rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    s.rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    s.rs[D3DRS_CLIPPING] = TRUE;
    s.rs[D3DRS_LIGHTING] = TRUE;
    s.rs[D3DRS_COLORVERTEX] = TRUE;
    s.rs[D3DRS_LOCALVIEWER] = TRUE;
    s.rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    s.rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    s.rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    s.rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    s.rs[D3DRS_POINTSIZE] = f2dw(1.0f);
    s.rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    s.rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    s.rs[D3DRS_COLORWRITEENABLE] = 0xF;
    s.rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    s.rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    s.rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    s.rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    s.rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    for (int st = 0; st < kStages; ++st) {
        DWORD* t = s.tss[st];
        std::fill(t, t + kTssCount, 0);
        // Only stage 0 is active at first. A stage whose COLOROP is DISABLE ends the cascade, so
        // stages 1 and up stay out until the application sets them.
        t[D3DTSS_COLOROP] = st == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAOP] = st == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        // By default each stage reads the texture coordinate set of its own number.
        t[D3DTSS_TEXCOORDINDEX] = DWORD(st);
        DWORD* sm = s.samp[st];
        std::fill(sm, sm + kSampCount, 0);
        sm[D3DSAMP_ADDRESSU] = sm[D3DSAMP_ADDRESSV] = sm[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sm[D3DSAMP_MAGFILTER] = sm[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sm[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sm[D3DSAMP_MAXANISOTROPY] = 1;
        s.texTransform[st] = identityMatrix();
    }
    s.world = s.view = s.proj = identityMatrix();
    s.material = D3DMATERIAL9{};
    s.lights.clear();
    s.fvf = 0;
    // The viewport covers the whole new target, with the full depth range from 0 to 1.
    if (m_renderTarget) s.viewport = {0, 0, m_renderTarget->m_width, m_renderTarget->m_height, 0.0f, 1.0f};
    m_effect = EffectVertexProgram{};
}

// Checks the parameters, then builds the implicit swap chain and the optional depth surface. Reset
// uses it as well, so it may find objects from an earlier run. All checks come before the first
// deletion, so a refused request leaves the old swap chain in place.
HRESULT DeviceImpl::init(const D3DPRESENT_PARAMETERS& ppIn) {
    Lock lock(m_mutex);
    D3DPRESENT_PARAMETERS pp = ppIn;
    if (pp.BackBufferFormat == D3DFMT_UNKNOWN) {
        D3DDISPLAYMODE mode;
        m_d3d->GetAdapterDisplayMode(0, &mode);
        pp.BackBufferFormat = mode.Format;
    }
    if (pp.BackBufferWidth == 0) pp.BackBufferWidth = 1;
    if (pp.BackBufferHeight == 0) pp.BackBufferHeight = 1;
    if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
    if (pp.BackBufferWidth > 8192 || pp.BackBufferHeight > 8192) return D3DERR_INVALIDCALL;
    // Back buffers need a colour format of at least 16 bits per pixel; depth formats and 8-bit
    // colour are refused.
    if (!isColorFormat(pp.BackBufferFormat) || bytesPerPixel(pp.BackBufferFormat) < 2)
        return D3DERR_INVALIDCALL;
    if (pp.EnableAutoDepthStencil && !isDepthFormat(pp.AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;
    if (pp.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    // Keeps the adjusted copy, with unknown format and zero sizes filled in. Reset returns these
    // values to its caller.
    m_pp = pp;

    delete m_implicit;
    delete m_autoDepth;
    // The depth surface is made again only on request, so the stale pointer must be cleared here.
    // m_implicit needs no such step, since it is always replaced on the next line.
    m_autoDepth = nullptr;
    m_implicit = new SwapChainImpl(this, pp);
    m_implicit->m_deviceOwned = true;
    if (pp.EnableAutoDepthStencil) {
        m_autoDepth =
            new SurfaceImpl(this, pp.BackBufferWidth, pp.BackBufferHeight, pp.AutoDepthStencilFormat,
                            D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, false);
        m_autoDepth->m_deviceOwned = true;
    }
    m_renderTarget = m_implicit->m_backBuffer;
    m_depthStencil = m_autoDepth;
    setDefaultState();
    return D3D_OK;
}

// The usual polling call after a loss: DEVICELOST means wait, DEVICENOTRESET means Reset may now
// be tried.
HRESULT DeviceImpl::TestCooperativeLevel() {
    Lock lock(m_mutex);
    switch (m_loss) {
        case Loss::Lost:
            return D3DERR_DEVICELOST;
        case Loss::NotReset:
            return D3DERR_DEVICENOTRESET;
        default:
            return D3D_OK;
    }
}

HRESULT DeviceImpl::GetDirect3D(IDirect3D9** d3d) {
    if (!d3d) return D3DERR_INVALIDCALL;
    // The reference belongs to the caller; the device keeps its own separately.
    m_d3d->AddRef();
    *d3d = m_d3d;
    return D3D_OK;
}

HRESULT DeviceImpl::GetDeviceCaps(D3DCAPS9* caps) {
    if (!caps) return D3DERR_INVALIDCALL;
    fillCaps(caps, m_adapter, m_type);
    return D3D_OK;
}

HRESULT DeviceImpl::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
    // The only swap chain known by index is the implicit one, number 0. Additional chains are
    // reached through the pointer returned when they are created.
    if (swapChain != 0) return D3DERR_INVALIDCALL;
    return m_d3d->GetAdapterDisplayMode(m_adapter, mode);
}

HRESULT DeviceImpl::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) {
    if (!params) return D3DERR_INVALIDCALL;
    *params = {m_adapter, m_type, m_focus, m_flags};
    return D3D_OK;
}

HRESULT DeviceImpl::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params,
                                              IDirect3DSwapChain9** swapChain) {
    Lock lock(m_mutex);
    if (!params || !swapChain) return D3DERR_INVALIDCALL;
    if (m_loss != Loss::None) return D3DERR_DEVICELOST;
    D3DPRESENT_PARAMETERS pp = *params;
    // Full screen is left to the implicit chain; additional ones have to be windowed.
    if (!pp.Windowed) return D3DERR_INVALIDCALL;
    if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = m_pp.BackBufferFormat;
    if (pp.BackBufferWidth == 0) pp.BackBufferWidth = 1;
    if (pp.BackBufferHeight == 0) pp.BackBufferHeight = 1;
    if (pp.BackBufferWidth > 8192 || pp.BackBufferHeight > 8192 || !isColorFormat(pp.BackBufferFormat) ||
        bytesPerPixel(pp.BackBufferFormat) < 2)
        return D3DERR_INVALIDCALL;
    // An additional swap chain has no depth buffer of its own.
    auto* sc = new SwapChainImpl(this, pp);
    // Marks the chain as one of the objects counted in m_liveDefault, which make Reset refuse
    // while they are alive.
    sc->m_countedDefaultPool = true;
    defaultPoolCreated();
    // An object handed to the application holds a reference on the device, so the device cannot go
    // away beneath it.
    AddRef();
    *swapChain = sc;
    return D3D_OK;
}

HRESULT DeviceImpl::GetSwapChain(UINT swapChain, IDirect3DSwapChain9** out) {
    Lock lock(m_mutex);
    if (swapChain != 0 || !out) return D3DERR_INVALIDCALL;
    m_implicit->addRefPublic();
    *out = m_implicit;
    return D3D_OK;
}

// Rebuilds the device with new parameters. The order matters: refusals that must leave the
// bindings alone come first, then the bindings are dropped, then init replaces the surfaces. Every
// failure past the Lost test leaves the device in NotReset, so the application can try again.
HRESULT DeviceImpl::Reset(D3DPRESENT_PARAMETERS* params) {
    Lock lock(m_mutex);
    if (!params) return D3DERR_INVALIDCALL;
    if (m_loss == Loss::Lost) return D3DERR_DEVICELOST;
    // Makes Reset fail on demand with the code in m_resetFailure. A positive m_resetFailures
    // counts down, so 2 fails two calls and lets the third through; a negative one is never
    // changed and keeps failing.
    if (m_resetFailures != 0 && m_resetFailure != 0) {
        if (m_resetFailures > 0) --m_resetFailures;
        m_loss = Loss::NotReset;
        return m_resetFailure;
    }
    // Default-pool objects do not survive a reset, so the application has to release them first.
    // Testing this before releaseBindings keeps the current bindings intact on refusal.
    if (m_liveDefault.load() > 0) {
        std::printf("[d3d9] Reset refused: %d default-pool resources or swap chains still alive\n",
                    m_liveDefault.load());
        m_loss = Loss::NotReset;
        return D3DERR_INVALIDCALL;
    }
    // Has to run before init, which deletes the surfaces these bindings may point at.
    releaseBindings();
    HRESULT hr = init(*params);
    // The bindings are already gone at this point, so the device has no render target until a
    // later Reset succeeds.
    if (FAILED(hr)) {
        m_loss = Loss::NotReset;
        return hr;
    }
    *params = m_pp;
    m_loss = Loss::None;
    // A scene left open before the reset is dropped, so the next BeginScene is accepted.
    m_inScene = false;
    return D3D_OK;
}

HRESULT DeviceImpl::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                            const void* dirtyRegion) {
    // The implicit chain does the work; the final 0 is its flags argument, which the device-level
    // call does not have.
    return m_implicit->Present(sourceRect, destRect, destWindowOverride, dirtyRegion, 0);
}

// Sends the back buffer, or a part of it, to a window. Returns false when there is no window or
// when the clipped source is empty; otherwise the result is that of presentToWindow.
bool DeviceImpl::presentFrom(SurfaceImpl* backBuffer, const RECT* sourceRect, HWND window) {
    if (!window) return false;
    // Records the whole back buffer, before any source rectangle is applied.
    recordPresent(window, *backBuffer);
    if (sourceRect) {
        RECT r = *sourceRect;
        r.left = std::clamp<LONG>(r.left, 0, LONG(backBuffer->m_width));
        // Using the clamped left edge as the lower bound keeps the rectangle from turning inside
        // out. With a 640 wide buffer, 700 to 800 becomes 640 to 640, which is then seen as empty.
        r.right = std::clamp<LONG>(r.right, r.left, LONG(backBuffer->m_width));
        r.top = std::clamp<LONG>(r.top, 0, LONG(backBuffer->m_height));
        r.bottom = std::clamp<LONG>(r.bottom, r.top, LONG(backBuffer->m_height));
        if (r.right == r.left || r.bottom == r.top) return false;
        // Points at the first pixel of the part. The full pitch is still passed on, so each
        // following row starts at the same column.
        const uint8_t* start = backBuffer->row(UINT(r.top)) + size_t(r.left) * backBuffer->m_bpp;
        return presentToWindow(window, UINT(r.right - r.left), UINT(r.bottom - r.top), backBuffer->m_pitch,
                               backBuffer->m_format, start);
    }
    return presentToWindow(window, backBuffer->m_width, backBuffer->m_height, backBuffer->m_pitch,
                           backBuffer->m_format, backBuffer->m_pixels.data());
}

HRESULT DeviceImpl::GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                                  IDirect3DSurface9** surface) {
    Lock lock(m_mutex);
    if (swapChain != 0) return D3DERR_INVALIDCALL;
    return m_implicit->GetBackBuffer(backBuffer, type, surface);
}

// ---- targets ----
HRESULT DeviceImpl::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    Lock lock(m_mutex);
    SurfaceImpl* s = asSurface(surface);
    // There is one target slot, and it cannot be emptied: null is refused, as is a surface made
    // without render target usage.
    if (index != 0 || !s || !(s->m_usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    // The new hold is taken before the old one is dropped, so setting the surface that is already
    // bound cannot free it in between.
    s->addInternal();
    if (m_renderTarget) m_renderTarget->releaseInternal();
    m_renderTarget = s;
    // Changing the target resets the viewport to its full size, so an application has to set its
    // own viewport afterwards.
    m_state.viewport = {0, 0, s->m_width, s->m_height, 0.0f, 1.0f};
    return D3D_OK;
}

HRESULT DeviceImpl::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    Lock lock(m_mutex);
    if (index != 0 || !surface) return D3DERR_INVALIDCALL;
    if (!m_renderTarget) return D3DERR_NOTFOUND;
    m_renderTarget->addRefPublic();
    *surface = m_renderTarget;
    return D3D_OK;
}

HRESULT DeviceImpl::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    Lock lock(m_mutex);
    SurfaceImpl* s = asSurface(surface);
    // Null is accepted and unbinds the depth surface; only a surface of a non-depth format is
    // refused.
    if (s && !isDepthFormat(s->m_format)) return D3DERR_INVALIDCALL;
    if (s) s->addInternal();
    if (m_depthStencil) m_depthStencil->releaseInternal();
    m_depthStencil = s;
    return D3D_OK;
}

HRESULT DeviceImpl::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    Lock lock(m_mutex);
    if (!surface) return D3DERR_INVALIDCALL;
    // Having no depth surface is a normal state, so the output is set to null along with the
    // NOTFOUND result.
    if (!m_depthStencil) {
        *surface = nullptr;
        return D3DERR_NOTFOUND;
    }
    m_depthStencil->addRefPublic();
    *surface = m_depthStencil;
    return D3D_OK;
}

HRESULT DeviceImpl::BeginScene() {
    Lock lock(m_mutex);
    // Scenes do not nest; EndScene in turn fails without an open scene.
    if (m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT DeviceImpl::EndScene() {
    Lock lock(m_mutex);
    if (!m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = false;
    return D3D_OK;
}

// Fills colour and depth inside the viewport in three steps: clip the rectangles into a list of
// fills, decide on the number of threads, then write rows. Nothing is written to pixels until the
// whole list is known.
HRESULT DeviceImpl::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD) {
    Lock lock(m_mutex);
    if ((flags & D3DCLEAR_ZBUFFER) && !m_depthStencil) return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && !m_depthStencil) return D3DERR_INVALIDCALL;
    if (count > 0 && !rects) return D3DERR_INVALIDCALL;
    const D3DVIEWPORT9& vp = m_state.viewport;
    std::vector<D3DRECT> list;
    // Without rectangles the whole viewport is cleared. Given rectangles are clipped to it in the
    // loop below, so a clear never reaches outside the viewport.
    D3DRECT vpRect{LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
    if (count == 0)
        list.push_back(vpRect);
    else
        list.assign(rects, rects + count);
    SurfaceImpl* rt = m_renderTarget;
    uint8_t packed[4] = {};
    // The colour is converted to the target's format once; the row loops then only copy bytes.
    if (rt) writeARGB(rt->m_format, packed, color);
    uint32_t zq = 0;
    // Scales z to the integer range of the depth surface and rounds to nearest. With an m_depthMax
    // of 65535, z = 0.5 gives 32768.
    if (m_depthStencil) zq = uint32_t(std::clamp(z, 0.0f, 1.0f) * float(m_depthStencil->m_depthMax) + 0.5f);
    // The rectangles to fill, target and depth, gathered first and then filled in one go: split
    // over the draw threads in one job when large (every fill of a clear writes one value per
    // surface, so their order does not matter).
    struct Fill {
        bool depth;
        D3DRECT r;
    };
    std::vector<Fill> fills;
    int64_t pixels = 0;
    auto fill = [&](bool depth, const D3DRECT& r) {
        // Rectangles that lie outside the viewport come out of the clipping empty or inverted and
        // are dropped here.
        if (r.x2 <= r.x1 || r.y2 <= r.y1) return;
        fills.push_back({depth, r});
        // The sum counts colour and depth fills separately, in 64 bits so that many large
        // rectangles cannot overflow it.
        pixels += int64_t(r.x2 - r.x1) * (r.y2 - r.y1);
    };
    for (D3DRECT r : list) {
        r.x1 = std::max(r.x1, vpRect.x1);
        r.y1 = std::max(r.y1, vpRect.y1);
        r.x2 = std::min(r.x2, vpRect.x2);
        r.y2 = std::min(r.y2, vpRect.y2);
        if ((flags & D3DCLEAR_TARGET) && rt) {
            fill(false, {r.x1, r.y1, std::min(r.x2, LONG(rt->m_width)), std::min(r.y2, LONG(rt->m_height))});
            rt->markDirty();
        }
        if ((flags & D3DCLEAR_ZBUFFER) && m_depthStencil) {
            SurfaceImpl* ds = m_depthStencil;
            D3DRECT box{r.x1, r.y1, std::min(r.x2, LONG(ds->m_width)), std::min(r.y2, LONG(ds->m_height))};
            const bool whole =
                box.x1 <= 0 && box.y1 <= 0 && box.x2 >= LONG(ds->m_width) && box.y2 >= LONG(ds->m_height);
            // m_depthUniform is the value of the last full clear, and m_depthTouched bounds the
            // pixels that may differ from it. On a 640x480 surface where drawing touched only x
            // 100 to 200 and y 50 to 90, this writes 4000 values instead of 307200. An untouched
            // surface gives an empty box and no fill.
            if (whole && ds->m_depthUniform == zq) {
                // Only the values drawn since the last clear to zq differ from it.
                const D3DRECT& t = ds->m_depthTouched;
                box = {std::max(box.x1, t.x1), std::max(box.y1, t.y1), std::min(box.x2, t.x2),
                       std::min(box.y2, t.y2)};
            }
            fill(true, box);
            // The surface will hold zq everywhere once the fills have run, so the touched box
            // starts again from empty. This relies on whole being computed before box was
            // narrowed.
            if (whole) {
                ds->m_depthUniform = zq;
                ds->m_depthTouched = {0, 0, 0, 0};
            } else if (ds->m_depthUniform != zq) {
                // A partial clear to another value breaks the uniformity, so the area is recorded
                // as touched. When the values match, the cleared pixels agree with m_depthUniform
                // and nothing needs recording.
                ds->touchDepth(box);
            }
        }
    }
    uint32_t colour = 0;
    if (rt) std::memcpy(&colour, packed, 4);
    // Rows y0..y1-1 of fill f.
    auto fillRows = [&](const Fill& f, LONG y0, LONG y1) {
        const D3DRECT& r = f.r;
        for (LONG y = y0; y < y1; ++y) {
            if (f.depth) {
                // Depth rows are packed without padding, so the row offset is y times the width,
                // not a pitch.
                uint32_t* p = m_depthStencil->m_depth.data() + size_t(y) * m_depthStencil->m_width;
                std::fill(p + r.x1, p + r.x2, zq);
            } else if (rt->m_bpp == 4) {
                auto* p = reinterpret_cast<uint32_t*>(rt->row(UINT(y))) + r.x1;
                std::fill(p, p + (r.x2 - r.x1), colour);
            } else {
                // Other pixel sizes are copied pixel by pixel from the packed bytes.
                uint8_t* p = rt->row(UINT(y)) + size_t(r.x1) * rt->m_bpp;
                for (LONG x = r.x1; x < r.x2; ++x, p += rt->m_bpp) std::memcpy(p, packed, rt->m_bpp);
            }
        }
    };
    // The pool is asked for only from 524288 pixels on, enough for two threads; smaller clears
    // stay on the calling thread.
    RenderPool* pool = pixels >= 2 * kClearPixelsPerThread ? renderPool() : nullptr;
    const int threads = pool ? pool->threadsFor(pixels, kClearPixelsPerThread) : 1;
    if (threads <= 1) {
        for (const Fill& f : fills) fillRows(f, f.r.y1, f.r.y2);
        return D3D_OK;
    }
    // Each fill in parts of about the same number of pixels, at least 8 rows each.
    const int64_t share = std::max<int64_t>(1, pixels / threads);
    struct Part {
        const Fill* f;
        LONG y0, y1;
    };
    std::vector<Part> parts;
    for (const Fill& f : fills) {
        const LONG rows = f.r.y2 - f.r.y1;
        // The number of parts follows the size of the fill. A 1024x768 clear of colour and depth
        // is 1572864 pixels; with 4 threads share is 393216, so each fill gets 2 parts of 384
        // rows.
        const int64_t n =
            std::clamp<int64_t>(int64_t(f.r.x2 - f.r.x1) * rows / share, 1, std::max<int64_t>(1, rows / 8));
        // Each part ends on the row where the next begins, so rounding leaves no gap and no
        // overlap. Parts point into fills, which must not grow from here on.
        for (int64_t i = 0; i < n; ++i)
            parts.push_back({&f, f.r.y1 + LONG(rows * i / n), f.r.y1 + LONG(rows * (i + 1) / n)});
    }
    pool->run(
        int(parts.size()),
        [&](int i) { fillRows(*parts[size_t(i)].f, parts[size_t(i)].y0, parts[size_t(i)].y1); }, threads);
    return D3D_OK;
}

}  // namespace dova::d3d9impl
