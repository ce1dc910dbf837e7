/*
 * Draws one window's scene and keeps what belongs to it: model instances, three sprite lists,
 * lights, a camera, a background, menus, texts and buffers that receive copies of the frame. After
 * create(), RestoreDeviceObjects() makes the swap chain and other device objects, and render()
 * draws through them; InvalidateDeviceObjects() has to run before a device reset and
 * RestoreDeviceObjects() after it. Within a frame the order is background, first sprite list,
 * models, second list and watermark, then the copies for a saved image and the render buffers, and
 * last the third list, button menu and texts. Instances, lights, cameras and menus are told when a
 * view takes them up or lets them go.
 */
#include "engine/ViewWnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/ButtonMenu.h"
#include "engine/FillCrop.h"
#include "engine/Sprite.h"
#include "engine/TextureFont.h"
#include "ui/WinUser.h"

namespace {

// Any other format gives 0, and fillRenderBuffers then converts nothing and leaves the buffer's
// bytes as they were.
int bitsPerPixelOf(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_A2R10G10B10:
            return 32;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            return 16;
        default:
            return 0;
    }
}

// Rounds to the nearest pixel, for coordinates that are not negative, and keeps at least one pixel
// each way so the copy never gets an empty rectangle: 10.2 to 10.4 becomes 10 to 11.
RECT wholePixels(double x0, double y0, double x1, double y1) {
    RECT r{};
    r.left = static_cast<LONG>(x0 + 0.5);
    r.top = static_cast<LONG>(y0 + 0.5);
    r.right = std::max<LONG>(r.left + 1, static_cast<LONG>(x1 + 0.5));
    r.bottom = std::max<LONG>(r.top + 1, static_cast<LONG>(y1 + 0.5));
    return r;
}

// The part of a w x h picture that fills a target seen at the given aspect, in whole pixels.
RECT pictureCrop(UINT w, UINT h, double targetAspect) {
    // The target is passed as a shape, aspect by 1, since its size in pixels does not matter for
    // the crop.
    const dova::engine::FillCrop c = dova::engine::fillCrop(w, h, targetAspect, 1.0);
    return wholePixels(c.x0, c.y0, c.x0 + c.width, c.y0 + c.height);
}

// The part of a view's w x h back buffer, seen at shownAspect, that an output of outW x outH
// takes: the middle of the picture as seen, at the output's shape (the back buffer's pixels need
// not be square when the window it is fitted to has another shape).
RECT outputCrop(UINT w, UINT h, double shownAspect, UINT outW, UINT outH) {
    // With no known aspect the back buffer's pixels are taken as square.
    if (shownAspect <= 0 || w == 0 || h == 0) return pictureCrop(w, h, double(outW) / double(outH));
    // The crop is worked out in a space shownAspect wide and 1 high, then scaled to pixels. An
    // 800x600 back buffer shown at 16:9 for a 640x480 output keeps the middle 4/3 of a width of
    // 16/9, which is pixels 100 to 700 at full height.
    const dova::engine::FillCrop c = dova::engine::fillCrop(shownAspect, 1.0, outW, outH);
    return wholePixels(c.x0 / shownAspect * w, c.y0 * h, (c.x0 + c.width) / shownAspect * w,
                       (c.y0 + c.height) * h);
}

RECT outputCrop(IDirect3DSurface9* source, double shownAspect, UINT outW, UINT outH) {
    D3DSURFACE_DESC d{};
    // Zero output sizes are caught before they reach a division, and the whole surface is
    // returned. Without a source, d is still all zero and so is the rectangle.
    if (!source || FAILED(source->GetDesc(&d)) || outW == 0 || outH == 0)
        return RECT{0, 0, static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
    return outputCrop(d.Width, d.Height, shownAspect, outW, outH);
}

// Light slots a device may have enabled by another view: all of them are switched off
// before a frame except the ones this view sets.
constexpr DWORD kMaxLightSlots = 8;

}  // namespace

// The default matrices are what render() uses while no camera is set.
CViewWnd::CViewWnd() {
    D3DXMatrixIdentity(&m_viewMatrix);
    D3DXMatrixIdentity(&m_projMatrix);
    D3DXMatrixIdentity(&m_defaultView);
    D3DXMatrixIdentity(&m_defaultProj);
}

// Objects that know this view are told first, while the pointers to them are still held. The
// effect is taken back from the models before the instance list that leads to them is deleted.
CViewWnd::~CViewWnd() {
    if (m_camera) m_camera->removeView(this);
    for (CLight* l : m_lights) l->removeView(this);
    if (m_instances) {
        for (std::size_t i = 0; i < m_instances->Count(); ++i) {
            auto* e = static_cast<InstanceEntry*>(m_instances->GetPtr(i));
            if (e->instance) e->instance->removeView(this);
        }
    }
    dropEffectFromModels();
    delete m_instances;
    for (auto*& l : m_spriteLists) {
        delete l;
        l = nullptr;
    }
    if (m_quad) m_quad->Release();
    if (m_swapChain) m_swapChain->Release();
    if (m_frameBackBuffer) m_frameBackBuffer->Release();
    if (m_backgroundSurface) m_backgroundSurface->Release();
    dropScaledBackground();
    for (RenderBuffer* b : m_renderBuffers) {
        releaseRenderBuffer(b);
        delete b;
    }
    m_renderBuffers.clear();
    if (m_saveTarget) m_saveTarget->Release();
    for (auto*& c : m_children) {
        delete c;
        c = nullptr;
    }
    // Both fields are cleared before detachView, so nothing reached from that call finds a menu
    // still in place here. A menu that holds both places is detached once.
    CButtonMenu* menu = m_buttonMenu;
    CButtonMenu* mark = m_waterMark;
    m_buttonMenu = m_waterMark = nullptr;
    if (menu) menu->detachView(this);
    if (mark && mark != menu) mark->detachView(this);
    if (m_effect) m_effect->Release();
    m_effect = nullptr;
    destroyFont();
}

void CViewWnd::dropEffectFromModels() {
    // A model keeps the effect its view handed it; take it back before the view lets it go.
    if (!m_effect || !m_instances) return;
    for (std::size_t i = 0; i < m_instances->Count(); ++i) {
        auto* e = static_cast<InstanceEntry*>(m_instances->GetPtr(i));
        // Only a model that still has this very effect is changed; one that another view has since
        // given its own keeps it.
        if (e->instance && e->instance->model() && e->instance->model()->effect() == m_effect)
            e->instance->model()->setEffect(nullptr);
    }
}

// Stores the device without taking a reference. A missing effect is not an error: m_effect stays
// null and the rest of the class then draws without it.
HRESULT CViewWnd::create(HWND window, IDirect3DDevice9* device) {
    m_device = device;
    m_window = window;
    if (!m_device) return E_FAIL;
    IDirect3DSurface9* back = nullptr;
    if (SUCCEEDED(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back) {
        // The description is kept because its format is reused for the background, the render
        // buffers and saved images.
        back->GetDesc(&m_backBufferDesc);
        back->Release();
    }
    if (m_createFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) {
        if (FAILED(D3DXCreateEffectFromResourceA(m_device, nullptr, MAKEINTRESOURCEA(102), nullptr, nullptr,
                                                 0, nullptr, &m_effect, nullptr)))
            m_effect = nullptr;
    }
    return S_OK;
}

// ---- layer search ----

std::size_t CViewWnd::layerSearch(const CEntryArray* list, int key, bool sprites) const {
    // Finds where a new entry goes so that keys stay in ascending order. Sprite lists are ordered
    // by id and the instance list by layer, and the entries differ in type, so the flag has to
    // match the list. An empty list gives 0.
    auto keyAt = [&](std::size_t i) {
        return sprites ? static_cast<CSprite*>(list->GetPtr(i))->id()
                       : static_cast<InstanceEntry*>(list->GetPtr(i))->layer;
    };
    const std::size_t n = list->Count();
    if (n == 0) return 0;
    // Keys outside the range are settled first, so in the loop the key lies between the first and
    // the last one.
    if (key < keyAt(0)) return 0;
    if (key > keyAt(n - 1)) return n;
    long lo = 0, hi = static_cast<long>(n) - 1;
    while (lo <= hi) {
        const long m = (lo + hi) / 2;
        const int km = keyAt(m);
        // Equal keys have no fixed order among themselves. With keys 1, 3, 5, a new 3 goes before
        // the old one, while a new 1 is caught by the test against the previous key and goes after
        // it.
        if (key == km) return m;
        const bool hasNext = m + 1 < static_cast<long>(n);
        const bool hasPrev = m > 0;
        // Stops as soon as the key falls between two neighbours. With keys 1, 3, 5 and a new 4,
        // the middle is 3, the next is 5, and 2 is returned.
        if (key > km && hasNext && key <= keyAt(m + 1)) return m + 1;
        if (key < km && hasPrev && key >= keyAt(m - 1)) return m;
        if (key > km)
            lo = m + 1;
        else
            hi = m - 1;
    }
    return 0;
}

// ---- instances ----

int CViewWnd::findInstance(C3DObjectInstance* instance) const {
    // Compares pointers and gives -1 when the instance is not in this view or nothing has been
    // added yet.
    if (!m_instances) return -1;
    for (std::size_t i = 0; i < m_instances->Count(); ++i)
        if (static_cast<InstanceEntry*>(m_instances->GetPtr(i))->instance == instance)
            return static_cast<int>(i);
    return -1;
}

// A null instance or one already present counts as success and changes nothing, so the layer of an
// instance added twice stays the first one.
HRESULT CViewWnd::addInstance(C3DObjectInstance* instance, int layer) {
    if (!instance) return S_OK;
    if (!m_instances) m_instances = new CEntryArray(false, sizeof(InstanceEntry));
    if (findInstance(instance) >= 0) return S_OK;
    InstanceEntry entry{layer, instance, true};
    instance->setViewSize(width(), height());
    instance->setWindow(m_window);
    instance->addView(this);
    // The model now uses this view's effect; dropEffectFromModels() takes it back before the
    // effect is released.
    if (m_effect && instance->model()) instance->model()->setEffect(m_effect);
    return SUCCEEDED(m_instances->Insert(layerSearch(m_instances, layer, false), &entry)) ? S_OK : E_FAIL;
}

void CViewWnd::setInstanceVisible(C3DObjectInstance* instance, bool visible) {
    const int i = findInstance(instance);
    if (i >= 0) static_cast<InstanceEntry*>(m_instances->GetPtr(i))->visible = visible;
}

// Takes the instance out of the view without deleting it. An instance that is not here is not
// touched at all.
void CViewWnd::removeInstance(C3DObjectInstance* instance) {
    const int i = findInstance(instance);
    if (i < 0) return;
    m_instances->Remove(i);
    instance->removeView(this);
}

void CViewWnd::setInstanceLayer(C3DObjectInstance* instance, int layer) {
    const int i = findInstance(instance);
    // Only the number changes: the entry stays where it is in the list and so keeps its turn in
    // the drawing order.
    if (i >= 0) static_cast<InstanceEntry*>(m_instances->GetPtr(i))->layer = layer;
}

bool CViewWnd::getInstanceLayer(C3DObjectInstance* instance, int* layer) const {
    const int i = findInstance(instance);
    if (i < 0) return false;
    if (layer) *layer = static_cast<InstanceEntry*>(m_instances->GetPtr(i))->layer;
    return true;
}

void CViewWnd::getInstanceWithLayer(C3DObjectInstance** instance, int layer) const {
    // Before the first addInstance the caller's pointer is left as it was. After that it becomes
    // null when no entry has the layer, or the first match in list order.
    if (!m_instances || !instance) return;
    *instance = nullptr;
    for (std::size_t i = 0; i < m_instances->Count(); ++i) {
        auto* e = static_cast<InstanceEntry*>(m_instances->GetPtr(i));
        if (e->layer == layer) {
            *instance = e->instance;
            return;
        }
    }
}

std::vector<C3DObjectInstance*> CViewWnd::instanceOrder() const {
    std::vector<C3DObjectInstance*> out;
    // The list order is also the order in which render() draws the models.
    for (std::size_t i = 0; m_instances && i < m_instances->Count(); ++i)
        out.push_back(static_cast<InstanceEntry*>(m_instances->GetPtr(i))->instance);
    return out;
}

// ---- lights and camera ----

HRESULT CViewWnd::addLight(CLight* light) {
    // A light's place in m_lights is the device slot that render() gives it, so a light may be in
    // the list only once.
    if (!light || std::find(m_lights.begin(), m_lights.end(), light) != m_lights.end()) return S_OK;
    m_lights.push_back(light);
    light->addView(this);
    return S_OK;
}

void CViewWnd::removeLight(CLight* light) {
    auto it = std::find(m_lights.begin(), m_lights.end(), light);
    if (it == m_lights.end()) return;
    // Switches the slot off at once. The lights behind it move down by one, and the next render()
    // sets the slots again: after removing the first of three, slots 0 and 1 are filled and slot 2
    // is turned off.
    if (m_device) m_device->LightEnable(static_cast<DWORD>(it - m_lights.begin()), FALSE);
    m_lights.erase(it);
    light->removeView(this);
}

// The view does not own the camera. Null is allowed and brings back the default matrices.
void CViewWnd::setCamera(CCamera* camera) {
    if (m_camera) m_camera->removeView(this);
    m_camera = camera;
    if (m_camera) m_camera->addView(this);
}

// ---- sprites ----

bool CViewWnd::insertSprite(CSprite* sprite) {
    // On success the view takes over the sprite, which removeSprite() later deletes; after a false
    // return it is still the caller's.
    const int index = listIndexForLayer(sprite->layer());
    if (!m_spriteLists[index]) m_spriteLists[index] = new CEntryArray(true);
    CEntryArray* list = m_spriteLists[index];
    if (FAILED(list->Insert(layerSearch(list, sprite->id(), true), sprite))) return false;
    sprite->setViewSize(static_cast<int>(width()), static_cast<int>(height()));
    sprite->setWindow(m_window);
    // Offsets are given out again for the whole list, since an insertion moves the later sprites.
    // Three sprites get 3, 2 and 1, so the later one has the smaller offset. A removal leaves a
    // gap in the numbers but keeps their order.
    if (index == 1) {
        const std::size_t n = list->Count();
        for (std::size_t i = 0; i < n; ++i)
            static_cast<CSprite*>(list->GetPtr(i))->setDepthOffset(static_cast<float>(n - i));
    }
    return true;
}

// Searches only the list that the sprite's current layer leads to. On success the sprite is
// deleted, so the caller's pointer may not be used again.
bool CViewWnd::removeSprite(CSprite* sprite) {
    CEntryArray* list = m_spriteLists[listIndexForLayer(sprite->layer())];
    if (!list) return false;
    for (std::size_t i = 0; i < list->Count(); ++i) {
        if (list->GetPtr(i) == sprite) {
            list->Remove(i);
            delete sprite;
            return true;
        }
    }
    return false;
}

void CViewWnd::drawSpriteList(int index) {
    CEntryArray* list = m_spriteLists[index];
    // Lists 1 and 2 hold the overlays meant to stand in front: they are drawn over the models,
    // not depth-tested against them (a heart placed at the head's depth would be cut by the head).
    // Within a list the later (nearer) sprite is drawn last, so the order stays as the depth
    // offsets give it.
    const bool overModels = index != 0;
    for (std::size_t i = 0; list && i < list->Count(); ++i) {
        auto* s = static_cast<CSprite*>(list->GetPtr(i));
        if (!s->enabled()) continue;
        // Set before each sprite, so that depth testing is off whatever state the previous one
        // left behind.
        if (overModels) m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
        s->render(m_quad, m_frameAspect);
    }
    // The models and the next frame count on depth testing being on.
    if (overModels) m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
}

// Prefers the window's client area, because that is the shape the viewer sees. A minimised window
// has an empty one, and the back buffer's shape is used instead; 0 means that no shape is known,
// and callers test for it.
double CViewWnd::shownAspect() const {
    RECT rc{};
    if (m_window && ::GetClientRect(m_window, &rc) && rc.right > rc.left && rc.bottom > rc.top)
        return double(rc.right - rc.left) / double(rc.bottom - rc.top);
    return height() > 0 ? double(width()) / double(height()) : 0.0;
}

// ---- background ----

// The background as each frame copies it: the image itself when it has the back buffer's size,
// else a copy scaled to that size once (the same point sampling as a scaling every frame), so
// that a frame copies it without scaling. A picture of another shape fills the view and is cut
// at two sides rather than stretched.
IDirect3DSurface9* CViewWnd::backgroundForFrame() {
    // m_frameAspect must already hold this frame's value. Any failure in here falls back to the
    // source image, which render() then stretches over the whole target.
    D3DSURFACE_DESC desc{};
    if (FAILED(m_backgroundSurface->GetDesc(&desc))) return m_backgroundSurface;
    const RECT shown = pictureCrop(desc.Width, desc.Height, m_frameAspect);
    // Equal size is not enough. A 1280x720 image on a 1280x720 back buffer shown in a 4:3 window
    // still has to be cut to its middle 960 columns, so the crop must cover the full image too.
    if (desc.Width == width() && desc.Height == height() && shown.left == 0 && shown.top == 0 &&
        shown.right == static_cast<LONG>(desc.Width) && shown.bottom == static_cast<LONG>(desc.Height))
        return m_backgroundSurface;
    // The copy stays good until the window changes shape. A new image or a device reset drops it
    // elsewhere.
    if (m_scaledBackground && m_scaledBackgroundAspect == m_frameAspect) return m_scaledBackground;
    dropScaledBackground();
    IDirect3DSurface9* scaled = nullptr;
    if (FAILED(m_device->CreateRenderTarget(width(), height(), m_backBufferDesc.Format, D3DMULTISAMPLE_NONE,
                                            0, FALSE, &scaled, nullptr)) ||
        !scaled)
        return m_backgroundSurface;
    // The crop is stretched over the full copy on purpose: presenting it in a window of
    // m_frameAspect restores the right proportions.
    if (FAILED(m_device->StretchRect(m_backgroundSurface, &shown, scaled, nullptr, D3DTEXF_NONE))) {
        scaled->Release();
        return m_backgroundSurface;
    }
    m_scaledBackground = scaled;
    m_scaledBackgroundAspect = m_frameAspect;
    return m_scaledBackground;
}

// Has to be called whenever the source image changes or goes away, or frames would keep showing
// the old one.
void CViewWnd::dropScaledBackground() {
    if (m_scaledBackground) m_scaledBackground->Release();
    m_scaledBackground = nullptr;
    m_scaledBackgroundAspect = 0;
}

bool CViewWnd::loadBackgroundFile() {
    // The header is read first because the surface is made in the image's own size.
    // m_backgroundSurface is overwritten without a release, so callers let the old surface go
    // beforehand; it is set only when everything has worked.
    D3DXIMAGE_INFO info{};
    if (FAILED(D3DXGetImageInfoFromFileA(m_backgroundFile.c_str(), &info))) return false;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(m_device->CreateOffscreenPlainSurface(info.Width, info.Height, m_backBufferDesc.Format,
                                                     D3DPOOL_DEFAULT, &surface, nullptr)) ||
        !surface)
        return false;
    // Opaque black is passed as the colour key, so D3DX turns such pixels into transparent black.
    if (FAILED(D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, m_backgroundFile.c_str(), nullptr,
                                        D3DX_FILTER_LINEAR, 0xFF000000, nullptr))) {
        surface->Release();
        return false;
    }
    m_backgroundSurface = surface;
    m_backgroundOn = true;
    return true;
}

bool CViewWnd::loadBackgroundMemory() {
    D3DXIMAGE_INFO info{};
    // Works like loadBackgroundFile(), but from the kept bytes, so it can run again after a device
    // reset.
    const UINT size = static_cast<UINT>(m_backgroundData.size());
    if (FAILED(D3DXGetImageInfoFromFileInMemory(m_backgroundData.data(), size, &info))) return false;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(m_device->CreateOffscreenPlainSurface(info.Width, info.Height, m_backBufferDesc.Format,
                                                     D3DPOOL_DEFAULT, &surface, nullptr)) ||
        !surface)
        return false;
    if (FAILED(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, m_backgroundData.data(), size,
                                               nullptr, D3DX_FILTER_LINEAR, 0xFF000000, nullptr))) {
        surface->Release();
        return false;
    }
    m_backgroundSurface = surface;
    m_backgroundOn = true;
    return true;
}

// The old picture is dropped first, so a name that fails to load leaves the plain background
// colour. A null or empty name only removes the picture and counts as success.
bool CViewWnd::setBackground(const char* file) {
    if (!m_device) return false;
    if (m_backgroundSurface) m_backgroundSurface->Release();
    dropScaledBackground();
    m_backgroundSurface = nullptr;
    m_backgroundOn = false;
    if (!file || !*file) return true;
    // A longer name cannot be kept whole; truncating it would name another file.
    if (std::strlen(file) > 259) return false;
    m_backgroundFile = file;
    return loadBackgroundFile();
}

bool CViewWnd::setBackground(const void* data, int size) {
    if (!m_device) return false;
    if (m_backgroundSurface) m_backgroundSurface->Release();
    dropScaledBackground();
    m_backgroundSurface = nullptr;
    m_backgroundOn = false;
    if (!data || size <= 0) return true;
    const auto* p = static_cast<const unsigned char*>(data);
    // The bytes are copied, since RestoreDeviceObjects() decodes them again after a reset, when
    // the caller's memory may be gone.
    m_backgroundData.assign(p, p + size);
    return loadBackgroundMemory();
}

// ---- menus ----

void CViewWnd::setButtonMenu(CButtonMenu* menu) {
    // The new menu is in place before the old one is detached, so a call to clearMenuPlaces() for
    // the old menu cannot wipe the new one. An old menu that is also the watermark stays attached,
    // as the view still uses it.
    CButtonMenu* old = m_buttonMenu;
    m_buttonMenu = menu;
    if (old && old != menu && old != m_waterMark) old->detachView(this);
    if (menu) menu->attachView(this);
}

void CViewWnd::setWaterMark(CButtonMenu* menu) {
    // Mirrors setButtonMenu(): a menu that is still the button menu is not detached.
    CButtonMenu* old = m_waterMark;
    m_waterMark = menu;
    if (old && old != menu && old != m_buttonMenu) old->detachView(this);
    if (menu) menu->attachView(this);
}

// Only forgets the menu, from either place or both; it does not call detachView, so it can be used
// from within a detach.
void CViewWnd::clearMenuPlaces(CButtonMenu* menu) {
    if (m_buttonMenu == menu) m_buttonMenu = nullptr;
    if (m_waterMark == menu) m_waterMark = nullptr;
}

// ---- child windows ----

void CViewWnd::addChildWindow(HWND window, int* index, bool enable) {
    // A slot number stays valid for its window until removeChildWindow(). *index is written only
    // on success, so a caller that has to notice a full table should set it beforehand.
    if (!window) return;
    int slot;
    // Freed slots are used up before the table grows, the last one freed first.
    if (!m_freeChildren.empty()) {
        slot = m_freeChildren.back();
        m_freeChildren.pop_back();
    } else {
        if (m_childCount >= kMaxChildWindows) return;  // all 100 slots are in use
        slot = static_cast<int>(m_childCount++);
    }
    m_children[slot] = new ChildWindowEntry{window, true};
    // render() presents the frame to the slots in m_activeChildren; the others keep their entry
    // but get no picture.
    if (enable) m_activeChildren.push_back(slot);
    if (index) *index = slot;
}

void CViewWnd::setChildWindowStatus(int slot, bool enable) {
    // Slots out of range or already freed are ignored.
    if (slot < 0 || static_cast<std::uint64_t>(slot) >= m_childCount || !m_children[slot]) return;
    m_children[slot]->enabled = enable;
    if (enable) {
        // Without this test a slot enabled twice would be presented twice in each frame.
        if (std::find(m_activeChildren.begin(), m_activeChildren.end(), slot) == m_activeChildren.end())
            m_activeChildren.push_back(slot);
    } else {
        m_activeChildren.erase(std::remove(m_activeChildren.begin(), m_activeChildren.end(), slot),
                               m_activeChildren.end());
    }
}

void CViewWnd::removeChildWindow(int slot) {
    if (slot < 0 || static_cast<std::uint64_t>(slot) >= m_childCount || !m_children[slot]) return;
    // Deletes the entry only, not the window. m_childCount does not go down; the slot number goes
    // to the free list for the next window.
    delete m_children[slot];
    m_children[slot] = nullptr;
    m_activeChildren.erase(std::remove(m_activeChildren.begin(), m_activeChildren.end(), slot),
                           m_activeChildren.end());
    m_freeChildren.push_back(slot);
}

// ---- device objects ----

HRESULT CViewWnd::RestoreDeviceObjects(D3DPRESENT_PARAMETERS params) {
    // Expects the device objects to have been released by InvalidateDeviceObjects(), because most
    // pointers are simply overwritten here.
    if (!m_device) return E_FAIL;
    // Without a swap chain render() does nothing and still reports success.
    if (FAILED(m_device->CreateAdditionalSwapChain(&params, &m_swapChain))) m_swapChain = nullptr;
    IDirect3DSurface9* back = nullptr;
    if (SUCCEEDED(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back) {
        back->GetDesc(&m_backBufferDesc);
        back->Release();
    }
    // The back buffer may have another size after the reset, so sprites and instances are told the
    // new one.
    for (CEntryArray* list : m_spriteLists)
        for (std::size_t i = 0; list && i < list->Count(); ++i)
            static_cast<CSprite*>(list->GetPtr(i))
                ->setViewSize(static_cast<int>(width()), static_cast<int>(height()));
    for (std::size_t i = 0; m_instances && i < m_instances->Count(); ++i) {
        auto* e = static_cast<InstanceEntry*>(m_instances->GetPtr(i));
        if (e->instance) e->instance->setViewSize(width(), height());
    }
    const float W = static_cast<float>(width()), H = static_cast<float>(height());
    // 96 bytes are four vertices of 24: x, y, z, rhw, u and v as floats.
    if (SUCCEEDED(m_device->CreateVertexBuffer(96, 0, D3DFVF_XYZRHW | D3DFVF_TEX1, D3DPOOL_MANAGED, &m_quad,
                                               nullptr)) &&
        m_quad) {
        void* p = nullptr;
        if (SUCCEEDED(m_quad->Lock(0, 0, &p, 0)) && p) {
            // Triangle strip order: top right, bottom right, top left, bottom left. The half pixel
            // shift aligns texels with pixels, and the sprites draw with this quad.
            const QuadVertex v[4] = {{W - 0.5f, -0.5f, 0.5f, 1, 1, 0},
                                     {W - 0.5f, H - 0.5f, 0.5f, 1, 1, 1},
                                     {-0.5f, -0.5f, 0.5f, 1, 0, 0},
                                     {-0.5f, H - 0.5f, 0.5f, 1, 0, 1}};
            std::memcpy(p, v, sizeof(v));
            m_quad->Unlock();
        }
    } else {
        m_quad = nullptr;
    }
    // A device reset puts render states back to their defaults, so the view's basic ones are set
    // again here.
    m_device->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    m_device->SetRenderState(D3DRS_AMBIENT, 0x33333333);
    m_device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    m_device->SetRenderState(D3DRS_CLIPPING, TRUE);
    // Decides which conversion fillRenderBuffers() uses, so it has to follow the new back buffer
    // format.
    m_bitsPerPixel = bitsPerPixelOf(m_backBufferDesc.Format);
    if (m_buttonMenu) m_buttonMenu->onResetDevice();
    if (m_waterMark) m_waterMark->onResetDevice();
    // The picture's surface is in the default pool and did not survive the reset; it is loaded
    // again from the kept name.
    if (!m_backgroundFile.empty()) {
        if (m_backgroundSurface) m_backgroundSurface->Release();
        dropScaledBackground();
        m_backgroundSurface = nullptr;
        m_backgroundOn = false;
        loadBackgroundFile();
    }
    // This runs second, so when both a file name and image bytes are held, the bytes win if they
    // load.
    if (!m_backgroundData.empty()) {
        if (m_backgroundSurface) m_backgroundSurface->Release();
        dropScaledBackground();
        m_backgroundSurface = nullptr;
        m_backgroundOn = false;
        loadBackgroundMemory();
    }
    // Goes over a copy because initBuffer() can append to the list. For a known id it keeps the
    // record with its size and callback and makes only the pixels and surfaces anew.
    for (RenderBuffer* b : std::vector<RenderBuffer*>(m_renderBuffers))
        initBuffer(b->id, b->width, b->height, nullptr, b->scaling, b->bottomUp);
    if (m_effect) m_effect->OnResetDevice();
    if (m_font) m_font->onResetDevice();
    return S_OK;
}

HRESULT CViewWnd::InvalidateDeviceObjects() {
    for (CEntryArray* list : m_spriteLists)
        for (std::size_t i = 0; list && i < list->Count(); ++i)
            if (FAILED(static_cast<CSprite*>(list->GetPtr(i))->invalidateDeviceObjects())) return E_FAIL;
    // Direct3D 9 refuses a reset while default-pool surfaces or additional swap chains still
    // exist, so each reference has to go. The pointers are cleared afterwards so that neither the
    // destructor nor a second call releases them again.
    if (m_quad) m_quad->Release();
    if (m_swapChain) m_swapChain->Release();
    if (m_frameBackBuffer) m_frameBackBuffer->Release();
    if (m_backgroundSurface) m_backgroundSurface->Release();
    dropScaledBackground();
    m_quad = nullptr;
    m_swapChain = nullptr;
    m_frameBackBuffer = nullptr;
    m_backgroundSurface = nullptr;
    // Only the contents are freed. The records stay in the list, and RestoreDeviceObjects() fills
    // them again.
    for (RenderBuffer* b : m_renderBuffers) releaseRenderBuffer(b);
    // A pending frame save holds a default-pool target, which would make the device reset fail;
    // the request is dropped instead.
    if (m_saveTarget) m_saveTarget->Release();
    m_saveTarget = nullptr;
    m_saveEvent.reset();
    if (m_buttonMenu) m_buttonMenu->onLostDevice();
    if (m_waterMark) m_waterMark->onLostDevice();
    if (m_effect) m_effect->OnLostDevice();
    if (m_font) m_font->onLostDevice();
    return S_OK;
}

// ---- rendering ----

HRESULT CViewWnd::render() {
    if (!m_device) return S_OK;
    // While the device is lost, frames are skipped. Once it can be reset, the code is returned so
    // that the owner of the device does it, and needReset holds back drawing until it is cleared
    // elsewhere.
    if (lost) {
        const HRESULT hr = m_device->TestCooperativeLevel();
        if (hr == D3DERR_DEVICELOST) return S_OK;
        if (hr == D3DERR_DEVICENOTRESET) {
            needReset = true;
            return D3DERR_DEVICENOTRESET;
        }
    }
    if (needReset || !m_swapChain) return S_OK;

    // This adds a reference to the back buffer, which is released after Present. A return added in
    // between would have to release it too, or the next reset fails.
    if (FAILED(m_swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &m_frameBackBuffer)) ||
        !m_frameBackBuffer) {
        m_frameBackBuffer = nullptr;
        return S_OK;
    }
    m_device->SetRenderTarget(0, m_frameBackBuffer);
    // Has to be set before the background, the camera and the render buffer crops below, which all
    // read it.
    m_frameAspect = shownAspect();
    // A background covers the whole target: the target is then cleared only when it is not drawn.
    IDirect3DSurface9* background = m_backgroundOn && m_backgroundSurface ? backgroundForFrame() : nullptr;
    m_device->Clear(0, nullptr, background ? D3DCLEAR_ZBUFFER : D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                    m_backgroundColor, 1.0f, 0);

    DWORD i = 0;
    for (CLight* l : m_lights) {
        const D3DLIGHT9 record = l->getD3DLight();
        m_device->SetLight(i, &record);
        m_device->LightEnable(i, TRUE);
        ++i;
    }
    // Another view may have left more light slots on; this view's frame uses only its own.
    for (DWORD k = i; k < std::max<DWORD>(kMaxLightSlots, m_lightsEnabledLastFrame); ++k)
        m_device->LightEnable(k, FALSE);
    // Remembered because a view may have used more slots than the usual 8: after a frame with 10
    // lights, a frame with 2 turns off slots 2 to 9.
    m_lightsEnabledLastFrame = i;
    if (m_effect) {
        const D3DXVECTOR4 dir(0, 0, -1, 0);
        m_effect->SetVector("lhtDir", &dir);
    }
    if (m_camera) {
        // The picture is seen at the shape it is shown at: the projection's aspect is that one,
        // and the camera keeps it so that the graphics manager places tracked points with it.
        if (m_frameAspect > 0) m_camera->setAspect(static_cast<float>(m_frameAspect));
        // The matrices are kept in members because the effect's combined matrix is built from them
        // further down.
        m_camera->buildViewMatrix(&m_viewMatrix);
        m_camera->buildProjectionMatrix(&m_projMatrix);
        m_device->SetTransform(D3DTS_VIEW, &m_viewMatrix);
        m_device->SetTransform(D3DTS_PROJECTION, &m_projMatrix);
    } else {
        m_viewMatrix = m_defaultView;
        m_projMatrix = m_defaultProj;
        m_device->SetTransform(D3DTS_VIEW, &m_defaultView);
        m_device->SetTransform(D3DTS_PROJECTION, &m_defaultProj);
    }

    const bool began = SUCCEEDED(m_device->BeginScene());
    if (began) {
        if (m_effect) m_effect->SetTechnique("RenderScene");
        // The target was not cleared when a background was expected, so a failed copy has to be
        // made up for with a clear, or old pixels would remain.
        if (background &&
            FAILED(m_device->StretchRect(background, nullptr, m_frameBackBuffer, nullptr, D3DTEXF_NONE)))
            m_device->Clear(0, nullptr, D3DCLEAR_TARGET, m_backgroundColor, 1.0f, 0);
        drawSpriteList(0);
        for (std::size_t k = 0; m_instances && k < m_instances->Count(); ++k) {
            auto* e = static_cast<InstanceEntry*>(m_instances->GetPtr(k));
            // Hidden instances stay in the list, so they come back in the same place in the order.
            if (!e->visible || !e->instance) continue;
            // getWorldMatrix() is read after this call so that it reflects the instance's present
            // position.
            e->instance->buildWorldMatrix();
            const D3DXMATRIX world = e->instance->getWorldMatrix();
            m_device->SetTransform(D3DTS_WORLD, &world);
            if (m_effect) {
                D3DXMATRIX viewProj;
                // View comes first, as D3DX multiplies row vectors from the left.
                D3DXMatrixMultiply(&viewProj, &m_viewMatrix, &m_projMatrix);
                m_effect->SetMatrix("g_mViewProj", &viewProj);
                m_effect->SetMatrix("g_mWorld", &world);
            }
            e->instance->render();
        }
        drawSpriteList(1);
        if (m_waterMark) m_waterMark->render();
        // Both copies are taken at this point on purpose of the order: they show the background,
        // the first two sprite lists, the models and the watermark, while the third list, button
        // menu and texts appear only on screen. Moving a call across these lines changes what the
        // outputs contain.
        serveFrameSave();
        fillRenderBuffers();
        drawSpriteList(2);
        if (m_buttonMenu) m_buttonMenu->render();
        if (m_font)
            for (const ViewText& t : m_texts)
                if (t.visible)
                    m_font->drawString(static_cast<float>(t.x), static_cast<float>(t.y),
                                       D3DCOLOR_ARGB(t.alpha, t.red, t.green, t.blue), t.text.c_str());
        m_device->EndScene();
    } else if (background) {
        // No scene was begun, so the background was not copied and the target not cleared; it is
        // cleared before it is presented.
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, m_backgroundColor, 1.0f, 0);
    }

    HRESULT last = m_swapChain->Present(nullptr, nullptr, m_window, nullptr, 0);
    // The same back buffer is presented once more for each child window, which relies on its
    // contents surviving a Present, as D3DSWAPEFFECT_COPY guarantees.
    for (int slot : m_activeChildren)
        if (slot >= 0 && slot < kMaxChildWindows && m_children[slot] && m_children[slot]->window)
            last = m_swapChain->Present(nullptr, nullptr, m_children[slot]->window, nullptr, 0);
    m_frameBackBuffer->Release();
    m_frameBackBuffer = nullptr;
    // A lost device is noted here and handled at the start of the next render().
    if (last == D3DERR_DEVICELOST) lost = true;
    return S_OK;
}

// ---- render buffers ----

void CViewWnd::releaseRenderBuffer(RenderBuffer* b) {
    // Frees the memory and the surfaces but keeps the record with its id, size and callback. A
    // pointer obtained earlier from getRenderBuffer() is invalid from here on.
    delete[] b->pixels;
    b->pixels = nullptr;
    if (b->systemCopy) b->systemCopy->Release();
    if (b->scaleTarget) b->scaleTarget->Release();
    b->systemCopy = nullptr;
    b->scaleTarget = nullptr;
    b->initialised = false;
}

bool CViewWnd::initBuffer(int id, DWORD width, DWORD height, DWORD* size, bool scale, int bottomUp) {
    RenderBuffer* b = nullptr;
    for (RenderBuffer* r : m_renderBuffers)
        if (r->id == id) {
            b = r;
            break;
        }
    // A live buffer is never replaced, as its pixels may be in use by a caller; uninitBuffer() has
    // to come first.
    if (b && b->initialised) {
        std::printf("[CViewWnd::initBuffer id:%d] Inited\n", id);
        return false;
    }
    const bool fresh = b == nullptr;
    // Owns a new record until it is complete, so the early returns below free it and the list
    // never holds a half-made one. For a known id the size and row order passed in are ignored in
    // favour of the stored ones.
    std::unique_ptr<RenderBuffer> made;
    if (fresh) {
        made = std::make_unique<RenderBuffer>();
        b = made.get();
        b->id = id;
        b->width = width;
        b->height = height;
        b->bottomUp = bottomUp;
    }
    // A buffer of the back buffer's size needs no scaling step. One made with scale false must
    // have that size, since GetRenderTargetData copies only between equal sizes.
    b->scaling = scale && !(b->width == this->width() && b->height == this->height());
    // Three bytes a pixel without row padding: 640x480 gives 921600.
    b->size = b->width * b->height * 3;
    if (size) *size = b->size;
    if (!m_device || b->width == 0 || b->height == 0) return false;
    // The nothrow form sends a failed allocation through the same clean-up as a failed surface.
    // The bytes hold nothing meaningful until the first frame fills them.
    b->pixels = new (std::nothrow) unsigned char[b->size];
    bool ok = b->pixels != nullptr;
    if (ok)
        ok = SUCCEEDED(m_device->CreateOffscreenPlainSurface(b->width, b->height, m_backBufferDesc.Format,
                                                             D3DPOOL_SYSTEMMEM, &b->systemCopy, nullptr)) &&
             b->systemCopy;
    if (ok && b->scaling)
        ok = SUCCEEDED(m_device->CreateRenderTarget(b->width, b->height, m_backBufferDesc.Format,
                                                    D3DMULTISAMPLE_NONE, 0, FALSE, &b->scaleTarget,
                                                    nullptr)) &&
             b->scaleTarget;
    if (!ok) {
        releaseRenderBuffer(b);
        return false;
    }
    if (fresh) m_renderBuffers.push_back(made.release());
    b->initialised = true;
    return true;
}

bool CViewWnd::getRenderBuffer(int id, unsigned char*& bytes, DWORD* size) {
    for (RenderBuffer* r : m_renderBuffers)
        if (r->id == id) {
            // The record exists but has no memory between InvalidateDeviceObjects() and
            // RestoreDeviceObjects(), so callers have to expect false then.
            if (!r->pixels) return false;
            // Hands out the live memory and no copy; each later frame writes over it.
            bytes = r->pixels;
            if (size) *size = r->size;
            return true;
        }
    return false;
}

void CViewWnd::uninitBuffer(int id) {
    for (auto it = m_renderBuffers.begin(); it != m_renderBuffers.end(); ++it)
        if ((*it)->id == id) {
            releaseRenderBuffer(*it);
            delete *it;
            m_renderBuffers.erase(it);
            return;
        }
}

void CViewWnd::setBufferCB(int id, OffScreenBufferCallBack callback) {
    for (RenderBuffer* r : m_renderBuffers)
        if (r->id == id) {
            // The callback is kept in the record, so it survives a device reset. An unknown id is
            // ignored, so the buffer has to be made first.
            r->callback = callback;
            return;
        }
}

void CViewWnd::fillRenderBuffers() {
    if (m_renderBuffers.empty()) return;
    IDirect3DSurface9* target = nullptr;
    // This takes a reference to the target, released after the loop. Failures inside the loop
    // therefore use break and not return.
    if (FAILED(m_device->GetRenderTarget(0, &target)) || !target) return;
    const D3DFORMAT format = m_backBufferDesc.Format;
    for (RenderBuffer* b : m_renderBuffers) {
        if (!b->pixels || !b->systemCopy || (b->scaling && !b->scaleTarget)) continue;
        // A buffer of another shape than the view takes its middle, not a stretched picture.
        if (b->scaling) {
            const RECT shown = outputCrop(target, m_frameAspect, b->width, b->height);
            if (FAILED(m_device->StretchRect(target, &shown, b->scaleTarget, nullptr, D3DTEXF_NONE))) break;
        }
        // The size now matches either way, so the pixels can be read back from the device into
        // system memory.
        if (FAILED(m_device->GetRenderTargetData(b->scaling ? b->scaleTarget : target, b->systemCopy))) break;
        D3DLOCKED_RECT lr{};
        if (FAILED(b->systemCopy->LockRect(&lr, nullptr, D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK))) break;
        D3DSURFACE_DESC desc{};
        b->systemCopy->GetDesc(&desc);
        const UINT W = desc.Width, H = desc.Height;
        const auto* src = static_cast<const unsigned char*>(lr.pBits);
        unsigned char* dst = b->pixels;
        if (m_bitsPerPixel == 32) {
            for (UINT y = 0; y < H; ++y) {
                const unsigned char* s = src + static_cast<std::size_t>(lr.Pitch) * y;
                // Bottom-up rows keep the blue, green, red order, and with 480 rows the first
                // source row goes to row 479. Top-down rows swap to red, green, blue. A source
                // pixel of 10, 20, 30 is stored as 10, 20, 30 in the first case and as 30, 20, 10
                // in the second.
                if (b->bottomUp) {
                    unsigned char* d = dst + static_cast<std::size_t>(H - 1 - y) * W * 3;
                    for (UINT x = 0; x < W; ++x) {
                        d[x * 3] = s[x * 4];
                        d[x * 3 + 1] = s[x * 4 + 1];
                        d[x * 3 + 2] = s[x * 4 + 2];
                    }
                } else {
                    unsigned char* d = dst + static_cast<std::size_t>(y) * W * 3;
                    for (UINT x = 0; x < W; ++x) {
                        d[x * 3] = s[x * 4 + 2];
                        d[x * 3 + 1] = s[x * 4 + 1];
                        d[x * 3 + 2] = s[x * 4];
                    }
                }
            }
        } else if (m_bitsPerPixel == 16) {
            // 5-5-5 and 5-6-5 differ in where red starts and in the width of green, so they need
            // separate shifts. The output here is top-down and in red, green, blue order.
            const bool fiveFiveFive = format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5;
            for (UINT y = 0; y < H; ++y) {
                const unsigned char* s = src + static_cast<std::size_t>(lr.Pitch) * y;
                unsigned char* d = dst + static_cast<std::size_t>(y) * W * 3;
                for (UINT x = 0; x < W; ++x) {
                    const unsigned v = s[x * 2] | (s[x * 2 + 1] << 8);
                    if (fiveFiveFive) {
                        d[x * 3] = static_cast<unsigned char>(((v >> 10) & 31) << 3);
                        d[x * 3 + 1] = static_cast<unsigned char>(((v >> 5) & 31) << 3);
                    } else {
                        // The low bits are filled with zeros: white in 5-6-5 becomes 248, 252, 248
                        // and not 255.
                        d[x * 3] = static_cast<unsigned char>((v >> 11) << 3);
                        d[x * 3 + 1] = static_cast<unsigned char>(((v >> 5) & 63) << 2);
                    }
                    d[x * 3 + 2] = static_cast<unsigned char>((v & 31) << 3);
                }
            }
        }
        b->systemCopy->UnlockRect();
        // Called inside the open scene, after the surface is unlocked, and the frame waits for it.
        // The callback must not add or remove render buffers, as the loop is still walking the
        // list.
        if (b->callback) b->callback(b->pixels, static_cast<LONG>(b->size));
    }
    target->Release();
}

// Only places a request: the file is written by serveFrameSave() during the next drawn frame, so
// true does not mean that it exists yet. A second request before that frame replaces the first.
bool CViewWnd::saveRenderBufferToImageFile(const char* path, DWORD width, DWORD height) {
    if (!m_device || !path) return false;
    IDirect3DSurface9* target = nullptr;
    if (FAILED(m_device->CreateRenderTarget(width, height, m_backBufferDesc.Format, D3DMULTISAMPLE_NONE, 0,
                                            FALSE, &target, nullptr)) ||
        !target) {
        // A failed request also cancels one that was still waiting.
        if (m_saveTarget) m_saveTarget->Release();
        m_saveTarget = nullptr;
        m_saveEvent.reset();
        return false;
    }
    if (m_saveTarget) m_saveTarget->Release();
    m_saveTarget = target;
    m_saveEvent = std::make_unique<dova::Event>(true, false);
    m_savePath = path;
    // Set last, after the target and the path are in place, since serveFrameSave() acts on it.
    m_saveEvent->set();
    return true;
}

void CViewWnd::serveFrameSave() {
    // Returns at once when no save was requested, which is the usual case.
    if (!m_saveEvent || !m_saveEvent->wait(100)) return;
    IDirect3DSurface9* target = nullptr;
    if (SUCCEEDED(m_device->GetRenderTarget(0, &target)) && target) {
        D3DSURFACE_DESC want{};
        if (m_saveTarget) m_saveTarget->GetDesc(&want);
        // The picture's middle is cut to the shape of the requested image, so it is not distorted.
        const RECT shown = outputCrop(target, m_frameAspect, want.Width, want.Height);
        if (m_saveTarget &&
            SUCCEEDED(m_device->StretchRect(target, &shown, m_saveTarget, nullptr, D3DTEXF_NONE)))
            D3DXSaveSurfaceToFileA(m_savePath.c_str(), D3DXIFF_JPG, m_saveTarget, nullptr, nullptr);
        target->Release();
    }
    // The request is finished whether or not a file came out, so a failed save is not tried again
    // in later frames.
    if (m_saveTarget) m_saveTarget->Release();
    m_saveTarget = nullptr;
    m_saveEvent.reset();
}

// ---- font and texts ----

void CViewWnd::createFont(const char* face, DWORD height, DWORD flags) {
    destroyFont();
    m_font = std::make_unique<CTextureFont>(face ? face : "", height, flags);
    // create() has to come before onResetDevice(), which records the new texture in the font's
    // state blocks.
    m_font->create(m_device);
    m_font->onResetDevice();
}

void CViewWnd::destroyFont() {
    if (!m_font) return;
    // Releases both the texture and the objects tied to the device before the font itself goes.
    m_font->release();
    m_font->onLostDevice();
    m_font.reset();
}

void CViewWnd::addText(const char* text, int x, int y, unsigned char r, unsigned char g, unsigned char b,
                       unsigned char a, bool visible) {
    if (!text) return;
    // The string is also the key by which the other text methods find an entry. Adding the same
    // one again is ignored, and the first position and colour stay.
    for (const ViewText& t : m_texts)
        if (t.text == text) return;
    ViewText t;
    t.text = text;
    t.x = x;
    t.y = y;
    t.red = r;
    t.green = g;
    t.blue = b;
    t.alpha = a;
    t.visible = visible;
    m_texts.push_back(t);
}

namespace {
template <typename List>
auto findText(List& texts, const char* text) {
    // Returns the first match, or end() when there is none. The text must not be null, as it is
    // compared with a std::string; the callers check that.
    auto it = texts.begin();
    for (; it != texts.end(); ++it)
        if (it->text == text) break;
    return it;
}
}  // namespace

void CViewWnd::changeText(const char* text, const char* newText) {
    if (!text || !newText) return;
    auto it = findText(m_texts, text);
    // The new string becomes the key, so later calls have to use it. If another entry already has
    // that string, they reach whichever comes first in the list.
    if (it != m_texts.end()) it->text = newText;
}

void CViewWnd::changeTextCoordinate(const char* text, int x, int y) {
    if (!text) return;
    auto it = findText(m_texts, text);
    if (it == m_texts.end()) return;
    it->x = x;
    it->y = y;
}

void CViewWnd::changeTextColor(const char* text, unsigned char r, unsigned char g, unsigned char b,
                               unsigned char a) {
    if (!text) return;
    auto it = findText(m_texts, text);
    if (it == m_texts.end()) return;
    it->red = r;
    it->green = g;
    it->blue = b;
    it->alpha = a;
}

void CViewWnd::visibleText(const char* text, bool visible) {
    if (!text) return;
    auto it = findText(m_texts, text);
    if (it != m_texts.end()) it->visible = visible;
}

void CViewWnd::removeText(const char* text) {
    if (!text) return;
    auto it = findText(m_texts, text);
    // Removes one entry; an unknown text is ignored.
    if (it != m_texts.end()) m_texts.erase(it);
}

// ---- messages ----

LONG CViewWnd::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Without a camera the drag distance is 0.
    const float cameraZ = m_camera ? m_camera->positionZ() : 0.f;
    for (CEntryArray* list : m_spriteLists)
        for (std::size_t i = 0; list && i < list->Count(); ++i) {
            auto* s = static_cast<CSprite*>(list->GetPtr(i));
            if (!s->enabled()) continue;
            // The distance is set before the message is passed on, so that a drag handled in that
            // call uses the camera's present position.
            s->setDragDistance(cameraZ);
            // No sprite or instance stops the message: each enabled sprite and visible instance
            // gets it, so overlapping ones all react.
            s->handleMouseMessage(m_window, message, wParam, lParam);
        }
    // The result tells whether an instance list exists, not whether the message was used: it is 0
    // until the first addInstance, even if sprites have handled the message.
    if (!m_instances) return 0;
    for (std::size_t i = 0; i < m_instances->Count(); ++i) {
        auto* e = static_cast<InstanceEntry*>(m_instances->GetPtr(i));
        if (!e->visible || !e->instance) continue;
        e->instance->setDragDistance(cameraZ);
        // Instances get the message only when the view has a window, while their distance is
        // updated in any case.
        if (m_window) e->instance->handleMouseMessage(m_window, message, wParam, lParam);
    }
    return 1;
}

void CViewWnd::resetInstObjPosition() {
    // Hidden instances and disabled sprites are passed over here and keep the position they had.
    for (std::size_t i = 0; m_instances && i < m_instances->Count(); ++i) {
        auto* e = static_cast<InstanceEntry*>(m_instances->GetPtr(i));
        if (e->visible && e->instance) e->instance->resetArcball();
    }
    for (CEntryArray* list : m_spriteLists)
        for (std::size_t i = 0; list && i < list->Count(); ++i) {
            auto* s = static_cast<CSprite*>(list->GetPtr(i));
            if (s->enabled()) s->resetArcball();
        }
}

void CViewWnd::remainAspectAndSize() {
    // Clears only the pan part of the arcball, for the same visible objects that
    // resetInstObjPosition() resets as a whole.
    for (std::size_t i = 0; m_instances && i < m_instances->Count(); ++i) {
        auto* e = static_cast<InstanceEntry*>(m_instances->GetPtr(i));
        if (e->visible && e->instance) e->instance->clearArcballPan();
    }
    for (CEntryArray* list : m_spriteLists)
        for (std::size_t i = 0; list && i < list->Count(); ++i) {
            auto* s = static_cast<CSprite*>(list->GetPtr(i));
            if (s->enabled()) s->clearArcballPan();
        }
}
