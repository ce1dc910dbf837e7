// Engine operations on instances, animations, lights and cameras.
#include "ModelBridge.h"
#include "engine/EngineManage.h"
#include "engine/SceneObjects.h"
#include "engine/ViewWnd.h"

namespace {
// The helpers in this block are unchecked casts: a handle of the wrong kind compiles and is then
// used as the wrong type. Null passes through unchanged, so a null test can come before or after
// the cast.
C3DObjectInstance* inst(void* p) {
    return static_cast<C3DObjectInstance*>(p);
}
CObjectAnimation* anim(void* p) {
    return static_cast<CObjectAnimation*>(p);
}
CAnimationNode* node(void* p) {
    return static_cast<CAnimationNode*>(p);
}
CLight* light(void* p) {
    return static_cast<CLight*>(p);
}
CCamera* camera(void* p) {
    return static_cast<CCamera*>(p);
}
C3DObject* model(void* p) {
    return static_cast<C3DObject*>(p);
}
}  // namespace

// ---- instances ----

void CEngineManage::create3DObjectInstance(void* object, void** instance) {
    if (!object || !instance) return;
    // The instance learns its model through the constructor and the model learns of the instance
    // through its list; attachInsttoObject makes the same two links for an instance that already
    // exists.
    auto* i = new C3DObjectInstance(model(object));
    CEngineLock lock(m_mutex);  // the model's list is walked when an animation is unloaded
    scene_model::addInstance(model(object), i);
    *instance = i;
}
void CEngineManage::destroy3DObjectInstance(void* object, void* instance) {
    CEngineLock lock(m_mutex);
    if (!object || !instance) return;
    // Taken off the model's list before it is deleted, with the lock held over both, so that
    // unload3DAnimation can't meet a dead pointer while walking that list. The object passed must
    // be the model that lists this instance.
    scene_model::removeInstance(model(object), inst(instance));
    delete inst(instance);
}
void CEngineManage::update3DObject(void* instance) {
    CEngineLock lock(m_mutex);
    if (instance) inst(instance)->update();
}
// A refused shape index only leads to a console message; the caller gets no error back. Valid
// indices run from 0 to kBlendShapeCount - 1.
void CEngineManage::set3DBlend(void* instance, int shape, float weight) {
    if (instance && !inst(instance)->setBlend(shape, weight))
        std::printf("[set3DBlend] shape %d is outside 0..%d\n", shape, kBlendShapeCount - 1);
}
void CEngineManage::set3DPosition(void* instance, float x, float y, float z) {
    if (instance) inst(instance)->setPosition(x, y, z);
}
void CEngineManage::set3DPositionOffset(void* instance, float x, float y, float z) {
    if (instance) inst(instance)->setPositionOffset(x, y, z);
}
void CEngineManage::set3DMovement(void*, float, float, float) {}
void CEngineManage::set3DRotation(void* instance, float x, float y, float z) {
    if (instance) inst(instance)->setRotation(x, y, z);
}
void CEngineManage::set3DScale(void* instance, float x, float y, float z) {
    if (instance) inst(instance)->setScale(x, y, z);
}
void CEngineManage::controlSkeleton(void* instance, char* bone, float a1, float a2, float a3, float b1,
                                    float b2, float b3, bool flag) {
    if (!instance || !bone) return;
    C3DObjectInstance* i = inst(instance);
    C3DObject* m = i->model();
    // Adding a record further down needs the model's root frame, so an instance without a model,
    // as detachInsttoObject leaves it, is ignored.
    if (!m) return;
    // Only the first three values become integers, through truncateFrame; b1 to b3 go on as
    // floats. Both the update and the add get the same converted values.
    const int c1 = truncateFrame(a1), c2 = truncateFrame(a2), c3 = truncateFrame(a3);
    // The tracking thread turns existing bones without waiting for a frame to finish; a
    // new record changes the list a render thread walks.
    if (i->updateSkeletonControl(bone, c1, c2, c3, b1, b2, b3, flag)) return;
    CEngineLock lock(m_mutex);
    i->addSkeletonControl(bone, c1, c2, c3, b1, b2, b3, flag, scene_model::rootFrame(m),
                          scene_model::isVertical(m));
}
// Sets both directions of the link under one lock: the instance's model pointer and the model's
// instance list. Setting only the first would make unload3DAnimation miss this instance when it
// removes an animation.
void CEngineManage::attachInsttoObject(void* object, void* instance) {
    if (!object || !instance) return;
    CEngineLock lock(m_mutex);
    inst(instance)->setModel(model(object));
    scene_model::addInstance(model(object), inst(instance));
}
// Undoes both links but doesn't delete the instance, which stays with the caller.
void CEngineManage::detachInsttoObject(void* object, void* instance) {
    if (!object || !instance) return;
    CEngineLock lock(m_mutex);
    inst(instance)->setModel(nullptr);
    scene_model::removeInstance(model(object), inst(instance));
}
void CEngineManage::set2DPosition(void*, float, float) {}
void CEngineManage::setOffset(void*, float, float, float) {}
void CEngineManage::setParentInstObject(void* instance, void* parent) {
    if (instance) inst(instance)->setParent(inst(parent));
}

// ---- object animations ----

bool CEngineManage::load3DAnimation(void* object, void* source, int size, int isBinaryFile,
                                    void** animation) {
    // A binary file is named by its path, so a non-zero size contradicts the flag and is refused
    // before anything is allocated.
    if (isBinaryFile && size != 0) return false;
    if (!source) return false;
    auto* a = new CObjectAnimation();
    if (!loadAnimationSource(*a, static_cast<const char*>(source), size, isBinaryFile)) {
        delete a;
        return false;
    }
    if (object) {
        CEngineLock lock(m_mutex);
        // Bound to the model's frames before it joins the model's list, so an animation found on
        // that list already has its binding. Without an object it stays unbound.
        a->bindToHierarchy(scene_model::rootFrame(model(object)));
        scene_model::addAnimation(model(object), a);
    }
    // With an out pointer the caller receives the animation. With only an object, it remains
    // reachable through the model's list. With neither, nothing could reach it, so it is deleted,
    // and true then just says that the source could be read.
    if (animation)
        *animation = a;
    else if (!object)
        delete a;
    return true;
}
void CEngineManage::unload3DAnimation(void* object, void* animation) {
    // Instances evaluate animations on the render thread: drop every use inside one lock.
    CEngineLock lock(m_mutex);
    if (object) {
        // Covers the instances on this model's list and no others. An instance of another model
        // that uses the same animation has to drop it first, through
        // removeAnimationfromObjectInstance.
        for (C3DObjectInstance* i : scene_model::instances(model(object)))
            i->removeAnimation(anim(animation));
        scene_model::removeAnimation(model(object), anim(animation));
    }
    // Deleted last, once the instances and the model have let go of it. With a null object that
    // clean-up is skipped, so the animation must not be in use anywhere.
    delete anim(animation);
}
// The pointer is read directly as a CAnimationNode, and a cast from void* can't adjust the
// address, so the handle must point at exactly that part of an object. The light and camera
// versions pass through here under the same condition.
void CEngineManage::enable3DAnimation(void* n, bool enable) {
    if (!n) return;
    if (enable)
        node(n)->start();
    else
        node(n)->stop();
}
void CEngineManage::pause3DAnimation(void* n, bool pause) {
    if (n) node(n)->setPaused(pause);
}
// Tries first without the engine lock and takes it only if the instance reports that it couldn't
// set the frame, the same two steps as in controlSkeleton. This keeps the frequent call from
// waiting on a thread that holds the mutex.
void CEngineManage::set3DAnimationFrame(void* instance, void* animation, float frame, float weight) {
    if (instance) {
        if (inst(instance)->setAnimationFrame(anim(animation), frame, weight)) return;
        CEngineLock lock(m_mutex);
        inst(instance)->setAnimationFrameSlot(anim(animation), frame, weight);
        return;
    }
    // Without an instance the animation is sampled on its own. The frame goes through
    // truncateFrame here, while the instance calls above receive it as a float.
    if (animation) anim(animation)->sampleDetached(truncateFrame(frame), weight);
}
void CEngineManage::addAnimationtoObjectInstance(void* instance, void* animation) {
    if (!instance) return;
    // An animation that the instance can reset in place needs no engine lock; only adding a slot
    // does.
    if (inst(instance)->resetAddedAnimation(anim(animation))) return;
    CEngineLock lock(m_mutex);
    inst(instance)->addAnimationSlot(anim(animation));
}
void CEngineManage::removeAnimationfromObjectInstance(void* instance, void* animation) {
    if (!instance) return;
    // Locks from the start, unlike adding, which first tries without. The animation itself
    // survives; deleting it is up to unload3DAnimation.
    CEngineLock lock(m_mutex);
    inst(instance)->removeAnimation(anim(animation));
}
void CEngineManage::save3DAnimationOptimizeToFile(char* path, void* animation) {
    if (path && animation) anim(animation)->writeTextFile(path);
}
void CEngineManage::save3DAnimationOptimizeToBinaryFile(char* path, void* animation) {
    if (path && animation) anim(animation)->writeBinaryFile(path);
}

// ---- lights ----

void CEngineManage::createLight(int type, void** out) {
    if (out) *out = new CLight(type);
}
bool CEngineManage::loadLightInfo(void* l, void* source, int size) {
    // A null light counts as success, so false always means that a real light failed to load its
    // data. loadCameraInfo follows the same rule.
    if (!l) return true;
    return light(l)->loadInfo(static_cast<const char*>(source), size);
}
void CEngineManage::enableLightAnimation(void* n, bool enable) {
    enable3DAnimation(n, enable);
}
void CEngineManage::pauseLightAnimation(void* n, bool pause) {
    pause3DAnimation(n, pause);
}
void CEngineManage::setLightAnimationFrame(void* l, float frame, float weight) {
    if (l) light(l)->setAnimationFrame(frame, weight);
}
void CEngineManage::updateLight(void* l) {
    if (l) light(l)->update();
}
void CEngineManage::destroyLight(void* l) {
    CEngineLock lock(m_mutex);
    if (!l) return;
    // Walks a copy of the view list, so the loop stays valid even if removeLight changes the
    // light's own list. Every view must let go of the light before the delete below.
    for (CViewWnd* v : std::vector<CViewWnd*>(light(l)->views())) v->removeLight(light(l));
    delete light(l);
}
// From here to setLightPhi the setters ignore a null light and take no engine lock themselves.
void CEngineManage::setLightDiffuse(void* l, float r, float g, float b) {
    if (l) light(l)->setDiffuse(r, g, b);
}
void CEngineManage::setLightSpecular(void* l, float r, float g, float b) {
    if (l) light(l)->setSpecular(r, g, b);
}
void CEngineManage::setLightAmbient(void* l, float r, float g, float b) {
    if (l) light(l)->setAmbient(r, g, b);
}
void CEngineManage::setLightPosition(void* l, float x, float y, float z) {
    if (l) light(l)->setPosition(x, y, z);
}
void CEngineManage::setLightDirection(void* l, float x, float y, float z) {
    if (l) light(l)->setDirection(x, y, z);
}
void CEngineManage::setLightRange(void* l, float v) {
    if (l) light(l)->setRange(v);
}
void CEngineManage::setLightFalloff(void* l, float v) {
    if (l) light(l)->setFalloff(v);
}
void CEngineManage::setLightAttenuation0(void* l, float v) {
    if (l) light(l)->setAttenuation0(v);
}
void CEngineManage::setLightAttenuation1(void* l, float v) {
    if (l) light(l)->setAttenuation1(v);
}
void CEngineManage::setLightAttenuation2(void* l, float v) {
    if (l) light(l)->setAttenuation2(v);
}
void CEngineManage::setLightTheta(void* l, float v) {
    if (l) light(l)->setTheta(v);
}
void CEngineManage::setLightPhi(void* l, float v) {
    if (l) light(l)->setPhi(v);
}

// ---- cameras ----

void CEngineManage::createCamera(void** out) {
    if (out) *out = new CCamera();
}
void CEngineManage::destroyCamera(void* c) {
    CEngineLock lock(m_mutex);
    if (!c) return;
    // Also walks a copy, since setCamera may change the list. A view is cleared only if it still
    // shows this camera; one that has moved on to another camera keeps it.
    for (CViewWnd* v : std::vector<CViewWnd*>(camera(c)->views()))
        if (v->camera() == camera(c)) v->setCamera(nullptr);
    delete camera(c);
}
void CEngineManage::setCameraAngleOfView(void* c, float angle) {
    if (c) camera(c)->setAngleOfView(angle);
}
void CEngineManage::setCameraScalePos(void* c, float x, float y, float z) {
    if (c) camera(c)->setScalePos(x, y, z);
}
void CEngineManage::setCameraScaleRot(void* c, float x, float y, float z) {
    if (c) camera(c)->setScaleRot(x, y, z);
}
void CEngineManage::setCameraPosition(void* c, float x, float y, float z) {
    if (c) camera(c)->setPosition(x, y, z);
}
void CEngineManage::getCameraPosition(void* c, float* x, float* y, float* z) {
    if (c) camera(c)->getPosition(x, y, z);
}
// With a null camera the output isn't written and the caller's old value stays. getCameraPosition
// and getCameraAspect behave alike.
void CEngineManage::getCameraAngleOfView(void* c, float* angle) {
    if (c && angle) *angle = camera(c)->angleOfView();
}
void CEngineManage::getCameraAspect(void* c, float* aspect) {
    if (c && aspect) *aspect = camera(c)->aspect();
}
void CEngineManage::setCameraAspect(void* c, float aspect) {
    if (c) camera(c)->setAspect(aspect);
}
void CEngineManage::setCameraRotation(void* c, float x, float y, float z) {
    if (c) camera(c)->setRotation(x, y, z);
}
bool CEngineManage::loadCameraInfo(void* c, void* source, int size) {
    if (!c) return true;
    return camera(c)->loadInfo(static_cast<const char*>(source), size);
}
// Starts or stops through enable3DAnimation, so the handle must meet that method's condition on
// CAnimationNode.
void CEngineManage::enableCameraAnimation(void* n, bool enable) {
    enable3DAnimation(n, enable);
}
void CEngineManage::pauseCameraAnimation(void* n, bool pause) {
    pause3DAnimation(n, pause);
}
void CEngineManage::setCameraAnimationFrame(void* c, float frame, float weight) {
    if (c) camera(c)->setAnimationFrame(frame, weight);
}
void CEngineManage::updateCamera(void* c) {
    if (c) camera(c)->update();
}

void CEngineManage::AttachChild(void*, void*, char*, char*) {}
void CEngineManage::DetachChild(void*, void*, char*, char*) {}
