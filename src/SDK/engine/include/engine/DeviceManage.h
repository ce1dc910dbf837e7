// The engine's Direct3D device: enumeration of what the adapters can do, the choice of
// windowed settings, creation, reset and error reporting.
#pragma once

#include <string>

#include "d3d9/d3d9.h"
#include "engine/EntryArray.h"

// Vertex processing kinds.
enum VertexProcessingType { SOFTWARE_VP = 0, MIXED_VP = 1, HARDWARE_VP = 2, PURE_HARDWARE_VP = 3 };
DWORD vertexProcessingFlags(int kind);

// A depth-stencil format and a multisample type that cannot be used together. FormatCombo lists
// the two separately, so a choice from each has to be checked against these pairs.
struct D3DDSMSConflict {
    D3DFORMAT DSFormat;
    D3DMULTISAMPLE_TYPE MSType;
};

// Top of the enumeration tree: an adapter refers to its devices, and each device to its format
// combos. The implicit copy would share the list pointers between two entries, so entries are
// passed by pointer.
struct AdapterEntry {
    AdapterEntry();
    ~AdapterEntry();
    UINT AdapterOrdinal = 0;
    D3DADAPTER_IDENTIFIER9 AdapterIdentifier{};
    CEntryArray* pDisplayModeList;  // values: D3DDISPLAYMODE
    CEntryArray* pDeviceInfoList;   // references: DeviceEntry
};

// One device type on one adapter. The ordinal is repeated here and in FormatCombo, so Direct3D can
// be queried from either without going back to the parent.
struct DeviceEntry {
    DeviceEntry();
    ~DeviceEntry();
    UINT AdapterOrdinal = 0;
    D3DDEVTYPE DevType = D3DDEVTYPE_HAL;
    // Belongs to the device as a whole, so the combos below it share these capabilities.
    D3DCAPS9 Caps{};
    CEntryArray* pDeviceComboList;  // references: FormatCombo
};

// One adapter format, back-buffer format and window mode; the lists hold the options to choose
// from for that combination.
struct FormatCombo {
    FormatCombo();
    ~FormatCombo();
    UINT AdapterOrdinal = 0;
    D3DDEVTYPE DevType = D3DDEVTYPE_HAL;
    D3DFORMAT AdapterFormat = D3DFMT_UNKNOWN;
    // Kept apart from the adapter format because the two may differ: an X8R8G8B8 display can go
    // with an A8R8G8B8 back buffer.
    D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
    bool IsWindowed = false;
    CEntryArray* pDepthStencilFormatList;    // D3DFORMAT
    CEntryArray* pMultiSampleTypeList;       // D3DMULTISAMPLE_TYPE
    CEntryArray* pMultiSampleQualityList;    // DWORD
    CEntryArray* pDSMSConflictList;          // D3DDSMSConflict
    CEntryArray* pVertexProcessingTypeList;  // int
    CEntryArray* pPresentIntervalList;       // UINT
};

// Lets the application judge a device by its capabilities, vertex processing kind and back-buffer
// format. It is a plain function pointer, so a capturing lambda cannot be used.
typedef bool (*ConfirmDeviceCallback)(D3DCAPS9* caps, int vertexProcessingKind, D3DFORMAT backBufferFormat);

// Builds the adapter tree. The App fields and the allowed formats are the input, to be set before
// Enumerate; m_pAdapterInfoList is the result. The private steps go down one level at a time:
// devices for an adapter, combos for a device, then the option lists of a combo.
class CDeviceEnumeration {
public:
    CDeviceEnumeration();
    ~CDeviceEnumeration();
    HRESULT Enumerate();
    // DeviceSettings keeps bare pointers to entries of this tree, so they must not be used once
    // those entries are gone; choose the settings again after a new enumeration.
    void ClearAdapterInfoList();

    IDirect3D9* m_pD3D = nullptr;
    CEntryArray* m_pAdapterInfoList = nullptr;
    ConfirmDeviceCallback ConfirmDevice = nullptr;
    UINT AppMinFullscreenWidth = 640;
    UINT AppMinFullscreenHeight = 480;
    // Counted per channel, not per pixel: at 5, 16-bit formats such as R5G6B5 still qualify, since
    // their smallest channel has 5 bits.
    UINT AppMinColorChannelBits = 5;
    UINT AppMinAlphaChannelBits = 0;
    // At 15 even D15S1 qualifies, with its 15 depth bits and one stencil bit.
    UINT AppMinDepthBits = 15;
    UINT AppMinStencilBits = 0;
    bool AppUsesDepthBuffer = false;
    bool AppUsesMixedVP = false;
    bool AppRequiresWindowed = false;
    bool AppRequiresFullscreen = false;
    CEntryArray* m_pAllowedAdapterFormatList = nullptr;

private:
    HRESULT EnumerateDevices(AdapterEntry* adapter, CEntryArray* adapterFormats);
    HRESULT EnumerateDeviceCombos(DeviceEntry* device, CEntryArray* adapterFormats);
    void BuildDepthStencilFormatList(FormatCombo* combo);
    void BuildMultiSampleTypeList(FormatCombo* combo);
    void BuildDSMSConflictList(FormatCombo* combo);
    // This step and the present interval step also take the device, because both choices depend on
    // its D3DCAPS9; the steps above work from the combo alone.
    void BuildVertexProcessingTypeList(DeviceEntry* device, FormatCombo* combo);
    void BuildPresentIntervalList(DeviceEntry* device, FormatCombo* combo);
};

// Two full sets of choices side by side. Changing IsWindowed switches what the accessors return
// and keeps the other set, so going back needs no new search. The entry pointers lead into the
// enumeration's tree.
struct DeviceSettings {
    bool IsWindowed = true;
    AdapterEntry* pWindowed_AdapterInfo = nullptr;
    DeviceEntry* pWindowed_DeviceInfo = nullptr;
    FormatCombo* pWindowed_DeviceCombo = nullptr;
    D3DDISPLAYMODE Windowed_DisplayMode{};
    D3DFORMAT Windowed_DepthStencilBufferFormat = D3DFMT_UNKNOWN;
    D3DMULTISAMPLE_TYPE Windowed_MultisampleType = D3DMULTISAMPLE_NONE;
    DWORD Windowed_MultisampleQuality = 0;
    int Windowed_VertexProcessingType = SOFTWARE_VP;
    // 0 is D3DPRESENT_INTERVAL_DEFAULT.
    UINT Windowed_PresentInterval = 0;
    bool DeviceClip = false;
    int Windowed_Width = 0;
    int Windowed_Height = 0;
    AdapterEntry* pFullscreen_AdapterInfo = nullptr;
    DeviceEntry* pFullscreen_DeviceInfo = nullptr;
    FormatCombo* pFullscreen_DeviceCombo = nullptr;
    D3DDISPLAYMODE Fullscreen_DisplayMode{};
    D3DFORMAT Fullscreen_DepthStencilBufferFormat = D3DFMT_UNKNOWN;
    D3DMULTISAMPLE_TYPE Fullscreen_MultisampleType = D3DMULTISAMPLE_NONE;
    DWORD Fullscreen_MultisampleQuality = 0;
    int Fullscreen_VertexProcessingType = SOFTWARE_VP;
    UINT Fullscreen_PresentInterval = 0;

    // Like the accessors below it, reads IsWindowed at each call, so a result kept across a mode
    // switch belongs to the old mode.
    AdapterEntry* PAdapterInfo() const {
        return IsWindowed ? pWindowed_AdapterInfo : pFullscreen_AdapterInfo;
    }
    DeviceEntry* PDeviceInfo() const { return IsWindowed ? pWindowed_DeviceInfo : pFullscreen_DeviceInfo; }
    FormatCombo* PDeviceCombo() const { return IsWindowed ? pWindowed_DeviceCombo : pFullscreen_DeviceCombo; }
    D3DDISPLAYMODE DisplayMode() const { return IsWindowed ? Windowed_DisplayMode : Fullscreen_DisplayMode; }
    D3DFORMAT DepthStencilBufferFormat() const {
        return IsWindowed ? Windowed_DepthStencilBufferFormat : Fullscreen_DepthStencilBufferFormat;
    }
    D3DMULTISAMPLE_TYPE MultisampleType() const {
        return IsWindowed ? Windowed_MultisampleType : Fullscreen_MultisampleType;
    }
    DWORD MultisampleQuality() const {
        return IsWindowed ? Windowed_MultisampleQuality : Fullscreen_MultisampleQuality;
    }
    int VertexProcessingType() const {
        return IsWindowed ? Windowed_VertexProcessingType : Fullscreen_VertexProcessingType;
    }
    UINT PresentInterval() const {
        return IsWindowed ? Windowed_PresentInterval : Fullscreen_PresentInterval;
    }
};

// Error results the device manager reports.
constexpr HRESULT D3DAPPERR_NODIRECT3D = static_cast<HRESULT>(0x82000001u);
// The top bit is set, so FAILED() treats these codes as errors. The cast is needed because the
// unsigned literal does not fit the signed HRESULT.
constexpr HRESULT D3DAPPERR_NOCOMPATIBLEDEVICES = static_cast<HRESULT>(0x82000003u);
constexpr HRESULT D3DAPPERR_MEDIANOTFOUND = static_cast<HRESULT>(0x8200000Bu);
constexpr HRESULT D3DAPPERR_NONZEROREFCOUNT = static_cast<HRESULT>(0x8200000Au);
constexpr HRESULT D3DAPPERR_RESETFAILED = static_cast<HRESULT>(0x8200000Cu);
constexpr HRESULT D3DAPPERR_NULLREFDEVICE = static_cast<HRESULT>(0x8200000Du);
// The Win32 "file not found" error as an HRESULT: facility 7 (Win32), code 2.
constexpr HRESULT HRESULT_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u);

// Base class for the owner of a device: it combines the enumeration, the chosen settings and the
// device itself. Subclasses override the virtual hooks to manage their own resources.
class CDeviceManage {
public:
    CDeviceManage();
    virtual ~CDeviceManage();

    virtual void BuildPresentParamsFromSettings();
    // The hooks form two pairs, Init with Delete and Restore with Invalidate. Direct3D 9 requires
    // default-pool resources to be released before a device reset and created again after it,
    // while managed ones survive; that is the reason for two levels. The defaults do nothing and
    // succeed.
    virtual HRESULT InitDeviceObjects() { return S_OK; }
    virtual HRESULT DeleteDeviceObjects() { return S_OK; }
    virtual HRESULT RestoreDeviceObjects() { return S_OK; }
    virtual HRESULT InvalidateDeviceObjects() { return S_OK; }
    virtual HRESULT OneTimeSceneInit(DWORD, DWORD, DWORD) { return S_OK; }

    HRESULT Create(HINSTANCE module);
    HRESULT Initialize3DEnvironment();
    HRESULT ChooseInitialD3DSettings();
    void Cleanup3DEnvironment();
    HRESULT DisplayErrorMsg(HRESULT result, int kind);
    // A Direct3D 9 reset fails while default-pool resources are still alive, so an override of
    // InvalidateDeviceObjects must release all of its own.
    HRESULT Reset3DEnvironment();
    bool FindBestWindowedMode(bool requireHAL, bool requireREF);

    void setDeviceWindow(HWND window) { m_hWnd = window; }
    void setFocusWindow(HWND window) { m_hWndFocus = window; }
    IDirect3DDevice9* getDevice() const { return m_pd3dDevice; }
    DWORD getCreateFlags() const { return m_dwCreateFlags; }
    void getPresentParams(D3DPRESENT_PARAMETERS* out) const { *out = m_d3dpp; }
    void setBackBufferSize(int width, int height);
    void getBackBufferSize(int* width, int* height) const;
    bool enableAntiAliasing(int type, DWORD quality);
    HRESULT ToggleFullscreen();

    // Refers to the member itself, so the values change when the description is read again; copy
    // them to compare before and after.
    const D3DSURFACE_DESC& backBufferDesc() const { return m_d3dsdBackBuffer; }
    const D3DCAPS9& caps() const { return m_d3dCaps; }
    const DeviceSettings& settings() const { return m_d3dSettings; }
    // Not const, so that a caller can set the limits and the confirm callback before the devices
    // are enumerated.
    CDeviceEnumeration& enumeration() { return m_d3dEnumeration; }

    // The windowed back-buffer size comes from the device window's client area; with no
    // window system behind the desktop handle, this size stands in for it.
    static void setDesktopClientSize(int width, int height);
    // Static like its setter: the size belongs to no single manager, and a change is seen by all
    // of them.
    static void desktopClientSize(int* width, int* height);

private:
    void readBackBufferDesc();

    // Declared before the settings, whose pointers lead into its tree. Members are destroyed in
    // reverse order, so the settings go first.
    CDeviceEnumeration m_d3dEnumeration;
    DeviceSettings m_d3dSettings;
    bool m_bWindowed = true;
    DWORD m_dwCreationWidth = 320;
    DWORD m_dwCreationHeight = 240;
    // Separate from the restored flag below, since objects can be invalidated for a reset and
    // still count as initialised.
    bool m_bDeviceObjectsInited = false;
    bool m_bDeviceObjectsRestored = false;
    D3DDEVTYPE m_aaDeviceType = D3DDEVTYPE_HAL;
    UINT m_aaAdapter = 0;
    D3DPRESENT_PARAMETERS m_d3dpp{};
    IDirect3D9* m_pD3D = nullptr;
    HWND m_hWnd = nullptr;
    HWND m_hWndFocus = nullptr;
    std::string m_strWindowTitle = "QuandelEngine";
    RECT m_rcWindowBounds{};
    RECT m_rcWindowClient{};
    bool m_bMultithreaded = true;
    IDirect3DDevice9* m_pd3dDevice = nullptr;
    D3DCAPS9 m_d3dCaps{};
    DWORD m_dwCreateFlags = 0;
    D3DSURFACE_DESC m_d3dsdBackBuffer{};
    DWORD m_lastPrimitiveMiscCaps = 0;
    bool m_fatalShown = false;
};
