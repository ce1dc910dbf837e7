/*
 * Implements the reference-counted objects a Direct3D 9 device hands out, with pixel and buffer
 * contents kept in ordinary memory. RefBase keeps a public count for the application and an
 * internal one for bindings, and a stand-alone object frees itself only when both are zero.
 * Texture levels and a swap chain's back buffer pass their counting to the container that owns
 * them. Surface locking, presenting, state block capture and replay, and the decision to free
 * share the device's recursive mutex. State blocks copy the masked parts of the device state in
 * and later push them back through the device's setters.
 */
#include "Objects.h"

#include <algorithm>

namespace dova::d3d9impl {

// ---- reference counting ----
DWORD RefBase::addRefPublic() {
    // A contained object has no lifetime of its own, so the container's count is raised and
    // returned. The container test comes first, and the container may forward again to the device
    // if it is device-owned.
    if (m_container) return m_container->addRefPublic();
    if (m_deviceOwned) return m_device->AddRef();
    DWORD n = m_public.increment();
    // Back from no public reference (a bound object handed out again): it holds the device again.
    if (n == 1 && m_device) m_device->AddRef();
    return n;
}

// Drops one application reference and returns what is left. At zero the object gives its device
// reference back even if a binding still keeps it in memory, which is why addRefPublic takes a new
// one on the step from 0 to 1.
DWORD RefBase::releasePublic() {
    if (m_container) return m_container->releasePublic();
    if (m_deviceOwned) return m_device->Release();
    // Copied to a local because the device is still needed after delete this, when members can no
    // longer be read.
    DeviceImpl* device = m_device;
    DWORD left;
    bool last = false, destroy = false;
    {
        // Starts out empty, so an object without a device goes through the same path with no mutex
        // held.
        std::unique_lock<std::recursive_mutex> lock;
        if (device) lock = std::unique_lock<std::recursive_mutex>(device->m_mutex);
        left = m_public.decrement(last);
        if (last) {
            // Clearing the flag keeps the default-pool report to one: if the object is handed out
            // again and released again, the device is not told twice.
            if (m_countedDefaultPool && device) device->defaultPoolDestroyed();
            m_countedDefaultPool = false;
            // The hook runs before the internal count is read, so the choice to free reflects
            // whatever state it leaves.
            onPublicZero();
            // With public 1 and internal 1, the public count falls to 0 but destroy stays false;
            // the later releaseInternal then finds both counts at zero and frees the object.
            destroy = m_internal.value() == 0;
        }
    }
    if (last) {
        if (destroy) delete this;
        // Comes after the lock scope has closed, because the mutex lives inside the device and
        // this call may drop the device's last reference.
        if (device) device->Release();
    }
    return left;
}

// Counts a use by the device or a state block. Unlike addRefPublic it takes no device reference,
// so a bound object does not keep the device alive.
void RefBase::addInternal() {
    if (m_container) {
        m_container->addInternal();
        return;
    }
    if (m_deviceOwned) return;
    m_internal.increment();
}

// Mirror of addInternal, with the same forwarding order so that the two always adjust the same
// counter. Device-owned objects are skipped in both.
void RefBase::releaseInternal() {
    if (m_container) {
        m_container->releaseInternal();
        return;
    }
    if (m_deviceOwned) return;
    bool destroy;
    {
        // Decided under the device lock, like releasePublic, so only one side frees.
        std::unique_lock<std::recursive_mutex> lock;
        if (m_device) lock = std::unique_lock<std::recursive_mutex>(m_device->m_mutex);
        bool last = false;
        m_internal.decrement(last);
        // Same test as in releasePublic, seen from the other side: the last binding frees the
        // object only if the application holds no reference.
        destroy = last && m_public.value() == 0;
    }
    if (destroy) delete this;
}

// ---- surfaces ----
SurfaceImpl::SurfaceImpl(DeviceImpl* device, UINT w, UINT h, D3DFORMAT fmt, DWORD usage, D3DPOOL pool,
                         bool lockable)
    : m_width(w), m_height(h), m_format(fmt), m_usage(usage), m_pool(pool), m_lockable(lockable) {
    m_device = device;
    m_bpp = bytesPerPixel(fmt);
    // Rows are packed without padding. At 4 bytes per pixel, a 100 x 50 surface has a pitch of 400
    // and 20000 bytes of pixels.
    m_pitch = w * m_bpp;
    m_pixels.assign(size_t(m_pitch) * h, 0);
    // Depth formats also get one m_depth entry per pixel, starting at 0. m_depthMax is the top of
    // the stored range: 16 bits for the formats listed, 24 bits for the other depth formats.
    if (isDepthFormat(fmt)) {
        m_depth.assign(size_t(w) * h, 0);
        m_depthMax =
            (fmt == D3DFMT_D16 || fmt == D3DFMT_D16_LOCKABLE || fmt == D3DFMT_D15S1) ? 0xFFFFu : 0xFFFFFFu;
    }
}

// The returned device carries a new reference that the caller must release. The other GetDevice
// methods here follow the same rule.
HRESULT SurfaceImpl::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
}

HRESULT SurfaceImpl::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = m_format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = m_usage;
    desc->Pool = m_pool;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = m_width;
    desc->Height = m_height;
    return D3D_OK;
}

// Gives direct access to m_pixels. The mutex covers only this call, while m_locked stays set until
// UnlockRect and makes a second lock fail. Depth formats are refused, and the flags are ignored.
HRESULT SurfaceImpl::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
    std::lock_guard<std::recursive_mutex> lock(m_device->m_mutex);
    if (!locked || m_locked || isDepthFormat(m_format)) return D3DERR_INVALIDCALL;
    size_t offset = 0;
    if (rect) {
        // Empty, inverted or out-of-bounds rectangles are rejected; right and bottom are
        // exclusive, so they may equal the width and height.
        if (rect->left < 0 || rect->top < 0 || rect->right > LONG(m_width) || rect->bottom > LONG(m_height) ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        // Byte position of the rectangle's top-left pixel. With pitch 400 and 4 bytes per pixel,
        // left 10 and top 2 give 2 * 400 + 10 * 4 = 840. The pitch returned is still that of the
        // full row.
        offset = size_t(rect->top) * m_pitch + size_t(rect->left) * m_bpp;
    }
    m_locked = true;
    locked->Pitch = INT(m_pitch);
    locked->pBits = m_pixels.data() + offset;
    return D3D_OK;
}

HRESULT SurfaceImpl::UnlockRect() {
    std::lock_guard<std::recursive_mutex> lock(m_device->m_mutex);
    if (!m_locked) return D3DERR_INVALIDCALL;
    m_locked = false;
    // Set even if the caller only read, since the lock flags are not kept. It makes sampleTexels
    // convert the pixels again.
    m_dirty = true;
    return D3D_OK;
}

// Returns the pixels as 32-bit ARGB, m_width texels per row. A8R8G8B8 storage is returned as it
// is; other formats go through a cache that is rebuilt when m_dirty is set or its size does not
// match, as on first use. Code that changes m_pixels by another route must set m_dirty, or stale
// texels are returned.
const uint32_t* SurfaceImpl::sampleTexels() {
    if (m_format == D3DFMT_A8R8G8B8) return reinterpret_cast<const uint32_t*>(m_pixels.data());
    if (m_dirty || m_argbCache.size() != size_t(m_width) * m_height) {
        m_argbCache.resize(size_t(m_width) * m_height);
        for (UINT y = 0; y < m_height; ++y) {
            const uint8_t* src = row(y);
            uint32_t* dst = m_argbCache.data() + size_t(y) * m_width;
            for (UINT x = 0; x < m_width; ++x) dst[x] = readARGB(m_format, src + size_t(x) * m_bpp);
        }
        m_dirty = false;
    }
    return m_argbCache.data();
}

// ---- textures ----
TextureImpl::TextureImpl(DeviceImpl* device, UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT fmt,
                         D3DPOOL pool) {
    m_device = device;
    UINT maxLevels = 1;
    // Counts the levels down to 1 x 1 from the larger side: 256 x 64 gives 8 halvings plus the
    // base, so 9. A request for 0 levels, or for more than exist, gets the full chain.
    for (UINT s = std::max(w, h); s > 1; s >>= 1) ++maxLevels;
    if (levels == 0 || levels > maxLevels) levels = maxLevels;
    for (UINT i = 0; i < levels; ++i) {
        // The shorter side reaches 1 first and must stay there: level 7 of a 256 x 64 texture is 2
        // x 1, as 64 >> 7 would be 0.
        auto* s = new SurfaceImpl(device, std::max(1u, w >> i), std::max(1u, h >> i), fmt, usage, pool, true);
        // From here on, references to the level count on the texture, so holding one level keeps
        // the whole chain alive.
        s->m_container = this;
        m_levels.push_back(s);
    }
}

TextureImpl::~TextureImpl() {
    // Levels are deleted directly, because their own counts are never used while m_container is
    // set.
    for (SurfaceImpl* s : m_levels) delete s;
}

HRESULT TextureImpl::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
}

HRESULT TextureImpl::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= m_levels.size()) return D3DERR_INVALIDCALL;
    HRESULT hr = m_levels[level]->GetDesc(desc);
    if (SUCCEEDED(hr)) desc->Type = D3DRTYPE_SURFACE;
    return hr;
}

HRESULT TextureImpl::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (!surface || level >= m_levels.size()) return D3DERR_INVALIDCALL;
    // Counts on the texture, which is where the surface's own release will be forwarded.
    addRefPublic();
    *surface = m_levels[level];
    return D3D_OK;
}

HRESULT TextureImpl::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (level >= m_levels.size()) return D3DERR_INVALIDCALL;
    return m_levels[level]->LockRect(locked, rect, flags);
}

HRESULT TextureImpl::UnlockRect(UINT level) {
    if (level >= m_levels.size()) return D3DERR_INVALIDCALL;
    return m_levels[level]->UnlockRect();
}

// ---- buffers ----
VertexBufferImpl::VertexBufferImpl(DeviceImpl* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : m_data(length, 0), m_usage(usage), m_fvf(fvf), m_pool(pool) {
    m_device = device;
}

HRESULT VertexBufferImpl::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
}

HRESULT VertexBufferImpl::Lock(UINT offset, UINT size, void** data, DWORD) {
    if (!data || offset > m_data.size() || (size && offset + size > m_data.size())) return D3DERR_INVALIDCALL;
    *data = m_data.data() + offset;
    return D3D_OK;
}

// Lock hands out a pointer straight into m_data, so writes are already in place and there is
// nothing to copy back. Unlike surfaces, buffers keep no locked state.
HRESULT VertexBufferImpl::Unlock() {
    return D3D_OK;
}

HRESULT VertexBufferImpl::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, m_usage, m_pool, UINT(m_data.size()), m_fvf};
    return D3D_OK;
}

IndexBufferImpl::IndexBufferImpl(DeviceImpl* device, UINT length, DWORD usage, D3DFORMAT fmt, D3DPOOL pool)
    : m_data(length, 0), m_usage(usage), m_format(fmt), m_pool(pool) {
    m_device = device;
}

HRESULT IndexBufferImpl::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
}

HRESULT IndexBufferImpl::Lock(UINT offset, UINT size, void** data, DWORD) {
    if (!data || offset > m_data.size() || (size && offset + size > m_data.size())) return D3DERR_INVALIDCALL;
    *data = m_data.data() + offset;
    return D3D_OK;
}

HRESULT IndexBufferImpl::Unlock() {
    return D3D_OK;
}

HRESULT IndexBufferImpl::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {m_format, D3DRTYPE_INDEXBUFFER, m_usage, m_pool, UINT(m_data.size())};
    return D3D_OK;
}

// ---- swap chains ----
SwapChainImpl::SwapChainImpl(DeviceImpl* device, const D3DPRESENT_PARAMETERS& pp) : m_pp(pp) {
    m_device = device;
    m_backBuffer = new SurfaceImpl(device, pp.BackBufferWidth, pp.BackBufferHeight, pp.BackBufferFormat,
                                   D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                   (pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
    // Ties the back buffer's lifetime to this swap chain, which deletes it in its destructor.
    m_backBuffer->m_container = this;
}

SwapChainImpl::~SwapChainImpl() {
    delete m_backBuffer;
}

// Shows the back buffer in the override window, or in the one from the present parameters if none
// is given. While the device is lost it returns an error before anything is drawn. The destination
// rectangle, dirty region and flags are ignored.
HRESULT SwapChainImpl::Present(const RECT* sourceRect, const RECT*, HWND destWindowOverride, const void*,
                               DWORD) {
    std::lock_guard<std::recursive_mutex> lock(m_device->m_mutex);
    if (m_device->m_loss != DeviceImpl::Loss::None) return D3DERR_DEVICELOST;
    HWND window = destWindowOverride ? destWindowOverride : m_pp.hDeviceWindow;
    m_device->presentFrom(m_backBuffer, sourceRect, window);
    return D3D_OK;
}

// There is a single back buffer, so index 0 is the only valid one. The reference taken is
// forwarded to the swap chain.
HRESULT SwapChainImpl::GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
    if (!surface || backBuffer != 0) return D3DERR_INVALIDCALL;
    m_backBuffer->addRefPublic();
    *surface = m_backBuffer;
    return D3D_OK;
}

HRESULT SwapChainImpl::GetDisplayMode(D3DDISPLAYMODE* mode) {
    return m_device->GetDisplayMode(0, mode);
}

HRESULT SwapChainImpl::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
}

HRESULT SwapChainImpl::GetPresentParameters(D3DPRESENT_PARAMETERS* params) {
    if (!params) return D3DERR_INVALIDCALL;
    *params = m_pp;
    return D3D_OK;
}

// ---- state blocks ----
void StateMask::setAll() {
    rs.set();
    for (int i = 0; i < kStages; ++i) {
        tss[i].set();
        samp[i].set();
    }
    world = view = proj = true;
    texTransform.set();
    viewport = material = true;
    textures.set();
    fvf = stream = indices = true;
    // Makes Capture copy the whole light map and both directions ignore the per-light entries in
    // the mask.
    allLights = true;
}

StateBlockImpl::StateBlockImpl(DeviceImpl* device) {
    m_device = device;
}

StateBlockImpl::~StateBlockImpl() {
    dropBindings();
}

HRESULT StateBlockImpl::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
}

// Takes an internal reference on each masked, non-null resource, so a captured texture or buffer
// outlives its release by the application. The conditions must match dropBindings, and the mask
// must not change between the two calls, or the counts drift apart.
void StateBlockImpl::holdBindings() {
    for (int i = 0; i < kStages; ++i)
        if (m_mask.textures[i] && m_state.textures[i]) m_state.textures[i]->addInternal();
    if (m_mask.stream && m_state.stream) m_state.stream->addInternal();
    if (m_mask.indices && m_state.indices) m_state.indices->addInternal();
}

void StateBlockImpl::dropBindings() {
    for (int i = 0; i < kStages; ++i)
        if (m_mask.textures[i] && m_state.textures[i]) m_state.textures[i]->releaseInternal();
    if (m_mask.stream && m_state.stream) m_state.stream->releaseInternal();
    if (m_mask.indices && m_state.indices) m_state.indices->releaseInternal();
    // Nulling the pointers makes a repeated call harmless, so no reference is released twice.
    for (auto& t : m_state.textures) t = nullptr;
    m_state.stream = nullptr;
    m_state.indices = nullptr;
}

HRESULT StateBlockImpl::Capture() {
    std::lock_guard<std::recursive_mutex> lock(m_device->m_mutex);
    const DeviceState& d = m_device->m_state;
    // Must come before the copying below, which overwrites the pointers whose references have to
    // be given back.
    dropBindings();
    for (int i = 0; i < kRsCount; ++i)
        if (m_mask.rs[i]) m_state.rs[i] = d.rs[i];
    for (int s = 0; s < kStages; ++s) {
        for (int i = 0; i < kTssCount; ++i)
            if (m_mask.tss[s][i]) m_state.tss[s][i] = d.tss[s][i];
        for (int i = 0; i < kSampCount; ++i)
            if (m_mask.samp[s][i]) m_state.samp[s][i] = d.samp[s][i];
        if (m_mask.texTransform[s]) m_state.texTransform[s] = d.texTransform[s];
        // Only the raw pointer is copied here, as for stream and indices below; holdBindings takes
        // the references once all of them are in place.
        if (m_mask.textures[s]) m_state.textures[s] = d.textures[s];
    }
    if (m_mask.world) m_state.world = d.world;
    if (m_mask.view) m_state.view = d.view;
    if (m_mask.proj) m_state.proj = d.proj;
    if (m_mask.viewport) m_state.viewport = d.viewport;
    if (m_mask.material) m_state.material = d.material;
    if (m_mask.allLights) {
        m_state.lights = d.lights;
    } else {
        for (auto& [index, parts] : m_mask.lights) {
            auto it = d.lights.find(index);
            // A light the device has never seen is captured as a default LightSlot rather than
            // skipped.
            LightSlot slot = it != d.lights.end() ? it->second : LightSlot{};
            LightSlot& mine = m_state.lights[index];
            // The pair selects properties and on/off state separately: with (true, false) the
            // light's values are copied and the stored enabled flag is left alone.
            if (parts.first) mine.light = slot.light;
            if (parts.second) mine.enabled = slot.enabled;
        }
    }
    if (m_mask.fvf) m_state.fvf = d.fvf;
    if (m_mask.stream) {
        m_state.stream = d.stream;
        m_state.streamOffset = d.streamOffset;
        m_state.streamStride = d.streamStride;
    }
    if (m_mask.indices) m_state.indices = d.indices;
    holdBindings();
    return D3D_OK;
}

// Replays the masked values through the device's setters instead of writing its state directly.
// The mutex is recursive, so a setter may lock it again on this thread. A masked texture captured
// as null is passed on as null, which clears that stage.
HRESULT StateBlockImpl::Apply() {
    std::lock_guard<std::recursive_mutex> lock(m_device->m_mutex);
    DeviceImpl* dev = m_device;
    for (int i = 0; i < kRsCount; ++i)
        if (m_mask.rs[i]) dev->SetRenderState(D3DRENDERSTATETYPE(i), m_state.rs[i]);
    for (int s = 0; s < kStages; ++s) {
        for (int i = 0; i < kTssCount; ++i)
            if (m_mask.tss[s][i])
                dev->SetTextureStageState(s, D3DTEXTURESTAGESTATETYPE(i), m_state.tss[s][i]);
        for (int i = 0; i < kSampCount; ++i)
            if (m_mask.samp[s][i]) dev->SetSamplerState(s, D3DSAMPLERSTATETYPE(i), m_state.samp[s][i]);
        if (m_mask.texTransform[s])
            dev->SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + s), &m_state.texTransform[s]);
        if (m_mask.textures[s]) dev->SetTexture(s, m_state.textures[s]);
    }
    if (m_mask.world) dev->SetTransform(D3DTS_WORLD, &m_state.world);
    if (m_mask.view) dev->SetTransform(D3DTS_VIEW, &m_state.view);
    if (m_mask.proj) dev->SetTransform(D3DTS_PROJECTION, &m_state.proj);
    if (m_mask.viewport) dev->SetViewport(&m_state.viewport);
    if (m_mask.material) dev->SetMaterial(&m_state.material);
    if (m_mask.allLights) {
        for (auto& [index, slot] : m_state.lights) {
            dev->SetLight(index, &slot.light);
            dev->LightEnable(index, slot.enabled);
        }
    } else {
        for (auto& [index, parts] : m_mask.lights) {
            // The lookup inserts a default slot if nothing has been captured for this index, so
            // the reference is always valid.
            const LightSlot& slot = m_state.lights[index];
            if (parts.first) dev->SetLight(index, &slot.light);
            if (parts.second) dev->LightEnable(index, slot.enabled);
        }
    }
    if (m_mask.fvf) dev->SetFVF(m_state.fvf);
    // Only stream 0 is stored; its buffer, offset and stride travel together under one mask bit.
    if (m_mask.stream) dev->SetStreamSource(0, m_state.stream, m_state.streamOffset, m_state.streamStride);
    if (m_mask.indices) dev->SetIndices(m_state.indices);
    return D3D_OK;
}

}  // namespace dova::d3d9impl
