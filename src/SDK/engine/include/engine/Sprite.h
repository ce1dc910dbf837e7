// A textured rectangle a render view draws: a scene sprite (its own quad in the 3D scene)
// or a full-view sprite (filling the view through the view's quad, cut to the view's shape).
#pragma once

#include <atomic>
#include <memory>

#include "d3d9/d3dx9.h"
#include "engine/EngineMutex.h"
#include "engine/PickTarget.h"
#include "engine/SceneObjects.h"

struct SpriteVertex {
    float x, y, z;
    DWORD color;
    float u, v;
};
constexpr DWORD SPRITE_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class CSprite : public CPickTarget {
public:
    // By size: pixels come from setSprite.
    CSprite(int layer, int id, int width, int height, int bitsPerPixel, bool fullView,
            IDirect3DDevice9* device);
    // From an image file.
    CSprite(int layer, int id, const char* file, bool fullView, IDirect3DDevice9* device);
    ~CSprite() override;
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    IDirect3DDevice9* getDevice() override { return m_device; }
    bool intersect(const float* origin, const float* direction) override;

    // shownAspect: the shape the view's picture is seen at (0: its back buffer's).
    void render(IDirect3DVertexBuffer9* fullViewQuad, double shownAspect = 0);
    void setSprite(const unsigned char* data, DWORD size, bool topDown);
    bool loadTexture(const char* file);
    void setPosition(float x, float y, float z);
    void setScale(float x, float y, float z);
    void setRotation(float x, float y, float z);
    void enable(bool on) { m_enabled = on; }
    void set2DPosition(float x, float y) {
        m_position2DX = x;
        m_position2DY = y;
    }

    void handleMouseMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void setDragDistance(float cameraZ);
    void setViewSize(int width, int height);
    void setWindow(HWND window);
    void resetArcball();
    void clearArcballPan();
    void setDepthOffset(float value) { m_depthOffset = value; }
    HRESULT invalidateDeviceObjects() { return S_OK; }
    bool copyStagingToDisplay();
    void updateWorldMatrix();

    int id() const { return m_id; }
    int layer() const { return m_layer; }
    bool enabled() const { return m_enabled; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    float scaleX() const { return m_scaleX; }
    float scaleY() const { return m_scaleY; }
    float rotationX() const { return m_rotationX; }
    float rotationY() const { return m_rotationY; }
    float rotationZ() const { return m_rotationZ; }
    float depthOffset() const { return m_depthOffset; }
    const D3DXMATRIX& world() const { return m_world; }
    IDirect3DTexture9* stagingTexture() const { return m_stagingTexture; }
    IDirect3DTexture9* displayTexture() const { return m_displayTexture; }
    CMousePicker* picker() const { return m_picker.get(); }
    CArcBall* arcball() const { return m_arcball.get(); }
    bool isFullView() const { return m_quadBuffer == nullptr && !m_picker; }

private:
    void createSceneParts();
    bool loadFromFile(const char* file);

    int m_id;
    float m_positionX = 0, m_positionY = 0;
    float m_scaleX = 1.f, m_scaleY = 1.f;
    float m_rotationX = 0, m_rotationY = 0;
    int m_width = 0, m_height = 0;
    int m_layer;
    int m_bitsPerPixel = 0;
    D3DFORMAT m_format = D3DFMT_A8R8G8B8;
    IDirect3DDevice9* m_device;
    std::atomic<bool> m_enabled{true};  // written without a lock by enableSprite
    float m_positionZ = 0;
    float m_scaleZ = 1.f;
    float m_rotationZ = 0;
    IDirect3DTexture9* m_stagingTexture = nullptr;
    IDirect3DTexture9* m_displayTexture = nullptr;
    D3DXMATRIX m_world;
    IDirect3DVertexBuffer9* m_quadBuffer = nullptr;
    std::unique_ptr<float[]> m_corners;
    std::unique_ptr<CMousePicker> m_picker;
    std::unique_ptr<CArcBall> m_arcball;
    std::atomic<float> m_position2DX{0}, m_position2DY{0};
    CEngineMutex m_lock;
    bool m_frameWaiting = false;  // the staging texture holds a frame not yet shown (under m_lock)
    float m_depthOffset = 0;
    int m_viewWidth = 0, m_viewHeight = 0;  // the size of the view that lists the sprite
};
