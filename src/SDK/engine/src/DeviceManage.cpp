/*
 * Finds out what the Direct3D 9 adapters can do, picks a windowed setup and creates the device
 * with it. Enumeration builds a tree of adapters, their devices and the format combinations of
 * each device, and leaves out branches that end up empty. Create runs enumeration, choice of
 * settings and device creation in that order, and gives up the Direct3D object if a stage fails.
 * The chosen settings point into the tree, so the tree must outlive them. Lists are ordered by
 * preference, because the first entry becomes the default.
 */
#include "engine/DeviceManage.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Shared by the whole process and used until setDesktopClientSize replaces it. Atomic, so it may
// be set from another thread.
std::atomic<int> g_desktopWidth{1024};
std::atomic<int> g_desktopHeight{768};

// Gives the narrowest colour channel, so R5G6B5 counts as 5 and R3G3B2 as 2. An unlisted format
// gives 0 and so fails a minimum above 0.
UINT colorChannelBits(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_R8G8B8:
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            return 8;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            return 5;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            return 4;
        case D3DFMT_R3G3B2:
        case D3DFMT_A8R3G3B2:
            return 2;
        case D3DFMT_A2B10G10R10:
        case D3DFMT_A2R10G10B10:
            return 10;
        default:
            return 0;
    }
}

// X formats have padding where alpha would be, so they fall through to 0 like unlisted ones.
UINT alphaChannelBits(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_A8R3G3B2:
            return 8;
        case D3DFMT_A1R5G5B5:
            return 1;
        case D3DFMT_A4R4G4B4:
            return 4;
        case D3DFMT_A2B10G10R10:
        case D3DFMT_A2R10G10B10:
            return 2;
        default:
            return 0;
    }
}

UINT depthBits(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_D16:
            return 16;
        case D3DFMT_D15S1:
            return 15;
        case D3DFMT_D24X8:
        case D3DFMT_D24S8:
        case D3DFMT_D24X4S4:
            return 24;
        case D3DFMT_D32:
            return 32;
        default:
            return 0;
    }
}

UINT stencilBits(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_D15S1:
            return 1;
        case D3DFMT_D24S8:
            return 8;
        case D3DFMT_D24X4S4:
            return 4;
        default:
            return 0;
    }
}

// Turns down hardware and pure hardware vertex processing, which leaves software, and mixed where
// the device can blend at least two matrices. As mixed is offered before software, it becomes the
// default on such devices.
bool confirmDevice(D3DCAPS9* caps, int kind, D3DFORMAT) {
    const DWORD flags = vertexProcessingFlags(kind);
    if (flags & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE)) return false;
    if ((flags & D3DCREATE_MIXED_VERTEXPROCESSING) && caps->MaxVertexBlendMatrices < 2) return false;
    return true;
}

// Orders by width, then height, then format, then refresh rate. Equal modes compare false both
// ways, as std::sort requires.
bool displayModeLess(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
    if (a.Width != b.Width) return a.Width < b.Width;
    if (a.Height != b.Height) return a.Height < b.Height;
    if (a.Format != b.Format) return static_cast<int>(a.Format) < static_cast<int>(b.Format);
    return a.RefreshRate < b.RefreshRate;
}

// For arrays that store values: GetPtr returns an untyped address, so the bytes are copied out. T
// must be plain data of the same size the array was created with, and the index must be below
// Count().
template <typename T>
T valueAt(const CEntryArray* a, std::size_t i) {
    T v;
    std::memcpy(&v, a->GetPtr(i), sizeof(T));
    return v;
}

}  // namespace

DWORD vertexProcessingFlags(int kind) {
    switch (kind) {
        case SOFTWARE_VP:
            return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        case MIXED_VP:
            return D3DCREATE_MIXED_VERTEXPROCESSING;
        case HARDWARE_VP:
            return D3DCREATE_HARDWARE_VERTEXPROCESSING;
        case PURE_HARDWARE_VP:
            // Direct3D accepts the pure device flag only together with hardware vertex processing,
            // so both bits are set.
            return D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
        default:
            return 0;
    }
}

// An array made with true stores pointers and is used through GetPtr and a cast. One made with
// false stores values of the given size, which valueAt copies out.
AdapterEntry::AdapterEntry()
    : pDisplayModeList(new CEntryArray(false, sizeof(D3DDISPLAYMODE))),
      pDeviceInfoList(new CEntryArray(true)) {}
AdapterEntry::~AdapterEntry() {
    // Deletes the devices before the array that lists them; each device in turn deletes its
    // combinations.
    if (pDeviceInfoList)
        for (std::size_t i = 0; i < pDeviceInfoList->Count(); ++i)
            delete static_cast<DeviceEntry*>(pDeviceInfoList->GetPtr(i));
    delete pDisplayModeList;
    delete pDeviceInfoList;
}

DeviceEntry::DeviceEntry() : pDeviceComboList(new CEntryArray(true)) {}
DeviceEntry::~DeviceEntry() {
    if (pDeviceComboList)
        for (std::size_t i = 0; i < pDeviceComboList->Count(); ++i)
            delete static_cast<FormatCombo*>(pDeviceComboList->GetPtr(i));
    delete pDeviceComboList;
}

// The multisample type and quality lists run in parallel: entry i of one belongs to entry i of the
// other, so they must be filled together.
FormatCombo::FormatCombo()
    : pDepthStencilFormatList(new CEntryArray(false, sizeof(D3DFORMAT))),
      pMultiSampleTypeList(new CEntryArray(false, sizeof(D3DMULTISAMPLE_TYPE))),
      pMultiSampleQualityList(new CEntryArray(false, sizeof(DWORD))),
      pDSMSConflictList(new CEntryArray(false, sizeof(D3DDSMSConflict))),
      pVertexProcessingTypeList(new CEntryArray(false, sizeof(int))),
      pPresentIntervalList(new CEntryArray(false, sizeof(UINT))) {}
FormatCombo::~FormatCombo() {
    delete pDepthStencilFormatList;
    delete pMultiSampleTypeList;
    delete pMultiSampleQualityList;
    delete pDSMSConflictList;
    delete pVertexProcessingTypeList;
    delete pPresentIntervalList;
}

CDeviceEnumeration::CDeviceEnumeration() = default;

CDeviceEnumeration::~CDeviceEnumeration() {
    // Frees the adapters through the list, so it has to come before the list itself is deleted.
    ClearAdapterInfoList();
    delete m_pAdapterInfoList;
    delete m_pAllowedAdapterFormatList;
}

// Frees the whole tree but keeps the empty list for reuse. Adapter, device and combination
// pointers taken from it earlier are dead afterwards.
void CDeviceEnumeration::ClearAdapterInfoList() {
    if (!m_pAdapterInfoList) return;
    for (std::size_t i = 0; i < m_pAdapterInfoList->Count(); ++i)
        delete static_cast<AdapterEntry*>(m_pAdapterInfoList->GetPtr(i));
    m_pAdapterInfoList->Clear();
}

// Needs m_pD3D to be set. It can be run again: the old tree is cleared first and the result
// replaces it.
HRESULT CDeviceEnumeration::Enumerate() {
    if (!m_pD3D) return E_FAIL;
    if (!m_pAdapterInfoList) m_pAdapterInfoList = new CEntryArray(true);
    ClearAdapterInfoList();
    if (!m_pAllowedAdapterFormatList) m_pAllowedAdapterFormatList = new CEntryArray(false, sizeof(D3DFORMAT));
    m_pAllowedAdapterFormatList->Clear();
    // Formats a display mode may have. Back buffer formats are a separate set, tried in
    // EnumerateDeviceCombos.
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_A2R10G10B10})
        m_pAllowedAdapterFormatList->Add(&f);

    CEntryArray adapterFormats(false, sizeof(D3DFORMAT));
    const UINT adapters = m_pD3D->GetAdapterCount();
    for (UINT a = 0; a < adapters; ++a) {
        auto* entry = new AdapterEntry();
        entry->AdapterOrdinal = a;
        m_pD3D->GetAdapterIdentifier(a, 0, &entry->AdapterIdentifier);
        adapterFormats.Clear();
        std::vector<D3DDISPLAYMODE> modes;
        for (std::size_t f = 0; f < m_pAllowedAdapterFormatList->Count(); ++f) {
            const D3DFORMAT fmt = valueAt<D3DFORMAT>(m_pAllowedAdapterFormatList, f);
            const UINT count = m_pD3D->GetAdapterModeCount(a, fmt);
            for (UINT m = 0; m < count; ++m) {
                D3DDISPLAYMODE mode{};
                if (FAILED(m_pD3D->EnumAdapterModes(a, fmt, m, &mode))) continue;
                if (mode.Width < AppMinFullscreenWidth || mode.Height < AppMinFullscreenHeight ||
                    colorChannelBits(mode.Format) < AppMinColorChannelBits)
                    continue;
                modes.push_back(mode);
                // Collects a format once, and only if at least one of its modes passed the
                // minimums. An adapter with nothing but 32-bit modes thus yields the single format
                // X8R8G8B8, and combinations are tried for that one alone.
                if (!adapterFormats.Contains(&mode.Format)) adapterFormats.Add(&mode.Format);
            }
        }
        // Modes were gathered format by format, so they need one sort across the formats to come
        // out by size.
        std::sort(modes.begin(), modes.end(), displayModeLess);
        for (const D3DDISPLAYMODE& m : modes) entry->pDisplayModeList->Add(&m);

        const HRESULT hr = EnumerateDevices(entry, &adapterFormats);
        if (FAILED(hr)) {
            // The entry is not in the list yet, so nobody else would free it. Adapters already
            // finished stay in the list.
            delete entry;
            return hr;
        }
        if (entry->pDeviceInfoList->Count() == 0)
            delete entry;
        else
            m_pAdapterInfoList->Add(entry);
    }
    return S_OK;
}

HRESULT CDeviceEnumeration::EnumerateDevices(AdapterEntry* adapter, CEntryArray* adapterFormats) {
    // The order matters to FindBestWindowedMode, which walks devices as listed and so meets
    // hardware before the reference device.
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_SW, D3DDEVTYPE_REF}) {
        auto* device = new DeviceEntry();
        device->AdapterOrdinal = adapter->AdapterOrdinal;
        device->DevType = type;
        if (FAILED(m_pD3D->GetDeviceCaps(adapter->AdapterOrdinal, type, &device->Caps))) {
            delete device;
            // A device type without capabilities is not present on this adapter. That is normal,
            // so the next type is tried instead of failing.
            continue;
        }
        const HRESULT hr = EnumerateDeviceCombos(device, adapterFormats);
        if (FAILED(hr)) {
            delete device;
            return hr;
        }
        // A device with no usable combination is dropped, so the devices in the tree have at least
        // one.
        if (device->pDeviceComboList->Count() == 0)
            delete device;
        else
            adapter->pDeviceInfoList->Add(device);
    }
    return S_OK;
}

HRESULT CDeviceEnumeration::EnumerateDeviceCombos(DeviceEntry* device, CEntryArray* adapterFormats) {
    // Also an order of preference: when no combination matches the desktop format exactly, the
    // first one supported here is kept.
    const D3DFORMAT backBufferFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10,
                                           D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5};
    for (std::size_t i = 0; i < adapterFormats->Count(); ++i) {
        const D3DFORMAT adapterFormat = valueAt<D3DFORMAT>(adapterFormats, i);
        for (D3DFORMAT bb : backBufferFormats) {
            if (alphaChannelBits(bb) < AppMinAlphaChannelBits) continue;
            // Full-screen and windowed support are asked about separately, since a format pair may
            // work in one and not in the other.
            for (bool windowed : {false, true}) {
                if (!windowed && AppRequiresWindowed) continue;
                if (windowed && AppRequiresFullscreen) continue;
                if (FAILED(m_pD3D->CheckDeviceType(device->AdapterOrdinal, device->DevType, adapterFormat, bb,
                                                   windowed)))
                    continue;
                // Owned by this loop until it is added to the device at the end, so each early
                // continue below must delete it.
                auto* combo = new FormatCombo();
                combo->AdapterOrdinal = device->AdapterOrdinal;
                combo->DevType = device->DevType;
                combo->AdapterFormat = adapterFormat;
                combo->BackBufferFormat = bb;
                combo->IsWindowed = windowed;
                if (AppUsesDepthBuffer) {
                    BuildDepthStencilFormatList(combo);
                    // Without a depth format the combination is useless when a depth buffer is
                    // wanted. FindBestWindowedMode relies on this when it reads entry 0 unchecked.
                    if (combo->pDepthStencilFormatList->Count() == 0) {
                        delete combo;
                        continue;
                    }
                }
                BuildMultiSampleTypeList(combo);
                if (combo->pMultiSampleTypeList->Count() == 0) {
                    delete combo;
                    continue;
                }
                // Compares the depth formats with the multisample types, so both lists must be
                // complete by now.
                BuildDSMSConflictList(combo);
                BuildVertexProcessingTypeList(device, combo);
                if (combo->pVertexProcessingTypeList->Count() == 0) {
                    delete combo;
                    continue;
                }
                BuildPresentIntervalList(device, combo);
                device->pDeviceComboList->Add(combo);
            }
        }
    }
    return S_OK;
}

void CDeviceEnumeration::BuildDepthStencilFormatList(FormatCombo* combo) {
    // The first format that passes becomes the default. D16 therefore wins where it is supported,
    // unless the minimums rule it out, for instance by asking for stencil bits.
    for (D3DFORMAT f : {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32}) {
        if (depthBits(f) < AppMinDepthBits || stencilBits(f) < AppMinStencilBits) continue;
        if (FAILED(m_pD3D->CheckDeviceFormat(combo->AdapterOrdinal, combo->DevType, combo->AdapterFormat,
                                             D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, f)))
            continue;
        // A format can be valid as a depth buffer and still not work with this back buffer, so the
        // pair is checked as well.
        if (FAILED(m_pD3D->CheckDepthStencilMatch(combo->AdapterOrdinal, combo->DevType, combo->AdapterFormat,
                                                  combo->BackBufferFormat, f)))
            continue;
        combo->pDepthStencilFormatList->Add(&f);
    }
}

void CDeviceEnumeration::BuildMultiSampleTypeList(FormatCombo* combo) {
    // Type 0 means no multisampling, so where it is supported it lands in front and becomes the
    // default. The types from 2 to 16 are sample counts.
    for (DWORD t = 0; t <= 16; ++t) {
        const auto type = static_cast<D3DMULTISAMPLE_TYPE>(t);
        DWORD quality = 0;
        if (SUCCEEDED(m_pD3D->CheckDeviceMultiSampleType(combo->AdapterOrdinal, combo->DevType,
                                                         combo->BackBufferFormat, combo->IsWindowed, type,
                                                         &quality))) {
            combo->pMultiSampleTypeList->Add(&type);
            // This is the number of quality levels, not the highest one: a count of 2 allows
            // levels 0 and 1.
            combo->pMultiSampleQualityList->Add(&quality);
        }
    }
}

// Records the pairs that don't work together, though each half was accepted by itself. With 3
// depth formats and 5 multisample types, up to 15 pairs are tested. Whoever selects a type other
// than the default has to consult this list.
void CDeviceEnumeration::BuildDSMSConflictList(FormatCombo* combo) {
    for (std::size_t i = 0; i < combo->pDepthStencilFormatList->Count(); ++i) {
        const D3DFORMAT ds = valueAt<D3DFORMAT>(combo->pDepthStencilFormatList, i);
        for (std::size_t j = 0; j < combo->pMultiSampleTypeList->Count(); ++j) {
            const auto ms = valueAt<D3DMULTISAMPLE_TYPE>(combo->pMultiSampleTypeList, j);
            if (FAILED(m_pD3D->CheckDeviceMultiSampleType(combo->AdapterOrdinal, combo->DevType, ds,
                                                          combo->IsWindowed, ms, nullptr))) {
                D3DDSMSConflict c{ds, ms};
                combo->pDSMSConflictList->Add(&c);
            }
        }
    }
}

void CDeviceEnumeration::BuildVertexProcessingTypeList(DeviceEntry* device, FormatCombo* combo) {
    // Without a ConfirmDevice callback each kind offered is accepted.
    auto consider = [&](int kind) {
        if (!ConfirmDevice || ConfirmDevice(&device->Caps, kind, combo->BackBufferFormat))
            combo->pVertexProcessingTypeList->Add(&kind);
    };
    // Offered from most to least hardware, and entry 0 becomes the default. A device with
    // transform and lighting plus pure support is offered pure, hardware, mixed if wanted, then
    // software; the callback may strike some of them.
    if (device->Caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
        if (device->Caps.DevCaps & D3DDEVCAPS_PUREDEVICE) consider(PURE_HARDWARE_VP);
        consider(HARDWARE_VP);
        if (AppUsesMixedVP) consider(MIXED_VP);
    }
    // Offered whatever the device can do, since software processing needs no hardware support. A
    // callback that refuses this too leaves the list empty, and the combination is dropped.
    consider(SOFTWARE_VP);
}

void CDeviceEnumeration::BuildPresentIntervalList(DeviceEntry* device, FormatCombo* combo) {
    // Immediate comes first, so where the device supports it the default is to present without
    // waiting for the screen's refresh. The cast is needed because its constant uses the top bit
    // and would not fit a signed int.
    const UINT intervals[] = {static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE),
                              D3DPRESENT_INTERVAL_DEFAULT,
                              D3DPRESENT_INTERVAL_ONE,
                              D3DPRESENT_INTERVAL_TWO,
                              D3DPRESENT_INTERVAL_THREE,
                              D3DPRESENT_INTERVAL_FOUR};
    for (UINT pi : intervals) {
        // Intervals of two or more refreshes work only in full screen.
        if (combo->IsWindowed && (pi == D3DPRESENT_INTERVAL_TWO || pi == D3DPRESENT_INTERVAL_THREE ||
                                  pi == D3DPRESENT_INTERVAL_FOUR))
            continue;
        // The default interval is 0 and has no capability bit to test, so it is added
        // unconditionally. This also means the list can't be empty.
        if (pi == D3DPRESENT_INTERVAL_DEFAULT || (device->Caps.PresentationIntervals & pi))
            combo->pPresentIntervalList->Add(&pi);
    }
}

// ---- CDeviceManage ----

CDeviceManage::CDeviceManage() {
    m_d3dEnumeration.AppUsesDepthBuffer = true;
    m_d3dEnumeration.AppUsesMixedVP = true;
}

// The device goes before the Direct3D object that made it. The enumeration's pointer is a borrowed
// copy, so it is cleared and not released.
CDeviceManage::~CDeviceManage() {
    Cleanup3DEnvironment();
    if (m_pD3D) m_pD3D->Release();
    m_pD3D = nullptr;
    m_d3dEnumeration.m_pD3D = nullptr;
}

void CDeviceManage::setDesktopClientSize(int width, int height) {
    g_desktopWidth = width;
    g_desktopHeight = height;
}

void CDeviceManage::desktopClientSize(int* width, int* height) {
    *width = g_desktopWidth;
    *height = g_desktopHeight;
}

HRESULT CDeviceManage::Create(HINSTANCE) {
    m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_pD3D) {
        std::printf("Create the Direct3D object failed.\n");
        return DisplayErrorMsg(D3DAPPERR_NODIRECT3D, 1);
    }
    // Copied without adding a reference, so each place that releases m_pD3D must clear this copy
    // too.
    m_d3dEnumeration.m_pD3D = m_pD3D;
    m_d3dEnumeration.ConfirmDevice = confirmDevice;
    HRESULT hr = m_d3dEnumeration.Enumerate();
    if (FAILED(hr)) {
        m_pD3D->Release();
        m_pD3D = nullptr;
        m_d3dEnumeration.m_pD3D = nullptr;
        std::printf("Enumerate failed.\n");
        return DisplayErrorMsg(hr, 1);
    }
    // Direct3D wants a focus window; the device window stands in if no other was given.
    if (!m_hWndFocus) m_hWndFocus = m_hWnd;
    // The device window is the desktop: its bounds and client area are the desktop size.
    int w = 0, h = 0;
    desktopClientSize(&w, &h);
    m_rcWindowBounds = RECT{0, 0, w, h};
    // Must be set before the settings are chosen, because FindBestWindowedMode takes the back
    // buffer size from this rectangle.
    m_rcWindowClient = RECT{0, 0, w, h};

    hr = ChooseInitialD3DSettings();
    if (FAILED(hr)) {
        m_pD3D->Release();
        m_pD3D = nullptr;
        m_d3dEnumeration.m_pD3D = nullptr;
        std::printf("ChooseInitialD3DSettings failed.\n");
        return DisplayErrorMsg(hr, 1);
    }
    hr = Initialize3DEnvironment();
    if (SUCCEEDED(hr)) return S_OK;
    // Initialize3DEnvironment has already cleaned up a failed device, so only the Direct3D object
    // is left to release.
    m_pD3D->Release();
    m_pD3D = nullptr;
    m_d3dEnumeration.m_pD3D = nullptr;
    std::printf("Initialize3DEnvironment failed.\n");
    return DisplayErrorMsg(hr, 1);
}

// Walks the tree for a windowed combination on the desktop's display format. The first candidate
// is kept, a hardware device replaces one of another type, and a hardware device whose back buffer
// equals the desktop format ends the search. On an X8R8G8B8 desktop, A8R8G8B8 may be held for a
// while and then gives way to X8R8G8B8. Setting both requirements would match nothing.
bool CDeviceManage::FindBestWindowedMode(bool requireHAL, bool requireREF) {
    D3DDISPLAYMODE desktop{};
    m_pD3D->GetAdapterDisplayMode(0, &desktop);
    AdapterEntry* bestAdapter = nullptr;
    DeviceEntry* bestDevice = nullptr;
    FormatCombo* bestCombo = nullptr;
    CEntryArray* adapters = m_d3dEnumeration.m_pAdapterInfoList;
    for (std::size_t a = 0; adapters && a < adapters->Count(); ++a) {
        auto* adapter = static_cast<AdapterEntry*>(adapters->GetPtr(a));
        for (std::size_t d = 0; d < adapter->pDeviceInfoList->Count(); ++d) {
            auto* device = static_cast<DeviceEntry*>(adapter->pDeviceInfoList->GetPtr(d));
            if (requireHAL && device->DevType != D3DDEVTYPE_HAL) continue;
            if (requireREF && device->DevType != D3DDEVTYPE_REF) continue;
            for (std::size_t c = 0; c < device->pDeviceComboList->Count(); ++c) {
                auto* combo = static_cast<FormatCombo*>(device->pDeviceComboList->GetPtr(c));
                // A window shares the screen with the desktop, so a combination for another
                // display format is no use here.
                if (!combo->IsWindowed || combo->AdapterFormat != desktop.Format) continue;
                const bool hal = combo->DevType == D3DDEVTYPE_HAL;
                const bool match = combo->BackBufferFormat == combo->AdapterFormat;
                if (!bestCombo || (bestCombo->DevType != D3DDEVTYPE_HAL && hal) || (hal && match)) {
                    bestAdapter = adapter;
                    bestDevice = device;
                    bestCombo = combo;
                    // Leaves the three nested loops at once; nothing later could rank higher.
                    if (hal && match) goto found;
                }
            }
        }
    }
found:
    // Returns before the settings are touched, so a failed search keeps the earlier choice.
    if (!bestCombo) return false;
    m_d3dSettings.pWindowed_AdapterInfo = bestAdapter;
    m_d3dSettings.pWindowed_DeviceInfo = bestDevice;
    m_d3dSettings.pWindowed_DeviceCombo = bestCombo;
    m_d3dSettings.IsWindowed = true;
    m_d3dSettings.Windowed_DisplayMode = desktop;
    m_d3dSettings.Windowed_Width = m_rcWindowClient.right - m_rcWindowClient.left;
    m_d3dSettings.Windowed_Height = m_rcWindowClient.bottom - m_rcWindowClient.top;
    if (m_d3dEnumeration.AppUsesDepthBuffer)
        m_d3dSettings.Windowed_DepthStencilBufferFormat =
            valueAt<D3DFORMAT>(bestCombo->pDepthStencilFormatList, 0);
    m_d3dSettings.Windowed_MultisampleType = valueAt<D3DMULTISAMPLE_TYPE>(bestCombo->pMultiSampleTypeList, 0);
    // Level 0 is valid for each supported type, so the count need not be looked up.
    m_d3dSettings.Windowed_MultisampleQuality = 0;
    m_d3dSettings.Windowed_VertexProcessingType = valueAt<int>(bestCombo->pVertexProcessingTypeList, 0);
    m_d3dSettings.Windowed_PresentInterval = valueAt<UINT>(bestCombo->pPresentIntervalList, 0);
    return true;
}

HRESULT CDeviceManage::ChooseInitialD3DSettings() {
    // Looks at windowed setups only and accepts any device type, with hardware preferred by the
    // search.
    const bool found = FindBestWindowedMode(false, false);
    m_d3dSettings.DeviceClip = false;
    return found ? S_OK : D3DAPPERR_NOCOMPATIBLEDEVICES;
}

// Starts from zeroed parameters, so values put straight into m_d3dpp are lost unless they are also
// in the settings. Needs a chosen device combination.
void CDeviceManage::BuildPresentParamsFromSettings() {
    m_d3dpp = D3DPRESENT_PARAMETERS{};
    m_d3dpp.Windowed = m_d3dSettings.IsWindowed;
    m_d3dpp.BackBufferCount = 1;
    m_d3dpp.MultiSampleType = m_d3dSettings.MultisampleType();
    m_d3dpp.MultiSampleQuality = m_d3dSettings.MultisampleQuality();
    // Multisampling is allowed only with this swap effect. In return, the back buffer's contents
    // are undefined after Present.
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_d3dpp.EnableAutoDepthStencil = m_d3dEnumeration.AppUsesDepthBuffer;
    m_d3dpp.hDeviceWindow = m_hWnd;
    if (m_d3dEnumeration.AppUsesDepthBuffer) {
        m_d3dpp.AutoDepthStencilFormat = m_d3dSettings.DepthStencilBufferFormat();
        // Lets the driver throw away depth contents after Present, so a frame must clear them and
        // can't build on the previous frame's.
        m_d3dpp.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    } else {
        m_d3dpp.Flags = 0;
    }
    if (m_d3dSettings.DeviceClip) m_d3dpp.Flags |= D3DPRESENTFLAG_DEVICECLIP;
    // Uses the member flag and not the settings' own, so Initialize3DEnvironment copies one to the
    // other before calling.
    if (m_bWindowed) {
        m_d3dpp.BackBufferWidth = static_cast<UINT>(m_d3dSettings.Windowed_Width);
        m_d3dpp.BackBufferHeight = static_cast<UINT>(m_d3dSettings.Windowed_Height);
        m_d3dpp.BackBufferFormat = m_d3dSettings.PDeviceCombo()->BackBufferFormat;
        // Direct3D requires a refresh rate of 0 for a windowed device.
        m_d3dpp.FullScreen_RefreshRateInHz = 0;
        m_d3dpp.PresentationInterval = m_d3dSettings.PresentInterval();
    } else {
        const D3DDISPLAYMODE mode = m_d3dSettings.DisplayMode();
        m_d3dpp.BackBufferWidth = mode.Width;
        m_d3dpp.BackBufferHeight = mode.Height;
        m_d3dpp.BackBufferFormat = m_d3dSettings.PDeviceCombo()->BackBufferFormat;
        m_d3dpp.FullScreen_RefreshRateInHz = mode.RefreshRate;
        m_d3dpp.PresentationInterval = m_d3dSettings.PresentInterval();
    }
}

void CDeviceManage::readBackBufferDesc() {
    IDirect3DSurface9* back = nullptr;
    if (m_pd3dDevice && SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
        back) {
        back->GetDesc(&m_d3dsdBackBuffer);
        // GetBackBuffer adds a reference. Keeping it would make the next Reset fail and leave the
        // device alive at cleanup.
        back->Release();
    }
}

// Creates the device and then runs the two setup stages, InitDeviceObjects and
// RestoreDeviceObjects. A flag is set after each stage that succeeds, so Cleanup3DEnvironment
// undoes just the stages reached. If a hardware device fails, the reference device is tried by
// calling this method again.
HRESULT CDeviceManage::Initialize3DEnvironment() {
    DeviceEntry* device = m_d3dSettings.PDeviceInfo();
    FormatCombo* combo = m_d3dSettings.PDeviceCombo();
    if (!device || !combo) return E_FAIL;
    m_bWindowed = m_d3dSettings.IsWindowed;
    BuildPresentParamsFromSettings();

    if (m_lastPrimitiveMiscCaps & D3DPMISCCAPS_NULLREFERENCE) DisplayErrorMsg(D3DAPPERR_NULLREFDEVICE, 0);
    // A null reference device can be created but draws nothing, so this is reported and setup
    // carries on.
    if (device->Caps.PrimitiveMiscCaps & D3DPMISCCAPS_NULLREFERENCE)
        DisplayErrorMsg(D3DAPPERR_NULLREFDEVICE, 0);

    DWORD flags = vertexProcessingFlags(m_d3dSettings.VertexProcessingType());
    // Makes Direct3D guard its calls with a lock, which is needed when more than one thread uses
    // the device.
    if (m_bMultithreaded) flags |= D3DCREATE_MULTITHREADED;

    HRESULT hr = m_pD3D->CreateDevice(combo->AdapterOrdinal, device->DevType, m_hWndFocus, flags, &m_d3dpp,
                                      &m_pd3dDevice);
    if (SUCCEEDED(hr) && m_pd3dDevice) {
        m_pd3dDevice->GetDeviceCaps(&m_d3dCaps);
        m_lastPrimitiveMiscCaps = m_d3dCaps.PrimitiveMiscCaps;
        m_dwCreateFlags = flags;
        // Done before the setup stages so that they can rely on the real back buffer size and
        // format.
        readBackBufferDesc();
        hr = InitDeviceObjects();
        if (FAILED(hr)) {
            // The inited flag is still false, so the cleanup below would skip this stage; it is
            // undone by hand.
            DeleteDeviceObjects();
        } else {
            m_bDeviceObjectsInited = true;
            hr = RestoreDeviceObjects();
            if (FAILED(hr)) {
                // Undone by hand because the restored flag is not set. The inited flag is, so the
                // cleanup below still calls DeleteDeviceObjects.
                InvalidateDeviceObjects();
            } else {
                m_bDeviceObjectsRestored = true;
                return S_OK;
            }
        }
        Cleanup3DEnvironment();
    } else if (SUCCEEDED(hr)) {
        hr = E_FAIL;
    }

    // Missing files would be just as missing on the reference device, so those two errors are not
    // retried.
    if (hr != D3DAPPERR_MEDIANOTFOUND && hr != HRESULT_FILE_NOT_FOUND && device->DevType == D3DDEVTYPE_HAL) {
        if (FindBestWindowedMode(false, true)) {
            m_bWindowed = true;
            DisplayErrorMsg(hr, 2);
            // Goes one level deep at most: the settings now name a reference device, which fails
            // the hardware test above.
            hr = Initialize3DEnvironment();
        }
    }
    return hr;
}

// Takes the stages down in the reverse of their setup order and does nothing without a device.
// Calling it twice is therefore harmless. Each flag is cleared before its hook runs, so the hook
// can't be entered again through here.
void CDeviceManage::Cleanup3DEnvironment() {
    if (!m_pd3dDevice) return;
    if (m_bDeviceObjectsRestored) {
        m_bDeviceObjectsRestored = false;
        InvalidateDeviceObjects();
    }
    if (m_bDeviceObjectsInited) {
        m_bDeviceObjectsInited = false;
        DeleteDeviceObjects();
    }
    // Release returns the references left. A count above 0 means some resource or caller still
    // holds the device. That is reported, and the pointer is dropped all the same.
    if (m_pd3dDevice->Release() > 0) {
        std::printf("Cleanup3DEnvironment failed \n");
        DisplayErrorMsg(D3DAPPERR_NONZEROREFCOUNT, 1);
    }
    m_pd3dDevice = nullptr;
}

// Kind 1 is the final message: it sets m_fatalShown, and later calls print nothing. Kind 2
// announces the switch to the reference device, and other kinds add no text. The result comes back
// unchanged, so callers can return this call directly.
HRESULT CDeviceManage::DisplayErrorMsg(HRESULT result, int kind) {
    if (m_fatalShown) return result;
    std::string msg;
    if (result == D3DAPPERR_NODIRECT3D)
        msg =
            "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is "
            "correctly "
            "installed on your\nsystem.  Also make sure that this program\nwas compiled with header files "
            "that "
            "match\nthe installed DirectX DLLs.";
    if (kind == 2) {
        msg +=
            "\n\nSwitching to the reference rasterizer,\na software device that implements the "
            "entire\nDirect3D "
            "feature set, but runs very slowly.";
    } else if (kind == 1) {
        msg += "\n\nThis sample will now exit.";
        m_fatalShown = true;
    }
    std::printf("[CDeviceManage::DisplayErrorMsg] %s\n", msg.c_str());
    // The device window is the desktop here; closing it is not ours to do, so no WM_CLOSE is sent.
    return result;
}

// Applies the present parameters to the existing device. Default-pool resources must have been
// released beforehand, and this method neither releases nor restores them. If the Reset fails, the
// stored back buffer description stays as it was.
HRESULT CDeviceManage::Reset3DEnvironment() {
    if (!m_pd3dDevice) return E_FAIL;
    const HRESULT hr = m_pd3dDevice->Reset(&m_d3dpp);
    if (FAILED(hr)) return hr;
    readBackBufferDesc();
    return S_OK;
}

// Has no effect on the device until the next Reset3DEnvironment. The size also goes into the
// settings, so rebuilding the present parameters for a window keeps it.
void CDeviceManage::setBackBufferSize(int width, int height) {
    m_d3dpp.BackBufferWidth = static_cast<UINT>(width);
    m_d3dpp.BackBufferHeight = static_cast<UINT>(height);
    m_d3dSettings.Windowed_Width = width;
    m_d3dSettings.Windowed_Height = height;
}

void CDeviceManage::getBackBufferSize(int* width, int* height) const {
    if (width) *width = static_cast<int>(m_d3dpp.BackBufferWidth);
    if (height) *height = static_cast<int>(m_d3dpp.BackBufferHeight);
}

bool CDeviceManage::enableAntiAliasing(int type, DWORD quality) {
    if (!m_pD3D) return false;
    DWORD levels = 0;
    if (FAILED(m_pD3D->CheckDeviceMultiSampleType(m_aaAdapter, m_aaDeviceType, m_d3dpp.BackBufferFormat, TRUE,
                                                  static_cast<D3DMULTISAMPLE_TYPE>(type), &levels)))
        return true;
    // Levels is a count, so with 2 levels quality 0 and 1 pass and 2 is refused.
    if (quality >= levels) return false;
    m_d3dpp.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(type);
    m_d3dpp.MultiSampleQuality = quality;
    // Goes through a full device Reset, so the same rule about releasing resources first applies
    // here.
    return SUCCEEDED(Reset3DEnvironment());
}

HRESULT CDeviceManage::ToggleFullscreen() {
    // Full-screen settings are never chosen, so there is nothing to switch to.
    if (!m_d3dSettings.pFullscreen_DeviceCombo) return D3DAPPERR_RESETFAILED;
    return E_FAIL;
}
