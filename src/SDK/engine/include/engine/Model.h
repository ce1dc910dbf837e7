// A model loaded onto the engine's device. Minimal form: loading, drawing and the part,
// texture and vertex operations are built on top of it later.
#pragma once

#include "d3d9/d3dx9.h"
#include "engine/EngineMutex.h"

// A loaded model. The view hands its effect to the models of its instances.
class C3DObject : public CEngineObject {
public:
    C3DObject() = default;
    ~C3DObject() override { setEffect(nullptr); }
    // Holds a reference to the effect while it keeps it.
    void setEffect(ID3DXEffect* effect) {
        if (effect == m_effect) return;
        if (effect) effect->AddRef();
        if (m_effect) m_effect->Release();
        m_effect = effect;
    }
    ID3DXEffect* effect() const { return m_effect; }
    int rotationOption = 0;

private:
    ID3DXEffect* m_effect = nullptr;
};
