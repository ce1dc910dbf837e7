/*
 * Forwards camera reads and writes to the engine through the camera's handle. No value is cached,
 * so each getter asks the engine anew. Without an engine the setters do nothing and the getters
 * return fixed defaults.
 */
#include "graphics/GFXCamera.h"

#include "engine/GraphicsPrimitiveInterface.h"

GFXCamera::GFXCamera(GraphicsPrimitiveInterface* engine, void* camera, PScene::PComponents::PCamera* def)
    : m_pDef(def), m_hCamera(camera), m_pEngine(engine) {}

GFXCamera::~GFXCamera() = default;

float GFXCamera::getAspectRatio() const {
    if (!m_pEngine) return 1.0f;
    // Preset so that the result is defined even if the engine writes nothing.
    float aspect = 1.0f;
    m_pEngine->getCameraAspect(m_hCamera, &aspect);
    return aspect;
}

void GFXCamera::setAspectRatio(float aspect) {
    if (m_pEngine) m_pEngine->setCameraAspect(m_hCamera, aspect);
}

float GFXCamera::getAngleOfView() const {
    if (!m_pEngine) return 90.0f;
    float angle = 90.0f;
    m_pEngine->getCameraAngleOfView(m_hCamera, &angle);
    return angle;
}

void GFXCamera::getPosition(float& x, float& y, float& z) const {
    x = y = z = 0.0f;
    if (m_pEngine) m_pEngine->getCameraPosition(m_hCamera, &x, &y, &z);
}

void GFXCamera::setPosition(float x, float y, float z) {
    if (m_pEngine) m_pEngine->setCameraPosition(m_hCamera, x, y, z);
}

GFXLight::~GFXLight() = default;
