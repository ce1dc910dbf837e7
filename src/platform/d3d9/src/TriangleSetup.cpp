// Triangle set-up: edges, attribute planes and spans of triangles; points and lines.
#include "TriangleSetup.h"

#include <cmath>
#include <cstring>

#include "SpanShading.h"

namespace dova::d3d9impl::pipeline {

namespace {

inline bool onScreenRange(const SVert& v) {
    return std::fabs(v.x) < 1048576.0f && std::fabs(v.y) < 1048576.0f;
}

// Round half away from zero, as llround: |f * 256| < 2^28 here, so adding the half in
// double is exact and the conversion's truncation finishes the rounding.
inline int64_t fix(float f) {
    const double d = double(f) * 256.0;
    return int64_t(d + (d < 0 ? -0.5 : 0.5));
}
// Pixel centres at integers: the last at or before, the first at or after a fixed-point value.
inline int floorPix(int64_t n) {
    return int(n >= 0 ? n / 256 : -((-n + 255) / 256));
}
inline int ceilPix(int64_t n) {
    return int(n >= 0 ? (n + 255) / 256 : -((-n) / 256));
}
// Twice the signed area of the snapped corners (fixed point squared).
inline int64_t snappedArea(const int64_t* X, const int64_t* Y) {
    return (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
}
inline bool culled(int64_t area, DWORD cull) {
    return area == 0 || (cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0);
}

}  // namespace

bool triangleRows(const SVert& a, const SVert& b, const SVert& c, DWORD cull, int rowMin, int rowMax,
                  int& first, int& last) {
    if (!onScreenRange(a) || !onScreenRange(b) || !onScreenRange(c)) return false;
    const int64_t X[3] = {fix(a.x), fix(b.x), fix(c.x)}, Y[3] = {fix(a.y), fix(b.y), fix(c.y)};
    if (culled(snappedArea(X, Y), cull)) return false;
    first = std::max(rowMin, ceilPix(std::min({Y[0], Y[1], Y[2]})));
    last = std::min(rowMax, floorPix(std::max({Y[0], Y[1], Y[2]})));
    return first <= last;
}

void Rasterizer::triangle(const SVert& a, const SVert& b, const SVert& c, DWORD cull,
                          const float* flatColor) {
    // Pre-transformed vertices are not clipped: positions far outside any target
    // (or not numbers) are refused here so the fixed-point edges cannot overflow.
    if (!onScreenRange(a) || !onScreenRange(b) || !onScreenRange(c)) return;
    const SVert* v[3] = {&a, &b, &c};
    int64_t X[3] = {fix(a.x), fix(b.x), fix(c.x)};
    int64_t Y[3] = {fix(a.y), fix(b.y), fix(c.y)};
    int64_t area = snappedArea(X, Y);
    if (culled(area, cull)) return;
    if (area < 0) {
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }
    // Bounding box in pixels (centres at integers).
    int minX = std::max(m_minX, ceilPix(std::min({X[0], X[1], X[2]})));
    int maxX = std::min(m_maxX, floorPix(std::max({X[0], X[1], X[2]})));
    int minY = std::max(m_minY, ceilPix(std::min({Y[0], Y[1], Y[2]})));
    int maxY = std::min(m_maxY, floorPix(std::max({Y[0], Y[1], Y[2]})));
    if (minX > maxX || minY > maxY) return;
    // The rows drawn here: minY stays the planes' origin.
    const int firstRow = std::max(minY, m_rowMin), lastRow = std::min(maxY, m_rowMax);
    if (firstRow > lastRow) return;
    noteDepth(minX, firstRow, maxX, lastRow);

    // Edge functions E_i(p) = B*(py - Ya) + A*(px - Xa), inside >= 0 (bias for non top-left edges).
    int64_t A[3], B[3], E[3], bias[3];
    for (int i = 0; i < 3; ++i) {
        int j = (i + 1) % 3;
        A[i] = -(Y[j] - Y[i]);
        B[i] = X[j] - X[i];
        bool topLeft = A[i] > 0 || (A[i] == 0 && B[i] > 0);
        bias[i] = topLeft ? 0 : -1;
        E[i] = B[i] * (int64_t(firstRow) * 256 - Y[i]) + A[i] * (int64_t(minX) * 256 - X[i]) + bias[i];
    }

    // Attribute planes from the snapped positions.
    float fx[3], fy[3];
    for (int i = 0; i < 3; ++i) {
        fx[i] = float(X[i]) / 256.0f;
        fy[i] = float(Y[i]) / 256.0f;
    }
    float areaF = float(area) / 65536.0f;
    float inv = 1.0f / areaF;
    float e1x = fx[1] - fx[0], e1y = fy[1] - fy[0], e2x = fx[2] - fx[0], e2y = fy[2] - fy[0];
    float val[3][kPix];
    for (int i = 0; i < 3; ++i) {
        val[i][0] = v[i]->z;
        val[i][1] = v[i]->oow;
        std::memcpy(&val[i][2], v[i]->a, sizeof(float) * kAttr);
    }
    Planes pl;
    pl.originX = minX;
    pl.originY = minY;
    // Only the attributes the pixels read get planes; the others stay 0.
    const int active = m_ps.activeAttrs;
    for (int k = active; k < kPix; ++k) pl.base[k] = pl.dx[k] = pl.dy[k] = 0.0f;
    for (int k = 0; k < active; ++k) {
        float d1 = val[1][k] - val[0][k], d2 = val[2][k] - val[0][k];
        pl.dx[k] = (d1 * e2y - d2 * e1y) * inv;
        pl.dy[k] = (d2 * e1x - d1 * e2x) * inv;
        pl.base[k] = val[0][k] + pl.dx[k] * (float(minX) - fx[0]) + pl.dy[k] * (float(minY) - fy[0]);
    }

    // Minification or magnification per stage, from texel area over pixel area (not worked
    // out when both filter alike).
    for (int s = 0; s < m_ps.stageCount; ++s) {
        const TexUnit& t = m_ps.stages[s].tex;
        if (!t.texels) continue;
        if (t.minLinear == t.magLinear) {
            m_linear[s] = t.magLinear;
            continue;
        }
        int o = kUV0 + 2 * t.set;
        float u[3], w[3];
        for (int i = 0; i < 3; ++i) {
            float ww = v[i]->oow != 0 ? 1.0f / v[i]->oow : 0;
            u[i] = v[i]->a[o] * ww;
            w[i] = v[i]->a[o + 1] * ww;
        }
        float texArea = std::fabs((u[1] - u[0]) * (w[2] - w[0]) - (u[2] - u[0]) * (w[1] - w[0])) *
                        float(t.w) * float(t.h);
        m_linear[s] = texArea > areaF * 1.0001f ? t.minLinear : t.magLinear;
    }

    // Where each edge crosses a row, as a whole pixel count from minX kept exactly from row to
    // row: q and r with value = q * s + r, 0 <= r < s, stepping by dq and dr. Left edges
    // (A > 0) bound the span's start by ceil(-E / (A*256)), right edges (A < 0) its end by
    // floor(E / (-A*256)); a level edge shuts the row while E < 0.
    struct Walk {
        int64_t q, r, s, dq, dr;
        void step() {
            r += dr;
            const int64_t carry = r >= s;  // no branch: the carry comes irregularly
            q += dq + carry;
            r -= s & -carry;
        }
    };
    Walk walk[3];
    for (int i = 0; i < 3; ++i) {
        Walk& w = walk[i];
        if (A[i] == 0) continue;
        w.s = (A[i] > 0 ? A[i] : -A[i]) * 256;
        // Left edges walk -E (whose ceiling is minus the floor of E), right edges E.
        floorDivMod(E[i], w.s, w.q, w.r);
        floorDivMod(B[i] * 256, w.s, w.dq, w.dr);
    }
    // The rows go to the span shading in batches, so its per-triangle state is set up once.
    SpanRows rows;
    rows.y0 = firstRow;
    for (int y = firstRow; y <= lastRow; ++y) {
        int64_t lo = minX, hi = maxX;
        for (int i = 0; i < 3; ++i) {
            if (A[i] > 0) {
                // ceil(-E / s) = -floor(E / s)
                lo = std::max(lo, minX - walk[i].q);
                walk[i].step();
            } else if (A[i] < 0) {
                hi = std::min(hi, minX + walk[i].q);
                walk[i].step();
            } else {
                if (E[i] < 0) hi = minX - 1;
                E[i] += B[i] * 256;
            }
        }
        rows.lo[rows.count] = int(std::min<int64_t>(lo, maxX + 1));
        rows.hi[rows.count] = int(std::max<int64_t>(hi, minX - 1));
        if (++rows.count == SpanRows::kMax) {
            shadeSpans(m_ps, m_linear, rows, pl, flatColor);
            rows.y0 += rows.count;
            rows.count = 0;
        }
    }
    if (rows.count > 0) shadeSpans(m_ps, m_linear, rows, pl, flatColor);
}

void Rasterizer::point(const SVert& v) {
    if (!onScreenRange(v)) return;
    int x = ifloor(v.x + 0.5f), y = ifloor(v.y + 0.5f);
    if (x < m_minX || x > m_maxX || y < m_minY || y > m_maxY) return;
    float at[kPix];
    at[0] = v.z;
    at[1] = v.oow;
    std::memcpy(at + 2, v.a, sizeof(v.a));
    float w = v.oow != 0 ? 1.0f / v.oow : 0;
    noteDepth(x, y, x, y);
    shadePixel(m_ps, m_linear, x, y, at, w, nullptr);
}

void Rasterizer::line(const SVert& a, const SVert& b) {
    if (!onScreenRange(a) || !onScreenRange(b)) return;
    float dxf = b.x - a.x, dyf = b.y - a.y;
    int steps = int(std::ceil(std::max(std::fabs(dxf), std::fabs(dyf))));
    if (steps <= 0) return;
    float at[kPix], da[kPix];
    float va[kPix], vb[kPix];
    va[0] = a.z;
    va[1] = a.oow;
    vb[0] = b.z;
    vb[1] = b.oow;
    std::memcpy(va + 2, a.a, sizeof(a.a));
    std::memcpy(vb + 2, b.a, sizeof(b.a));
    for (int k = 0; k < kPix; ++k) {
        at[k] = va[k];
        da[k] = (vb[k] - va[k]) / float(steps);
    }
    // The last pixel is left out, as D3D does by default.
    for (int i = 0; i < steps; ++i) {
        float t = float(i) / float(steps);
        int x = ifloor(a.x + dxf * t + 0.5f), y = ifloor(a.y + dyf * t + 0.5f);
        if (x >= m_minX && x <= m_maxX && y >= m_minY && y <= m_maxY) {
            float w = at[1] != 0 ? 1.0f / at[1] : 0;
            noteDepth(x, y, x, y);
            shadePixel(m_ps, m_linear, x, y, at, w, nullptr);
        }
        for (int k = 0; k < kPix; ++k) at[k] += da[k];
    }
}

}  // namespace dova::d3d9impl::pipeline
