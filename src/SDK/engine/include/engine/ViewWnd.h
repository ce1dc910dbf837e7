// A render view: one scene drawn into one window through its own swap chain.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "base/Event.h"
#include "d3d9/d3dx9.h"
#include "engine/EntryArray.h"
#include "engine/GraphicsPrimitiveInterface.h"
#include "engine/SceneObjects.h"

class CSprite;
class CButtonMenu;
class CTextureFont;

struct InstanceEntry {
    int layer;
    C3DObjectInstance* instance;
    bool visible;
};

// Held by pointer in the fixed m_children table, so a child is addressed by its slot number and
// not by its window handle.
struct ChildWindowEntry {
    HWND window;
    bool enabled;
};

// One off-screen copy of the view's picture, looked up by id. A fresh one holds no pixels and no
// surfaces, and initialised stays false until setup is done. The two surfaces are raw COM
// pointers, so each needs its own Release before the struct is deleted.
struct RenderBuffer {
    unsigned char* pixels = nullptr;
    IDirect3DSurface9* systemCopy = nullptr;
    IDirect3DSurface9* scaleTarget = nullptr;
    bool scaling = false;
    int id = 0;
    DWORD size = 0;
    DWORD width = 0, height = 0;
    bool initialised = false;
    int bottomUp = 0;
    OffScreenBufferCallBack callback = nullptr;
};

// A line of text drawn over the view. It carries no id: changeText, visibleText, removeText and
// the others take the string itself as the handle, so after changeText a caller must use the new
// string to reach the entry.
struct ViewText {
    std::string text;
    int x = 0, y = 0;
    bool visible = true;
    unsigned char red = 0, green = 0, blue = 0, alpha = 0;
};

// Size of the m_children table, so valid slots run from 0 to 99.
constexpr int kMaxChildWindows = 100;

// Vertex of the full-view quad: pre-transformed position and one texture coordinate.
struct QuadVertex {
    // The order is fixed by Direct3D's vertex layout for transformed vertices: position with rhw
    // first, then the texture coordinate, six floats or 24 bytes in a row. Reordering or inserting
    // a member would make the device read the wrong values.
    float x, y, z, rhw, u, v;
};

class CViewWnd {
public:
    CViewWnd();
    ~CViewWnd();
    // The view holds raw COM and heap pointers. A copy would share them, and both objects would
    // then release the same things.
    CViewWnd(const CViewWnd&) = delete;
    CViewWnd& operator=(const CViewWnd&) = delete;

    void setCreateFlags(DWORD flags) { m_createFlags = flags; }
    HRESULT create(HWND window, IDirect3DDevice9* device);
    // Direct3D 9 refuses to Reset a device while an extra swap chain or default-pool surfaces are
    // still held. InvalidateDeviceObjects therefore has to run before the Reset and this call
    // after it.
    HRESULT RestoreDeviceObjects(D3DPRESENT_PARAMETERS params);
    HRESULT InvalidateDeviceObjects();
    HRESULT render();

    // Instances
    HRESULT addInstance(C3DObjectInstance* instance, int layer);
    void setInstanceVisible(C3DObjectInstance* instance, bool visible);
    void removeInstance(C3DObjectInstance* instance);
    void setInstanceLayer(C3DObjectInstance* instance, int layer);
    bool getInstanceLayer(C3DObjectInstance* instance, int* layer) const;
    void getInstanceWithLayer(C3DObjectInstance** instance, int layer) const;
    // Returned by value, so the caller gets a snapshot that later changes to the instances don't
    // touch. activeChildren, renderBuffers and texts return references to the live containers
    // instead.
    std::vector<C3DObjectInstance*> instanceOrder() const;

    // Lights and camera
    HRESULT addLight(CLight* light);
    void removeLight(CLight* light);
    void setCamera(CCamera* camera);
    CCamera* camera() const { return m_camera; }

    // Sprites
    bool insertSprite(CSprite* sprite);
    bool removeSprite(CSprite* sprite);  // true when found and destroyed
    // The index is not checked and must be 0, 1 or 2, as listIndexForLayer gives. The lists start
    // as null pointers.
    CEntryArray* spriteList(int index) const { return m_spriteLists[index]; }
    // Layers 0 and 1 have a list to themselves and the rest share the third: layer 7 gives 2, and
    // so does layer -1.
    static int listIndexForLayer(int layer) { return layer == 0 ? 0 : (layer == 1 ? 1 : 2); }

    // Background
    bool setBackground(const char* file);
    bool setBackground(const void* data, int size);
    // A plain atomic store, so another thread may call it while a frame is being drawn. That frame
    // sees either the old colour or the new one, not a mixture.
    void setBackgroundColor(D3DCOLOR color) { m_backgroundColor = color; }
    bool backgroundOn() const { return m_backgroundOn; }

    // Menus
    void setButtonMenu(CButtonMenu* menu);
    void setWaterMark(CButtonMenu* menu);
    CButtonMenu* buttonMenu() const { return m_buttonMenu; }
    CButtonMenu* waterMark() const { return m_waterMark; }
    void clearMenuPlaces(CButtonMenu* menu);

    // Child windows
    void addChildWindow(HWND window, int* index, bool enable);
    void setChildWindowStatus(int slot, bool enable);
    void removeChildWindow(int slot);
    const std::vector<int>& activeChildren() const { return m_activeChildren; }

    // Render buffers and frame saving
    bool initBuffer(int id, DWORD width, DWORD height, DWORD* size, bool scale, int bottomUp);
    bool getRenderBuffer(int id, unsigned char*& bytes, DWORD* size);
    void uninitBuffer(int id);
    void setBufferCB(int id, OffScreenBufferCallBack callback);
    bool saveRenderBufferToImageFile(const char* path, DWORD width, DWORD height);
    const std::vector<RenderBuffer*>& renderBuffers() const { return m_renderBuffers; }

    // Font and texts
    void createFont(const char* face, DWORD height, DWORD flags);
    void destroyFont();
    void addText(const char* text, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                 unsigned char a, bool visible);
    void changeText(const char* text, const char* newText);
    void changeTextCoordinate(const char* text, int x, int y);
    void changeTextColor(const char* text, unsigned char r, unsigned char g, unsigned char b,
                         unsigned char a);
    void visibleText(const char* text, bool visible);
    void removeText(const char* text);
    const std::list<ViewText>& texts() const { return m_texts; }
    CTextureFont* font() const { return m_font.get(); }

    // Messages and mouse state
    LONG handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void resetInstObjPosition();
    void remainAspectAndSize();

    HWND window() const { return m_window; }
    void setMainWindow(HWND window) { m_mainWindow = window; }
    HWND mainWindow() const { return m_mainWindow; }
    // Taken from the back buffer's description and not from the window, so it can differ from the
    // client area. It is 0 until the description has been filled in.
    UINT width() const { return m_backBufferDesc.Width; }
    UINT height() const { return m_backBufferDesc.Height; }
    int bitsPerPixel() const { return m_bitsPerPixel; }
    ID3DXEffect* effect() const { return m_effect; }
    IDirect3DSwapChain9* swapChain() const { return m_swapChain; }
    bool lost = false;
    bool needReset = false;

private:
    std::size_t layerSearch(const CEntryArray* list, int key, bool sprites) const;
    int findInstance(C3DObjectInstance* instance) const;
    bool loadBackgroundFile();
    IDirect3DSurface9* backgroundForFrame();
    // The shape (width / height) the view's picture is seen at: its window's client area, into
    // which every frame is fitted; the back buffer's own when the window has no size.
    double shownAspect() const;
    void dropScaledBackground();
    bool loadBackgroundMemory();
    void fillRenderBuffers();
    void serveFrameSave();
    void releaseRenderBuffer(RenderBuffer* b);
    void drawSpriteList(int index);
    void dropEffectFromModels();

    std::string m_backgroundFile;
    CCamera* m_camera = nullptr;
    std::vector<CLight*> m_lights;
    CEntryArray* m_spriteLists[3] = {nullptr, nullptr, nullptr};
    CEntryArray* m_instances = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    IDirect3DSwapChain9* m_swapChain = nullptr;
    // These have no initialiser, unlike the pointers around them, so they must be written before
    // they are first read.
    D3DXMATRIX m_viewMatrix, m_projMatrix, m_defaultView, m_defaultProj;
    D3DSURFACE_DESC m_backBufferDesc{};
    IDirect3DVertexBuffer9* m_quad = nullptr;
    IDirect3DSurface9* m_frameBackBuffer = nullptr;
    IDirect3DSurface9* m_backgroundSurface = nullptr;
    IDirect3DSurface9* m_scaledBackground = nullptr;  // the background at the back buffer's size
    // Goes with m_scaledBackground: the cached surface fits only while the shown aspect still
    // equals this value. Window size and back buffer size can change separately, so the surface's
    // own size is not enough to tell.
    double m_scaledBackgroundAspect = 0;              // the shown aspect it was cut to
    double m_frameAspect = 0;                         // the shown aspect of the frame being drawn
    bool m_backgroundOn = false;
    std::vector<RenderBuffer*> m_renderBuffers;
    std::unique_ptr<dova::Event> m_saveEvent;
    IDirect3DSurface9* m_saveTarget = nullptr;
    std::string m_savePath;
    int m_bitsPerPixel = 32;
    CButtonMenu* m_buttonMenu = nullptr;
    CButtonMenu* m_waterMark = nullptr;
    // The empty initialiser makes the 100 slots null.
    ChildWindowEntry* m_children[kMaxChildWindows] = {};
    std::uint64_t m_childCount = 0;
    std::vector<int> m_activeChildren;
    std::vector<int> m_freeChildren;
    DWORD m_createFlags = 0;
    ID3DXEffect* m_effect = nullptr;
    // CTextureFont is only forward declared here, so the destructor of CViewWnd must stay in a
    // source file that includes the full type. unique_ptr cannot delete an incomplete one.
    std::unique_ptr<CTextureFont> m_font;
    std::list<ViewText> m_texts;
    std::vector<unsigned char> m_backgroundData;
    // D3DCOLOR is laid out as alpha, red, green, blue, so the starting value is opaque blue.
    std::atomic<D3DCOLOR> m_backgroundColor{0xFF0000FF};  // set without the engine lock
    HWND m_window = nullptr;
    std::atomic<HWND> m_mainWindow{nullptr};
    DWORD m_lightsEnabledLastFrame = 0;
};
