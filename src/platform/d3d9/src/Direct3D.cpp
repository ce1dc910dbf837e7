// The Direct3D object: one adapter, our CPU device as HAL (and REF), and the
// test control settings.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "Direct3D.h"
#include "d3d9/D3D9Test.h"

namespace dova::d3d9impl {

// One settings object serves the whole process and is built on first use. The function hands it
// out unlocked, so callers must hold its mutex while they read or write a field.
TestSettings& testSettings() {
    static TestSettings settings;
    return settings;
}

namespace {
bool isDisplayFormat(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_A2R10G10B10;
}
// This list differs from the display formats in both directions: it adds the formats with alpha
// and leaves out A2R10G10B10. A 10-bit display mode is thus accepted only with another back buffer
// format. CheckDeviceFormat uses the same list for render targets.
bool isBackBufferFormat(D3DFORMAT f) {
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 ||
           f == D3DFMT_A1R5G5B5 || f == D3DFMT_A4R4G4B4;
}
bool isDeviceType(D3DDEVTYPE t) {
    return t == D3DDEVTYPE_HAL || t == D3DDEVTYPE_REF;
}
}  // namespace

void fillCaps(D3DCAPS9* caps, UINT adapter, D3DDEVTYPE type) {
    // Clearing first means that every capability not set below reads as zero, that is, as not
    // supported.
    std::memset(caps, 0, sizeof(*caps));
    int profile;
    {
        // The profile is copied once under the lock, so all fields that depend on it agree even if
        // a test changes it meanwhile.
        std::lock_guard<std::mutex> lock(testSettings().mutex);
        profile = testSettings().profile;
    }
    caps->DeviceType = type;
    caps->AdapterOrdinal = adapter;
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    // Profile 0 is the one with hardware transform and lighting. CreateDevice looks at this bit to
    // decide whether hardware or mixed vertex processing can be had.
    caps->DevCaps = D3DDEVCAPS_DRAWPRIMTLVERTEX | (profile == 0 ? D3DDEVCAPS_HWTRANSFORMANDLIGHT : 0);
    caps->PrimitiveMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                              D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP |
                              D3DPMISCCAPS_SEPARATEALPHABLEND;
    caps->RasterCaps = D3DPRASTERCAPS_ZTEST;
    caps->ZCmpCaps = 0xFF;
    caps->SrcBlendCaps = 0x3FFF;
    caps->DestBlendCaps = 0x3FFF;
    caps->AlphaCmpCaps = 0xFF;
    caps->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
    caps->TextureCaps = D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    caps->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                              D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    // This copies the texture filter bits, so it must stay after the assignment above; moved
    // before it, the field would be zero.
    caps->StretchRectFilterCaps = caps->TextureFilterCaps;
    caps->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_CLAMP;
    caps->MaxTextureWidth = 4096;
    caps->MaxTextureHeight = 4096;
    caps->MaxTextureRepeat = 8192;
    caps->MaxTextureAspectRatio = 4096;
    caps->MaxAnisotropy = 1;
    caps->MaxVertexW = 1e10f;
    caps->GuardBandLeft = -8192;
    caps->GuardBandTop = -8192;
    caps->GuardBandRight = 8192;
    caps->GuardBandBottom = 8192;
    caps->FVFCaps = 2;
    caps->TextureOpCaps = 0x03FFFFFF;
    // These limits use the same constant that bounds the stage and sampler arguments in the
    // device's setters, so an application that keeps to the caps is not refused there.
    caps->MaxTextureBlendStages = kStages;
    caps->MaxSimultaneousTextures = kStages;
    caps->VertexProcessingCaps =
        D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    caps->MaxActiveLights = 8;
    caps->MaxVertexBlendMatrices = profile == 0 ? 4 : 0;
    caps->MaxPointSize = 1;
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->MaxStreams = 1;
    caps->MaxStreamStride = 255;
    caps->VertexShaderVersion = 0xFFFE0101;  // the effect's pass program is vs_1_1
    // The low two bytes hold the major and minor version, here 0.0, meaning no pixel shaders. This
    // agrees with SetPixelShader, which refuses any shader object.
    caps->PixelShaderVersion = 0xFFFF0000;
    caps->MasterAdapterOrdinal = adapter;
    caps->NumberOfAdaptersInGroup = 1;
    caps->NumSimultaneousRTs = 1;
}

D3D9Impl::D3D9Impl() = default;

HRESULT D3D9Impl::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) {
    if (adapter != 0 || !id) return D3DERR_INVALIDCALL;
    std::memset(id, 0, sizeof(*id));
    std::snprintf(id->Driver, sizeof(id->Driver), "dova_d3d9");
    std::snprintf(id->Description, sizeof(id->Description), "Dova CPU rasteriser");
    std::snprintf(id->DeviceName, sizeof(id->DeviceName), "DISPLAY1");
    return D3D_OK;
}

// Display modes: the desktop mode plus a few common ones in each display format.
static std::vector<D3DDISPLAYMODE> modesFor(D3DFORMAT format) {
    std::vector<D3DDISPLAYMODE> modes;
    // A format that is no display format gives an empty list, so the mode count is 0 and
    // EnumAdapterModes refuses every index.
    if (!isDisplayFormat(format)) return modes;
    D3DDISPLAYMODE desk;
    {
        std::lock_guard<std::mutex> lock(testSettings().mutex);
        desk = testSettings().desktop;
    }
    static const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};
    for (auto& s : sizes) modes.push_back({s[0], s[1], 60, format});
    if (desk.Format == format) {
        // The desktop size is added only if the fixed list lacks it, to avoid a duplicate. A
        // 1024x768 desktop leaves four modes in its format; a 1920x1080 one makes five. In the
        // other display formats the desktop size is not added.
        bool found = false;
        for (auto& m : modes) found = found || (m.Width == desk.Width && m.Height == desk.Height);
        if (!found) modes.push_back({desk.Width, desk.Height, desk.RefreshRate, format});
    }
    return modes;
}

UINT D3D9Impl::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    return adapter == 0 ? UINT(modesFor(format).size()) : 0;
}

HRESULT D3D9Impl::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) {
    // The list is rebuilt on each call, so the index is checked against the present list. If the
    // desktop mode changes after GetAdapterModeCount, the earlier count may no longer fit.
    auto modes = modesFor(format);
    if (adapter != 0 || !out || mode >= modes.size()) return D3DERR_INVALIDCALL;
    *out = modes[mode];
    return D3D_OK;
}

HRESULT D3D9Impl::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
    if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
    std::lock_guard<std::mutex> lock(testSettings().mutex);
    *mode = testSettings().desktop;
    return D3D_OK;
}

HRESULT D3D9Impl::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                  D3DFORMAT backBufferFormat, BOOL) {
    // Bad arguments and unsupported formats give different errors: an unknown adapter or device
    // type is an invalid call, while a format outside the lists is merely not available.
    if (adapter != 0 || !isDeviceType(type)) return D3DERR_INVALIDCALL;
    if (!isDisplayFormat(adapterFormat) || !isBackBufferFormat(backBufferFormat)) return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT D3D9Impl::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT, DWORD usage, D3DRESOURCETYPE,
                                    D3DFORMAT checkFormat) {
    if (adapter != 0 || !isDeviceType(type)) return D3DERR_INVALIDCALL;
    // Usage is tested in order, so depth-stencil wins if both bits are set. Without either bit,
    // any colour format passes. The adapter format and resource type play no part in the answer.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return (checkFormat == D3DFMT_D16 || checkFormat == D3DFMT_D24S8 || checkFormat == D3DFMT_D24X8)
                   ? D3D_OK
                   : D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_RENDERTARGET) return isBackBufferFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    return isColorFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT D3D9Impl::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT, BOOL,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) {
    if (adapter != 0 || !isDeviceType(type)) return D3DERR_INVALIDCALL;
    // One sample per pixel: no multisampling.
    if (multiSample != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    // The quality count is optional and is written only on success, so a caller that gets an error
    // must not read it.
    if (qualityLevels) *qualityLevels = 1;
    return D3D_OK;
}

HRESULT D3D9Impl::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT,
                                         D3DFORMAT depthStencilFormat) {
    if (adapter != 0 || !isDeviceType(type)) return D3DERR_INVALIDCALL;
    // Only the depth format decides; the adapter and render target formats are ignored.
    return isDepthFormat(depthStencilFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT D3D9Impl::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
    if (adapter != 0 || !caps || !isDeviceType(type)) return D3DERR_INVALIDCALL;
    fillCaps(caps, adapter, type);
    return D3D_OK;
}

HRESULT D3D9Impl::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
    if (!device || !params || adapter != 0 || !isDeviceType(type)) return D3DERR_INVALIDCALL;
    {
        TestSettings& t = testSettings();
        std::lock_guard<std::mutex> lock(t.mutex);
        // Failures ordered through failCreateDevice are used up here. With a count of 2, two calls
        // fail and the third goes on; a negative count is never lowered, so calls keep failing
        // until the setting changes. The test follows the argument check, so a call with a null
        // pointer uses up nothing.
        if (t.createDeviceFailure != 0 && t.createDeviceFailures != 0) {
            if (t.createDeviceFailures > 0) --t.createDeviceFailures;
            return t.createDeviceFailure;
        }
    }
    DWORD vp = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one vertex processing mode must be given. The flags are separate bits, so software
    // and hardware together (0x20 and 0x40) make 0x60, which equals none of the three and is
    // refused, as is 0.
    if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        vp != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    D3DCAPS9 caps;
    // The caps are worked out afresh, so the profile in force at this moment decides. Under the
    // software profile, hardware and mixed devices are refused and only software vertex processing
    // is left.
    fillCaps(&caps, adapter, type);
    if ((vp & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) &&
        !(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
        return D3DERR_NOTAVAILABLE;
    auto* dev = new DeviceImpl(this, adapter, type, focusWindow, behaviorFlags);
    HRESULT hr = dev->init(*params);
    if (FAILED(hr)) {
        // A device that fails to initialise is given up through its reference count, and the
        // caller's output pointer is left unwritten.
        dev->Release();
        return hr;
    }
    *device = dev;
    return D3D_OK;
}

// ---- presented-frame record ----
namespace {
// The frame records have a mutex of their own. No function here holds it together with the
// settings mutex, so there is no lock order to keep; new code should preserve that.
std::mutex g_presentMutex;
std::map<HWND, dova::d3d9test::PresentedFrame>& presentRecords() {
    static std::map<HWND, dova::d3d9test::PresentedFrame> records;
    return records;
}
}  // namespace

void recordPresent(HWND window, const SurfaceImpl& surface) {
    {
        // The settings lock is dropped before the record lock is taken. With recording off, the
        // function ends here and does no work on the frame.
        std::lock_guard<std::mutex> lock(testSettings().mutex);
        if (!testSettings().recordPresents) return;
    }
    std::lock_guard<std::mutex> lock(g_presentMutex);
    // There is one record per window, created on its first present. Later presents overwrite the
    // size, format and pixels, so just the newest frame is kept while presentCount goes on rising.
    auto& rec = presentRecords()[window];
    rec.window = window;
    rec.width = surface.m_width;
    rec.height = surface.m_height;
    rec.format = surface.m_format;
    rec.pixels = surface.m_pixels;
    ++rec.presentCount;
}

}  // namespace dova::d3d9impl

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    using namespace dova::d3d9impl;
    {
        // The ordered failure comes before the version check and gives the same null result, so a
        // caller cannot tell the two apart.
        std::lock_guard<std::mutex> lock(testSettings().mutex);
        if (testSettings().failCreate) return nullptr;
    }
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return new D3D9Impl();
}

// ---- test control API ----
namespace dova::d3d9test {
using namespace dova::d3d9impl;

void setCapsProfile(CapsProfile profile) {
    std::lock_guard<std::mutex> lock(testSettings().mutex);
    // The enum is stored as 0 or 1, and fillCaps and capsProfile test for 0. Any value other than
    // HardwareTnL becomes the software profile.
    testSettings().profile = profile == CapsProfile::HardwareTnL ? 0 : 1;
}
CapsProfile capsProfile() {
    std::lock_guard<std::mutex> lock(testSettings().mutex);
    return testSettings().profile == 0 ? CapsProfile::HardwareTnL : CapsProfile::SoftwareVertex;
}
void failDirect3DCreate(bool fail) {
    std::lock_guard<std::mutex> lock(testSettings().mutex);
    testSettings().failCreate = fail;
}
void failCreateDevice(HRESULT hr, int count) {
    std::lock_guard<std::mutex> lock(testSettings().mutex);
    // Both values change under one lock, so CreateDevice cannot see a new error code with an old
    // count. Either one being 0 turns the failure off.
    testSettings().createDeviceFailure = hr;
    testSettings().createDeviceFailures = count;
}
void setDesktopMode(UINT width, UINT height, D3DFORMAT format) {
    std::lock_guard<std::mutex> lock(testSettings().mutex);
    testSettings().desktop = {width, height, 60, format};
}
void loseDevice(IDirect3DDevice9* device) {
    if (!device) return;
    auto* d = asDevice(device);
    std::lock_guard<std::recursive_mutex> lock(d->m_mutex);
    // Loss is kept per device and guarded by the device's own mutex, not by the settings.
    d->m_loss = DeviceImpl::Loss::Lost;
}
void allowDeviceReset(IDirect3DDevice9* device) {
    if (!device) return;
    auto* d = asDevice(device);
    std::lock_guard<std::recursive_mutex> lock(d->m_mutex);
    // Only a lost device moves on to NotReset; in any other state the call does nothing. Tests
    // must therefore call loseDevice first.
    if (d->m_loss == DeviceImpl::Loss::Lost) d->m_loss = DeviceImpl::Loss::NotReset;
}
void failReset(IDirect3DDevice9* device, HRESULT hr, int count) {
    if (!device) return;
    auto* d = asDevice(device);
    std::lock_guard<std::recursive_mutex> lock(d->m_mutex);
    d->m_resetFailure = hr;
    d->m_resetFailures = count;
}
int liveDefaultPoolObjects(IDirect3DDevice9* device) {
    return device ? asDevice(device)->liveDefaultPool() : 0;
}
void setRenderThreads(IDirect3DDevice9* device, int threads) {
    if (!device) return;
    auto* d = asDevice(device);
    std::lock_guard<std::recursive_mutex> lock(d->m_mutex);
    // A request is capped at 64, so 100 becomes 64, while zero or a negative number restores the
    // default count.
    d->m_renderThreads = threads > 0 ? std::min(threads, 64) : defaultRenderThreads();
}
void useScalarSpans(IDirect3DDevice9* device, bool on) {
    if (!device) return;
    auto* d = asDevice(device);
    std::lock_guard<std::recursive_mutex> lock(d->m_mutex);
    d->m_scalarSpans = on;
}
void recordPresents(bool on) {
    std::lock_guard<std::mutex> lock(testSettings().mutex);
    // Switching recording off stops new records but keeps those already made; clearPresentRecords
    // removes them.
    testSettings().recordPresents = on;
}
bool lastPresentedFrame(HWND window, PresentedFrame* out) {
    std::lock_guard<std::mutex> lock(g_presentMutex);
    auto it = presentRecords().find(window);
    // For a window with no record, the result is false and the output stays unwritten. A null
    // output is allowed and simply asks whether a record exists.
    if (it == presentRecords().end()) return false;
    if (out) *out = it->second;
    return true;
}
void clearPresentRecords() {
    std::lock_guard<std::mutex> lock(g_presentMutex);
    presentRecords().clear();
}
void resetAll() {
    {
        std::lock_guard<std::mutex> lock(testSettings().mutex);
        // Only the process-wide settings and frame records go back to their defaults. Loss state,
        // reset failures, thread count and span choice belong to each device and keep their
        // values.
        TestSettings& t = testSettings();
        t.profile = 0;
        t.failCreate = false;
        t.createDeviceFailure = 0;
        t.createDeviceFailures = 0;
        t.desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
        t.recordPresents = false;
    }
    // This runs after the block above has released the settings mutex, so the two locks are never
    // nested.
    clearPresentRecords();
}

}  // namespace dova::d3d9test
