/*
 * Backs an engine facade over one Direct3D device and many views: callers hold views, sprites and
 * menus as void pointers, and each call casts the handle back and forwards to the object behind
 * it. CEngineManage owns the device manager and a hidden window, while the views sit in a
 * file-level registry that the reset, resize and anti-aliasing paths walk. A device change follows
 * one path: views release their device objects, the device is changed, then views rebuild from the
 * current present parameters. initialize has to succeed before createView or createButtonMenu
 * produce anything. Scoped engine locks nest, since locked methods call one another, so m_mutex
 * must tolerate re-entry by the same thread.
 */
#include "engine/EngineManage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/ButtonMenu.h"
#include "engine/SceneObjects.h"
#include "engine/Sprite.h"
#include "engine/ViewWnd.h"
#include "ui/WindowFrame.h"

namespace {

// Lets FullscreenWindowProc, which uses no object of its own, reach the engine. It names the most
// recently constructed CEngineManage, or null once that one is destroyed.
CEngineManage* g_engine = nullptr;
std::vector<CViewWnd*> g_views;  // the view registry: destroyed views leave null entries
// Lies in the range Windows leaves to applications, 0x8000 to 0xBFFF, so it cannot clash with a
// system message.
constexpr UINT WM_ENGINE_RESET = 0x8007;

}  // namespace

GraphicsPrimitiveInterface::GraphicsPrimitiveInterface() = default;
GraphicsPrimitiveInterface::~GraphicsPrimitiveInterface() = default;

// Measures a window by reading its pixels and keeping only the dimensions; the pixels are thrown
// away on return. A null window or a failed read gives 0 by 0, so callers can use the outputs
// without a status. Both pointers must be non-null, because they are written before anything is
// checked.
void engineWindowClientSize(HWND window, int* width, int* height) {
    *width = 0;
    *height = 0;
    if (!window) return;
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    if (dova::ui::readWindowPixels(window, pixels, w, h)) {
        *width = w;
        *height = h;
    }
}

CEngineManage::CEngineManage() {
    std::memset(m_defaultModelFile, 0, sizeof(m_defaultModelFile));
    // Needs ten bytes in the array: nine characters and the terminator.
    std::strcpy(m_defaultModelFile, "Neutral.x");
    g_engine = this;
}

CEngineManage::~CEngineManage() {
    // The device manager goes first because it was given the hidden window as its focus window,
    // which should outlive the device.
    m_deviceManage.reset();
    if (m_hiddenWindow) dova::ui::destroyWindow(m_hiddenWindow);
    m_hiddenWindow = nullptr;
    // The comparison matters when a second engine was built later: destroying the older one must
    // not clear the pointer to the newer one.
    if (g_engine == this) g_engine = nullptr;
}

// Returns a copy of the list, so later creations and removals do not show in it. Callers must
// expect null entries, and a copied pointer dangles once destroyView has deleted its view.
std::vector<CViewWnd*> CEngineManage::viewRegistry() {
    return g_views;
}

// ---- device (initialize, reset, sizes) ----

LONG CEngineManage::initialize() {
    // The manager and the hidden window are kept when a later step fails, so calling again resumes
    // with them instead of making new ones. S_OK is returned only when a device exists or Create
    // has succeeded.
    if (!m_deviceManage) m_deviceManage = std::make_unique<CDeviceManage>();
    if (!m_deviceManage) return E_FAIL;
    if (m_deviceManage->getDevice()) return S_OK;  // a second call keeps the device it has
    if (!m_hiddenWindow) m_hiddenWindow = dova::ui::createHeadlessWindow(100, 100);
    if (!m_hiddenWindow) return E_FAIL;
    m_deviceManage->setDeviceWindow(nullptr);  // the desktop
    m_deviceManage->setFocusWindow(m_hiddenWindow);
    int w = 0, h = 0;
    CDeviceManage::desktopClientSize(&w, &h);
    // A desktop size of zero in either direction counts as failure, and no device is attempted.
    if (w == 0 || h == 0) return E_FAIL;
    return FAILED(m_deviceManage->Create(nullptr)) ? E_FAIL : S_OK;
}

// Runs the release, reset, rebuild cycle over the whole registry. It leaves the lost and needReset
// flags to its callers. A view that fails to release stops the cycle before the device is touched.
HRESULT CEngineManage::resetAllViews() {
    CEngineLock lock(m_mutex);
    if (!m_deviceManage) return E_FAIL;
    for (CViewWnd* v : g_views)
        if (v && FAILED(v->InvalidateDeviceObjects())) return E_FAIL;
    // Direct3D 9 refuses a reset while resources in the default pool are still alive, which is why
    // every view has to let go of its objects first.
    const HRESULT hr = m_deviceManage->Reset3DEnvironment();
    if (FAILED(hr)) return hr;
    D3DPRESENT_PARAMETERS pp{};
    // Read after the reset, so that views rebuild against the settings the device has now and not
    // those from before.
    m_deviceManage->getPresentParams(&pp);
    for (CViewWnd* v : g_views)
        if (v && FAILED(v->RestoreDeviceObjects(pp))) return E_FAIL;
    return S_OK;
}

LONG CEngineManage::resetDevice() {
    CEngineLock lock(m_mutex);
    // Flags go up before the attempt and come down only on success, so a failure at any step
    // leaves every view marked.
    changeStateforDevice(true);
    const HRESULT hr = resetAllViews();
    if (SUCCEEDED(hr)) {
        changeStateforDevice(false);
        return S_OK;
    }
    // Only the device manager's own reset code can arrive here as D3DERR_DEVICELOST, because
    // resetAllViews turns a failure in a view into E_FAIL.
    if (hr == D3DERR_DEVICELOST)
        for (CViewWnd* v : g_views)
            if (v) v->lost = true;
    // The views stay flagged, so checkDeviceNeedReset keeps asking; the caller learns the reset failed.
    return hr;
}

// Handles the posted reset request with the same flag, reset, unflag order as resetDevice, but has
// no way to report the outcome: the result is 0 either way. On failure the flags stay set, and
// checkDeviceNeedReset shows it.
LRESULT CEngineManage::FullscreenWindowProc(HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_ENGINE_RESET && g_engine) {
        g_engine->changeStateforDevice(true);
        if (SUCCEEDED(g_engine->resetAllViews())) g_engine->changeStateforDevice(false);
    }
    return 0;
}

// One flagged view is enough, since a reset covers the whole registry and not a single view.
bool CEngineManage::checkDeviceNeedReset() {
    CEngineLock lock(m_mutex);
    for (CViewWnd* v : g_views)
        if (v && v->needReset) return true;
    return false;
}

// Moves both flags together for every live view: true before a reset is tried, false after one has
// worked.
void CEngineManage::changeStateforDevice(bool lost) {
    CEngineLock lock(m_mutex);
    for (CViewWnd* v : g_views)
        if (v) v->lost = v->needReset = lost;
}

// Takes the largest width and the largest height separately, so the result may match no single
// view. Views of 800 by 600 and 640 by 720 give 800 by 720. With no measurable window the result
// is 0 by 0, and either output may be null.
void CEngineManage::getmaxsizeofallView(int* width, int* height) {
    CEngineLock lock(m_mutex);
    int mw = 0, mh = 0;
    for (CViewWnd* v : g_views) {
        if (!v || !v->window()) continue;
        int w = 0, h = 0;
        engineWindowClientSize(v->window(), &w, &h);
        mw = std::max(mw, w);
        mh = std::max(mh, h);
    }
    if (width) *width = mw;
    if (height) *height = mh;
}

void CEngineManage::setsizeofBackBuffer(int width, int height) {
    if (m_deviceManage) m_deviceManage->setBackBufferSize(width, height);
}

// Leaves both outputs untouched when there is no device manager, so callers should set them
// beforehand.
void CEngineManage::getsizeofBackBuffer(int* width, int* height) {
    if (m_deviceManage) m_deviceManage->getBackBufferSize(width, height);
}

// Keeps the back buffer at least as large as the largest window seen. The stored maxima only grow,
// each direction on its own: with 800 by 600 stored, a window of 640 by 720 raises the height
// alone and asks for 800 by 720. A window that fits costs nothing, whereas growth resets the
// device and so rebuilds every registered view. A null window counts as success.
HRESULT CEngineManage::growBackBufferForWindow(HWND window) {
    if (!m_deviceManage) return E_FAIL;
    if (!window) return S_OK;
    int w = 0, h = 0;
    engineWindowClientSize(window, &w, &h);
    bool grew = false;
    if (w > m_maxViewWidth) {
        m_maxViewWidth = w;
        grew = true;
    }
    if (h > m_maxViewHeight) {
        m_maxViewHeight = h;
        grew = true;
    }
    if (!grew) return S_OK;
    setsizeofBackBuffer(m_maxViewWidth, m_maxViewHeight);
    return FAILED(resetAllViews()) ? E_FAIL : S_OK;
}

bool CEngineManage::enableAntiAliasing(bool enable, int type, int quality) {
    if (!m_deviceManage) return false;
    CEngineLock lock(m_mutex);
    for (CViewWnd* v : g_views)
        if (v && FAILED(v->InvalidateDeviceObjects())) return false;
    // Switching off passes zero for both values, so the type and quality arguments matter only
    // when enable is true.
    const bool ok =
        m_deviceManage->enableAntiAliasing(enable ? type : 0, enable ? static_cast<DWORD>(quality) : 0);
    // Views come back either way, so a refused request leaves them drawing.
    D3DPRESENT_PARAMETERS pp{};
    m_deviceManage->getPresentParams(&pp);
    bool restored = true;
    for (CViewWnd* v : g_views)
        if (v && FAILED(v->RestoreDeviceObjects(pp))) restored = false;
    // True needs both halves: the device manager accepted the setting and every view was rebuilt.
    // A false result can therefore also mean that the setting was accepted but a view did not come
    // back.
    return ok && restored;
}

// Each call flips the mode, so a second call leaves full screen again. S_OK and other success
// codes become true.
bool CEngineManage::showFullScreen() {
    if (!m_deviceManage) return false;
    return SUCCEEDED(m_deviceManage->ToggleFullscreen());
}

// ---- views ----

void CEngineManage::createView(HWND window, void** view) {
    // Without a device nothing is created. The output is written only when every step succeeds, so
    // the caller should preset it to null to tell failure from success.
    CEngineLock lock(m_mutex);
    if (!m_deviceManage || !m_deviceManage->getDevice()) return;
    auto* v = new CViewWnd();
    // Registered before the back buffer may grow, so that a reset started there releases and
    // rebuilds the new view with the others. Registration also lets destroyView find it on the
    // failure path.
    g_views.push_back(v);
    v->setCreateFlags(m_deviceManage->getCreateFlags());
    v->create(window, m_deviceManage->getDevice());
    if (SUCCEEDED(growBackBufferForWindow(window))) {
        // If the back buffer grew, the reset has already restored this view; if not, it has not
        // been restored yet. Releasing first gives the restore below the same starting point in
        // both cases.
        v->InvalidateDeviceObjects();
        D3DPRESENT_PARAMETERS pp{};
        m_deviceManage->getPresentParams(&pp);
        if (SUCCEEDED(v->RestoreDeviceObjects(pp))) {
            if (view) *view = v;
            return;
        }
    }
    // Reached when growing or restoring failed. It deletes the view and empties its slot, so no
    // half-built view stays in the registry.
    destroyView(v);
}

void CEngineManage::destroyView(void* view) {
    CEngineLock lock(m_mutex);
    if (!view) return;
    // The loop variable is a reference so that the slot itself can be set to null. Slots are
    // emptied and not erased, which keeps this loop valid, and a pointer that matches no slot
    // deletes nothing.
    for (CViewWnd*& v : g_views)
        if (v == view) {
            delete v;
            v = nullptr;
        }
}

LONG CEngineManage::add3DObjectInstanceToView(void* view, void* instance, int layer) {
    CEngineLock lock(m_mutex);
    if (!view) return 0;
    return viewOf(view)->addInstance(static_cast<C3DObjectInstance*>(instance), layer);
}

void CEngineManage::visible3DObjectInstanceInView(void* view, void* instance, bool visible) {
    CEngineLock lock(m_mutex);
    if (!view || !instance) return;
    viewOf(view)->setInstanceVisible(static_cast<C3DObjectInstance*>(instance), visible);
}

void CEngineManage::remove3DObjectInstanceFromView(void* view, void* instance) {
    CEngineLock lock(m_mutex);
    if (!view || !instance) return;
    viewOf(view)->removeInstance(static_cast<C3DObjectInstance*>(instance));
}

LONG CEngineManage::renderView(void* view) {
    CEngineLock lock(m_mutex);
    if (!view) return 0;
    return viewOf(view)->render();
}

void CEngineManage::setInstLayerInView(void* view, void* instance, int layer) {
    CEngineLock lock(m_mutex);
    if (!view || !instance) return;
    viewOf(view)->setInstanceLayer(static_cast<C3DObjectInstance*>(instance), layer);
}

// With a null view or instance the layer output is not written, so callers should give it a
// starting value.
void CEngineManage::getInstLayerInView(void* view, void* instance, int* layer) {
    CEngineLock lock(m_mutex);
    if (!view || !instance) return;
    viewOf(view)->getInstanceLayer(static_cast<C3DObjectInstance*>(instance), layer);
}

void CEngineManage::getInstWithLayerInView(void* view, void** instance, int layer) {
    CEngineLock lock(m_mutex);
    if (!view || !instance) return;
    viewOf(view)->getInstanceWithLayer(reinterpret_cast<C3DObjectInstance**>(instance), layer);
}

// A null view is an error here and in setCameraToView, unlike in renderView, which returns 0 for
// it.
LONG CEngineManage::setLightToView(void* view, void* light) {
    CEngineLock lock(m_mutex);
    if (!view) return E_FAIL;
    return viewOf(view)->addLight(static_cast<CLight*>(light));
}

void CEngineManage::removeLightFromView(void* view, void* light) {
    CEngineLock lock(m_mutex);
    if (!view || !light) return;
    viewOf(view)->removeLight(static_cast<CLight*>(light));
}

// Passing a null camera does the same as removeCameraFromView, which goes through the same setter.
LONG CEngineManage::setCameraToView(void* view, void* camera) {
    CEngineLock lock(m_mutex);
    if (!view) return E_FAIL;
    viewOf(view)->setCamera(static_cast<CCamera*>(camera));
    return S_OK;
}

void CEngineManage::removeCameraFromView(void* view) {
    CEngineLock lock(m_mutex);
    if (!view) return;
    viewOf(view)->setCamera(nullptr);
}

bool CEngineManage::setBackground(void* view, void* data, int size, int) {
    CEngineLock lock(m_mutex);
    // Null input counts as nothing to do and reports true; false can only come from the view
    // itself. The unnamed last parameter is ignored.
    if (!view || !data) return true;
    return viewOf(view)->setBackground(data, size);
}

bool CEngineManage::setBackground(void* view, char* file) {
    CEngineLock lock(m_mutex);
    if (!view || !file) return true;
    return viewOf(view)->setBackground(file);
}

void CEngineManage::setMainWindowForView(void* view, HWND window) {
    if (view) viewOf(view)->setMainWindow(window);
}

// Measures the view's window anew on each call, so the result follows resizing at the cost of a
// pixel read. Whole pixels are converted to float. A null view leaves the outputs alone, while an
// unreadable window gives 0 by 0.
void CEngineManage::getsizeofView(void* view, float* width, float* height) {
    if (!view) return;
    int w = 0, h = 0;
    engineWindowClientSize(viewOf(view)->window(), &w, &h);
    if (width) *width = static_cast<float>(w);
    if (height) *height = static_cast<float>(h);
}

void CEngineManage::setViewBackgroundColor(void* view, DWORD color) {
    if (view) viewOf(view)->setBackgroundColor(color);
}

void CEngineManage::addChildWindowForView(void* view, HWND const window, int* index, bool enable) {
    CEngineLock lock(m_mutex);
    if (view) viewOf(view)->addChildWindow(window, index, enable);
}

void CEngineManage::setChildWindowStatus(void* view, int index, bool enable) {
    CEngineLock lock(m_mutex);
    if (view) viewOf(view)->setChildWindowStatus(index, enable);
}

void CEngineManage::removeChildWindow(void* view, int index) {
    CEngineLock lock(m_mutex);
    if (view) viewOf(view)->removeChildWindow(index);
}

LONG CEngineManage::handleMessage(void* view, unsigned int message, unsigned int wParam, LONG lParam) {
    CEngineLock lock(m_mutex);
    if (!view) return 0;
    return viewOf(view)->handleMessage(message, wParam, lParam);
}

void CEngineManage::resetInstObjPosition(void* view) {
    CEngineLock lock(m_mutex);
    if (view) viewOf(view)->resetInstObjPosition();
}

void CEngineManage::remainAspectandSize(void* view) {
    CEngineLock lock(m_mutex);
    if (view) viewOf(view)->remainAspectAndSize();
}

// ---- render buffers ----

bool CEngineManage::initBuffer(int id, void* view, DWORD width, DWORD height, DWORD* size, bool scale,
                               int bottomUp) {
    CEngineLock lock(m_mutex);
    if (!view) return false;
    return viewOf(view)->initBuffer(id, width, height, size, scale, bottomUp);
}

bool CEngineManage::initDefaultBuffer(void*, DWORD*, DWORD*, DWORD*) {
    return false;
}

// The buffer pointer is passed by reference so the view can fill it in. With a null view it keeps
// its old value, so check the result before using it.
bool CEngineManage::getRenderBuffer(int id, void* view, unsigned char*& bytes, DWORD* size) {
    CEngineLock lock(m_mutex);
    if (!view) return false;
    return viewOf(view)->getRenderBuffer(id, bytes, size);
}

void CEngineManage::startGetRenderBuffer(void*) {}
void CEngineManage::stopGetRenderBuffer(void*) {}

void CEngineManage::uninitBuffer(int id, void* view) {
    CEngineLock lock(m_mutex);
    if (view) viewOf(view)->uninitBuffer(id);
}

void CEngineManage::setBufferCB(void* view, int id, OffScreenBufferCallBack callback) {
    CEngineLock lock(m_mutex);
    if (view) viewOf(view)->setBufferCB(id, callback);
}

bool CEngineManage::saveRenderBuffertoImageFile(void* view, char* path, DWORD width, DWORD height) {
    CEngineLock lock(m_mutex);
    if (!view) return false;
    return viewOf(view)->saveRenderBufferToImageFile(path, width, height);
}

// ---- sprites ----

void CEngineManage::createSprite(void* view, int layer, int id, const char* file, bool fullView,
                                 void** sprite) {
    CEngineLock lock(m_mutex);
    if (!view) return;
    CViewWnd* v = viewOf(view);
    auto* s = new CSprite(layer, id, file, fullView, device());
    // Until the view accepts the sprite it belongs to this function, which must delete it on
    // refusal. The output is written only after acceptance.
    if (!v->insertSprite(s)) {
        delete s;
        return;
    }
    if (sprite) *sprite = s;
}

void CEngineManage::createSprite(void* view, int layer, int id, int width, int height, int bitsPerPixel,
                                 bool fullView, void** sprite) {
    CEngineLock lock(m_mutex);
    if (!view) return;
    CViewWnd* v = viewOf(view);
    // Builds a blank-sized sprite from dimensions and bit depth instead of an image file;
    // acceptance and ownership work as in the overload above.
    auto* s = new CSprite(layer, id, width, height, bitsPerPixel, fullView, device());
    if (!v->insertSprite(s)) {
        delete s;
        return;
    }
    if (sprite) *sprite = s;
}

bool CEngineManage::loadSpriteTexture(const void* sprite, const char* file) {
    CEngineLock lock(m_mutex);
    if (!sprite) return false;
    // The handle arrives as const, but loading a texture changes the sprite, so the const has to
    // be cast away.
    return static_cast<CSprite*>(const_cast<void*>(sprite))->loadTexture(file);
}

void CEngineManage::setSprite(void* sprite, unsigned char* pixels, DWORD size, bool topDown) {
    if (sprite) static_cast<CSprite*>(sprite)->setSprite(pixels, size, topDown);
}

void CEngineManage::setSpritePosition(void* sprite, float x, float y, float z) {
    CEngineLock lock(m_mutex);
    if (sprite) static_cast<CSprite*>(sprite)->setPosition(x, y, z);
}

void CEngineManage::setSpriteScale(void* sprite, float x, float y, float z) {
    CEngineLock lock(m_mutex);
    if (sprite) static_cast<CSprite*>(sprite)->setScale(x, y, z);
}

void CEngineManage::setSpriteRotation(void* sprite, float x, float y, float z) {
    CEngineLock lock(m_mutex);
    if (sprite) static_cast<CSprite*>(sprite)->setRotation(x, y, z);
}

// Leaves the removal to the view that holds the sprite, while the overload without a view deletes
// the object directly.
void CEngineManage::removeSprite(void* view, void* sprite) {
    CEngineLock lock(m_mutex);
    if (!view || !sprite) return;
    viewOf(view)->removeSprite(static_cast<CSprite*>(sprite));
}

void CEngineManage::removeSprite(void* sprite) {
    CEngineLock lock(m_mutex);
    // The handle is dead after this call. Null is harmless, because delete ignores it.
    delete static_cast<CSprite*>(sprite);
}

void CEngineManage::enableSprite(void* sprite, bool enable) {
    if (sprite) static_cast<CSprite*>(sprite)->enable(enable);
}

void CEngineManage::set2DSpritePosition(void* sprite, float x, float y) {
    if (sprite) static_cast<CSprite*>(sprite)->set2DPosition(x, y);
}

// ---- button menus ----

void CEngineManage::createButtonMenu(void** menu) {
    // Buttons need the device for their menu, so without one the output stays unwritten. The
    // caller gets a raw pointer and releases it through destroyButtonMenu.
    if (!m_deviceManage || !m_deviceManage->getDevice() || !menu) return;
    *menu = new CButtonMenu(m_deviceManage->getDevice());
}

void CEngineManage::addButtontoMenu(void* menu, char* name, const unsigned char* image, int size,
                                    const unsigned char* image2, int size2) {
    if (menu) static_cast<CButtonMenu*>(menu)->addButton(name, image, size, image2, size2);
}

void CEngineManage::addButtontoMenu(void* menu, char* name, char* file, char* file2) {
    if (menu) static_cast<CButtonMenu*>(menu)->addButton(name, file, file2);
}

// Buttons have no handles of their own; this and the other button calls pick one by the menu and
// its name.
void CEngineManage::posButtononMenu(void* menu, char* name, DWORD x, DWORD y) {
    if (menu) static_cast<CButtonMenu*>(menu)->posButton(name, x, y);
}

void CEngineManage::scaleButtononMenu(void* menu, char* name, DWORD width, DWORD height) {
    if (menu) static_cast<CButtonMenu*>(menu)->scaleButton(name, width, height);
}

void CEngineManage::visibleButtononMenu(void* menu, char* name, bool visible) {
    if (menu) static_cast<CButtonMenu*>(menu)->visibleButton(name, visible);
}

void CEngineManage::addButtonMenutoView(void* view, void* menu) {
    CEngineLock lock(m_mutex);
    if (view) viewOf(view)->setButtonMenu(static_cast<CButtonMenu*>(menu));
}

// A watermark is an ordinary button menu placed through a different setter, so it is built with
// the same calls as a menu.
void CEngineManage::addWaterMarktoView(void* view, void* menu) {
    CEngineLock lock(m_mutex);
    if (view) viewOf(view)->setWaterMark(static_cast<CButtonMenu*>(menu));
}

void CEngineManage::removeWaterMarkonView(void* view) {
    CEngineLock lock(m_mutex);
    // Clearing is done by setting null, so there is no separate removal call on the view.
    if (view) viewOf(view)->setWaterMark(nullptr);
}

void CEngineManage::destroyButtonMenu(void* menu) {
    CEngineLock lock(m_mutex);
    // The cast gives delete the real type, which it needs to run the destructor; deleting through
    // a void pointer would not.
    delete static_cast<CButtonMenu*>(menu);
}

void CEngineManage::changeButtonMenuState(void* menu, char* name, int state) {
    if (menu) static_cast<CButtonMenu*>(menu)->changeState(name, state);
}

void CEngineManage::removeButtononMenu(void* menu, char* name) {
    if (menu) static_cast<CButtonMenu*>(menu)->removeButton(name);
}

bool CEngineManage::createButtonOnMenu(void* menu, char* name, DWORD width, DWORD height) {
    CEngineLock lock(m_mutex);
    if (!menu) return false;
    return static_cast<CButtonMenu*>(menu)->createButton(name, width, height);
}

void CEngineManage::updateMenuButtonData(void* menu, char* name, unsigned char* pixels, DWORD size) {
    if (menu) static_cast<CButtonMenu*>(menu)->updateButtonData(name, pixels, size);
}

// ---- texts ----

void CEngineManage::createFont(const void* view, const char* face, DWORD height, DWORD flags) {
    CEngineLock lock(m_mutex);
    if (view) viewOf(view)->createFont(face, height, flags);
}

// Takes no font argument: the view alone identifies what is released.
void CEngineManage::destroyFont(const void* view) {
    CEngineLock lock(m_mutex);
    if (view) viewOf(view)->destroyFont();
}

void CEngineManage::addTextToList(const void* view, const char* text, int x, int y, unsigned char red,
                                  unsigned char green, unsigned char blue, unsigned char alpha,
                                  bool visible) {
    CEngineLock lock(m_mutex);
    if (view) viewOf(view)->addText(text, x, y, red, green, blue, alpha, visible);
}

// Texts are identified by their string and not by a handle: the first string selects the entry,
// the second replaces it. The coordinate, colour, visibility and removal calls below select by
// string too.
void CEngineManage::changeText(const void* view, const char* text, const char* newText) {
    CEngineLock lock(m_mutex);
    if (view) viewOf(view)->changeText(text, newText);
}

void CEngineManage::changeTextCoordinate(const void* view, const char* text, int x, int y) {
    CEngineLock lock(m_mutex);
    if (view) viewOf(view)->changeTextCoordinate(text, x, y);
}

void CEngineManage::changeTextCorlor(const void* view, const char* text, unsigned char red,
                                     unsigned char green, unsigned char blue, unsigned char alpha) {
    CEngineLock lock(m_mutex);
    if (view) viewOf(view)->changeTextColor(text, red, green, blue, alpha);
}

void CEngineManage::visibleText(const void* view, const char* text, bool visible) {
    CEngineLock lock(m_mutex);
    if (view) viewOf(view)->visibleText(text, visible);
}

void CEngineManage::removeText(const void* view, const char* text) {
    CEngineLock lock(m_mutex);
    if (view) viewOf(view)->removeText(text);
}
