// Triangle set-up: viewport mapping, culling, fixed-point edges with the top-left fill rule
// (pixel centres at integer coordinates, 8 bits of sub-pixel precision), attribute planes
// and the spans they cover; points and lines.
#pragma once
#include <algorithm>
#include <cstdint>

#include "PipelineTypes.h"

namespace dova::d3d9impl::pipeline {

// Clip space to the viewport; pre-transformed vertices pass as they are.
struct ViewportMap {
    ViewportMap(const D3DVIEWPORT9& viewport, bool preTransformed)
        : vp(viewport),
          rhw(preTransformed),
          hw(float(viewport.Width) * 0.5f),
          hh(float(viewport.Height) * 0.5f),
          zScale(viewport.MaxZ - viewport.MinZ) {}

    void toScreen(const PVert& p, SVert& s) const {
        if (rhw) {
            s.x = p.x;
            s.y = p.y;
            s.z = p.z;
            s.oow = p.w;
        } else {
            float iw = 1.0f / p.w;
            s.x = float(vp.X) + (1.0f + p.x * iw) * hw;
            s.y = float(vp.Y) + (1.0f - p.y * iw) * hh;
            s.z = vp.MinZ + p.z * iw * zScale;
            s.oow = iw;
        }
        for (int k = 0; k < kAttr; ++k) s.a[k] = p.a[k] * s.oow;
    }

    D3DVIEWPORT9 vp;
    bool rhw;
    float hw, hh, zScale;
};

// q = floor(n / d) and r = n - q * d (0 <= r < d), for d > 0. Below 2^52 both are exact
// doubles and the truncated double quotient is the floor or one above it, which the remainder
// shows: a 64-bit integer division costs several times a double one, and the edge walk of
// every triangle takes six.
inline void floorDivMod(int64_t n, int64_t d, int64_t& q, int64_t& r) {
    constexpr int64_t kExact = int64_t(1) << 52;
    if (n > -kExact && n < kExact && d < kExact) {
        q = int64_t(double(n) / double(d));
        r = n - q * d;
    } else {
        q = n / d;
        r = n % d;
    }
    if (r < 0) {
        --q;
        r += d;
    } else if (r >= d) {
        ++q;
        r -= d;
    }
}

// The rows (pixel centres) within rowMin..rowMax that a triangle with these corners may
// cover, or false when it draws nothing there: corners outside the fixed-point range or not
// numbers, no area, or culled (as Rasterizer::triangle decides).
bool triangleRows(const SVert& a, const SVert& b, const SVert& c, DWORD cull, int rowMin, int rowMax,
                  int& first, int& last);

// Turns screen-space primitives into spans for the span shading, inside the viewport
// (and the depth buffer).
class Rasterizer {
public:
    Rasterizer(PixelState& ps, const D3DVIEWPORT9& vp) : m_ps(ps) {
        UINT w = ps.rt->m_width, h = ps.rt->m_height;
        m_minX = int(vp.X);
        m_minY = int(vp.Y);
        m_maxX = int(std::min(vp.X + vp.Width, w)) - 1;
        m_maxY = int(std::min(vp.Y + vp.Height, h)) - 1;
        if (ps.depth) {
            m_maxX = std::min(m_maxX, ps.depthPitch - 1);
        }
    }
    void setDepthHeight(int h) { m_maxY = std::min(m_maxY, h - 1); }
    // Draws only rows y0..y1 of the triangles (a band of a draw split among threads). The
    // attribute planes still start at the triangle's first row inside the viewport, so every
    // pixel gets the values it gets when the whole triangle is drawn at once.
    void setRows(int y0, int y1) {
        m_rowMin = y0;
        m_rowMax = y1;
    }

    void triangle(const SVert& v0, const SVert& v1, const SVert& v2, DWORD cull, const float* flatColor);
    void point(const SVert& v);
    void line(const SVert& v0, const SVert& v1);

    // A box around every depth value written so far (empty when x1 >= x2).
    const D3DRECT& depthWritten() const { return m_depthBox; }

private:
    // Pixels x0..x1 of rows y0..y1 may get depth writes.
    void noteDepth(int x0, int y0, int x1, int y1) {
        if (!m_ps.depth || !m_ps.zWrite) return;
        D3DRECT& b = m_depthBox;
        if (b.x1 >= b.x2) {
            b = {x0, y0, x1 + 1, y1 + 1};
            return;
        }
        b = {std::min<LONG>(b.x1, x0), std::min<LONG>(b.y1, y0), std::max<LONG>(b.x2, x1 + 1),
             std::max<LONG>(b.y2, y1 + 1)};
    }

    PixelState& m_ps;
    int m_minX, m_minY, m_maxX, m_maxY;
    int m_rowMin = INT32_MIN, m_rowMax = INT32_MAX;
    D3DRECT m_depthBox{0, 0, 0, 0};
    bool m_linear[kStages] = {};
};

}  // namespace dova::d3d9impl::pipeline
