/*
 * Holds an animation's name, file, handle and engine pointer; destruction makes no engine call.
 */
#include "graphics/GFXAnimation.h"

GFXAnimation::GFXAnimation(GraphicsPrimitiveInterface* engine, void* animation, CStringA name, CStringA file)
    : m_strName(name), m_strFile(file), m_hAnimation(animation), m_pEngine(engine) {}

GFXAnimation::~GFXAnimation() = default;
