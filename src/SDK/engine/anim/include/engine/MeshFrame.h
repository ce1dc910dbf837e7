// A frame of a model's hierarchy (or a standalone frame of a camera or light
// animation): the D3DX frame members, then the engine's three extra matrices.
#pragma once

#include "d3d9/d3dx9anim.h"

struct MeshFrame : D3DXFRAME {
    D3DXMATRIX combinedMatrix;   // local x parents', built before drawing
    D3DXMATRIX savedPoseMatrix;  // keyframe animation saves and restores the local matrix here
    D3DXMATRIX asLoadedMatrix;   // the local matrix right after loading
};
