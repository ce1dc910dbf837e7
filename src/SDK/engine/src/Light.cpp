/*
 * Keeps the parameters of one Direct3D 9 light and lets a node animation move it. The setters
 * change the stored D3DLIGHT9 through edit, and getD3DLight hands out a copy of the whole
 * structure taken under the lock. For animation, setAnimationFrame only stores the frame and
 * weight; a later update evaluates them and moves the light to the resulting matrix. Nothing here
 * passes the light to a device.
 */
#include "engine/Light.h"

bool readNodeInfo(CAnimationNode& node, const char* source, int mode);  // Camera.cpp

CLight::CLight(int type) {
    switch (type) {
        case 0:
            m_light.Type = D3DLIGHT_POINT;
            break;
        case 1:
            m_light.Type = D3DLIGHT_SPOT;
            break;
        case 2:
            m_light.Type = D3DLIGHT_DIRECTIONAL;
            break;
        default:
            // Any other number gives type 0, which matches none of the three Direct3D light types.
            m_light.Type = static_cast<D3DLIGHTTYPE>(0);
            break;
    }
    m_light.Diffuse = {1, 1, 1, 1};
    m_light.Specular = {0, 0, 0, 0};
    m_light.Ambient = {0.5f, 0.5f, 0.5f, 1};
    m_light.Position = {0, 0, 1};
    D3DXVECTOR3 dir(0, 0, 1);
    D3DXVec3Normalize(&dir, &dir);
    m_light.Direction = {dir.x, dir.y, dir.z};
    m_light.Range = 1000.0f;
}

CLight::~CLight() = default;

D3DLIGHT9 CLight::getD3DLight() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_light;
}

void CLight::setDiffuse(float r, float g, float b) {
    edit([&](D3DLIGHT9& l) { l.Diffuse.r = r, l.Diffuse.g = g, l.Diffuse.b = b; });
}
void CLight::setSpecular(float r, float g, float b) {
    edit([&](D3DLIGHT9& l) { l.Specular.r = r, l.Specular.g = g, l.Specular.b = b; });
}
void CLight::setAmbient(float r, float g, float b) {
    edit([&](D3DLIGHT9& l) { l.Ambient.r = r, l.Ambient.g = g, l.Ambient.b = b; });
}
void CLight::setPosition(float x, float y, float z) {
    edit([&](D3DLIGHT9& l) { l.Position = {x, y, z}; });
}
void CLight::setDirection(float x, float y, float z) {
    edit([&](D3DLIGHT9& l) { l.Direction = {x, y, z}; });
}
void CLight::setRange(float v) {
    edit([&](D3DLIGHT9& l) { l.Range = v; });
}
void CLight::setFalloff(float v) {
    edit([&](D3DLIGHT9& l) { l.Falloff = v; });
}
void CLight::setAttenuation0(float v) {
    edit([&](D3DLIGHT9& l) { l.Attenuation0 = v; });
}
void CLight::setAttenuation1(float v) {
    edit([&](D3DLIGHT9& l) { l.Attenuation1 = v; });
}
void CLight::setAttenuation2(float v) {
    edit([&](D3DLIGHT9& l) { l.Attenuation2 = v; });
}
void CLight::setTheta(float v) {
    edit([&](D3DLIGHT9& l) { l.Theta = v; });
}
void CLight::setPhi(float v) {
    edit([&](D3DLIGHT9& l) { l.Phi = v; });
}

// A base frame or animation places the light; its direction stays as set.
void CLight::setFromMatrix(const D3DXMATRIX& m) {
    edit([&](D3DLIGHT9& l) { l.Position = {m._41, m._42, m._43}; });
}

bool CLight::loadInfo(const char* source, int mode) {
    if (!readNodeInfo(*this, source, mode)) return false;
    // Only the first frame read places the light; with no frames the load still succeeds and the
    // position stays as it was.
    if (!frames.empty()) setFromMatrix(frames.front().matrix);
    return true;
}

void CLight::setAnimationFrame(float frame, float weight) {
    std::lock_guard<std::mutex> g(m_lock);
    m_animFrame = frame;
    m_animWeight = weight;
}

// Frame and weight are copied under one lock, so they belong to the same setAnimationFrame call.
// The frame is cut to a whole number by way of int: 12.9 becomes 12, and -3.0 wraps as an integer,
// where a direct cast from float to unsigned would be undefined.
void CLight::update() {
    float frame, weight;
    {
        std::lock_guard<std::mutex> g(m_lock);
        frame = m_animFrame;
        weight = m_animWeight;
    }
    evaluate(static_cast<unsigned>(static_cast<int>(frame)), weight);
    setFromMatrix(currentMatrix);
}
