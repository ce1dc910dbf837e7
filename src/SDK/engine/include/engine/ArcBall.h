// Mouse dragging of instances and scene sprites: the arcball turns, pans and zooms; the
// picker decides at each press or wheel turn whether the mouse ray hits the object.
#pragma once

#include "base/Win32Types.h"
#include "d3d9/d3dx9.h"
#include "engine/PickTarget.h"

class CArcBall {
public:
    CArcBall();  // sized to the foreground window's client area

    void reset();
    void setSize(int w, int h) {
        width = w;
        height = h;
    }
    // Drops the pan (x and y of the translation); zoom and rotation stay.
    void clearPan() {
        translation._41 = 0.0f;
        translation._42 = 0.0f;
    }
    // 1 when the message is one of the arcball's mouse messages, else 0.
    int processMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void setCursor();
    // The point of the virtual sphere under window point (sx, sy).
    D3DXVECTOR3 toSphere(int sx, int sy) const;
    // rotationMatrix := the matrix of the current rotation (done by the owner per frame).
    const D3DXMATRIX& refreshRotationMatrix();

    int dragging = 0;
    D3DXVECTOR3 dragCurrent{0, 0, 0};
    D3DXVECTOR3 dragStart{0, 0, 0};
    int width = 0;
    int height = 0;
    float radius = 1.85f;
    D3DXQUATERNION rotationAtStart;
    D3DXQUATERNION rotation;
    D3DXMATRIX rotationMatrix;
    D3DXMATRIX translation;
    D3DXMATRIX step;
    int lastX = 0;
    int lastY = 0;
    float dragDistance = 1.0f;
    HCURSOR cursor = nullptr;
};

class CMousePicker {
public:
    explicit CMousePicker(CPickTarget* target);  // sized to the foreground window's client area

    void setSize(int w, int h) {
        width = w;
        height = h;
    }
    void setWindow(HWND w) { window = w; }
    void setWorld(const D3DXMATRIX& m) { world = m; }
    // Presses and wheel turns re-test the pick (1); releases give 1; anything else 0.
    int processMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Does the ray under the cursor hit the target? Uses the device's current view and
    // projection transforms.
    bool pickTest();

    HWND window = nullptr;
    int width = 0;
    int height = 0;
    CPickTarget* target = nullptr;
    IDirect3DDevice9* device = nullptr;
    bool picked = false;
    D3DXMATRIX world;
};
