// One Direct3D light that render views switch on while they draw. A light animation
// file can place it.
#pragma once

#include <mutex>

#include "d3d9/d3d9.h"
#include "engine/AnimationNode.h"

class CLight : public CAnimationNode {
public:
    explicit CLight(int type = 2);
    ~CLight() override;

    D3DLIGHT9 getD3DLight() const;

    void setDiffuse(float r, float g, float b);
    void setSpecular(float r, float g, float b);
    void setAmbient(float r, float g, float b);
    void setPosition(float x, float y, float z);
    void setDirection(float x, float y, float z);
    void setRange(float v);
    void setFalloff(float v);
    void setAttenuation0(float v);
    void setAttenuation1(float v);
    void setAttenuation2(float v);
    void setTheta(float v);
    void setPhi(float v);

    bool loadInfo(const char* source, int mode);
    void setAnimationFrame(float frame, float weight);
    void update();
    void setFromMatrix(const D3DXMATRIX& m);

private:
    template <class F>
    void edit(F f) {
        std::lock_guard<std::mutex> g(m_lock);
        f(m_light);
    }
    // Guards the record: setters run on other threads while a render thread copies it.
    mutable std::mutex m_lock;
    D3DLIGHT9 m_light{};
    float m_animFrame = 0.0f;
    float m_animWeight = 1.0f;
};
