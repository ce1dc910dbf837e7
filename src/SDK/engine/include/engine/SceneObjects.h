// Minimal forms of the scene objects a render view holds: instances, lights, cameras,
// and the picker and arcball of scene sprites. They carry what the view, the sprites and
// the device reset use; animation and mouse behaviour are built on top of them later.
#pragma once

#include <algorithm>
#include <vector>

#include "d3d9/d3dx9.h"
#include "engine/EngineMutex.h"
#include "engine/Model.h"

class CViewWnd;

class C3DObjectInstance {
public:
    explicit C3DObjectInstance(C3DObject* model = nullptr) : m_model(model) { D3DXMatrixIdentity(&m_world); }
    virtual ~C3DObjectInstance() = default;

    C3DObject* model() const { return m_model; }
    void setModel(C3DObject* model) { m_model = model; }

    void addView(CViewWnd* view) {
        if (std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
    }
    void removeView(CViewWnd* view) {
        m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    }
    const std::vector<CViewWnd*>& views() const { return m_views; }

    void setViewSize(UINT width, UINT height) {
        m_viewWidth = width;
        m_viewHeight = height;
    }
    UINT viewWidth() const { return m_viewWidth; }
    UINT viewHeight() const { return m_viewHeight; }
    void setWindow(HWND window) { m_window = window; }
    HWND window() const { return m_window; }

    // World matrix of this frame (the parent's first when there is one).
    virtual const D3DXMATRIX& computeWorldMatrix() { return m_world; }
    virtual void render(IDirect3DDevice9*) { ++m_renderCount; }
    virtual void handleMessage(float /*cameraZ*/, HWND, UINT, WPARAM, LPARAM) {}
    virtual void resetDragPosition() {}
    virtual void keepAspectAndSize() {}

    int renderCount() const { return m_renderCount; }

protected:
    C3DObject* m_model;
    std::vector<CViewWnd*> m_views;
    UINT m_viewWidth = 0, m_viewHeight = 0;
    HWND m_window = nullptr;
    D3DXMATRIX m_world;
    int m_renderCount = 0;
};

class CLight {
public:
    CLight() {
        m_light = D3DLIGHT9{};
        m_light.Type = D3DLIGHT_DIRECTIONAL;
        m_light.Diffuse = {1, 1, 1, 1};
        m_light.Direction = {0, 0, 1};
        m_light.Range = 1000.f;
    }
    virtual ~CLight() = default;
    D3DLIGHT9& light() { return m_light; }
    void addView(CViewWnd* view) {
        if (std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
    }
    void removeView(CViewWnd* view) {
        m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    }
    const std::vector<CViewWnd*>& views() const { return m_views; }

private:
    D3DLIGHT9 m_light;
    std::vector<CViewWnd*> m_views;
};

class CCamera {
public:
    CCamera() {
        D3DXMatrixIdentity(&m_view);
        D3DXMatrixIdentity(&m_projection);
    }
    virtual ~CCamera() = default;
    // Writes this frame's view and projection matrices.
    virtual void computeMatrices(D3DXMATRIX* view, D3DXMATRIX* projection) {
        *view = m_view;
        *projection = m_projection;
    }
    void setMatrices(const D3DXMATRIX& view, const D3DXMATRIX& projection) {
        m_view = view;
        m_projection = projection;
    }
    float positionZ() const { return m_positionZ; }
    void setPositionZ(float z) { m_positionZ = z; }
    void addView(CViewWnd* view) {
        if (std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
    }
    void removeView(CViewWnd* view) {
        m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    }
    const std::vector<CViewWnd*>& views() const { return m_views; }

private:
    D3DXMATRIX m_view, m_projection;
    float m_positionZ = 0.f;
    std::vector<CViewWnd*> m_views;
};

// Rotation and pan state that a mouse drag builds up.
class CArcBall {
public:
    CArcBall() { reset(); }
    void reset() {
        D3DXQuaternionIdentity(&m_quat);
        D3DXMatrixIdentity(&m_rotation);
        D3DXMatrixIdentity(&m_translation);
    }
    void setViewSize(int width, int height) {
        m_width = width;
        m_height = height;
    }
    void setTranslationScale(float scale) { m_translationScale = scale; }
    float translationScale() const { return m_translationScale; }
    const D3DXQUATERNION& quaternion() const { return m_quat; }
    D3DXMATRIX& rotationMatrix() { return m_rotation; }
    D3DXMATRIX& translationMatrix() { return m_translation; }
    void handleMessage(HWND, UINT, WPARAM, LPARAM) {}
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    D3DXQUATERNION m_quat;
    D3DXMATRIX m_rotation, m_translation;
    float m_translationScale = 1.f;
    int m_width = 0, m_height = 0;
};

// Finds what is under the mouse; a scene sprite keeps one.
class CMousePicker {
public:
    CMousePicker() { D3DXMatrixIdentity(&m_world); }
    void setWorld(const D3DXMATRIX& world) { m_world = world; }
    const D3DXMATRIX& world() const { return m_world; }
    void setViewSize(int width, int height) {
        m_width = width;
        m_height = height;
    }
    void setWindow(HWND window) { m_window = window; }
    HWND window() const { return m_window; }
    bool isPicked() const { return m_picked; }
    void handleMessage(HWND, UINT, WPARAM, LPARAM) {}
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    D3DXMATRIX m_world;
    int m_width = 0, m_height = 0;
    HWND m_window = nullptr;
    bool m_picked = false;
};
