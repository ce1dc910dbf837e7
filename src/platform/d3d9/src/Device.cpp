// The device: creation, reset and loss, resources, state, surfaces copies and
// presenting. Drawing is in Draw.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Direct3D.h"

namespace dova::d3d9impl {

namespace {
D3DMATRIX identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}
DWORD f2dw(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}
using Lock = std::lock_guard<std::recursive_mutex>;
}  // namespace

DeviceImpl::DeviceImpl(D3D9Impl* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags)
    : m_d3d(d3d), m_adapter(adapter), m_type(type), m_focus(focus), m_flags(flags) {
    m_d3d->AddRef();
    m_softwareVP = (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
}

DeviceImpl::~DeviceImpl() {
    releaseBindings();
    delete m_implicit;
    delete m_autoDepth;
    m_d3d->Release();
}

DWORD DeviceImpl::Release() {
    int left = --m_refs;
    if (left == 0) delete this;
    return DWORD(left < 0 ? 0 : left);
}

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

void DeviceImpl::setDefaultState() {
    DeviceState& s = m_state;
    std::fill(std::begin(s.rs), std::end(s.rs), 0);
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
        t[D3DTSS_COLOROP] = st == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAOP] = st == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        t[D3DTSS_TEXCOORDINDEX] = DWORD(st);
        DWORD* sm = s.samp[st];
        std::fill(sm, sm + kSampCount, 0);
        sm[D3DSAMP_ADDRESSU] = sm[D3DSAMP_ADDRESSV] = sm[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sm[D3DSAMP_MAGFILTER] = sm[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sm[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sm[D3DSAMP_MAXANISOTROPY] = 1;
        s.texTransform[st] = identity();
    }
    s.world = s.view = s.proj = identity();
    s.material = D3DMATERIAL9{};
    s.lights.clear();
    s.fvf = 0;
    if (m_renderTarget) s.viewport = {0, 0, m_renderTarget->m_width, m_renderTarget->m_height, 0.0f, 1.0f};
    m_effect = EffectVertexProgram{};
}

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
    if (!isColorFormat(pp.BackBufferFormat) || bytesPerPixel(pp.BackBufferFormat) < 2)
        return D3DERR_INVALIDCALL;
    if (pp.EnableAutoDepthStencil && !isDepthFormat(pp.AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;
    if (pp.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    m_pp = pp;

    delete m_implicit;
    delete m_autoDepth;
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
    if (!pp.Windowed) return D3DERR_INVALIDCALL;
    if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = m_pp.BackBufferFormat;
    if (pp.BackBufferWidth == 0) pp.BackBufferWidth = 1;
    if (pp.BackBufferHeight == 0) pp.BackBufferHeight = 1;
    if (pp.BackBufferWidth > 8192 || pp.BackBufferHeight > 8192 || !isColorFormat(pp.BackBufferFormat) ||
        bytesPerPixel(pp.BackBufferFormat) < 2)
        return D3DERR_INVALIDCALL;
    // An additional swap chain has no depth buffer of its own.
    auto* sc = new SwapChainImpl(this, pp);
    sc->m_countedDefaultPool = true;
    defaultPoolCreated();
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

HRESULT DeviceImpl::Reset(D3DPRESENT_PARAMETERS* params) {
    Lock lock(m_mutex);
    if (!params) return D3DERR_INVALIDCALL;
    if (m_loss == Loss::Lost) return D3DERR_DEVICELOST;
    if (m_resetFailures != 0 && m_resetFailure != 0) {
        if (m_resetFailures > 0) --m_resetFailures;
        m_loss = Loss::NotReset;
        return m_resetFailure;
    }
    if (m_liveDefault.load() > 0) {
        std::printf("[d3d9] Reset refused: %d default-pool resources or swap chains still alive\n",
                    m_liveDefault.load());
        m_loss = Loss::NotReset;
        return D3DERR_INVALIDCALL;
    }
    releaseBindings();
    HRESULT hr = init(*params);
    if (FAILED(hr)) {
        m_loss = Loss::NotReset;
        return hr;
    }
    *params = m_pp;
    m_loss = Loss::None;
    m_inScene = false;
    return D3D_OK;
}

HRESULT DeviceImpl::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                            const void* dirtyRegion) {
    return m_implicit->Present(sourceRect, destRect, destWindowOverride, dirtyRegion, 0);
}

bool DeviceImpl::presentFrom(SurfaceImpl* backBuffer, const RECT* sourceRect, HWND window) {
    if (!window) return false;
    recordPresent(window, *backBuffer);
    if (sourceRect) {
        RECT r = *sourceRect;
        r.left = std::clamp<LONG>(r.left, 0, LONG(backBuffer->m_width));
        r.right = std::clamp<LONG>(r.right, r.left, LONG(backBuffer->m_width));
        r.top = std::clamp<LONG>(r.top, 0, LONG(backBuffer->m_height));
        r.bottom = std::clamp<LONG>(r.bottom, r.top, LONG(backBuffer->m_height));
        if (r.right == r.left || r.bottom == r.top) return false;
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

// ---- resources ----
namespace {
bool validPool(D3DPOOL pool) {
    return pool <= D3DPOOL_SCRATCH;
}
}  // namespace

HRESULT DeviceImpl::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DTexture9** texture, HANDLE*) {
    Lock lock(m_mutex);
    if (!texture || width == 0 || height == 0 || width > 4096 || height > 4096 || !validPool(pool))
        return D3DERR_INVALIDCALL;
    if (!isColorFormat(format)) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    auto* t = new TextureImpl(this, width, height, levels, usage, format, pool);
    if (pool == D3DPOOL_DEFAULT) {
        t->m_countedDefaultPool = true;
        defaultPoolCreated();
    }
    AddRef();
    *texture = t;
    return D3D_OK;
}

HRESULT DeviceImpl::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, HANDLE*) {
    Lock lock(m_mutex);
    if (!buffer || length == 0 || length > (256u << 20) || !validPool(pool)) return D3DERR_INVALIDCALL;
    auto* b = new VertexBufferImpl(this, length, usage, fvf, pool);
    if (pool == D3DPOOL_DEFAULT) {
        b->m_countedDefaultPool = true;
        defaultPoolCreated();
    }
    AddRef();
    *buffer = b;
    return D3D_OK;
}

HRESULT DeviceImpl::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** buffer, HANDLE*) {
    Lock lock(m_mutex);
    if (!buffer || length == 0 || length > (256u << 20) || !validPool(pool) ||
        (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    auto* b = new IndexBufferImpl(this, length, usage, format, pool);
    if (pool == D3DPOOL_DEFAULT) {
        b->m_countedDefaultPool = true;
        defaultPoolCreated();
    }
    AddRef();
    *buffer = b;
    return D3D_OK;
}

HRESULT DeviceImpl::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                       D3DMULTISAMPLE_TYPE multiSample, DWORD, BOOL lockable,
                                       IDirect3DSurface9** surface, HANDLE*) {
    Lock lock(m_mutex);
    if (!surface || width == 0 || height == 0 || width > 8192 || height > 8192 || !isColorFormat(format) ||
        multiSample != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    auto* s =
        new SurfaceImpl(this, width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, lockable != 0);
    s->m_countedDefaultPool = true;
    defaultPoolCreated();
    AddRef();
    *surface = s;
    return D3D_OK;
}

HRESULT DeviceImpl::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE multiSample, DWORD, BOOL,
                                              IDirect3DSurface9** surface, HANDLE*) {
    Lock lock(m_mutex);
    if (!surface || width == 0 || height == 0 || width > 8192 || height > 8192 || !isDepthFormat(format) ||
        multiSample != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    auto* s = new SurfaceImpl(this, width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, false);
    s->m_countedDefaultPool = true;
    defaultPoolCreated();
    AddRef();
    *surface = s;
    return D3D_OK;
}

HRESULT DeviceImpl::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9** surface, HANDLE*) {
    Lock lock(m_mutex);
    if (!surface || width == 0 || height == 0 || width > 8192 || height > 8192 || !isColorFormat(format) ||
        pool == D3DPOOL_MANAGED || !validPool(pool))
        return D3DERR_INVALIDCALL;
    auto* s = new SurfaceImpl(this, width, height, format, 0, pool, true);
    if (pool == D3DPOOL_DEFAULT) {
        s->m_countedDefaultPool = true;
        defaultPoolCreated();
    }
    AddRef();
    *surface = s;
    return D3D_OK;
}

// ---- copies between surfaces ----
HRESULT DeviceImpl::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                  const POINT* destPoint) {
    Lock lock(m_mutex);
    SurfaceImpl* src = asSurface(source);
    SurfaceImpl* dst = asSurface(dest);
    if (!src || !dst || src->m_format != dst->m_format || isDepthFormat(src->m_format))
        return D3DERR_INVALIDCALL;
    RECT r = sourceRect ? *sourceRect : RECT{0, 0, LONG(src->m_width), LONG(src->m_height)};
    POINT p = destPoint ? *destPoint : POINT{0, 0};
    LONG w = r.right - r.left, h = r.bottom - r.top;
    if (r.left < 0 || r.top < 0 || w <= 0 || h <= 0 || r.right > LONG(src->m_width) ||
        r.bottom > LONG(src->m_height) || p.x < 0 || p.y < 0 || p.x + w > LONG(dst->m_width) ||
        p.y + h > LONG(dst->m_height))
        return D3DERR_INVALIDCALL;
    for (LONG y = 0; y < h; ++y)
        std::memcpy(dst->row(UINT(p.y + y)) + size_t(p.x) * dst->m_bpp,
                    src->row(UINT(r.top + y)) + size_t(r.left) * src->m_bpp, size_t(w) * src->m_bpp);
    dst->markDirty();
    return D3D_OK;
}

HRESULT DeviceImpl::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
    Lock lock(m_mutex);
    TextureImpl* src = asTexture(source);
    TextureImpl* dst = asTexture(dest);
    if (!src || !dst || src->m_levels.empty() || dst->m_levels.empty()) return D3DERR_INVALIDCALL;
    for (size_t i = 0; i < dst->m_levels.size() && i < src->m_levels.size(); ++i) {
        SurfaceImpl* a = src->m_levels[i];
        SurfaceImpl* b = dst->m_levels[i];
        if (a->m_width != b->m_width || a->m_height != b->m_height || a->m_format != b->m_format)
            return D3DERR_INVALIDCALL;
        b->m_pixels = a->m_pixels;
        b->markDirty();
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
    Lock lock(m_mutex);
    SurfaceImpl* src = asSurface(renderTarget);
    SurfaceImpl* dst = asSurface(dest);
    if (!src || !dst || dst->m_pool != D3DPOOL_SYSTEMMEM || src->m_width != dst->m_width ||
        src->m_height != dst->m_height || src->m_format != dst->m_format)
        return D3DERR_INVALIDCALL;
    if (m_loss != Loss::None) return D3DERR_DEVICELOST;
    dst->m_pixels = src->m_pixels;
    dst->markDirty();
    return D3D_OK;
}

HRESULT DeviceImpl::stretch(SurfaceImpl* src, const RECT* srcRect, SurfaceImpl* dst, const RECT* dstRect,
                            bool linear) {
    RECT s = srcRect ? *srcRect : RECT{0, 0, LONG(src->m_width), LONG(src->m_height)};
    RECT d = dstRect ? *dstRect : RECT{0, 0, LONG(dst->m_width), LONG(dst->m_height)};
    if (s.left < 0 || s.top < 0 || s.right > LONG(src->m_width) || s.bottom > LONG(src->m_height) ||
        s.left >= s.right || s.top >= s.bottom || d.left < 0 || d.top < 0 || d.right > LONG(dst->m_width) ||
        d.bottom > LONG(dst->m_height) || d.left >= d.right || d.top >= d.bottom)
        return D3DERR_INVALIDCALL;
    const LONG sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
    const bool sameFormat = src->m_format == dst->m_format;
    if (sw == dw && sh == dh && sameFormat) {
        for (LONG y = 0; y < dh; ++y)
            std::memmove(dst->row(UINT(d.top + y)) + size_t(d.left) * dst->m_bpp,
                         src->row(UINT(s.top + y)) + size_t(s.left) * src->m_bpp, size_t(dw) * dst->m_bpp);
        dst->markDirty();
        return D3D_OK;
    }
    std::vector<uint32_t> line(static_cast<size_t>(dw));
    for (LONG y = 0; y < dh; ++y) {
        // Sample at destination pixel centres mapped into the source rectangle.
        float fy = (float(y) + 0.5f) * float(sh) / float(dh) - 0.5f;
        for (LONG x = 0; x < dw; ++x) {
            float fx = (float(x) + 0.5f) * float(sw) / float(dw) - 0.5f;
            if (!linear) {
                LONG sx = std::clamp<LONG>(LONG(std::floor(fx + 0.5f)), 0, sw - 1);
                LONG sy = std::clamp<LONG>(LONG(std::floor(fy + 0.5f)), 0, sh - 1);
                line[size_t(x)] = src->argbAt(UINT(s.left + sx), UINT(s.top + sy));
            } else {
                float cx = std::clamp(fx, 0.0f, float(sw - 1));
                float cy = std::clamp(fy, 0.0f, float(sh - 1));
                LONG x0 = LONG(cx), y0 = LONG(cy);
                LONG x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
                uint32_t wx = uint32_t((cx - float(x0)) * 256.0f), wy = uint32_t((cy - float(y0)) * 256.0f);
                uint32_t c00 = src->argbAt(UINT(s.left + x0), UINT(s.top + y0));
                uint32_t c10 = src->argbAt(UINT(s.left + x1), UINT(s.top + y0));
                uint32_t c01 = src->argbAt(UINT(s.left + x0), UINT(s.top + y1));
                uint32_t c11 = src->argbAt(UINT(s.left + x1), UINT(s.top + y1));
                uint32_t out = 0;
                for (int sh8 = 0; sh8 < 32; sh8 += 8) {
                    uint32_t a = (c00 >> sh8) & 255, b = (c10 >> sh8) & 255, c = (c01 >> sh8) & 255,
                             e = (c11 >> sh8) & 255;
                    uint32_t top = a * (256 - wx) + b * wx, bot = c * (256 - wx) + e * wx;
                    uint32_t v = (top * (256 - wy) + bot * wy + 32768) >> 16;
                    out |= v << sh8;
                }
                line[size_t(x)] = out;
            }
        }
        uint8_t* drow = dst->row(UINT(d.top + y)) + size_t(d.left) * dst->m_bpp;
        for (LONG x = 0; x < dw; ++x)
            writeARGB(dst->m_format, drow + size_t(x) * dst->m_bpp, line[size_t(x)]);
    }
    dst->markDirty();
    return D3D_OK;
}

HRESULT DeviceImpl::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
    Lock lock(m_mutex);
    SurfaceImpl* src = asSurface(source);
    SurfaceImpl* dst = asSurface(dest);
    if (!src || !dst || src == dst || isDepthFormat(src->m_format) || isDepthFormat(dst->m_format))
        return D3DERR_INVALIDCALL;
    // Both surfaces must live in the default pool, and the destination must be a render target.
    if (src->m_pool != D3DPOOL_DEFAULT || dst->m_pool != D3DPOOL_DEFAULT ||
        !(dst->m_usage & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    return stretch(src, sourceRect, dst, destRect, filter == D3DTEXF_LINEAR);
}

HRESULT DeviceImpl::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
    Lock lock(m_mutex);
    SurfaceImpl* s = asSurface(surface);
    if (!s || s->m_pool != D3DPOOL_DEFAULT || isDepthFormat(s->m_format)) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, LONG(s->m_width), LONG(s->m_height)};
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, LONG(s->m_width));
    r.bottom = std::min<LONG>(r.bottom, LONG(s->m_height));
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x)
            writeARGB(s->m_format, s->row(UINT(y)) + size_t(x) * s->m_bpp, color);
    s->markDirty();
    return D3D_OK;
}

// ---- targets ----
HRESULT DeviceImpl::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    Lock lock(m_mutex);
    SurfaceImpl* s = asSurface(surface);
    if (index != 0 || !s || !(s->m_usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    s->addInternal();
    if (m_renderTarget) m_renderTarget->releaseInternal();
    m_renderTarget = s;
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
    if (s && !isDepthFormat(s->m_format)) return D3DERR_INVALIDCALL;
    if (s) s->addInternal();
    if (m_depthStencil) m_depthStencil->releaseInternal();
    m_depthStencil = s;
    return D3D_OK;
}

HRESULT DeviceImpl::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    Lock lock(m_mutex);
    if (!surface) return D3DERR_INVALIDCALL;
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

HRESULT DeviceImpl::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD) {
    Lock lock(m_mutex);
    if ((flags & D3DCLEAR_ZBUFFER) && !m_depthStencil) return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && !m_depthStencil) return D3DERR_INVALIDCALL;
    if (count > 0 && !rects) return D3DERR_INVALIDCALL;
    const D3DVIEWPORT9& vp = m_state.viewport;
    std::vector<D3DRECT> list;
    D3DRECT vpRect{LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
    if (count == 0)
        list.push_back(vpRect);
    else
        list.assign(rects, rects + count);
    SurfaceImpl* rt = m_renderTarget;
    uint8_t packed[4] = {};
    if (rt) writeARGB(rt->m_format, packed, color);
    uint32_t zq = 0;
    if (m_depthStencil) zq = uint32_t(std::clamp(z, 0.0f, 1.0f) * float(m_depthStencil->m_depthMax) + 0.5f);
    for (D3DRECT r : list) {
        r.x1 = std::max(r.x1, vpRect.x1);
        r.y1 = std::max(r.y1, vpRect.y1);
        r.x2 = std::min(r.x2, vpRect.x2);
        r.y2 = std::min(r.y2, vpRect.y2);
        if ((flags & D3DCLEAR_TARGET) && rt) {
            LONG x2 = std::min(r.x2, LONG(rt->m_width)), y2 = std::min(r.y2, LONG(rt->m_height));
            for (LONG y = r.y1; y < y2; ++y) {
                uint8_t* p = rt->row(UINT(y)) + size_t(r.x1) * rt->m_bpp;
                if (rt->m_bpp == 4) {
                    uint32_t v;
                    std::memcpy(&v, packed, 4);
                    auto* p32 = reinterpret_cast<uint32_t*>(p);
                    std::fill(p32, p32 + std::max<LONG>(0, x2 - r.x1), v);
                } else {
                    for (LONG x = r.x1; x < x2; ++x, p += rt->m_bpp) std::memcpy(p, packed, rt->m_bpp);
                }
            }
            rt->markDirty();
        }
        if ((flags & D3DCLEAR_ZBUFFER) && m_depthStencil) {
            SurfaceImpl* ds = m_depthStencil;
            LONG x2 = std::min(r.x2, LONG(ds->m_width)), y2 = std::min(r.y2, LONG(ds->m_height));
            for (LONG y = r.y1; y < y2; ++y) {
                uint32_t* p = ds->m_depth.data() + size_t(y) * ds->m_width;
                if (x2 > r.x1) std::fill(p + r.x1, p + x2, zq);
            }
        }
    }
    return D3D_OK;
}

// ---- fixed-function state ----
namespace {
D3DMATRIX mul(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}
}  // namespace

HRESULT DeviceImpl::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    Lock lock(m_mutex);
    if (!matrix) return D3DERR_INVALIDCALL;
    DeviceState& s = m_recording ? m_recording->m_state : m_state;
    DWORD st = DWORD(state);
    if (st == DWORD(D3DTS_WORLD)) {
        s.world = *matrix;
        if (m_recording) m_recording->m_mask.world = true;
    } else if (st == D3DTS_VIEW) {
        s.view = *matrix;
        if (m_recording) m_recording->m_mask.view = true;
    } else if (st == D3DTS_PROJECTION) {
        s.proj = *matrix;
        if (m_recording) m_recording->m_mask.proj = true;
    } else if (st >= D3DTS_TEXTURE0 && st <= D3DTS_TEXTURE7) {
        s.texTransform[st - D3DTS_TEXTURE0] = *matrix;
        if (m_recording) m_recording->m_mask.texTransform[st - D3DTS_TEXTURE0] = true;
    } else if (st > DWORD(D3DTS_WORLD) && st < 512) {
        return D3D_OK;  // further world matrices (vertex blending) are not used
    } else {
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    Lock lock(m_mutex);
    if (!matrix) return D3DERR_INVALIDCALL;
    DWORD st = DWORD(state);
    if (st == DWORD(D3DTS_WORLD))
        *matrix = m_state.world;
    else if (st == D3DTS_VIEW)
        *matrix = m_state.view;
    else if (st == D3DTS_PROJECTION)
        *matrix = m_state.proj;
    else if (st >= D3DTS_TEXTURE0 && st <= D3DTS_TEXTURE7)
        *matrix = m_state.texTransform[st - D3DTS_TEXTURE0];
    else if (st > DWORD(D3DTS_WORLD) && st < 512)
        *matrix = identity();
    else
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT DeviceImpl::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    Lock lock(m_mutex);
    if (!matrix) return D3DERR_INVALIDCALL;
    D3DMATRIX cur;
    HRESULT hr = GetTransform(state, &cur);
    if (FAILED(hr)) return hr;
    D3DMATRIX r = mul(*matrix, cur);
    return SetTransform(state, &r);
}

HRESULT DeviceImpl::SetViewport(const D3DVIEWPORT9* viewport) {
    Lock lock(m_mutex);
    if (!viewport) return D3DERR_INVALIDCALL;
    if (m_renderTarget && (viewport->Width == 0 || viewport->Height == 0 ||
                           viewport->X + viewport->Width > m_renderTarget->m_width ||
                           viewport->Y + viewport->Height > m_renderTarget->m_height))
        return D3DERR_INVALIDCALL;
    if (m_recording) {
        m_recording->m_state.viewport = *viewport;
        m_recording->m_mask.viewport = true;
    } else {
        m_state.viewport = *viewport;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetViewport(D3DVIEWPORT9* viewport) {
    Lock lock(m_mutex);
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = m_state.viewport;
    return D3D_OK;
}

HRESULT DeviceImpl::SetMaterial(const D3DMATERIAL9* material) {
    Lock lock(m_mutex);
    if (!material) return D3DERR_INVALIDCALL;
    if (m_recording) {
        m_recording->m_state.material = *material;
        m_recording->m_mask.material = true;
    } else {
        m_state.material = *material;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetMaterial(D3DMATERIAL9* material) {
    Lock lock(m_mutex);
    if (!material) return D3DERR_INVALIDCALL;
    *material = m_state.material;
    return D3D_OK;
}

HRESULT DeviceImpl::SetLight(DWORD index, const D3DLIGHT9* light) {
    Lock lock(m_mutex);
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    if (m_recording) {
        m_recording->m_state.lights[index].light = *light;
        m_recording->m_mask.lights[index].first = true;
    } else {
        m_state.lights[index].light = *light;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetLight(DWORD index, D3DLIGHT9* light) {
    Lock lock(m_mutex);
    auto it = m_state.lights.find(index);
    if (!light || it == m_state.lights.end()) return D3DERR_INVALIDCALL;
    *light = it->second.light;
    return D3D_OK;
}

HRESULT DeviceImpl::LightEnable(DWORD index, BOOL enable) {
    Lock lock(m_mutex);
    DeviceState& s = m_recording ? m_recording->m_state : m_state;
    auto it = s.lights.find(index);
    if (it == s.lights.end()) {
        // Enabling a light that was never set makes the default light: white, directional, along +z.
        LightSlot slot;
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1, 1, 1, 0};
        slot.light.Direction = {0, 0, 1};
        it = s.lights.emplace(index, slot).first;
        if (m_recording) m_recording->m_mask.lights[index].first = true;
    }
    it->second.enabled = enable != 0;
    if (m_recording) m_recording->m_mask.lights[index].second = true;
    return D3D_OK;
}

HRESULT DeviceImpl::GetLightEnable(DWORD index, BOOL* enable) {
    Lock lock(m_mutex);
    auto it = m_state.lights.find(index);
    if (!enable || it == m_state.lights.end()) return D3DERR_INVALIDCALL;
    *enable = it->second.enabled ? 128 : 0;
    return D3D_OK;
}

HRESULT DeviceImpl::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    Lock lock(m_mutex);
    if (DWORD(state) >= kRsCount) return D3DERR_INVALIDCALL;
    if (m_recording) {
        m_recording->m_state.rs[state] = value;
        m_recording->m_mask.rs[state] = true;
    } else {
        m_state.rs[state] = value;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    Lock lock(m_mutex);
    if (DWORD(state) >= kRsCount || !value) return D3DERR_INVALIDCALL;
    *value = m_state.rs[state];
    return D3D_OK;
}

HRESULT DeviceImpl::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) {
    Lock lock(m_mutex);
    if (!block || type < D3DSBT_ALL || type > D3DSBT_VERTEXSTATE) return D3DERR_INVALIDCALL;
    auto* sb = new StateBlockImpl(this);
    sb->m_mask.setAll();
    sb->Capture();
    AddRef();
    *block = sb;
    return D3D_OK;
}

HRESULT DeviceImpl::BeginStateBlock() {
    Lock lock(m_mutex);
    if (m_recording) return D3DERR_INVALIDCALL;
    m_recording = new StateBlockImpl(this);
    AddRef();
    return D3D_OK;
}

HRESULT DeviceImpl::EndStateBlock(IDirect3DStateBlock9** block) {
    Lock lock(m_mutex);
    if (!block || !m_recording) return D3DERR_INVALIDCALL;
    *block = m_recording;
    m_recording = nullptr;
    return D3D_OK;
}

HRESULT DeviceImpl::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    Lock lock(m_mutex);
    if (stage >= kStages || !texture) return D3DERR_INVALIDCALL;
    *texture = m_state.textures[stage];
    if (*texture) m_state.textures[stage]->addRefPublic();
    return D3D_OK;
}

HRESULT DeviceImpl::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    Lock lock(m_mutex);
    if (stage >= kStages) return D3DERR_INVALIDCALL;
    TextureImpl* t = asTexture(texture);
    DeviceState& s = m_recording ? m_recording->m_state : m_state;
    if (t) t->addInternal();
    if (s.textures[stage]) s.textures[stage]->releaseInternal();
    s.textures[stage] = t;
    if (m_recording) m_recording->m_mask.textures[stage] = true;
    return D3D_OK;
}

HRESULT DeviceImpl::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    Lock lock(m_mutex);
    if (stage >= kStages || DWORD(type) >= kTssCount || !value) return D3DERR_INVALIDCALL;
    *value = m_state.tss[stage][type];
    return D3D_OK;
}

HRESULT DeviceImpl::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    Lock lock(m_mutex);
    if (stage >= kStages || DWORD(type) >= kTssCount) return D3DERR_INVALIDCALL;
    if (m_recording) {
        m_recording->m_state.tss[stage][type] = value;
        m_recording->m_mask.tss[stage][type] = true;
    } else {
        m_state.tss[stage][type] = value;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    Lock lock(m_mutex);
    if (sampler >= kStages || DWORD(type) >= kSampCount || !value) return D3DERR_INVALIDCALL;
    *value = m_state.samp[sampler][type];
    return D3D_OK;
}

HRESULT DeviceImpl::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    Lock lock(m_mutex);
    if (sampler >= kStages || DWORD(type) >= kSampCount) return D3DERR_INVALIDCALL;
    if (m_recording) {
        m_recording->m_state.samp[sampler][type] = value;
        m_recording->m_mask.samp[sampler][type] = true;
    } else {
        m_state.samp[sampler][type] = value;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::SetSoftwareVertexProcessing(BOOL software) {
    Lock lock(m_mutex);
    // Only a mixed device switches; a software device always is, a hardware one never.
    if (m_flags & D3DCREATE_MIXED_VERTEXPROCESSING) {
        m_softwareVP = software != 0;
        return D3D_OK;
    }
    if (m_flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) return software ? D3D_OK : D3DERR_INVALIDCALL;
    return software ? D3DERR_INVALIDCALL : D3D_OK;
}

BOOL DeviceImpl::GetSoftwareVertexProcessing() {
    Lock lock(m_mutex);
    return m_softwareVP ? TRUE : FALSE;
}

HRESULT DeviceImpl::SetFVF(DWORD fvf) {
    Lock lock(m_mutex);
    if (m_recording) {
        m_recording->m_state.fvf = fvf;
        m_recording->m_mask.fvf = true;
    } else {
        m_state.fvf = fvf;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetFVF(DWORD* fvf) {
    Lock lock(m_mutex);
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = m_state.fvf;
    return D3D_OK;
}

HRESULT DeviceImpl::SetVertexShader(IDirect3DVertexShader9* shader) {
    return shader ? D3DERR_INVALIDCALL : D3D_OK;
}
HRESULT DeviceImpl::GetVertexShader(IDirect3DVertexShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    return D3D_OK;
}
HRESULT DeviceImpl::SetPixelShader(IDirect3DPixelShader9* shader) {
    return shader ? D3DERR_INVALIDCALL : D3D_OK;
}
HRESULT DeviceImpl::GetPixelShader(IDirect3DPixelShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    return D3D_OK;
}

HRESULT DeviceImpl::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    Lock lock(m_mutex);
    if (stream != 0) return D3DERR_INVALIDCALL;
    auto* b = static_cast<VertexBufferImpl*>(buffer);
    DeviceState& s = m_recording ? m_recording->m_state : m_state;
    if (b) b->addInternal();
    if (s.stream) s.stream->releaseInternal();
    s.stream = b;
    s.streamOffset = offset;
    s.streamStride = stride;
    if (m_recording) m_recording->m_mask.stream = true;
    return D3D_OK;
}

HRESULT DeviceImpl::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                                    UINT* stride) {
    Lock lock(m_mutex);
    if (stream != 0 || !buffer) return D3DERR_INVALIDCALL;
    *buffer = m_state.stream;
    if (m_state.stream) m_state.stream->addRefPublic();
    if (offset) *offset = m_state.streamOffset;
    if (stride) *stride = m_state.streamStride;
    return D3D_OK;
}

HRESULT DeviceImpl::SetIndices(IDirect3DIndexBuffer9* indices) {
    Lock lock(m_mutex);
    auto* b = static_cast<IndexBufferImpl*>(indices);
    DeviceState& s = m_recording ? m_recording->m_state : m_state;
    if (b) b->addInternal();
    if (s.indices) s.indices->releaseInternal();
    s.indices = b;
    if (m_recording) m_recording->m_mask.indices = true;
    return D3D_OK;
}

HRESULT DeviceImpl::GetIndices(IDirect3DIndexBuffer9** indices) {
    Lock lock(m_mutex);
    if (!indices) return D3DERR_INVALIDCALL;
    *indices = m_state.indices;
    if (m_state.indices) m_state.indices->addRefPublic();
    return D3D_OK;
}

void DeviceImpl::setEffectProgram(const EffectVertexProgram& program) {
    Lock lock(m_mutex);
    m_effect = program;
}

}  // namespace dova::d3d9impl
