// A set of named images a view draws flat over its picture with a D3DX sprite: the view's
// button menu (screen only) or its watermark (part of every frame that leaves the engine).
#pragma once

#include <string>
#include <vector>

#include "d3d9/d3dx9.h"
#include "engine/EngineMutex.h"

class CViewWnd;

struct MenuButton {
    std::string name;
    IDirect3DTexture9* imageTexture = nullptr;
    IDirect3DTexture9* secondTexture = nullptr;
    IDirect3DTexture9* currentTexture = nullptr;
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    int width = 0, height = 0;
    int bitsPerPixel = 32;
    D3DXMATRIX transform;
    bool visible = true;
};

class CButtonMenu {
public:
    explicit CButtonMenu(IDirect3DDevice9* device);
    ~CButtonMenu();
    CButtonMenu(const CButtonMenu&) = delete;
    CButtonMenu& operator=(const CButtonMenu&) = delete;

    void addButton(const char* name, const char* file, const char* secondFile);
    void addButton(const char* name, const unsigned char* data, int size, const unsigned char* secondData,
                   int secondSize);
    bool createButton(const char* name, DWORD width, DWORD height);
    void updateButtonData(const char* name, const unsigned char* data, DWORD size);
    void posButton(const char* name, DWORD x, DWORD y);
    void scaleButton(const char* name, DWORD width, DWORD height);
    void visibleButton(const char* name, bool visible);
    void changeState(const char* name, int state);
    void removeButton(const char* name);

    void render();
    void onLostDevice();
    void onResetDevice();
    void attachView(CViewWnd* view);
    void detachView(CViewWnd* view);
    // Clears this menu from every view that holds it; used when the menu is destroyed.
    void detachAllViews();

    const std::vector<CViewWnd*>& views() const { return m_views; }
    std::size_t buttonCount() const { return m_buttons.size(); }
    const MenuButton* findButton(const char* name) const;
    ID3DXSprite* sprite() const { return m_sprite; }

private:
    MenuButton* find(const char* name);
    void append(MenuButton* button);

    IDirect3DDevice9* m_device;
    ID3DXSprite* m_sprite = nullptr;
    std::vector<MenuButton*> m_buttons;
    std::vector<CViewWnd*> m_views;
    CEngineMutex m_lock;
};
