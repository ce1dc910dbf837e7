// Engine operations on models: loading, copies, parts, textures, vertices, blend-shape data.
#include "engine/EngineManage.h"

#include "engine/SceneObjects.h"
#include "engine/ViewWnd.h"

bool CEngineManage::load3DObject(void*, void*, int, int, char*, int, int, int, void**) {
    CEngineLock lock(m_mutex);
    return false;
}
bool CEngineManage::load3DObject(char*, int, int, void**) {
    CEngineLock lock(m_mutex);
    return false;
}
bool CEngineManage::loadObjectTexture(void*, void*, int, char*) {
    return false;
}
void CEngineManage::copy3DObject(void*, void**) {}
void CEngineManage::unload3DObject(void*) {}
void CEngineManage::set3DTexture(void*, char*, char*) {}
void CEngineManage::setHideMesh(void*, char*) {}
void CEngineManage::getObjectRadius(void* object, float* radius) {
    if (object && radius) *radius = 0;
}
int CEngineManage::getObjectTextureNum(void*) {
    return 0;
}
void CEngineManage::getObjectTextureNameList(void*, char**) {}
void CEngineManage::mirrorObject(void*) {}
LONG CEngineManage::preloadTexture(void*, char*, void*, int, int) {
    return 0;
}
LONG CEngineManage::releaseTexture(void*, char*) {
    return 0;
}
void CEngineManage::swapTexture(void*, char*, char*) {}
bool CEngineManage::loadOptimize(void*, int, void**) {
    return false;
}
bool CEngineManage::loadOptimize(char*, void**) {
    return false;
}
void CEngineManage::unloadOptimize(void*) {}
void CEngineManage::attachOptimizetoObject(void*, void*) {}
void CEngineManage::getObjectCenter(void* object, float* x, float* y, float* z) {
    if (!object) return;
    if (x) *x = 0;
    if (y) *y = 0;
    if (z) *z = 0;
}
void CEngineManage::swapObjectComponent(void*, char*, char*) {}
void CEngineManage::replaceObjectVertices(void*, void*, char*) {}
void CEngineManage::replaceObjectVertices(void*, void*, char*, void*) {}
void CEngineManage::setVertexDuplicationIndices(void*, void*) {}
bool CEngineManage::loadVertexDuplicationIndices(void*, int, void*) {
    return false;
}
bool CEngineManage::loadVertexDuplicationIndices(void*) {
    return false;
}
void CEngineManage::restoreObject(void*) {}
bool CEngineManage::showObjectPart(void*, char*) {
    return false;
}
bool CEngineManage::autoShowObjectPart(void*) {
    return false;
}
void CEngineManage::resetObject(void*) {
    CEngineLock lock(m_mutex);
}
void CEngineManage::saveOptimizeToBinaryFile(char*, void*) {}
void CEngineManage::saveNeutralToBinaryFile(char*, char*) {}
void CEngineManage::GetInitialCameraPosition(void*, float& x, float& y, float& z) const {
    x = 0;
    y = 0;
    z = 0;
}
