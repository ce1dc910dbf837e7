// Vertex processing: fetch, transform and lighting, one vertex at a time.
#include "VertexStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Clipping.h"
#include "MatrixOps.h"

namespace dova::d3d9impl::pipeline {

// Turns raw vertex bytes into the PVert records that the later stages take. parseFvf first reduces
// a vertex format to byte offsets, where a negative offset stands for a missing part, and
// processVertices walks the vertices with that layout. Matrices, render states and camera-space
// lights are gathered once per draw in a LightingSetup, which the vertex loop then only reads.
// Pre-transformed vertices pass straight through; the others take the effect program, the unlit
// transform or lightVertex, and then get their clip code.
FvfLayout parseFvf(DWORD fvf) {
    FvfLayout l;
    UINT off = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
        case D3DFVF_XYZ:
            off = 12;
            break;
        case D3DFVF_XYZRHW:
            off = 16;
            l.rhw = true;
            break;
        case D3DFVF_XYZB1:
            off = 16;
            break;
        case D3DFVF_XYZB2:
            off = 20;
            break;
        case D3DFVF_XYZB3:
            off = 24;
            break;
        case D3DFVF_XYZB4:
            off = 28;
            break;
        case D3DFVF_XYZB5:
            off = 32;
            break;
        case D3DFVF_XYZW:
            off = 16;
            break;
        default:
            off = 0;
            break;
    }
    // The parts follow in the format's fixed order: normal, point size, diffuse, specular, texture
    // sets. The running offset makes the order of these blocks matter, since each one shifts what
    // comes after it. XYZ with a normal and one two-float set gives normal 12, tex[0] 24 and size
    // 32.
    if (fvf & D3DFVF_NORMAL) {
        l.normal = int(off);
        off += 12;
    }
    if (fvf & D3DFVF_PSIZE) off += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        l.diffuse = int(off);
        off += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        l.specular = int(off);
        off += 4;
    }
    l.texCount = int((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    // The count field is four bits wide and can say up to 15, but the format word has room for the
    // sizes of eight sets: those of the eighth sit in bits 30 and 31.
    if (l.texCount > 8) l.texCount = 8;
    for (int i = 0; i < l.texCount; ++i) {
        l.tex[i] = int(off);
        // Indexed by a set's two size bits, which do not rise with the size: 0 is two floats, 1
        // three, 2 four and 3 one. A format that leaves these bits clear gets 8 bytes per set.
        static const UINT sizes[4] = {8, 12, 16, 4};
        off += sizes[(fvf >> (16 + 2 * i)) & 3];
    }
    l.size = off;
    return l;
}

namespace {

struct Vec3 {
    float x, y, z;
};
inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator*(Vec3 a, float f) {
    return {a.x * f, a.y * f, a.z * f};
}
inline float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// A zero vector comes back unchanged instead of being divided by zero, so a vertex without a
// normal simply gets no diffuse light.
inline Vec3 normalize(Vec3 v) {
    float l = std::sqrt(dot(v, v));
    return l > 0 ? v * (1.0f / l) : v;
}
inline Vec3 xformPoint(const D3DMATRIX& m, Vec3 p) {
    return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
            p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43};
}
// Leaves out the translation row, as directions and normals must not move with the origin.
inline Vec3 xformVector(const D3DMATRIX& m, Vec3 p) {
    return {p.x * m._11 + p.y * m._21 + p.z * m._31, p.x * m._12 + p.y * m._22 + p.z * m._32,
            p.x * m._13 + p.y * m._23 + p.z * m._33};
}
// Inverse transpose of the upper 3x3 (for normals), as a 3x3 in a D3DMATRIX.
D3DMATRIX normalMatrix(const D3DMATRIX& m) {
    float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
    // Signed cofactors of the matrix a..i, row by row. The first row also gives the determinant.
    float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
    float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
    float det = a * A + b * B + c * C;
    D3DMATRIX r{};
    // A flattened matrix has no usable inverse, so the normals then go through the matrix itself.
    if (std::fabs(det) < 1e-20f) return m;
    // A scale of 2 along x has determinant 2 and A = 1, so _11 becomes 0.5 while _22 stays 1. The
    // normals may change length here; lightVertex restores it when normalizeNormals is set.
    float s = 1.0f / det;
    // inverse = adj^T / det; its transpose = cofactor matrix / det
    r._11 = A * s;
    r._12 = B * s;
    r._13 = C * s;
    r._21 = D * s;
    r._22 = E * s;
    r._23 = F * s;
    r._31 = G * s;
    r._32 = H * s;
    r._33 = I * s;
    return r;
}

inline float clamp01(float v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

inline void unpackColor(DWORD c, float* out) {
    out[0] = float((c >> 16) & 255) * (1.0f / 255.0f);
    out[1] = float((c >> 8) & 255) * (1.0f / 255.0f);
    out[2] = float(c & 255) * (1.0f / 255.0f);
    out[3] = float(c >> 24) * (1.0f / 255.0f);
}

struct LightCS {
    D3DLIGHTTYPE type;
    float diffuse[3], specular[3], ambient[3];
    Vec3 pos, dir;  // camera space; dir normalised
    float range, falloff, att0, att1, att2, cosHalfTheta, cosHalfPhi;
};

// The enabled lights (at most eight) moved into camera space once per draw.
std::vector<LightCS> cameraSpaceLights(const DeviceState& st) {
    std::vector<LightCS> lights;
    for (auto& [index, slot] : st.lights) {
        // Once eight lights are taken, the rest are passed over in the container's order, whatever
        // their strength or distance.
        if (!slot.enabled || lights.size() >= 8) continue;
        const D3DLIGHT9& l = slot.light;
        LightCS c{};
        c.type = l.Type;
        c.diffuse[0] = l.Diffuse.r;
        c.diffuse[1] = l.Diffuse.g;
        c.diffuse[2] = l.Diffuse.b;
        c.specular[0] = l.Specular.r;
        c.specular[1] = l.Specular.g;
        c.specular[2] = l.Specular.b;
        c.ambient[0] = l.Ambient.r;
        c.ambient[1] = l.Ambient.g;
        c.ambient[2] = l.Ambient.b;
        c.pos = xformPoint(st.view, {l.Position.x, l.Position.y, l.Position.z});
        c.dir = normalize(xformVector(st.view, {l.Direction.x, l.Direction.y, l.Direction.z}));
        c.range = l.Range;
        c.falloff = l.Falloff;
        c.att0 = l.Attenuation0;
        c.att1 = l.Attenuation1;
        c.att2 = l.Attenuation2;
        // Theta and Phi are full cone angles. Half of each is measured from the axis, and its
        // cosine can be compared with a dot product without an acos per vertex.
        c.cosHalfTheta = std::cos(l.Theta * 0.5f);
        c.cosHalfPhi = std::cos(l.Phi * 0.5f);
        lights.push_back(c);
    }
    return lights;
}

// What the fixed-function lighting reads once per draw.
struct LightingSetup {
    LightingSetup(const DeviceState& state, const FvfLayout& vertexLayout)
        : st(state), layout(vertexLayout) {}
    const DeviceState& st;
    const FvfLayout& layout;
    D3DMATRIX wv{}, nm{};
    std::vector<LightCS> lights;
    float globalAmbient[4] = {};
    bool normalizeNormals = false, specularOn = false, localViewer = false, colorVertex = false;
};

// The vertex's first and second colours (vd, vs), its normal and position in model space.
void lightVertex(const LightingSetup& ls, Vec3 pos, Vec3 nrm, const float* vd, const float* vs, PVert& o) {
    const DeviceState& st = ls.st;
    const D3DMATERIAL9& mat = st.material;
    // Colour sources: material, or the vertex's first or second colour.
    auto source = [&](DWORD rs, const D3DCOLORVALUE& m, float* out) {
        // A vertex colour is used only when the format really holds it; otherwise the material
        // steps in, so the white and black defaults of vd and vs never reach a lit vertex.
        DWORD srcSel = ls.colorVertex ? st.rs[rs] : D3DMCS_MATERIAL;
        if (srcSel == D3DMCS_COLOR1 && ls.layout.diffuse >= 0)
            std::memcpy(out, vd, 16);
        else if (srcSel == D3DMCS_COLOR2 && ls.layout.specular >= 0)
            std::memcpy(out, vs, 16);
        else {
            out[0] = m.r;
            out[1] = m.g;
            out[2] = m.b;
            out[3] = m.a;
        }
    };
    float md[4], ma[4], ms[4], me[4];
    source(D3DRS_DIFFUSEMATERIALSOURCE, mat.Diffuse, md);
    source(D3DRS_AMBIENTMATERIALSOURCE, mat.Ambient, ma);
    source(D3DRS_SPECULARMATERIALSOURCE, mat.Specular, ms);
    source(D3DRS_EMISSIVEMATERIALSOURCE, mat.Emissive, me);
    Vec3 vpos = xformPoint(ls.wv, pos);
    Vec3 vn = xformVector(ls.nm, nrm);
    if (ls.normalizeNormals) vn = normalize(vn);
    float amb[3] = {ls.globalAmbient[0], ls.globalAmbient[1], ls.globalAmbient[2]};
    float dif[3] = {0, 0, 0}, spc[3] = {0, 0, 0};
    for (const LightCS& l : ls.lights) {
        Vec3 L;
        float atten = 1.0f;
        if (l.type == D3DLIGHT_DIRECTIONAL) {
            L = l.dir * -1.0f;
        } else {
            Vec3 d = l.pos - vpos;
            float dist = std::sqrt(dot(d, d));
            // Beyond its range a light adds nothing, not even its ambient part.
            if (dist > l.range) continue;
            L = dist > 0 ? d * (1.0f / dist) : Vec3{0, 0, 0};
            float den = l.att0 + l.att1 * dist + l.att2 * dist * dist;
            // With all three factors zero the light does not fade, which also avoids a division by
            // zero.
            atten = den > 0 ? 1.0f / den : 1.0f;
            if (l.type == D3DLIGHT_SPOT) {
                // Cosine of the angle between the spot's axis and the ray from the light to the
                // vertex; a larger value is nearer the axis.
                float rho = dot(L * -1.0f, l.dir);
                float spot;
                if (rho > l.cosHalfTheta)
                    spot = 1.0f;
                else if (rho <= l.cosHalfPhi)
                    spot = 0.0f;
                else {
                    float den2 = l.cosHalfTheta - l.cosHalfPhi;
                    // Between the cones the light fades from 1 to 0. With cosines 0.9 inner and
                    // 0.5 outer, rho = 0.7 gives 0.5 raised to the falloff.
                    spot = den2 > 0 ? std::pow((rho - l.cosHalfPhi) / den2, l.falloff) : 1.0f;
                }
                atten *= spot;
            }
        }
        // Ambient light is added before the facing test, so it reaches surfaces turned away from
        // the light too, though range, distance and cone still limit it.
        for (int k = 0; k < 3; ++k) amb[k] += l.ambient[k] * atten;
        float ndl = dot(vn, L);
        if (ndl > 0) {
            for (int k = 0; k < 3; ++k) dif[k] += l.diffuse[k] * ndl * atten;
            if (ls.specularOn) {
                Vec3 view = ls.localViewer ? normalize(vpos * -1.0f) : Vec3{0, 0, 1};
                Vec3 h = normalize(view + L);
                float ndh = dot(vn, h);
                if (ndh > 0) {
                    float f = std::pow(ndh, mat.Power) * atten;
                    for (int k = 0; k < 3; ++k) spc[k] += l.specular[k] * f;
                }
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        // Clamped once, after all the lights are summed, so no single light is cut off early.
        // Specular stays in its own slots, apart from the diffuse sum.
        o.a[k] = clamp01(me[k] + ma[k] * amb[k] + md[k] * dif[k]);
        o.a[kSpec + k] = clamp01(ms[k] * spc[k]);
    }
    // Alpha comes from the diffuse source alone; no light changes it.
    o.a[3] = clamp01(md[3]);
}

// The engine effect's vertex program: world, view-projection and one directional light.
void effectVertex(const EffectVertexProgram& fx, Vec3 pos, Vec3 nrm, PVert& o) {
    const D3DMATRIX vp = fx.viewProj;
    Vec3 wpos = xformPoint(fx.world, pos);
    o.x = wpos.x * vp._11 + wpos.y * vp._21 + wpos.z * vp._31 + vp._41;
    o.y = wpos.x * vp._12 + wpos.y * vp._22 + wpos.z * vp._32 + vp._42;
    o.z = wpos.x * vp._13 + wpos.y * vp._23 + wpos.z * vp._33 + vp._43;
    o.w = wpos.x * vp._14 + wpos.y * vp._24 + wpos.z * vp._34 + vp._44;
    // Normals go through the world matrix itself; normalising them afterwards removes a uniform
    // scale.
    Vec3 wn = normalize(xformVector(fx.world, nrm));
    // lightDir points towards the light and is used at the length given, so a longer vector lights
    // more strongly. Surfaces facing away get ambient only.
    float ndl = std::max(0.0f, dot(wn, {fx.lightDir[0], fx.lightDir[1], fx.lightDir[2]}));
    for (int k = 0; k < 3; ++k) o.a[k] = clamp01(fx.materialAmbient[k] + ndl * fx.materialDiffuse[k]);
    o.a[3] = 1.0f;
    o.a[kSpec] = o.a[kSpec + 1] = o.a[kSpec + 2] = 0;
}

}  // namespace

void processVertices(const DeviceState& st, const EffectVertexProgram* effect, const FvfLayout& layout,
                     const uint8_t* first, UINT stride, size_t count, PVert* out) {
    const bool lighting = !layout.rhw && st.rs[D3DRS_LIGHTING] != 0;
    LightingSetup ls(st, layout);
    ls.wv = multiply(st.world, st.view);
    // Vectors are rows, so the matrices apply from left to right. wv is kept apart because
    // lighting works in camera space, before projection.
    const D3DMATRIX wvp = multiply(ls.wv, st.proj);
    ls.nm = normalMatrix(ls.wv);
    ls.normalizeNormals = st.rs[D3DRS_NORMALIZENORMALS] != 0;
    ls.specularOn = st.rs[D3DRS_SPECULARENABLE] != 0;
    ls.localViewer = st.rs[D3DRS_LOCALVIEWER] != 0;
    ls.colorVertex = st.rs[D3DRS_COLORVERTEX] != 0;
    // Lights are gathered only for draws that can reach lightVertex; the effect brings its own
    // light direction.
    if (lighting && !effect) ls.lights = cameraSpaceLights(st);
    unpackColor(st.rs[D3DRS_AMBIENT], ls.globalAmbient);

    for (size_t i = 0; i < count; ++i) {
        const uint8_t* src = first + i * stride;
        PVert& o = out[i];
        float p[4];
        std::memcpy(p, src, 16);
        float vd[4] = {1, 1, 1, 1}, vs[4] = {0, 0, 0, 0};
        if (layout.diffuse >= 0) {
            DWORD c;
            std::memcpy(&c, src + layout.diffuse, 4);
            unpackColor(c, vd);
        }
        if (layout.specular >= 0) {
            DWORD c;
            std::memcpy(&c, src + layout.specular, 4);
            unpackColor(c, vs);
        }
        Vec3 nrm{0, 0, 0};
        if (layout.normal >= 0) std::memcpy(&nrm, src + layout.normal, 12);
        // Only the first two sets travel on. A missing one reads as (0, 0), so no value from an
        // earlier use of the output stays behind.
        for (int s = 0; s < 2; ++s) {
            if (s < layout.texCount) {
                std::memcpy(&o.a[kUV0 + 2 * s], src + layout.tex[s], 8);
            } else {
                o.a[kUV0 + 2 * s] = o.a[kUV0 + 1 + 2 * s] = 0;
            }
        }
        // Already in screen space: w holds the reciprocal w, which ViewportMap::toScreen takes as
        // it is, and a clip code of 0 marks nothing to clip. These vertices skip the effect even
        // when one is active.
        if (layout.rhw) {
            o.x = p[0];
            o.y = p[1];
            o.z = p[2];
            o.w = p[3];
            o.clip = 0;
            std::memcpy(o.a, vd, 16);
            std::memcpy(o.a + kSpec, vs, 12);
            continue;
        }
        Vec3 pos{p[0], p[1], p[2]};
        if (effect) {
            effectVertex(*effect, pos, nrm, o);
        } else {
            o.x = pos.x * wvp._11 + pos.y * wvp._21 + pos.z * wvp._31 + wvp._41;
            o.y = pos.x * wvp._12 + pos.y * wvp._22 + pos.z * wvp._32 + wvp._42;
            o.z = pos.x * wvp._13 + pos.y * wvp._23 + pos.z * wvp._33 + wvp._43;
            o.w = pos.x * wvp._14 + pos.y * wvp._24 + pos.z * wvp._34 + wvp._44;
            if (!lighting) {
                std::memcpy(o.a, vd, 16);
                std::memcpy(o.a + kSpec, vs, 12);
            } else {
                lightVertex(ls, pos, nrm, vd, vs, o);
            }
        }
        // Both branches above have left a clip-space position in o by now, which the code is
        // worked out from.
        o.clip = clipCode(o);
    }
}

}  // namespace dova::d3d9impl::pipeline
