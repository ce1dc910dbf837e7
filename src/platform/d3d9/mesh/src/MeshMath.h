// The few matrix and vector operations the mesh layer needs (row vectors,
// p' = p x M), kept here so the layer depends on the device layer's headers only.
#pragma once
#include <cmath>

#include "d3d9/d3dx9.h"

namespace dova::d3dx::math {

inline D3DXMATRIX identity() {
    D3DXMATRIX m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = r == c ? 1.0f : 0.0f;
    return m;
}

inline D3DXMATRIX mul(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DXMATRIX o;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            o.m[r][c] =
                a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return o;
}

inline void transformCoord(const float* p, const D3DMATRIX& m, float* out) {
    float x = p[0] * m._11 + p[1] * m._21 + p[2] * m._31 + m._41;
    float y = p[0] * m._12 + p[1] * m._22 + p[2] * m._32 + m._42;
    float z = p[0] * m._13 + p[1] * m._23 + p[2] * m._33 + m._43;
    float w = p[0] * m._14 + p[1] * m._24 + p[2] * m._34 + m._44;
    if (w != 0.0f && w != 1.0f) {
        x /= w;
        y /= w;
        z /= w;
    }
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

inline void transformPoint(const float* p, const D3DMATRIX& m, float* out) {
    out[0] = p[0] * m._11 + p[1] * m._21 + p[2] * m._31 + m._41;
    out[1] = p[0] * m._12 + p[1] * m._22 + p[2] * m._32 + m._42;
    out[2] = p[0] * m._13 + p[1] * m._23 + p[2] * m._33 + m._43;
}

inline void transformNormal(const float* p, const D3DMATRIX& m, float* out) {
    out[0] = p[0] * m._11 + p[1] * m._21 + p[2] * m._31;
    out[1] = p[0] * m._12 + p[1] * m._22 + p[2] * m._32;
    out[2] = p[0] * m._13 + p[1] * m._23 + p[2] * m._33;
}

// Rotation matrix of a unit quaternion (x, y, z, w), row-vector convention.
inline D3DXMATRIX rotation(float x, float y, float z, float w) {
    D3DXMATRIX m = identity();
    m._11 = 1 - 2 * (y * y + z * z);
    m._12 = 2 * (x * y + z * w);
    m._13 = 2 * (x * z - y * w);
    m._21 = 2 * (x * y - z * w);
    m._22 = 1 - 2 * (x * x + z * z);
    m._23 = 2 * (y * z + x * w);
    m._31 = 2 * (x * z + y * w);
    m._32 = 2 * (y * z - x * w);
    m._33 = 1 - 2 * (x * x + y * y);
    return m;
}

inline float length3(const float* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace dova::d3dx::math
