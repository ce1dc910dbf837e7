/*
 * Keeps a camera's position and its right, up and look axes, and turns them into view and
 * projection matrices. Poses come from direct setters or from an animation matrix, which is split
 * into a position and angles and applied to a freshly reset basis. Public methods take m_lock and
 * the Locked helpers expect it to be held already; the mutex is not recursive, so a helper must
 * not call a public method. After setMatrices, the two build methods hand out the given matrices
 * instead of computed ones.
 */
#include "engine/Camera.h"

#include <cmath>

namespace {
// Restores the node's sets and frame records when a read cannot be completed.
struct NodeSnapshot {
    explicit NodeSnapshot(const CAnimationNode& n) : frames(n.frames), sets(n.animationSets) {}
    void restore(CAnimationNode& n) const {
        n.frames = frames;
        n.animationSets = sets;
    }
    std::list<FrameRecord> frames;
    std::list<AnimSet> sets;
};
}  // namespace

// Shared by cameras and lights: read the text, give every track a frame, or leave the node
// as it was.
bool readNodeInfo(CAnimationNode& node, const char* source, int mode) {
    if (!source) return false;
    // Copies both lists before reading, because building the track frames can fail after the text
    // has already changed them.
    const NodeSnapshot before(node);
    if (!node.readTextFile(source, mode)) return false;
    if (!node.buildTrackFrames()) {
        before.restore(node);
        return false;
    }
    return true;
}

CCamera::CCamera() = default;
CCamera::~CCamera() = default;

void CCamera::resetBasisLocked() {
    m_right = D3DXVECTOR3(1, 0, 0);
    m_up = D3DXVECTOR3(0, 1, 0);
    m_look = D3DXVECTOR3(0, 0, 1);
}

void CCamera::setPositionLocked(float x, float y, float z) {
    m_position = D3DXVECTOR3(x, y, z);
    // Depth range follows the distance from the z = 0 plane. At z = -500, d is 250, giving near
    // 3.90625 and far 50000; at z = 100, d is 200, giving 3.125 and 40000. At z = 0 both would be
    // 0, so fixed values replace them.
    const float d = z >= 0.0f ? 2.0f * z : z * -0.5f;
    m_nearPlane = d * 0.015625f;
    m_farPlane = d * 200.0f;
    if (m_nearPlane == 0.0f) m_nearPlane = 1.0f;
    if (m_farPlane == 0.0f) m_farPlane = 10000.0f;
}

void CCamera::pitchLocked(float a) {
    // The m_scaleRot offset is added on each call, so a caller that wants it counted once must
    // reset the basis first, as setScaleRot does.
    a += m_scaleRot.x * kDegreeFactor;
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &m_right, a);
    D3DXVECTOR3 u, l;
    D3DXVec3TransformCoord(&u, &m_up, &m);
    D3DXVec3TransformCoord(&l, &m_look, &m);
    m_up = u;
    m_look = l;
}

void CCamera::yawLocked(float a) {
    a += m_scaleRot.y * kDegreeFactor;
    D3DXMATRIX m;
    // Turns about the world's y axis, not the camera's own up. m_up is left alone here;
    // buildViewMatrix rebuilds it from look and right.
    D3DXMatrixRotationY(&m, a);
    D3DXVECTOR3 r, l;
    D3DXVec3TransformCoord(&r, &m_right, &m);
    D3DXVec3TransformCoord(&l, &m_look, &m);
    m_right = r;
    m_look = l;
}

// The camera does not turn about its look axis.
void CCamera::rollLocked(float) {}

void CCamera::setFromMatrixLocked(const D3DXMATRIX& m) {
    resetBasisLocked();
    // The z position and the angles change sign between the matrix and the camera: a matrix with z
    // = 500 puts the camera at -500.
    setPositionLocked(m._41, m._42, -m._43);
    float yaw = 0, pitch = 0, roll = 0;
    matrixToYawPitchRoll(&m._11, &yaw, &pitch, &roll);
    pitchLocked(-pitch);
    yawLocked(-yaw);
    rollLocked(-roll);
    // Kept so that setScaleRot can rebuild the pose with a new offset without the matrix.
    m_animAngles = D3DXVECTOR3(-pitch, -yaw, -roll);
}

void CCamera::setPosition(float x, float y, float z) {
    std::lock_guard<std::mutex> g(m_lock);
    setPositionLocked(x, y, z);
}

// Adds to the present orientation. With no m_scaleRot offset, two calls with y = 10 turn the
// camera by 20 degrees.
void CCamera::setRotation(float x, float y, float z) {
    std::lock_guard<std::mutex> g(m_lock);
    pitchLocked(x * kDegreeFactor);
    yawLocked(y * kDegreeFactor);
    rollLocked(z * kDegreeFactor);
}

void CCamera::setScalePos(float x, float y, float z) {
    std::lock_guard<std::mutex> g(m_lock);
    resetBasisLocked();
    m_scalePos = D3DXVECTOR3(x, y, z);
}

void CCamera::setScaleRot(float x, float y, float z) {
    std::lock_guard<std::mutex> g(m_lock);
    resetBasisLocked();
    m_scaleRot = D3DXVECTOR3(x, y, z);
    // Pitch before yaw, as in setFromMatrixLocked. The two turns don't commute, so another order
    // would give a different pose.
    pitchLocked(m_animAngles.x);
    yawLocked(m_animAngles.y);
    rollLocked(m_animAngles.z);
}

void CCamera::setAngleOfView(float degrees) {
    std::lock_guard<std::mutex> g(m_lock);
    m_angleOfView = degrees;
}
void CCamera::setAspect(float aspect) {
    std::lock_guard<std::mutex> g(m_lock);
    m_aspect = aspect;
}
void CCamera::getPosition(float* x, float* y, float* z) const {
    std::lock_guard<std::mutex> g(m_lock);
    if (x) *x = m_position.x;
    if (y) *y = m_position.y;
    if (z) *z = m_position.z;
}
float CCamera::angleOfView() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_angleOfView;
}
float CCamera::aspect() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_aspect;
}
float CCamera::positionZ() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_position.z;
}
float CCamera::nearPlane() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nearPlane;
}
float CCamera::farPlane() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_farPlane;
}
D3DXVECTOR3 CCamera::right() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_right;
}
D3DXVECTOR3 CCamera::up() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_up;
}
D3DXVECTOR3 CCamera::look() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_look;
}
D3DXVECTOR3 CCamera::animAngles() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_animAngles;
}

void CCamera::setFromMatrix(const D3DXMATRIX& m) {
    std::lock_guard<std::mutex> g(m_lock);
    setFromMatrixLocked(m);
}

bool CCamera::loadInfo(const char* source, int mode) {
    if (!readNodeInfo(*this, source, mode)) return false;
    // A source without frames still counts as loaded, and the camera keeps its pose.
    if (!frames.empty()) setFromMatrix(frames.front().matrix);
    return true;
}

void CCamera::setAnimationFrame(float frame, float weight) {
    std::lock_guard<std::mutex> g(m_lock);
    m_animFrame = frame;
    m_animWeight = weight;
}

void CCamera::applyAnimation(int frame, float weight) {
    // Leaves m_lock free, since setFromMatrix takes it itself.
    evaluate(static_cast<unsigned>(frame), weight);
    setFromMatrix(currentMatrix);
}

void CCamera::update() {
    float frame, weight;
    {
        std::lock_guard<std::mutex> g(m_lock);
        frame = m_animFrame;
        weight = m_animWeight;
    }
    applyAnimation(static_cast<int>(frame), weight);
}

void CCamera::setMatrices(const D3DXMATRIX& view, const D3DXMATRIX& projection) {
    std::lock_guard<std::mutex> g(m_lock);
    m_fixed = true;
    m_fixedView = view;
    m_fixedProjection = projection;
}

void CCamera::buildViewMatrix(D3DXMATRIX* out) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_fixed) {
        *out = m_fixedView;
        return;
    }
    const D3DXVECTOR3 eye = m_position + m_scalePos;
    D3DXVECTOR3 v;
    // Repeated turns let the axes drift, so they are made perpendicular and of unit length again.
    // Look keeps its direction, up is rebuilt from look and right, then right from up and look.
    // The result is stored back, which is why this method is not const.
    D3DXVec3Normalize(&m_look, &m_look);
    D3DXVec3Cross(&v, &m_look, &m_right);
    D3DXVec3Normalize(&m_up, &v);
    D3DXVec3Cross(&v, &m_up, &m_look);
    D3DXVec3Normalize(&m_right, &v);
    D3DXMATRIX& o = *out;
    o._11 = m_right.x, o._12 = m_up.x, o._13 = m_look.x, o._14 = 0;
    o._21 = m_right.y, o._22 = m_up.y, o._23 = m_look.y, o._24 = 0;
    o._31 = m_right.z, o._32 = m_up.z, o._33 = m_look.z, o._34 = 0;
    // Moves the world opposite to the eye. With the default axes and the eye at z = -5, _43
    // becomes 5, so the origin lies 5 units in front.
    o._41 = -D3DXVec3Dot(&eye, &m_right);
    o._42 = -D3DXVec3Dot(&eye, &m_up);
    o._43 = -D3DXVec3Dot(&eye, &m_look);
    o._44 = 1;
}

void CCamera::buildProjectionMatrix(D3DXMATRIX* out) const {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_fixed) {
        *out = m_fixedProjection;
        return;
    }
    // The angle is the vertical field of view, turned from degrees to radians here; the aspect
    // widens it sideways.
    D3DXMatrixPerspectiveFovLH(out, m_angleOfView * kDegreeFactor, m_aspect, m_nearPlane, m_farPlane);
}
