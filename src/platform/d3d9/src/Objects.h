// The device's objects: reference counting, surfaces, textures, buffers,
// swap chains, state blocks and the device itself.
#pragma once
#include <atomic>
#include <bitset>
#include <map>
#include <memory>
#include <mutex>
#include <algorithm>
#include <vector>

#include "Formats.h"
#include "d3d9/RefCounted.h"
#include "d3d9/d3d9.h"

namespace dova::d3d9impl {

// Models a Direct3D 9 device whose resources live in ordinary CPU memory. A texture is a list of
// surfaces, a swap chain holds one back buffer surface, and vertex and index buffers are byte
// vectors. The device gathers its fixed-function settings and bindings in one DeviceState; a state
// block carries a second DeviceState with a StateMask that says which fields of it count. Bindings
// are raw pointers, so their lifetime rests on the internal reference count, kept apart from the
// count the application sees. Two services are shared by the whole process: the test settings and
// the hand-over of frames to a window.
class DeviceImpl;
struct DrawScratch;
class RenderPool;

// Public references (AddRef/Release) and internal ones (bindings inside the
// device). An object with a container (a texture level, a swap chain's back
// buffer) forwards both to it; device-owned objects forward public references
// to the device and are freed by it.
class RefBase {
public:
    // Virtual because an object can be reached through a plain RefBase pointer such as
    // m_container, and deleting it that way must still run the concrete destructor.
    virtual ~RefBase() = default;
    // The COM AddRef and Release of the classes below end up here through
    // DOVA_D3D_REFCOUNT_METHODS. The returned DWORD is what the application sees, so it has to be
    // a public count and not include internal bindings.
    DWORD addRefPublic();
    DWORD releasePublic();
    // Each addInternal needs exactly one matching releaseInternal. A missing release leaks the
    // object; an extra one can end its life while the device still points at it.
    void addInternal();
    void releaseInternal();

    DeviceImpl* m_device = nullptr;
    RefBase* m_container = nullptr;
    bool m_deviceOwned = false;
    // Belongs with defaultPoolCreated and defaultPoolDestroyed of the device: it marks this object
    // as part of that tally, so the tally can be lowered once and only for objects that raised it.
    bool m_countedDefaultPool = false;

protected:
    // Hook with an empty default; no class in this header overrides it. An object with internal
    // references left still has to be usable when the last public one goes.
    virtual void onPublicZero() {}
    // Starts at 1 because, by COM convention, a created object already belongs to its caller; an
    // AddRef on top of that would leak it. The internal count starts at 0 since nothing is bound
    // yet. For example, a new texture that gets bound has counts 1 and 1, and after the
    // application's Release 0 and 1, so the binding still keeps it.
    d3d9::RefCount m_public{1};
    d3d9::RefCount m_internal{0};
};

// The COM interface and RefBase are unrelated bases, so a method in RefBase can't override the
// interface's pure virtual one. Each class therefore needs its own overrides, which this macro
// supplies.
#define DOVA_D3D_REFCOUNT_METHODS \
    DWORD AddRef() override {     \
        return addRefPublic();    \
    }                             \
    DWORD Release() override {    \
        return releasePublic();   \
    }

// A block of pixels (colour or depth) in CPU memory; pitch = width x bpp.
// Depth surfaces keep integer depth values in `depth` instead.
class SurfaceImpl final : public IDirect3DSurface9, public RefBase {
public:
    SurfaceImpl(DeviceImpl* device, UINT w, UINT h, D3DFORMAT fmt, DWORD usage, D3DPOOL pool, bool lockable);
    DOVA_D3D_REFCOUNT_METHODS
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    // No bounds check: y must be below m_height. The size_t cast comes before the multiplication
    // so that a large surface can't overflow 32 bits. Depth surfaces keep their values in m_depth,
    // so this isn't the way to reach those.
    uint8_t* row(UINT y) { return m_pixels.data() + size_t(y) * m_pitch; }
    // m_bpp counts bytes, not bits. With 4 bytes per pixel and a width of 100 the pitch is 400, so
    // pixel (3, 2) starts at byte 2 * 400 + 3 * 4 = 812. The format is decoded on every call;
    // loops over many texels are better served by sampleTexels.
    uint32_t argbAt(UINT x, UINT y) { return readARGB(m_format, row(y) + size_t(x) * m_bpp); }
    // 32-bit ARGB copy of the pixels for sampling, rebuilt when the pixels changed.
    const uint32_t* sampleTexels();
    // Code that writes through row() or m_pixels has to call this afterwards, or sampleTexels
    // keeps returning the copy made before the write.
    void markDirty() { m_dirty = true; }

    UINT m_width, m_height;
    D3DFORMAT m_format;
    DWORD m_usage;
    D3DPOOL m_pool;
    bool m_lockable;
    UINT m_bpp;
    UINT m_pitch;
    std::vector<uint8_t> m_pixels;
    std::vector<uint32_t> m_depth;  // depth formats only
    uint32_t m_depthMax = 0;        // 65535 for D16, 0xFFFFFF for D24
    // Depth values outside m_depthTouched (x1 <= x < x2, y1 <= y < y2) all equal
    // m_depthUniform, so clearing to that value again only refills the box.
    D3DRECT m_depthTouched{0, 0, 0, 0};
    // Zero together with an empty touched box claims that the whole buffer holds 0, so m_depth has
    // to be zero-filled when it is created.
    uint32_t m_depthUniform = 0;
    // Grows the touched box to the bounding box of itself and r. Every region of m_depth that gets
    // written must be reported here, or a later clear to the same value skips it and leaves stale
    // depth. Too large a box only costs time: (0,0)-(10,10) joined with (50,50)-(60,60) gives
    // (0,0)-(60,60). Nothing is clipped, so r must already lie inside the surface.
    void touchDepth(const D3DRECT& r) {
        // An empty rectangle touches no pixel, yet its coordinates would still stretch the box if
        // they were merged.
        if (r.x1 >= r.x2 || r.y1 >= r.y2) return;
        D3DRECT& t = m_depthTouched;
        // An empty box is replaced, not merged. Merging (50,50)-(60,60) into the initial all-zero
        // box would drag its corner to the origin and give (0,0)-(60,60).
        if (t.x1 >= t.x2 || t.y1 >= t.y2) {
            t = r;
            return;
        }
        t = {std::min(t.x1, r.x1), std::min(t.y1, r.y1), std::max(t.x2, r.x2), std::max(t.y2, r.y2)};
    }
    bool m_locked = false;

private:
    // Matches m_pixels only while m_dirty is false. Pointers from sampleTexels point to such a
    // copy, so don't keep them across a change of the pixels.
    std::vector<uint32_t> m_argbCache;
    // Starts true so that the first sampleTexels call builds the copy, which is still empty then.
    bool m_dirty = true;
};

class TextureImpl final : public IDirect3DTexture9, public RefBase {
public:
    TextureImpl(DeviceImpl* device, UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT fmt, D3DPOOL pool);
    ~TextureImpl() override;
    DOVA_D3D_REFCOUNT_METHODS
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return DWORD(m_levels.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    // Indexed by mip level, with level 0 the largest. The vector holds raw pointers and frees no
    // surface by itself, which is why the class needs its own destructor.
    std::vector<SurfaceImpl*> m_levels;
};

class VertexBufferImpl final : public IDirect3DVertexBuffer9, public RefBase {
public:
    VertexBufferImpl(DeviceImpl* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    DOVA_D3D_REFCOUNT_METHODS
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

    std::vector<uint8_t> m_data;
    DWORD m_usage, m_fvf;
    D3DPOOL m_pool;
};

class IndexBufferImpl final : public IDirect3DIndexBuffer9, public RefBase {
public:
    IndexBufferImpl(DeviceImpl* device, UINT length, DWORD usage, D3DFORMAT fmt, D3DPOOL pool);
    DOVA_D3D_REFCOUNT_METHODS
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;

    std::vector<uint8_t> m_data;
    DWORD m_usage;
    // Decides whether an index in m_data takes 2 or 4 bytes; the device's draw takes the same
    // choice as its index32 flag.
    D3DFORMAT m_format;
    D3DPOOL m_pool;
};

class SwapChainImpl final : public IDirect3DSwapChain9, public RefBase {
public:
    SwapChainImpl(DeviceImpl* device, const D3DPRESENT_PARAMETERS& pp);
    ~SwapChainImpl() override;
    DOVA_D3D_REFCOUNT_METHODS
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const void* dirtyRegion, DWORD flags) override;
    HRESULT GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params) override;

    // The device has an m_pp of its own, so new parameters for the implicit chain must reach both
    // copies.
    D3DPRESENT_PARAMETERS m_pp;
    // There is room for a single back buffer, whatever number the present parameters ask for.
    SurfaceImpl* m_backBuffer = nullptr;
};

// Everything a state block can hold; masks say which parts it holds.
struct LightSlot {
    // The light's values and its enabled flag are separate because D3D9 sets them by separate
    // calls, and a state block can hold either one without the other.
    D3DLIGHT9 light{};
    bool enabled = false;
};

constexpr int kStages = 8;
// The state arrays are indexed directly by the D3D enum value, so each size is the highest value
// plus one: D3DTSS_CONSTANT is 32 and D3DSAMP_DMAPOFFSET is 13. Check a value from the application
// against these sizes before using it as an index.
constexpr int kTssCount = 33;
constexpr int kSampCount = 14;
constexpr int kRsCount = 256;

// Copying this struct copies the resource pointers but takes no references on them. The initial
// zeros are not the D3D9 defaults: the matrices, for one, start as all zero and not as identity.
struct DeviceState {
    DWORD rs[kRsCount] = {};
    DWORD tss[kStages][kTssCount] = {};
    DWORD samp[kStages][kSampCount] = {};
    D3DMATRIX world{}, view{}, proj{};
    D3DMATRIX texTransform[kStages]{};
    D3DVIEWPORT9 viewport{};
    D3DMATERIAL9 material{};
    // A map because D3D9 light indices are arbitrary DWORDs and may be sparse; an application can
    // use lights 0 and 5000 without a large array.
    std::map<DWORD, LightSlot> lights;
    // Storing a texture, stream or index buffer here goes with an internal reference on the new
    // object and the release of the one it replaces. Take the new reference first: if both are the
    // same object, releasing first could destroy it.
    TextureImpl* textures[kStages] = {};
    DWORD fvf = 0;
    VertexBufferImpl* stream = nullptr;
    UINT streamOffset = 0, streamStride = 0;
    IndexBufferImpl* indices = nullptr;
};

// A set entry means that the field at the same place in the accompanying DeviceState holds a
// captured value. The other fields there hold plain zeros and must not be applied, or they would
// overwrite live device state.
struct StateMask {
    std::bitset<kRsCount> rs;
    std::bitset<kTssCount> tss[kStages];
    std::bitset<kSampCount> samp[kStages];
    bool world = false, view = false, proj = false;
    std::bitset<kStages> texTransform;
    bool viewport = false, material = false;
    std::map<DWORD, std::pair<bool, bool>> lights;  // index -> (light set, enable set)
    std::bitset<kStages> textures;
    bool fvf = false, stream = false, indices = false;
    // The map can only name single indices, and light indices are open-ended, so a separate flag
    // stands for all of them.
    bool allLights = false;
    void setAll();
};

// Capture copies the masked parts from the device into m_state and Apply copies them back. As a
// friend of DeviceImpl this class can also reach the device's private members.
class StateBlockImpl final : public IDirect3DStateBlock9, public RefBase {
public:
    explicit StateBlockImpl(DeviceImpl* device);
    ~StateBlockImpl() override;
    DOVA_D3D_REFCOUNT_METHODS
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT Capture() override;
    HRESULT Apply() override;

    // The pointers in m_state must not change between this call and dropBindings, or references
    // get released on objects that never received them. Drop the old bindings before overwriting
    // them.
    void holdBindings();  // takes internal references on the captured textures and buffers
    void dropBindings();

    StateMask m_mask;
    DeviceState m_state;
};

class D3D9Impl;

// The native vertex program of the engine's effect pass (see Effect.cpp).
struct EffectVertexProgram {
    // While false the fixed-function state applies. The two matrices start as all zero, so they
    // need real values before this is set.
    bool active = false;
    D3DMATRIX world{}, viewProj{};
    float lightDir[4] = {0, 0, -1, 1};
    float materialAmbient[4] = {0.1f, 0.1f, 0.1f, 1};
    float materialDiffuse[4] = {0.8f, 0.8f, 0.8f, 1};
};

class DeviceImpl final : public d3d9::RefCounted<IDirect3DDevice9> {
public:
    DeviceImpl(D3D9Impl* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags);
    ~DeviceImpl() override;
    // Separate from the constructor because a constructor can't return an HRESULT. It has to
    // succeed before the device is used.
    HRESULT init(const D3DPRESENT_PARAMETERS& pp);

    HRESULT TestCooperativeLevel() override;
    // A constant 256 MiB (268,435,456 bytes); it doesn't shrink as textures are created.
    UINT GetAvailableTextureMem() override { return 256u << 20; }
    // Nothing to evict: the pixels and buffer data are already in system memory, with no video
    // memory copy.
    HRESULT EvictManagedResources() override { return D3D_OK; }
    HRESULT GetDirect3D(IDirect3D9** d3d) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params,
                                      IDirect3DSwapChain9** swapChain) override;
    HRESULT GetSwapChain(UINT swapChain, IDirect3DSwapChain9** out) override;
    // Counts the implicit chain only, as D3D9 does; chains from CreateAdditionalSwapChain belong
    // to the application.
    UINT GetNumberOfSwapChains() override { return 1; }
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const void* dirtyRegion) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** surface) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, HANDLE* shared) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD quality, BOOL lockable, IDirect3DSurface9** surface,
                               HANDLE* shared) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                      IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                          const POINT* destPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) override;
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(IDirect3DStateBlock9** block) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT SetSoftwareVertexProcessing(BOOL software) override;
    BOOL GetSoftwareVertexProcessing() override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                 UINT numVertices, UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                            UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                   UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                   const void* vertexData, UINT stride) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                            UINT* stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** indices) override;

    // ---- internal ----
    std::recursive_mutex m_mutex;
    void setEffectProgram(const EffectVertexProgram& program);
    const EffectVertexProgram& effectProgram() const { return m_effect; }
    // Under D3D9 rules Reset must fail while default-pool resources are alive, so creations and
    // destructions have to pair up one for one. The counter is atomic and can therefore change
    // without m_mutex held.
    void defaultPoolCreated() { ++m_liveDefault; }
    void defaultPoolDestroyed() { --m_liveDefault; }
    int liveDefaultPool() const { return m_liveDefault.load(); }
    bool presentFrom(SurfaceImpl* backBuffer, const RECT* sourceRect, HWND window);
    HRESULT stretch(SurfaceImpl* src, const RECT* srcRect, SurfaceImpl* dst, const RECT* dstRect,
                    bool linear);

    // fault injection
    enum class Loss { None, Lost, NotReset };
    // Follows the D3D9 lost-device cycle: while Lost the device can't be reset yet, at NotReset
    // the application may call Reset, and None is normal running.
    Loss m_loss = Loss::None;
    HRESULT m_resetFailure = 0;
    int m_resetFailures = 0;

    DeviceState m_state;
    // The render target and depth surface sit outside DeviceState, so state blocks neither capture
    // nor restore them.
    SurfaceImpl* m_renderTarget = nullptr;
    SurfaceImpl* m_depthStencil = nullptr;
    D3DPRESENT_PARAMETERS m_pp{};
    bool m_softwareVP = false;
    // Threads a draw uses (the calling one included) and, for tests, every span on the
    // per-pixel path.
    int m_renderThreads = 1;
    bool m_scalarSpans = false;

private:
    void setDefaultState();
    void releaseBindings();
    // Takes plain memory, so vertices from a bound buffer and from a user pointer can share one
    // path. The indices are untyped: index32 must match their real width, or they are read at the
    // wrong stride. baseVertex is signed because D3D9 allows a negative offset as long as the
    // resulting vertex number isn't negative.
    HRESULT draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const uint8_t* vertices, UINT vertexCount,
                 UINT stride, const void* indices, bool index32, INT baseVertex, UINT minIndex);

    D3D9Impl* m_d3d;
    UINT m_adapter;
    D3DDEVTYPE m_type;
    HWND m_focus;
    DWORD m_flags;
    SwapChainImpl* m_implicit = nullptr;
    // The depth surface the device makes itself when the present parameters ask for one.
    // m_depthStencil is the one bound now, which can be a different surface or none.
    SurfaceImpl* m_autoDepth = nullptr;
    // Set between BeginStateBlock and EndStateBlock. In that span D3D9 state setters record into
    // the block and leave the device's own state as it was.
    StateBlockImpl* m_recording = nullptr;
    bool m_inScene = false;
    std::atomic<int> m_liveDefault{0};
    EffectVertexProgram m_effect;
    // DrawScratch and RenderPool are only forward-declared here, and unique_ptr needs the full
    // type to delete them. The device's constructor and destructor must therefore stay in a source
    // file that sees both definitions.
    std::unique_ptr<DrawScratch> m_scratch;
    std::unique_ptr<RenderPool> m_pool;  // made at the first draw that splits its work
    RenderPool* renderPool();            // null with one thread
    friend class StateBlockImpl;
    friend class DeviceTestAccess;
};

// An unchecked downcast: the pointer must come from this implementation. Null stays null.
inline SurfaceImpl* asSurface(IDirect3DSurface9* s) {
    return static_cast<SurfaceImpl*>(s);
}
// TextureImpl is the only texture class declared here. If another kind derived from
// IDirect3DBaseTexture9 is added, check GetType before this cast.
inline TextureImpl* asTexture(IDirect3DBaseTexture9* t) {
    return static_cast<TextureImpl*>(t);
}
inline DeviceImpl* asDevice(IDirect3DDevice9* d) {
    return static_cast<DeviceImpl*>(d);
}

// Fills the capability record for the current profile.
void fillCaps(D3DCAPS9* caps, UINT adapter, D3DDEVTYPE type);

// Process-wide settings of the test control API.
struct TestSettings {
    // The settings are shared by every device and thread of the process, so hold this mutex while
    // reading or changing the other fields.
    std::mutex mutex;
    int profile = 0;  // 0 hardware T&L, 1 software
    bool failCreate = false;
    HRESULT createDeviceFailure = 0;
    int createDeviceFailures = 0;
    D3DDISPLAYMODE desktop{1024, 768, 60, D3DFMT_X8R8G8B8};
    bool recordPresents = false;
};
// Returns a reference to the shared settings without locking them; the caller takes the mutex.
TestSettings& testSettings();
// Threads a new device draws with.
int defaultRenderThreads();
void recordPresent(HWND window, const SurfaceImpl& surface);

// Indices (or vertices) `primitiveCount` primitives of `type` read; false for an unknown type.
bool indexCountFor(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT& count);

// Hands a frame to the window layer (one place, so the window API is used once).
bool presentToWindow(HWND window, UINT width, UINT height, UINT pitch, D3DFORMAT format,
                     const uint8_t* pixels);

}  // namespace dova::d3d9impl
