// What instances and animations need of their model, in one place.
#pragma once

#include <vector>

#include "d3d9/d3dx9.h"
#include "engine/MeshFrame.h"
#include "engine/PickTarget.h"

// Declarations are enough because the functions take only pointers to these classes, so this
// header need not include engine/Model.h itself.
class C3DObject;
class C3DObjectInstance;
class CObjectAnimation;

namespace scene_model {
CPickTarget* pickTarget(C3DObject* model);
int partsShown(const C3DObject* model);
int isVertical(const C3DObject* model);
D3DXFRAME* rootFrame(C3DObject* model);
void resetPose(C3DObject* model);
void applyBlendWeights(C3DObject* model, const float* weights);
void render(C3DObject* model, const D3DXMATRIX& world);
void addInstance(C3DObject* model, C3DObjectInstance* instance);
void removeInstance(C3DObject* model, C3DObjectInstance* instance);
void addAnimation(C3DObject* model, CObjectAnimation* animation);
void removeAnimation(C3DObject* model, CObjectAnimation* animation);
// The vector is the caller's own: adding or removing instances while walking it does not disturb
// the walk, but it does not keep the instances alive.
std::vector<C3DObjectInstance*> instances(C3DObject* model);
}  // namespace scene_model
