// Device resources: creating textures, buffers and surfaces, and the copies between surfaces.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Objects.h"

namespace dova::d3d9impl {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}  // namespace

// ---- resources ----
namespace {
// The pools are numbered 0 to 3 with D3DPOOL_SCRATCH the highest, so one comparison rejects larger
// values.
bool validPool(D3DPOOL pool) {
    return pool <= D3DPOOL_SCRATCH;
}
}  // namespace

// Checks the request, builds the texture and hands it out with a reference on the device. The
// other create methods follow the same pattern: all checks come before the allocation, so a
// refused call leaves nothing to undo and does not write the output pointer.
HRESULT DeviceImpl::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DTexture9** texture, HANDLE*) {
    Lock lock(m_mutex);
    if (!texture || width == 0 || height == 0 || width > 4096 || height > 4096 || !validPool(pool))
        return D3DERR_INVALIDCALL;
    if (!isColorFormat(format)) return D3DERR_INVALIDCALL;
    // Render target textures exist only in the default pool.
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    auto* t = new TextureImpl(this, width, height, levels, usage, format, pool);
    if (pool == D3DPOOL_DEFAULT) {
        // The flag on the object and the call to defaultPoolCreated belong together: they put the
        // texture in the count of live default-pool objects that Reset tests. Textures in other
        // pools may stay alive across a Reset.
        t->m_countedDefaultPool = true;
        defaultPoolCreated();
    }
    // The new texture holds the device, so the application may release its own device pointer
    // first.
    AddRef();
    *texture = t;
    return D3D_OK;
}

HRESULT DeviceImpl::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, HANDLE*) {
    Lock lock(m_mutex);
    // Buffers are limited to 256 << 20 = 268435456 bytes; a length of zero is refused too.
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
    // Indices are 16 or 32 bits wide, and the format is the only thing that tells them apart, so
    // anything else is refused.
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
    // Surfaces may be up to 8192 on a side, twice the limit for textures. Multisampling is not
    // offered, so only D3DMULTISAMPLE_NONE passes.
    if (!surface || width == 0 || height == 0 || width > 8192 || height > 8192 || !isColorFormat(format) ||
        multiSample != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    auto* s =
        new SurfaceImpl(this, width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, lockable != 0);
    // No test of the pool is needed here, since render targets are always made in the default pool
    // and always count towards Reset.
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
    // The surface is created as not lockable, and the caller's discard argument is ignored.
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
    // The managed pool is refused for plain surfaces; default, system memory and scratch are
    // accepted.
    if (!surface || width == 0 || height == 0 || width > 8192 || height > 8192 || !isColorFormat(format) ||
        pool == D3DPOOL_MANAGED || !validPool(pool))
        return D3DERR_INVALIDCALL;
    // Usage 0 means the surface cannot be bound by SetRenderTarget, which asks for render target
    // usage. It is always lockable.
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
    // Rows are copied as raw bytes with no conversion, so both formats must be equal.
    if (!src || !dst || src->m_format != dst->m_format || isDepthFormat(src->m_format))
        return D3DERR_INVALIDCALL;
    RECT r = sourceRect ? *sourceRect : RECT{0, 0, LONG(src->m_width), LONG(src->m_height)};
    POINT p = destPoint ? *destPoint : POINT{0, 0};
    LONG w = r.right - r.left, h = r.bottom - r.top;
    // A rectangle that does not fit is refused rather than clipped, so nothing is copied in part.
    // For example, 64 columns placed at x = 200 of a 256 wide surface would end at 264 and fail.
    if (r.left < 0 || r.top < 0 || w <= 0 || h <= 0 || r.right > LONG(src->m_width) ||
        r.bottom > LONG(src->m_height) || p.x < 0 || p.y < 0 || p.x + w > LONG(dst->m_width) ||
        p.y + h > LONG(dst->m_height))
        return D3DERR_INVALIDCALL;
    for (LONG y = 0; y < h; ++y)
        std::memcpy(dst->row(UINT(p.y + y)) + size_t(p.x) * dst->m_bpp,
                    src->row(UINT(r.top + y)) + size_t(r.left) * src->m_bpp, size_t(w) * src->m_bpp);
    // Marks the destination as changed after its pixels were written directly; every copy in this
    // group ends this way.
    dst->markDirty();
    return D3D_OK;
}

HRESULT DeviceImpl::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
    Lock lock(m_mutex);
    TextureImpl* src = asTexture(source);
    TextureImpl* dst = asTexture(dest);
    if (!src || !dst || src->m_levels.empty() || dst->m_levels.empty()) return D3DERR_INVALIDCALL;
    // Levels are paired by index from the largest down, and the shorter chain sets how many are
    // copied.
    for (size_t i = 0; i < dst->m_levels.size() && i < src->m_levels.size(); ++i) {
        SurfaceImpl* a = src->m_levels[i];
        SurfaceImpl* b = dst->m_levels[i];
        // The assignment below replaces the whole pixel storage of the level, so size and format
        // have to match exactly first.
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
    // The copy is a plain readback: the destination must be in system memory and have the same
    // size and format, as nothing is scaled or converted.
    if (!src || !dst || dst->m_pool != D3DPOOL_SYSTEMMEM || src->m_width != dst->m_width ||
        src->m_height != dst->m_height || src->m_format != dst->m_format)
        return D3DERR_INVALIDCALL;
    // Argument errors are reported before the loss, so a bad call gives INVALIDCALL even on a lost
    // device.
    if (m_loss != Loss::None) return D3DERR_DEVICELOST;
    dst->m_pixels = src->m_pixels;
    dst->markDirty();
    return D3D_OK;
}

// Copies a rectangle between surfaces, scaling and converting as needed. There are three paths: a
// row copy when size and format agree, point sampling, and bilinear filtering. Callers check
// surface kinds and pools and hold the lock; only the rectangles are checked here.
HRESULT DeviceImpl::stretch(SurfaceImpl* src, const RECT* srcRect, SurfaceImpl* dst, const RECT* dstRect,
                            bool linear) {
    RECT s = srcRect ? *srcRect : RECT{0, 0, LONG(src->m_width), LONG(src->m_height)};
    RECT d = dstRect ? *dstRect : RECT{0, 0, LONG(dst->m_width), LONG(dst->m_height)};
    // Empty, inverted and out-of-range rectangles are refused. The code below relies on this: it
    // divides by dw and dh and clamps to sw - 1 and sh - 1.
    if (s.left < 0 || s.top < 0 || s.right > LONG(src->m_width) || s.bottom > LONG(src->m_height) ||
        s.left >= s.right || s.top >= s.bottom || d.left < 0 || d.top < 0 || d.right > LONG(dst->m_width) ||
        d.bottom > LONG(dst->m_height) || d.left >= d.right || d.top >= d.bottom)
        return D3DERR_INVALIDCALL;
    const LONG sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
    const bool sameFormat = src->m_format == dst->m_format;
    // Without scaling or conversion both filters would give the same pixels, so linear is not
    // looked at.
    if (sw == dw && sh == dh && sameFormat) {
        for (LONG y = 0; y < dh; ++y)
            std::memmove(dst->row(UINT(d.top + y)) + size_t(d.left) * dst->m_bpp,
                         src->row(UINT(s.top + y)) + size_t(s.left) * src->m_bpp, size_t(dw) * dst->m_bpp);
        dst->markDirty();
        return D3D_OK;
    }
    if (!linear) {
        // Point sampling: the source column of each destination column is the same on every row,
        // so it is worked out once. The engine stretches its background and its feed frames this
        // way every frame; 32-bit surfaces then copy words without a per-pixel format switch.
        std::vector<LONG> column(static_cast<size_t>(dw));
        for (LONG x = 0; x < dw; ++x) {
            // Maps the centre of a destination pixel into the source and takes the nearest column.
            // Enlarging 2 columns to 4 picks 0, 0, 1, 1; shrinking 4 to 2 picks 1 and 3. The
            // stored value already includes s.left.
            float fx = (float(x) + 0.5f) * float(sw) / float(dw) - 0.5f;
            column[size_t(x)] = s.left + std::clamp<LONG>(LONG(std::floor(fx + 0.5f)), 0, sw - 1);
        }
        const bool words = (src->m_format == D3DFMT_A8R8G8B8 || src->m_format == D3DFMT_X8R8G8B8) &&
                           (dst->m_format == D3DFMT_A8R8G8B8 || dst->m_format == D3DFMT_X8R8G8B8);
        // The top byte of an X8R8G8B8 pixel has no meaning, so it is forced to opaque: 0x00112233
        // is written as 0xFF112233. An A8R8G8B8 source keeps its alpha.
        const uint32_t alpha = src->m_format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        for (LONG y = 0; y < dh; ++y) {
            float fy = (float(y) + 0.5f) * float(sh) / float(dh) - 0.5f;
            const LONG sy = s.top + std::clamp<LONG>(LONG(std::floor(fy + 0.5f)), 0, sh - 1);
            const uint8_t* srow = src->row(UINT(sy));
            uint8_t* drow = dst->row(UINT(d.top + y)) + size_t(d.left) * dst->m_bpp;
            if (words) {
                for (LONG x = 0; x < dw; ++x) {
                    uint32_t v;
                    std::memcpy(&v, srow + size_t(column[size_t(x)]) * 4, 4);
                    v |= alpha;
                    std::memcpy(drow + size_t(x) * 4, &v, 4);
                }
            } else {
                // Other format pairs go through ARGB, one pixel at a time.
                for (LONG x = 0; x < dw; ++x)
                    writeARGB(dst->m_format, drow + size_t(x) * dst->m_bpp,
                              readARGB(src->m_format, srow + size_t(column[size_t(x)]) * src->m_bpp));
            }
        }
        dst->markDirty();
        return D3D_OK;
    }
    // Holds one finished destination row in ARGB, which is converted to the destination format in
    // a separate pass.
    std::vector<uint32_t> line(static_cast<size_t>(dw));
    for (LONG y = 0; y < dh; ++y) {
        // Sample at destination pixel centres mapped into the source rectangle.
        float fy = (float(y) + 0.5f) * float(sh) / float(dh) - 0.5f;
        for (LONG x = 0; x < dw; ++x) {
            float fx = (float(x) + 0.5f) * float(sw) / float(dw) - 0.5f;
            // Clamping keeps samples at the border inside the source rectangle, so pixels next to
            // it never bleed in. It also makes the value non-negative, so the cast to LONG below
            // rounds down.
            float cx = std::clamp(fx, 0.0f, float(sw - 1));
            float cy = std::clamp(fy, 0.0f, float(sh - 1));
            LONG x0 = LONG(cx), y0 = LONG(cy);
            // On the last column or row the neighbour is the pixel itself, which avoids reading
            // past the rectangle.
            LONG x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
            // Weights are in 256ths. The fraction is below 1, so they run from 0 to 255.
            uint32_t wx = uint32_t((cx - float(x0)) * 256.0f), wy = uint32_t((cy - float(y0)) * 256.0f);
            uint32_t c00 = src->argbAt(UINT(s.left + x0), UINT(s.top + y0));
            uint32_t c10 = src->argbAt(UINT(s.left + x1), UINT(s.top + y0));
            uint32_t c01 = src->argbAt(UINT(s.left + x0), UINT(s.top + y1));
            uint32_t c11 = src->argbAt(UINT(s.left + x1), UINT(s.top + y1));
            uint32_t out = 0;
            // Blends the four channels one after another, 8 bits at a time.
            for (int sh8 = 0; sh8 < 32; sh8 += 8) {
                uint32_t a = (c00 >> sh8) & 255, b = (c10 >> sh8) & 255, c = (c01 >> sh8) & 255,
                         e = (c11 >> sh8) & 255;
                uint32_t top = a * (256 - wx) + b * wx, bot = c * (256 - wx) + e * wx;
                // The two weights multiply the value by 65536, so adding 32768 before the shift
                // rounds to nearest. Halfway between 0 and 255 on both rows, top and bot are 32640
                // and the result is 128. The largest sum, 255 * 65536 + 32768, fits in 32 bits.
                uint32_t v = (top * (256 - wy) + bot * wy + 32768) >> 16;
                out |= v << sh8;
            }
            line[size_t(x)] = out;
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
    // A surface cannot be stretched onto itself, and depth surfaces are refused because stretch
    // works on colour pixels.
    if (!src || !dst || src == dst || isDepthFormat(src->m_format) || isDepthFormat(dst->m_format))
        return D3DERR_INVALIDCALL;
    // Both surfaces must live in the default pool, and the destination must be a render target.
    if (src->m_pool != D3DPOOL_DEFAULT || dst->m_pool != D3DPOOL_DEFAULT ||
        !(dst->m_usage & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    // Only D3DTEXF_LINEAR selects bilinear filtering; any other filter value takes the
    // point-sampling path.
    return stretch(src, sourceRect, dst, destRect, filter == D3DTEXF_LINEAR);
}

HRESULT DeviceImpl::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
    Lock lock(m_mutex);
    SurfaceImpl* s = asSurface(surface);
    // Only colour surfaces in the default pool can be filled.
    if (!s || s->m_pool != D3DPOOL_DEFAULT || isDepthFormat(s->m_format)) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, LONG(s->m_width), LONG(s->m_height)};
    // Unlike the copies above, the rectangle is clipped to the surface instead of refused. One
    // that lies wholly outside leaves the loops with nothing to do, and the call still succeeds.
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

}  // namespace dova::d3d9impl
