// Clipping: guard-band clip codes of processed vertices and the clipping of polygons that
// cross the guard band or the near and far planes.
#pragma once
#include "PipelineTypes.h"

namespace dova::d3d9impl::pipeline {

// The guard band: clip space x and y within 8 w; triangles inside it are rasterised unclipped.
constexpr float kGuard = 8.0f;
enum : unsigned { CL_LEFT = 1, CL_RIGHT = 2, CL_BOTTOM = 4, CL_TOP = 8, CL_NEAR = 16, CL_FAR = 32 };

// The planes a clip-space vertex lies outside of.
inline unsigned clipCode(const PVert& v) {
    unsigned c = 0;
    float gw = kGuard * v.w;
    if (v.x < -gw) c |= CL_LEFT;
    if (v.x > gw) c |= CL_RIGHT;
    if (v.y < -gw) c |= CL_BOTTOM;
    if (v.y > gw) c |= CL_TOP;
    if (v.z < 0) c |= CL_NEAR;
    if (v.z > v.w) c |= CL_FAR;
    if (!(v.w > 0)) c |= CL_NEAR;
    return c;
}

// Sutherland-Hodgman against the planes in `planes`: clips the n-gon in `poly` in place
// (room for 12 vertices, `scratch` as much) and returns its new vertex count (0 when
// fewer than three remain).
int clipPolygon(PVert* poly, int n, unsigned planes, PVert* scratch);

}  // namespace dova::d3d9impl::pipeline
