// A render view's camera: an orthonormal basis turned by pitch and yaw steps, an eye
// with an extra offset, a vertical field of view in degrees, and near and far planes
// that follow the eye's distance. A camera animation file can place and turn it.
#pragma once

#include <mutex>

#include "d3d9/d3dx9.h"
#include "engine/AnimationNode.h"

constexpr float kDegreeFactor = 0.017453292f;

class CCamera : public CAnimationNode {
public:
    CCamera();
    ~CCamera() override;

    // Node evaluation at frame, then the camera set from the node's current matrix.
    virtual void applyAnimation(int frame, float weight);

    void setPosition(float x, float y, float z);
    void setRotation(float xDeg, float yDeg, float zDeg);  // pitch, yaw, roll (degrees), added
    void setScalePos(float x, float y, float z);
    void setScaleRot(float x, float y, float z);
    void setAngleOfView(float degrees);
    void setAspect(float aspect);
    void getPosition(float* x, float* y, float* z) const;
    float angleOfView() const;
    float aspect() const;
    float positionZ() const;
    float nearPlane() const;
    float farPlane() const;
    D3DXVECTOR3 right() const;
    D3DXVECTOR3 up() const;
    D3DXVECTOR3 look() const;
    D3DXVECTOR3 animAngles() const;

    // Camera animation text: reads it, gives every track a frame and takes the last base frame.
    bool loadInfo(const char* source, int mode);
    void setAnimationFrame(float frame, float weight);
    void update();  // applyAnimation at the stored frame and weight
    void setFromMatrix(const D3DXMATRIX& m);

    void buildViewMatrix(D3DXMATRIX* out);
    void buildProjectionMatrix(D3DXMATRIX* out) const;
    // Test seam: fixed matrices that the two builders return instead (e.g. an orthographic
    // view for pixel-exact images).
    void setMatrices(const D3DXMATRIX& view, const D3DXMATRIX& projection);

private:
    // Callers hold m_lock.
    void setPositionLocked(float x, float y, float z);
    void pitchLocked(float a);
    void yawLocked(float a);
    void rollLocked(float a);
    void setFromMatrixLocked(const D3DXMATRIX& m);
    void resetBasisLocked();

    // Guards the fields below: the tracking or UI thread sets them while a render thread
    // builds the matrices. A leaf lock: nothing else is waited for while it is held.
    mutable std::mutex m_lock;
    D3DXVECTOR3 m_right{1, 0, 0};
    D3DXVECTOR3 m_up{0, 1, 0};
    D3DXVECTOR3 m_look{0, 0, 1};
    D3DXVECTOR3 m_position{0, 0, 0};
    D3DXVECTOR3 m_scalePos{0, 0, 0};
    D3DXVECTOR3 m_scaleRot{0, 0, 0};
    D3DXVECTOR3 m_animAngles{0, 0, 0};  // pitch, yaw, roll
    float m_angleOfView = 54.43f;
    float m_aspect = 1.5f;
    float m_nearPlane = 1.0f;
    float m_farPlane = 10000.0f;
    float m_animFrame = 0.0f;
    float m_animWeight = 1.0f;
    bool m_fixed = false;
    D3DXMATRIX m_fixedView, m_fixedProjection;
};
