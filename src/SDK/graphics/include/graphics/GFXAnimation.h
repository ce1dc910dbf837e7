// GFXAnimation: ties an animation name of a 3D object's model to the engine animation
// loaded for it. Made only by GFXViewManager::loadAnimation and deleted only by
// GFXViewManager::unloadAnimation; the object's animation list borrows it.
#pragma once

#include "cstringa/CStringA.h"

class GraphicsPrimitiveInterface;

class GFXAnimation {
public:
    GFXAnimation(GraphicsPrimitiveInterface* engine, void* animation, CStringA name, CStringA file);
    virtual ~GFXAnimation();

    CStringA getAnimationName() const { return m_strName; }
    CStringA getFile() const { return m_strFile; }
    void* getAnimationHandle() const { return m_hAnimation; }
    GraphicsPrimitiveInterface* getEngine() const { return m_pEngine; }

private:
    GFXAnimation(const GFXAnimation&) = delete;
    GFXAnimation& operator=(const GFXAnimation&) = delete;

    CStringA m_strName;
    CStringA m_strFile;
    void* m_hAnimation;
    GraphicsPrimitiveInterface* m_pEngine;
};
