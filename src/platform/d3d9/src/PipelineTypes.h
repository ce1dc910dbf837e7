// The records passed between the drawing stages: processed vertices, screen vertices and
// the pixel state gathered once per draw.
#pragma once
#include <cstdint>

#include "Objects.h"

namespace dova::d3d9impl::pipeline {

// Attributes carried per vertex: diffuse rgba, uv set 0, uv set 1, specular rgb.
constexpr int kAttr = 11;
constexpr int kUV0 = 4, kSpec = 8;
// Total attributes carried per pixel: z, oow, kAttr others.
constexpr int kPix = kAttr + 2;

// Where the parts of one vertex lie in the vertex stream (offsets in bytes, -1 when absent).
struct FvfLayout {
    bool rhw = false;
    int normal = -1, diffuse = -1, specular = -1;
    int tex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int texCount = 0;
    UINT size = 0;
};

// A processed vertex in clip space (or screen space for pre-transformed ones).
struct PVert {
    float x, y, z, w;
    float a[kAttr];
    unsigned clip;
};

// A screen-space vertex.
struct SVert {
    float x, y, z, oow;
    float a[kAttr];  // attributes multiplied by oow
};

struct TexUnit {
    const uint32_t* texels = nullptr;
    int w = 0, h = 0;
    float fw = 0, fh = 0;
    int maskU = -1, maskV = -1;  // w - 1 and h - 1 for powers of two
    int addrU = 1, addrV = 1;    // 0 clamp (and border), 1 wrap, 2 mirror, 3 mirror once
    bool magLinear = false, minLinear = false;
    int set = 0;
};

struct Stage {
    DWORD colorOp, colorArg[3], alphaOp, alphaArg[3];
    bool toTemp;
    bool usesTexture;
    TexUnit tex;
};

struct PixelState {
    SurfaceImpl* rt;
    uint32_t* depth = nullptr;
    int depthPitch = 0;
    uint32_t depthMax = 0;
    bool zTest = false, zWrite = false;
    DWORD zFunc = D3DCMP_LESSEQUAL;
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    uint32_t alphaRef = 0;
    uint64_t alphaPass[4] = {};  // bit a set: alpha a passes the alpha test
    // The same as a range where it is one: alphas in [alphaLo, alphaHi] pass, or with
    // alphaOutside those outside it (an empty range when none passes).
    bool alphaRange = false, alphaOutside = false;
    int alphaLo = 0, alphaHi = 255;
    bool blend = false, separateAlpha = false;
    DWORD srcBlend, dstBlend, blendOp, srcBlendA, dstBlendA, blendOpA;
    uint32_t blendFactor = 0xFFFFFFFF;
    uint32_t writeMask = 0xFFFFFFFF;
    bool specularAdd = false;
    uint32_t tfactor = 0xFFFFFFFF;
    int stageCount = 0;
    Stage stages[kStages];
    bool flat = false;
    // Straight paths: 0 generic, 1 texture x diffuse colour with texture alpha,
    // 2 texture x diffuse for colour and alpha, 3 diffuse only.
    int fastMode = 0;
    bool fast32 = false;        // 32-bit ARGB/XRGB target
    bool needSpecular = false;  // specular colour read by a stage or added
    int activeAttrs = kPix;     // per-pixel attributes the spans step
    bool vectorSpans = true;    // false: every span takes the per-pixel path (tests compare the two)
};

inline bool compare(DWORD func, uint32_t a, uint32_t b) {
    switch (func) {
        case D3DCMP_NEVER:
            return false;
        case D3DCMP_LESS:
            return a < b;
        case D3DCMP_EQUAL:
            return a == b;
        case D3DCMP_LESSEQUAL:
            return a <= b;
        case D3DCMP_GREATER:
            return a > b;
        case D3DCMP_NOTEQUAL:
            return a != b;
        case D3DCMP_GREATEREQUAL:
            return a >= b;
        default:
            return true;
    }
}

inline int ifloor(float f) {
    int i = int(f);
    return (f < float(i)) ? i - 1 : i;
}

}  // namespace dova::d3d9impl::pipeline
