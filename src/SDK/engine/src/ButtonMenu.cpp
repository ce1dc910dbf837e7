/*
 * Keeps a list of named, textured buttons and draws them through one D3DX sprite. Buttons come
 * from an image file, an image in memory or a blank texture filled later, and are then moved,
 * scaled, hidden or switched by name. Textures sit in the managed pool and outlive a device reset,
 * but the sprite does not, so it is dropped and made again around one. m_lock guards the list
 * while it is edited or drawn. The menu also remembers the views that show it, so that it can
 * withdraw from them when destroyed.
 */
#include "engine/ButtonMenu.h"

#include <algorithm>
#include <cstring>

#include "engine/ViewWnd.h"

namespace {

IDirect3DTexture9* loadFile(IDirect3DDevice9* device, const char* file, int* w, int* h) {
    D3DXIMAGE_INFO info{};
    if (!device || !file || FAILED(D3DXGetImageInfoFromFileA(file, &info))) return nullptr;
    IDirect3DTexture9* tex = nullptr;
    // Loads at the image's own size with a single mip level. The colour key makes opaque black
    // pixels transparent. Without a w or h pointer the size is simply not reported.
    if (FAILED(D3DXCreateTextureFromFileExA(device, file, info.Width, info.Height, 1, 0, D3DFMT_A8R8G8B8,
                                            D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0xFF000000, &info,
                                            nullptr, &tex)))
        return nullptr;
    if (w) *w = static_cast<int>(info.Width);
    if (h) *h = static_cast<int>(info.Height);
    return tex;
}

IDirect3DTexture9* loadMemory(IDirect3DDevice9* device, const unsigned char* data, int size, int* w, int* h) {
    D3DXIMAGE_INFO info{};
    // The size is checked while still signed, since a negative value cast to UINT would turn into
    // a huge length.
    if (!device || !data || size <= 0 ||
        FAILED(D3DXGetImageInfoFromFileInMemory(data, static_cast<UINT>(size), &info)))
        return nullptr;
    IDirect3DTexture9* tex = nullptr;
    if (FAILED(D3DXCreateTextureFromFileInMemoryEx(
            device, data, static_cast<UINT>(size), info.Width, info.Height, 1, 0, D3DFMT_A8R8G8B8,
            D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0xFF000000, &info, nullptr, &tex)))
        return nullptr;
    if (w) *w = static_cast<int>(info.Width);
    if (h) *h = static_cast<int>(info.Height);
    return tex;
}

void freeButton(MenuButton* b) {
    // currentTexture is a second pointer to one of the two textures below and holds no reference
    // of its own, so it must not be released.
    b->currentTexture = nullptr;
    if (b->imageTexture) b->imageTexture->Release();
    if (b->secondTexture) b->secondTexture->Release();
    delete b;
}

// Takes over the caller's references to both textures without adding any; freeButton gives them
// back. The second may be null.
MenuButton* newButton(const char* name, IDirect3DTexture9* first, IDirect3DTexture9* second, int w, int h) {
    auto* b = new MenuButton();
    b->name = name;
    b->imageTexture = first;
    b->secondTexture = second;
    b->currentTexture = first;
    b->format = D3DFMT_A8R8G8B8;
    b->bitsPerPixel = 32;
    b->width = w;
    b->height = h;
    D3DXMatrixIdentity(&b->transform);
    b->visible = true;
    return b;
}

}  // namespace

CButtonMenu::CButtonMenu(IDirect3DDevice9* device) : m_device(device) {
    if (m_device && FAILED(D3DXCreateSprite(m_device, &m_sprite))) m_sprite = nullptr;
}

CButtonMenu::~CButtonMenu() {
    // Comes first so that the views let go of this menu while it is still whole. The device is
    // borrowed and therefore not released.
    detachAllViews();
    m_device = nullptr;
    if (m_sprite) m_sprite->Release();
    m_sprite = nullptr;
    CEngineLock lock(m_lock);
    for (MenuButton* b : m_buttons) freeButton(b);
    m_buttons.clear();
}

// The first match wins, so a second button with the same name can't be reached by name until the
// first is removed. The editing calls hold m_lock around this and around their use of the result.
MenuButton* CButtonMenu::find(const char* name) {
    if (!name) return nullptr;
    for (MenuButton* b : m_buttons)
        if (b->name == name) return b;
    return nullptr;
}

const MenuButton* CButtonMenu::findButton(const char* name) const {
    return const_cast<CButtonMenu*>(this)->find(name);
}

void CButtonMenu::append(MenuButton* button) {
    CEngineLock lock(m_lock);
    m_buttons.push_back(button);
}

void CButtonMenu::addButton(const char* name, const char* file, const char* secondFile) {
    if (!name || !file) return;
    int w = 0, h = 0;
    IDirect3DTexture9* first = loadFile(m_device, file, &w, &h);
    if (!first) return;
    // The second image is optional: if it is missing or fails to load, the button is still added
    // with one texture. The button's size comes from the first image alone.
    IDirect3DTexture9* second =
        (secondFile && *secondFile) ? loadFile(m_device, secondFile, nullptr, nullptr) : nullptr;
    // Loading is done before append takes the lock, so a slow file does not hold up render.
    append(newButton(name, first, second, w, h));
}

void CButtonMenu::addButton(const char* name, const unsigned char* data, int size,
                            const unsigned char* secondData, int secondSize) {
    if (!name || !data) return;
    int w = 0, h = 0;
    IDirect3DTexture9* first = loadMemory(m_device, data, size, &w, &h);
    if (!first) return;
    IDirect3DTexture9* second =
        secondData ? loadMemory(m_device, secondData, secondSize, nullptr, nullptr) : nullptr;
    append(newButton(name, first, second, w, h));
}

// The pixels are not set here; updateButtonData supplies them. There is no second texture.
bool CButtonMenu::createButton(const char* name, DWORD width, DWORD height) {
    if (!name || !m_device) return false;
    IDirect3DTexture9* tex = nullptr;
    if (FAILED(D3DXCreateTexture(m_device, width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex)) ||
        !tex)
        return false;
    append(newButton(name, tex, nullptr, static_cast<int>(width), static_cast<int>(height)));
    return true;
}

void CButtonMenu::updateButtonData(const char* name, const unsigned char* data, DWORD size) {
    CEngineLock lock(m_lock);
    MenuButton* b = find(name);
    if (!b || !b->currentTexture || !b->imageTexture || !data) return;
    const std::size_t rowBytes = static_cast<std::size_t>(b->bitsPerPixel / 8) * b->width;
    // The data must match the button exactly: one of 64 by 32 pixels at 32 bits needs 256 bytes a
    // row and 8192 in total. Anything else is ignored.
    if (static_cast<std::size_t>(size) != rowBytes * b->height) return;
    D3DLOCKED_RECT lr{};
    if (FAILED(b->imageTexture->LockRect(0, &lr, nullptr, 0)) || !lr.pBits) return;
    // Source rows run from the bottom up, so row 0 goes to the texture's last row. Rows are copied
    // one by one because the texture's pitch may be wider than a row.
    for (int r = 0; r < b->height; ++r)
        std::memcpy(
            static_cast<unsigned char*>(lr.pBits) + static_cast<std::size_t>(lr.Pitch) * (b->height - 1 - r),
            data + rowBytes * r, rowBytes);
    b->imageTexture->UnlockRect(0);
}

void CButtonMenu::posButton(const char* name, DWORD x, DWORD y) {
    CEngineLock lock(m_lock);
    if (MenuButton* b = find(name)) {
        b->transform._41 = static_cast<float>(x);
        b->transform._42 = static_cast<float>(y);
    }
}

void CButtonMenu::scaleButton(const char* name, DWORD width, DWORD height) {
    CEngineLock lock(m_lock);
    if (MenuButton* b = find(name)) {
        // Relative to the loaded size, not to the current scale: 128 on a button 64 wide gives 2.0
        // however often it is called. The position in _41 and _42 is not affected.
        b->transform._11 = static_cast<float>(width) / static_cast<float>(b->width);
        b->transform._22 = static_cast<float>(height) / static_cast<float>(b->height);
    }
}

void CButtonMenu::visibleButton(const char* name, bool visible) {
    CEngineLock lock(m_lock);
    if (MenuButton* b = find(name)) b->visible = visible;
}

void CButtonMenu::changeState(const char* name, int state) {
    CEngineLock lock(m_lock);
    MenuButton* b = find(name);
    if (!b) return;
    if (state == 0) b->currentTexture = b->imageTexture;
    // Without a second texture this sets null, and render then skips the button. States other than
    // 0 and 1 change nothing.
    if (state == 1) b->currentTexture = b->secondTexture;
}

void CButtonMenu::removeButton(const char* name) {
    CEngineLock lock(m_lock);
    MenuButton* b = find(name);
    if (!b) return;
    // Taken out of the list before it is freed, all under the lock, so render can't meet a dead
    // pointer.
    m_buttons.erase(std::find(m_buttons.begin(), m_buttons.end(), b));
    freeButton(b);
}

void CButtonMenu::render() {
    if (!m_sprite) return;
    m_sprite->Begin(D3DXSPRITE_ALPHABLEND);
    {
        CEngineLock lock(m_lock);
        // Drawn in the order they were added, so a later button covers an earlier one.
        for (MenuButton* b : m_buttons) {
            if (!b->visible || !b->currentTexture) continue;
            m_sprite->SetTransform(&b->transform);
            const D3DXVECTOR3 pos(0, 0, 0);
            m_sprite->Draw(b->currentTexture, nullptr, nullptr, &pos, 0xFFFFFFFF);
        }
    }
    m_sprite->End();
}

// The sprite holds device resources that would make a Reset fail. Until onResetDevice makes a new
// one, render returns at once.
void CButtonMenu::onLostDevice() {
    if (m_sprite) m_sprite->Release();
    m_sprite = nullptr;
}

void CButtonMenu::onResetDevice() {
    // A menu held by two views is restored once per view; keep one sprite.
    if (m_sprite || !m_device) return;
    if (FAILED(D3DXCreateSprite(m_device, &m_sprite))) m_sprite = nullptr;
}

void CButtonMenu::attachView(CViewWnd* view) {
    if (std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
}

void CButtonMenu::detachView(CViewWnd* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

void CButtonMenu::detachAllViews() {
    // clearMenuPlaces must not call detachView on this menu, because the loop is still walking
    // m_views.
    for (CViewWnd* v : m_views) v->clearMenuPlaces(this);
    m_views.clear();
}
