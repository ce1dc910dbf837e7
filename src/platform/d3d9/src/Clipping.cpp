// Clipping: Sutherland-Hodgman against the planes a polygon crosses.
#include "Clipping.h"

#include <algorithm>

namespace dova::d3d9impl::pipeline {

namespace {

// Interpolates position and attributes linearly in clip space, before the division by w. The clip
// code is worked out again from the new position, because bit flags cannot be blended.
PVert lerpVert(const PVert& a, const PVert& b, float t) {
    PVert r;
    r.x = a.x + (b.x - a.x) * t;
    r.y = a.y + (b.y - a.y) * t;
    r.z = a.z + (b.z - a.z) * t;
    r.w = a.w + (b.w - a.w) * t;
    for (int k = 0; k < kAttr; ++k) r.a[k] = a.a[k] + (b.a[k] - a.a[k]) * t;
    r.clip = clipCode(r);
    return r;
}

// Signed distance to a clip plane (inside >= 0).
inline float planeDist(const PVert& v, unsigned plane) {
    // The guard factor is 8, so with w = 1 and x = 10 the right plane gives 8 - 10 = -2, which is
    // outside.
    switch (plane) {
        case CL_LEFT:
            return v.x + kGuard * v.w;
        case CL_RIGHT:
            return kGuard * v.w - v.x;
        case CL_BOTTOM:
            return v.y + kGuard * v.w;
        case CL_TOP:
            return kGuard * v.w - v.y;
        case CL_NEAR:
            return v.z;
        default:
            return v.w - v.z;
    }
}

}  // namespace

// Sutherland-Hodgman against the planes the polygon crosses.
int clipPolygon(PVert* poly, int n, unsigned planes, PVert* scratch) {
    PVert* in = poly;
    PVert* out = scratch;
    for (unsigned plane = 1; plane <= CL_FAR; plane <<= 1) {
        if (!(planes & plane)) continue;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const PVert& p = in[i];
            const PVert& q = in[(i + 1) % n];
            float dp = planeDist(p, plane), dq = planeDist(q, plane);
            if (dp >= 0) out[m++] = p;
            // An edge that changes sides adds its crossing point. With dp = 2 and dq = -6, t is 2
            // / 8 = 0.25. The signs differ, so the divisor cannot be zero.
            if ((dp >= 0) != (dq >= 0)) out[m++] = lerpVert(p, q, dp / (dp - dq));
        }
        std::swap(in, out);
        n = m;
        if (n < 3) return 0;
    }
    // The buffers swap after each plane used, so after an odd number the result lies in scratch.
    if (in != poly) std::copy(in, in + n, poly);
    return n;
}

}  // namespace dova::d3d9impl::pipeline
