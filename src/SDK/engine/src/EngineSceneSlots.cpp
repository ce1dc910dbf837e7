// Engine operations on instances, animations, lights and cameras.
#include "engine/EngineManage.h"

#include "engine/SceneObjects.h"
#include "engine/ViewWnd.h"

void CEngineManage::create3DObjectInstance(void* object, void** instance) {
    if (!object || !instance) return;
    *instance = new C3DObjectInstance(static_cast<C3DObject*>(object));
}
void CEngineManage::destroy3DObjectInstance(void* object, void* instance) {
    CEngineLock lock(m_mutex);
    if (!object || !instance) return;
    auto* inst = static_cast<C3DObjectInstance*>(instance);
    for (CViewWnd* v : std::vector<CViewWnd*>(inst->views())) v->removeInstance(inst);
    delete inst;
}
void CEngineManage::update3DObject(void*) {
    CEngineLock lock(m_mutex);
}
void CEngineManage::set3DBlend(void*, int, float) {}
void CEngineManage::set3DPosition(void*, float, float, float) {}
void CEngineManage::set3DPositionOffset(void*, float, float, float) {}
void CEngineManage::set3DMovement(void*, float, float, float) {}
void CEngineManage::set3DRotation(void*, float, float, float) {}
void CEngineManage::set3DScale(void*, float, float, float) {}
bool CEngineManage::load3DAnimation(void*, void*, int size, int isBinaryFile, void**) {
    if (isBinaryFile && size != 0) return false;
    return false;
}
void CEngineManage::unload3DAnimation(void*, void*) {}
void CEngineManage::enable3DAnimation(void*, bool) {}
void CEngineManage::pause3DAnimation(void*, bool) {}
void CEngineManage::set3DAnimationFrame(void*, void*, float, float) {}
void CEngineManage::addAnimationtoObjectInstance(void*, void*) {}
void CEngineManage::removeAnimationfromObjectInstance(void*, void*) {}
void CEngineManage::createLight(int type, void** light) {
    if (!light) return;
    auto* l = new CLight();
    if (type >= static_cast<int>(D3DLIGHT_POINT) && type <= static_cast<int>(D3DLIGHT_DIRECTIONAL))
        l->light().Type = static_cast<D3DLIGHTTYPE>(type);
    *light = l;
}
bool CEngineManage::loadLightInfo(void* light, void*, int) {
    return light == nullptr;
}
void CEngineManage::enableLightAnimation(void* node, bool enable) {
    enable3DAnimation(node, enable);
}
void CEngineManage::pauseLightAnimation(void* node, bool pause) {
    pause3DAnimation(node, pause);
}
void CEngineManage::setLightAnimationFrame(void*, float, float) {}
void CEngineManage::updateLight(void*) {}
void CEngineManage::destroyLight(void* light) {
    CEngineLock lock(m_mutex);
    if (!light) return;
    auto* l = static_cast<CLight*>(light);
    for (CViewWnd* v : std::vector<CViewWnd*>(l->views())) v->removeLight(l);
    delete l;
}
void CEngineManage::setLightDiffuse(void*, float, float, float) {}
void CEngineManage::setLightSpecular(void*, float, float, float) {}
void CEngineManage::setLightAmbient(void*, float, float, float) {}
void CEngineManage::setLightPosition(void*, float, float, float) {}
void CEngineManage::setLightDirection(void*, float, float, float) {}
void CEngineManage::setLightRange(void*, float) {}
void CEngineManage::setLightFalloff(void*, float) {}
void CEngineManage::setLightAttenuation0(void*, float) {}
void CEngineManage::setLightAttenuation1(void*, float) {}
void CEngineManage::setLightAttenuation2(void*, float) {}
void CEngineManage::setLightTheta(void*, float) {}
void CEngineManage::setLightPhi(void*, float) {}
void CEngineManage::createCamera(void** camera) {
    if (camera) *camera = new CCamera();
}
void CEngineManage::destroyCamera(void* camera) {
    CEngineLock lock(m_mutex);
    if (!camera) return;
    auto* c = static_cast<CCamera*>(camera);
    for (CViewWnd* v : std::vector<CViewWnd*>(c->views()))
        if (v->camera() == c) v->setCamera(nullptr);
    delete c;
}
void CEngineManage::setCameraAngleOfView(void*, float) {}
void CEngineManage::setCameraScalePos(void*, float, float, float) {}
void CEngineManage::setCameraScaleRot(void*, float, float, float) {}
void CEngineManage::setCameraPosition(void*, float, float, float) {}
void CEngineManage::getCameraPosition(void*, float*, float*, float*) {}
void CEngineManage::getCameraAngleOfView(void*, float*) {}
void CEngineManage::getCameraAspect(void*, float*) {}
void CEngineManage::setCameraAspect(void*, float) {}
void CEngineManage::setCameraRotation(void*, float, float, float) {}
bool CEngineManage::loadCameraInfo(void* camera, void*, int) {
    return camera == nullptr;
}
void CEngineManage::enableCameraAnimation(void* node, bool enable) {
    enable3DAnimation(node, enable);
}
void CEngineManage::pauseCameraAnimation(void* node, bool pause) {
    pause3DAnimation(node, pause);
}
void CEngineManage::setCameraAnimationFrame(void*, float, float) {}
void CEngineManage::updateCamera(void*) {}
void CEngineManage::controlSkeleton(void*, char*, float, float, float, float, float, float, bool) {}
void CEngineManage::AttachChild(void*, void*, char*, char*) {}
void CEngineManage::DetachChild(void*, void*, char*, char*) {}
void CEngineManage::attachInsttoObject(void* object, void* instance) {
    if (object && instance)
        static_cast<C3DObjectInstance*>(instance)->setModel(static_cast<C3DObject*>(object));
}
void CEngineManage::detachInsttoObject(void* object, void* instance) {
    if (object && instance) static_cast<C3DObjectInstance*>(instance)->setModel(nullptr);
}
void CEngineManage::set2DPosition(void*, float, float) {}
void CEngineManage::setOffset(void*, float, float, float) {}
void CEngineManage::setParentInstObject(void*, void*) {}
void CEngineManage::save3DAnimationOptimizeToFile(char*, void*) {}
void CEngineManage::save3DAnimationOptimizeToBinaryFile(char*, void*) {}
