/*
 * Passes calls straight on to the C3DObject given, so code that uses these functions needs no
 * definition of that class. The model pointer must not be null where a member is called, except in
 * rootFrame, which answers null for null. pickTarget calls nothing: it only converts the pointer
 * to its base type, and null stays null.
 */
#include "ModelBridge.h"

#include "engine/Model.h"

namespace scene_model {
CPickTarget* pickTarget(C3DObject* model) {
    return model;
}
int partsShown(const C3DObject* model) {
    return model->partsShown;
}
int isVertical(const C3DObject* model) {
    return model->isVertical() ? 1 : 0;
}
D3DXFRAME* rootFrame(C3DObject* model) {
    return model ? model->rootFrame() : nullptr;
}
void resetPose(C3DObject* model) {
    model->resetPose();
}
void applyBlendWeights(C3DObject* model, const float* weights) {
    model->applyBlendWeights(weights);
}
void render(C3DObject* model, const D3DXMATRIX& world) {
    model->render(world);
}
void addInstance(C3DObject* model, C3DObjectInstance* instance) {
    model->addInstance(instance);
}
void removeInstance(C3DObject* model, C3DObjectInstance* instance) {
    model->removeInstance(instance);
}
void addAnimation(C3DObject* model, CObjectAnimation* animation) {
    model->addAnimation(animation);
}
void removeAnimation(C3DObject* model, CObjectAnimation* animation) {
    model->removeAnimation(animation);
}
std::vector<C3DObjectInstance*> instances(C3DObject* model) {
    return model->instances();
}
}  // namespace scene_model
