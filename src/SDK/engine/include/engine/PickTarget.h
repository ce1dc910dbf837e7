// What the mouse picker works on: models and scene sprites.
#pragma once

#include "d3d9/d3d9.h"

class CPickTarget {
public:
    virtual ~CPickTarget() = default;
    virtual IDirect3DDevice9* getDevice() = 0;
    virtual bool intersect(const float* origin, const float* direction) = 0;
};
