// GFXCamera and GFXLight: thin wrappers of an engine camera and light that a view
// loads from its scene's definitions (GFXView::loadCamera / loadLight).
#pragma once

#include "markup/PScene.h"

class GraphicsPrimitiveInterface;

class GFXCamera {
public:
    GFXCamera(GraphicsPrimitiveInterface* engine, void* camera, PScene::PComponents::PCamera* def);
    virtual ~GFXCamera();

    PScene::PComponents::PCamera* getCameraDef() const { return m_pDef; }
    void* getHandle() const { return m_hCamera; }

    // Without an engine: 1.0, 90 degrees and the origin.
    float getAspectRatio() const;
    void setAspectRatio(float aspect);
    float getAngleOfView() const;
    void getPosition(float& x, float& y, float& z) const;
    void setPosition(float x, float y, float z);

private:
    PScene::PComponents::PCamera* m_pDef;
    void* m_hCamera;
    GraphicsPrimitiveInterface* m_pEngine;
};

class GFXLight {
public:
    explicit GFXLight(void* light) : m_hLight(light) {}
    virtual ~GFXLight();
    void* getHandle() const { return m_hLight; }

private:
    void* m_hLight;
};
