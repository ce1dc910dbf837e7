// Drawing: vertex fetch, fixed-function transform and lighting (or the effect's
// native vertex program), clipping, viewport mapping, culling and a half-space
// rasteriser with the top-left fill rule (pixel centres at integer
// coordinates, 8 bits of sub-pixel precision), then the pixel pipeline:
// depth test, texture stages, alpha test, blending and writes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "Objects.h"

namespace dova::d3d9impl {

namespace {

// ---------------------------------------------------------------- vertex input
struct FvfLayout {
    // Set for positions already in screen space, whose fourth float is 1/w.
    bool rhw = false;
    // Byte offsets from the start of a vertex, with -1 for a component the format lacks; draw
    // tests for >= 0 before reading.
    int normal = -1, diffuse = -1, specular = -1;
    int tex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int texCount = 0;
    // Bytes one vertex takes up, and so the smallest stride draw accepts.
    UINT size = 0;
};

// Walks the components in the fixed order a flexible vertex format stores them, so each offset is
// the sum of the sizes before it. Position, normal, diffuse and one 2D coordinate set give normal
// 12, diffuse 24, texture 28 and size 36.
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
        // The XYZBn formats put n four-byte blend values behind the position, so the size is 12 +
        // 4n. They are stepped over here and draw does not use them.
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
    if (fvf & D3DFVF_NORMAL) {
        l.normal = int(off);
        off += 12;
    }
    // The point size is not recorded, but its four bytes must be counted or each later offset
    // would be too small.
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
    // The count field has four bits and can say up to 15, while tex has eight entries.
    if (l.texCount > 8) l.texCount = 8;
    for (int i = 0; i < l.texCount; ++i) {
        l.tex[i] = int(off);
        // Each set has a two-bit size code from bit 16 up: 0 means two floats, 1 three, 2 four and
        // 3 one. That is why the table is not in rising order.
        static const UINT sizes[4] = {8, 12, 16, 4};
        off += sizes[(fvf >> (16 + 2 * i)) & 3];
    }
    l.size = off;
    return l;
}

// draw copies a 12-byte vertex normal straight into this type, so it has to stay three packed
// floats.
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
// A zero vector comes back unchanged instead of being divided by zero; a vertex without a normal
// relies on this.
inline Vec3 normalize(Vec3 v) {
    float l = std::sqrt(dot(v, v));
    return l > 0 ? v * (1.0f / l) : v;
}
// Row vector times matrix with w taken as 1. The resulting w is not computed, so this suits world
// and view matrices but not a projection.
inline Vec3 xformPoint(const D3DMATRIX& m, Vec3 p) {
    return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
            p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43};
}
// As xformPoint without the translation row, since directions do not move with the origin.
inline Vec3 xformVector(const D3DMATRIX& m, Vec3 p) {
    return {p.x * m._11 + p.y * m._21 + p.z * m._31, p.x * m._12 + p.y * m._22 + p.z * m._32,
            p.x * m._13 + p.y * m._23 + p.z * m._33};
}
// With row vectors the left matrix acts first, so mul(world, view) takes a point through world and
// then view. Swapping the arguments changes the result.
D3DMATRIX mul(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}
// Inverse transpose of the upper 3x3 (for normals), as a 3x3 in a D3DMATRIX.
D3DMATRIX normalMatrix(const D3DMATRIX& m) {
    float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
    // The nine signed cofactors of the upper 3x3. A normal needs the inverse transpose to stay
    // perpendicular under uneven scale: for a scale of (2, 1, 1) the cofactors are (1, 2, 2), the
    // determinant is 2 and the result is (0.5, 1, 1).
    float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
    float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
    float det = a * A + b * B + c * C;
    D3DMATRIX r{};
    // A matrix that flattens space has no inverse, so it is used as it stands rather than dividing
    // by almost nothing.
    if (std::fabs(det) < 1e-20f) return m;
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

// Not-a-number fails both comparisons and passes through; toByte later turns it into 0.
inline float clamp01(float v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// Writes r, g, b, a, the order of the vertex attributes. Rgba further down keeps b, g, r, a
// instead, so the two must not be mixed.
inline void unpackColor(DWORD c, float* out) {
    out[0] = float((c >> 16) & 255) * (1.0f / 255.0f);
    out[1] = float((c >> 8) & 255) * (1.0f / 255.0f);
    out[2] = float(c & 255) * (1.0f / 255.0f);
    out[3] = float(c >> 24) * (1.0f / 255.0f);
}

// A processed vertex in clip space (or screen space for pre-transformed ones).
constexpr int kAttr = 11;  // diffuse rgba, uv set 0, uv set 1, specular rgb
// Diffuse takes slots 0 to 3, the coordinate sets start at 4 and 6, and specular takes 8 to 10.
// kUV0 + 2 * set therefore finds a coordinate set.
constexpr int kUV0 = 4, kSpec = 8;
struct PVert {
    float x, y, z, w;
    float a[kAttr];
    // Bits from clipCode. Zero means the vertex can be projected without clipping, and
    // pre-transformed vertices are given zero outright.
    unsigned clip;
};

// x and y are clipped at eight times the view volume instead of at its edge, so most triangles
// crossing the screen border only have their pixel bounds cut. In a viewport 1000 pixels wide at 0
// the band runs from -3500 to 4500.
constexpr float kGuard = 8.0f;
// One bit per plane with CL_FAR the highest; clipPolygon walks them by shifting from 1 up to
// CL_FAR.
enum : unsigned { CL_LEFT = 1, CL_RIGHT = 2, CL_BOTTOM = 4, CL_TOP = 8, CL_NEAR = 16, CL_FAR = 32 };

inline unsigned clipCode(const PVert& v) {
    unsigned c = 0;
    float gw = kGuard * v.w;
    if (v.x < -gw) c |= CL_LEFT;
    if (v.x > gw) c |= CL_RIGHT;
    if (v.y < -gw) c |= CL_BOTTOM;
    if (v.y > gw) c |= CL_TOP;
    if (v.z < 0) c |= CL_NEAR;
    if (v.z > v.w) c |= CL_FAR;
    // A w that is zero, negative or not a number cannot be projected. Marking it here means that a
    // code of 0 guarantees a positive w for the division in toScreen.
    if (!(v.w > 0)) c |= CL_NEAR;
    return c;
}

// A light prepared once per draw, so the vertex loop has no light matrices or cosines to compute.
struct LightCS {
    D3DLIGHTTYPE type;
    float diffuse[3], specular[3], ambient[3];
    Vec3 pos, dir;  // camera space; dir normalised
    // The cone angles are halved and stored as cosines, so a spot test is a plain compare with a
    // dot product. A larger cosine means a narrower angle: the inner cone has the larger value.
    float range, falloff, att0, att1, att2, cosHalfTheta, cosHalfPhi;
};

// ---------------------------------------------------------------- pixel state
struct TexUnit {
    // Borrowed pointer to the top level's texels, row after row without gaps. Null means no
    // texture, and readers treat it as white or skip sampling.
    const uint32_t* texels = nullptr;
    int w = 0, h = 0;
    // The size again as floats, to save a conversion per sample.
    float fw = 0, fh = 0;
    int maskU = -1, maskV = -1;  // w - 1 and h - 1 for powers of two
    int addrU = 1, addrV = 1;    // 0 clamp (and border), 1 wrap, 2 mirror, 3 mirror once
    // Both filters are kept because the choice between them is made per triangle, in
    // Rasterizer::triangle.
    bool magLinear = false, minLinear = false;
    int set = 0;
};

struct Stage {
    // The argument arrays hold D3D's argument 1, argument 2 and then argument 0, which only
    // multiply-add and lerp read.
    DWORD colorOp, colorArg[3], alphaOp, alphaArg[3];
    // The stage's result goes to the temporary register, and the current colour passes to the next
    // stage unchanged.
    bool toTemp;
    bool usesTexture;
    TexUnit tex;
};

// All that shading one pixel needs, filled by draw before the Rasterizer is built. The Rasterizer
// keeps a reference, so the object has to outlive it, as do the surfaces behind the raw pointers.
struct PixelState {
    SurfaceImpl* rt;
    // Null turns off depth testing and writing together.
    uint32_t* depth = nullptr;
    // Counted in depth values, not bytes.
    int depthPitch = 0;
    // The stored value that stands for a depth of 1.0.
    uint32_t depthMax = 0;
    bool zTest = false, zWrite = false;
    DWORD zFunc = D3DCMP_LESSEQUAL;
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    uint32_t alphaRef = 0;
    uint64_t alphaPass[4] = {};  // bit a set: alpha a passes the alpha test
    bool blend = false, separateAlpha = false;
    // These have no defaults and hold nothing meaningful until draw has copied the render states.
    DWORD srcBlend, dstBlend, blendOp, srcBlendA, dstBlendA, blendOpA;
    uint32_t blendFactor = 0xFFFFFFFF;
    uint32_t writeMask = 0xFFFFFFFF;
    bool specularAdd = false;
    uint32_t tfactor = 0xFFFFFFFF;
    int stageCount = 0;
    Stage stages[kStages];
    bool flat = false;
    // fast path: one stage, colour = texture x diffuse, alpha = texture (x diffuse)
    int fastMode = 0;
    bool fast32 = false;        // 32-bit ARGB/XRGB target
    bool needSpecular = false;  // specular colour read by a stage or added
    // How many floats spanT steps from pixel to pixel, z and 1/w included. draw lowers it to the
    // last attribute the stages read.
    int activeAttrs =
        kAttr + 2;  // 0 generic, 1 tex*diff colour & alpha sel tex, 2 tex*diff both, 3 diffuse only
};

// a is the incoming value and b the stored depth or the reference, so LESS passes when the new
// value is smaller. ALWAYS and unknown functions share the default and pass.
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

// The int conversion truncates towards zero, so negative fractions need one less: -0.25 converts
// to 0, compares below it and gives -1. The input must fit an int.
inline int ifloor(float f) {
    int i = int(f);
    return (f < float(i)) ? i - 1 : i;
}

// The remainder takes the sign of i in C++: -1 % 5 is -1, and adding 5 gives column 4.
inline int wrapIndex(int i, int n) {
    int r = i % n;
    return r < 0 ? r + n : r;
}

// Texel address: wrap (masks for powers of two) or clamp.
inline int texAddr(int i, int n, int mask, int mode) {
    // The mask also serves negative indices, since in two's complement -1 & 7 is 7.
    if (mode == 1 && mask >= 0) return i & mask;  // wrapping a power-of-two size: the usual case
    switch (mode) {
        case 1:
            return mask >= 0 ? (i & mask) : wrapIndex(i, n);
        // The pattern repeats every 2n texels, and its second half runs backwards. For n = 4,
        // index 4 maps to 3, index 5 to 2 and index 7 to 0, so the edge texel appears twice.
        case 2: {
            int m = wrapIndex(i, 2 * n);
            return m >= n ? 2 * n - 1 - m : m;
        }
        case 3:
            // Reflects once about zero, so -1 gives 0 and -3 gives 2; whatever then lies beyond
            // the last texel is clamped.
            if (i < 0) i = -i - 1;
            return i >= n ? n - 1 : i;
        default:
            return i < 0 ? 0 : (i >= n ? n - 1 : i);
    }
}

// Texture sizes are at most 4096, so texel coordinates stay well inside int.
inline float sanitizeCoord(float f) {
    // Zero replaces huge coordinates and not-a-number, which fails the compare. At the limit, 1e5
    // * 4096 is about 4.1e8, still below 2^31, so the later int conversion holds.
    return std::fabs(f) < 1e5f ? f : 0.0f;
}

// Bilinear sampling in two halves so that two samples can share the first one.
// texelCells: floor texel cells and 8-bit weights of up to two samples, u and v of the
// first in lanes 0 and 1, of the second in lanes 2 and 3. Every step is the one
// sanitizeCoord, ifloor and the weight conversion do, lane by lane, so the results are
// the same as one sample at a time.
__attribute__((always_inline)) inline void texelCells(const TexUnit& t, __m128 uv, __m128i& cell,
                                                      __m128i& frac) {
    // Clears the sign bit, which is a lane-wise fabs.
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    // The compare gives all ones or all zeros per lane, so the outer AND keeps a good coordinate
    // and zeroes a huge or not-a-number one without a branch.
    uv = _mm_and_ps(uv, _mm_cmplt_ps(_mm_and_ps(uv, absMask), _mm_set1_ps(1e5f)));
    // Texel centres lie at half positions, hence the 0.5. On a texture 4 wide, u = 0.5 gives 1.5:
    // cell 1 with weight 128, halfway between texels 1 and 2.
    const __m128 f = _mm_sub_ps(_mm_mul_ps(uv, _mm_setr_ps(t.fw, t.fh, t.fw, t.fh)), _mm_set1_ps(0.5f));
    cell = _mm_cvttps_epi32(f);
    // A true compare is all ones, which is -1 as an integer, so adding it lowers exactly the lanes
    // where truncation rounded a negative value up.
    cell = _mm_add_epi32(cell, _mm_castps_si128(_mm_cmplt_ps(f, _mm_cvtepi32_ps(cell))));  // floor
    // The fraction is below 1, so the truncated weight ends between 0 and 255. Weight 256 is never
    // produced, and the left or top texel always keeps some share.
    frac = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(f, _mm_cvtepi32_ps(cell)), _mm_set1_ps(256.0f)));
}

// blendCell: the sample whose cell and weights are in lanes 0 and 1, as four 16-bit lanes
// (b, g, r, a) in the low half. Each channel is (c0 * (256 - wx) + c1 * wx + 128) >> 8
// across, then the same down with wy: the sums stay below 65536, so 16-bit lanes give the
// exact 8.8 fixed-point result. WrapPow2: the caller has checked that both axes wrap a
// power-of-two size.
template <bool WrapPow2>
__attribute__((always_inline)) inline __m128i blendCell(const TexUnit& t, __m128i cell, __m128i frac) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi16(128);
    const __m128i full = _mm_set1_epi16(256);
    __m128i left, right;  // left texels of both rows, right texels of both rows: top row low
    // Loads the four texels one by one for cases where the two columns need not be neighbours in
    // memory. Interleaving with zero widens each byte to the 16-bit lanes the weights need.
    auto fourLoads = [&](int x0, int y0, int x1, int y1) {
        const uint32_t* r0 = t.texels + size_t(y0) * size_t(t.w);
        const uint32_t* r1 = t.texels + size_t(y1) * size_t(t.w);
        left = _mm_unpacklo_epi8(
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(r0[x0])), _mm_cvtsi32_si128(int(r1[x0]))), zero);
        right = _mm_unpacklo_epi8(
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(r0[x1])), _mm_cvtsi32_si128(int(r1[x1]))), zero);
    };
    if constexpr (WrapPow2) {
        // Only the first two lanes are wanted. Masking does the wrap for both axes at once,
        // negative cells included.
        const __m128i c0 = _mm_and_si128(cell, _mm_setr_epi32(t.maskU, t.maskV, 0, 0));
        const int x0 = _mm_cvtsi128_si32(c0), y0 = _mm_cvtsi128_si32(_mm_shuffle_epi32(c0, 1));
        const int y1 = (y0 + 1) & t.maskV;
        // In the last column the right neighbour is column 0 of the same row, and a double load
        // would read into the next row or past the texture's end. A texture one texel wide has
        // maskU 0 and so takes the other branch for each sample.
        if (x0 != t.maskU) {
            // The right texel is the next one in memory: one 8-byte load per row.
            const uint32_t* r0 = t.texels + size_t(y0) * size_t(t.w) + x0;
            const uint32_t* r1 = t.texels + size_t(y1) * size_t(t.w) + x0;
            const __m128i quad = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0)),
                                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1)));
            // The interleave put both left texels in the low half and both right ones in the high
            // half, the same layout fourLoads makes.
            left = _mm_unpacklo_epi8(quad, zero);
            right = _mm_unpackhi_epi8(quad, zero);
        } else {
            fourLoads(x0, y0, 0, y1);
        }
    } else {
        const int cx = _mm_cvtsi128_si32(cell), cy = _mm_cvtsi128_si32(_mm_shuffle_epi32(cell, 1));
        // The neighbour goes through texAddr as well, so under clamping both columns become the
        // edge texel and under wrapping the second one comes from the far side.
        fourLoads(texAddr(cx, t.w, t.maskU, t.addrU), texAddr(cy, t.h, t.maskV, t.addrV),
                  texAddr(cx + 1, t.w, t.maskU, t.addrU), texAddr(cy + 1, t.h, t.maskV, t.addrV));
    }
    // frac holds wx in 16-bit lane 0 and wy in lane 2 (both 0..255).
    const __m128i wx = _mm_shuffle_epi32(_mm_shufflelo_epi16(frac, 0x00), 0x00);
    // Shuffle control 0xAA copies 16-bit lane 2 across the low half, and the second shuffle
    // spreads it over the whole register.
    const __m128i wy = _mm_shuffle_epi32(_mm_shufflelo_epi16(frac, 0xAA), 0x00);
    // For example 100 and 200 with wx = 64: 100 * 192 + 200 * 64 + 128 is 32128, and shifted by 8
    // that is 125. The top row sits in the low half and the bottom row in the high half.
    __m128i across = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(left, _mm_sub_epi16(full, wx)), _mm_mullo_epi16(right, wx)), round);
    across = _mm_srli_epi16(across, 8);
    // Top row times (256 - wy), bottom row times wy, then the halves summed.
    const __m128i weighted = _mm_mullo_epi16(across, _mm_unpacklo_epi64(_mm_sub_epi16(full, wy), wy));
    // Shifting by 8 bytes lays the bottom row over the top row, so one add completes the vertical
    // blend. Only the low half of the result counts.
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(weighted, _mm_srli_si128(weighted, 8)), round), 8);
}

// One bilinear sample, u and v in lanes 0 and 1.
template <bool WrapPow2 = false>
__attribute__((always_inline)) inline __m128i sampleLinear16(const TexUnit& t, __m128 uv) {
    __m128i cell, frac;
    texelCells(t, uv, cell, frac);
    return blendCell<WrapPow2>(t, cell, frac);
}

// Filter choice at compile time, so the pixel loops carry no branch for it.
template <bool Linear>
inline uint32_t sampleTexT(const TexUnit& t, float u, float v) {
    if constexpr (!Linear) {
        u = sanitizeCoord(u);
        v = sanitizeCoord(v);
        // Nearest sampling has no half-texel shift: u = 0.6 on 4 texels gives 2.4, which is texel
        // 2.
        int x = texAddr(ifloor(u * t.fw), t.w, t.maskU, t.addrU);
        int y = texAddr(ifloor(v * t.fh), t.h, t.maskV, t.addrV);
        return t.texels[size_t(y) * size_t(t.w) + size_t(x)];
    } else {
        const __m128i c = sampleLinear16(t, _mm_setr_ps(u, v, 0.0f, 0.0f));
        // The saturating pack turns the four lanes back into bytes, and their order b, g, r, a is
        // an ARGB word in little-endian memory.
        return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(c, c)));
    }
}

// The run-time choice, for the general path, where each stage can have its own filter.
inline uint32_t sampleTex(const TexUnit& t, float u, float v, bool linear) {
    return linear ? sampleTexT<true>(t, u, v) : sampleTexT<false>(t, u, v);
}

// x*y/255 rounded, for 0..255 inputs.
inline uint32_t mul255(uint32_t x, uint32_t y) {
    // Replaces a division by 255. With 255 and 255: 65025 + 128 is 65153, adding its high byte 254
    // gives 65407, and the shift gives 255, so full times full stays full. 128 times 128 gives 64.
    uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}
// Takes a signed value, so a difference below zero ends as 0 rather than wrapping to a huge
// unsigned number.
inline uint32_t sat(int v) {
    return uint32_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

struct Rgba {
    uint32_t c[4];  // b, g, r, a order matching ARGB bytes
};
inline Rgba fromArgb(uint32_t v) {
    return {{v & 255, (v >> 8) & 255, (v >> 16) & 255, v >> 24}};
}
inline uint32_t toArgb(const Rgba& c) {
    return (c.c[3] << 24) | (c.c[2] << 16) | (c.c[1] << 8) | c.c[0];
}

// Texture stage argument.
inline Rgba stageArg(DWORD arg, const Rgba& diffuse, const Rgba& current, const Rgba& tex, const Rgba& spec,
                     const Rgba& temp, uint32_t tfactor) {
    Rgba r;
    // The low bits name the source and the higher ones are modifiers, applied after the copy.
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE:
            r = diffuse;
            break;
        case D3DTA_CURRENT:
            r = current;
            break;
        case D3DTA_TEXTURE:
            r = tex;
            break;
        case D3DTA_TFACTOR:
            r = fromArgb(tfactor);
            break;
        case D3DTA_SPECULAR:
            r = spec;
            break;
        case D3DTA_TEMP:
            r = temp;
            break;
        // Sources not listed read as the current colour.
        default:
            r = current;
            break;
    }
    // The complement covers alpha too, so with both modifiers set each colour channel becomes 255
    // minus the source alpha.
    if (arg & D3DTA_COMPLEMENT)
        for (auto& v : r.c) v = 255 - v;
    if (arg & D3DTA_ALPHAREPLICATE) r.c[0] = r.c[1] = r.c[2] = r.c[3];
    return r;
}

// One texture operation over channels [from, to).
inline void stageOp(DWORD op, const Rgba& a1, const Rgba& a2, const Rgba& a0, const Rgba& diffuse,
                    const Rgba& tex, const Rgba& current, uint32_t tfactorAlpha, Rgba& out, int from,
                    int to) {
    // Callers run this once over 0 to 3 for colour and once over 3 to 4 for alpha, so each may use
    // its own operation. Channels outside the range keep what out already holds.
    for (int i = from; i < to; ++i) {
        uint32_t x = a1.c[i], y = a2.c[i];
        uint32_t v;
        switch (op) {
            case D3DTOP_SELECTARG1:
                v = x;
                break;
            case D3DTOP_SELECTARG2:
                v = y;
                break;
            case D3DTOP_MODULATE:
                v = mul255(x, y);
                break;
            case D3DTOP_MODULATE2X:
                // The doubling makes 128 about neutral: 128 times 128 is 64, doubled 128. Brighter
                // products are cut off at 255.
                v = sat(int(mul255(x, y) * 2));
                break;
            case D3DTOP_MODULATE4X:
                v = sat(int(mul255(x, y) * 4));
                break;
            case D3DTOP_ADD:
                v = sat(int(x + y));
                break;
            case D3DTOP_ADDSIGNED:
                // The second operand acts as a signed offset around 128, so 128 changes nothing
                // and 0 darkens by 128.
                v = sat(int(x + y) - 128);
                break;
            case D3DTOP_ADDSIGNED2X:
                v = sat((int(x + y) - 128) * 2);
                break;
            case D3DTOP_SUBTRACT:
                v = sat(int(x) - int(y));
                break;
            case D3DTOP_ADDSMOOTH:
                // x + y - x * y approaches full brightness without passing it: 200 and 200 have
                // the product 157 and give 243.
                v = sat(int(x + y - mul255(x, y)));
                break;
            case D3DTOP_BLENDDIFFUSEALPHA:
                v = mul255(x, diffuse.c[3]) + mul255(y, 255 - diffuse.c[3]);
                break;
            case D3DTOP_BLENDTEXTUREALPHA:
                v = mul255(x, tex.c[3]) + mul255(y, 255 - tex.c[3]);
                break;
            case D3DTOP_BLENDFACTORALPHA:
                v = mul255(x, tfactorAlpha) + mul255(y, 255 - tfactorAlpha);
                break;
            case D3DTOP_BLENDTEXTUREALPHAPM:
                // Argument 1 already contains its alpha, so only argument 2 is weighted.
                v = sat(int(x + mul255(y, 255 - tex.c[3])));
                break;
            case D3DTOP_BLENDCURRENTALPHA:
                v = mul255(x, current.c[3]) + mul255(y, 255 - current.c[3]);
                break;
            case D3DTOP_MODULATEALPHA_ADDCOLOR:
                // For colour, argument 2 is scaled by the alpha of argument 1 and added to it. The
                // alpha channel passes argument 1 through.
                v = i < 3 ? sat(int(x + mul255(x < 256 ? a1.c[3] : 0, y))) : x;
                break;
            case D3DTOP_MULTIPLYADD:
                v = sat(int(a0.c[i] + mul255(x, y)));
                break;
            case D3DTOP_LERP:
                // Argument 0 is the weight per channel: 255 selects argument 1 and 0 selects
                // argument 2.
                v = mul255(a0.c[i], x) + mul255(255 - a0.c[i], y);
                break;
            case D3DTOP_DOTPRODUCT3: {
                int d = ((int(a1.c[0]) - 128) * (int(a2.c[0]) - 128) +
                         (int(a1.c[1]) - 128) * (int(a2.c[1]) - 128) +
                         (int(a1.c[2]) - 128) * (int(a2.c[2]) - 128)) /
                        4096;
                v = sat(d);
                break;
            }
            // Operations without a case of their own pass argument 1 through.
            default:
                v = x;
                break;
        }
        // The sums of two products above are not saturated where they are made, so the result is
        // capped here before it is packed into a byte.
        out.c[i] = v > 255 ? 255 : v;
    }
}

// Gives the weight of one channel on a 0..255 scale, where 255 stands for one. The caller
// multiplies with mul255.
inline uint32_t blendFactor(DWORD f, uint32_t srcA, uint32_t src, uint32_t dstA, uint32_t dst, uint32_t bf,
                            bool alphaChannel) {
    switch (f) {
        case D3DBLEND_ZERO:
            return 0;
        case D3DBLEND_ONE:
            return 255;
        case D3DBLEND_SRCCOLOR:
            return src;
        case D3DBLEND_INVSRCCOLOR:
            return 255 - src;
        case D3DBLEND_SRCALPHA:
            return srcA;
        case D3DBLEND_INVSRCALPHA:
            return 255 - srcA;
        case D3DBLEND_DESTALPHA:
            return dstA;
        case D3DBLEND_INVDESTALPHA:
            return 255 - dstA;
        case D3DBLEND_DESTCOLOR:
            return dst;
        case D3DBLEND_INVDESTCOLOR:
            return 255 - dst;
        case D3DBLEND_SRCALPHASAT:
            // For colour this is the room left in the target's alpha, at most the source alpha;
            // the alpha channel itself uses a factor of one.
            return alphaChannel ? 255 : std::min(srcA, 255 - dstA);
        case D3DBLEND_BLENDFACTOR:
            return bf;
        case D3DBLEND_INVBLENDFACTOR:
            return 255 - bf;
        default:
            return 255;
    }
}

// s and d arrive already multiplied by their factors. Subtraction works on signed values so that
// it can stop at 0.
inline uint32_t blendOp(DWORD op, uint32_t s, uint32_t d) {
    switch (op) {
        case D3DBLENDOP_SUBTRACT:
            return sat(int(s) - int(d));
        case D3DBLENDOP_REVSUBTRACT:
            return sat(int(d) - int(s));
        case D3DBLENDOP_MIN:
            return std::min(s, d);
        case D3DBLENDOP_MAX:
            return std::max(s, d);
        default:
            return sat(int(s + d));
    }
}

// Works on ARGB words, so other target formats are converted before and after by the caller. With
// source alpha 128 and the usual alpha factors, 200 over 100 gives 100 + 50 = 150.
uint32_t blendPixel(const PixelState& ps, uint32_t src, uint32_t dst, const Rgba& srcOrigA) {
    (void)srcOrigA;
    Rgba s = fromArgb(src), d = fromArgb(dst), bf = fromArgb(ps.blendFactor);
    Rgba out;
    const uint32_t sa = s.c[3], da = d.c[3];
    // D3DBLEND_BOTHSRCALPHA / BOTHINVSRCALPHA override the destination factor.
    DWORD sb = ps.srcBlend, db = ps.dstBlend;
    // These two source values set both factors, whatever the destination state says. Since sb and
    // db are local copies, the alpha channel below sees the replaced pair as well.
    if (sb == D3DBLEND_BOTHSRCALPHA) {
        sb = D3DBLEND_SRCALPHA;
        db = D3DBLEND_INVSRCALPHA;
    }
    if (sb == D3DBLEND_BOTHINVSRCALPHA) {
        sb = D3DBLEND_INVSRCALPHA;
        db = D3DBLEND_SRCALPHA;
    }
    for (int i = 0; i < 3; ++i) {
        uint32_t fs = blendFactor(sb, sa, s.c[i], da, d.c[i], bf.c[i], false);
        uint32_t fd = blendFactor(db, sa, s.c[i], da, d.c[i], bf.c[i], false);
        out.c[i] = blendOp(ps.blendOp, mul255(s.c[i], fs), mul255(d.c[i], fd));
    }
    DWORD sbA = ps.separateAlpha ? ps.srcBlendA : sb, dbA = ps.separateAlpha ? ps.dstBlendA : db;
    DWORD opA = ps.separateAlpha ? ps.blendOpA : ps.blendOp;
    // Source and target alpha are passed in the colour positions too, so a colour factor in the
    // alpha equation means the alpha.
    uint32_t fs = blendFactor(sbA, sa, sa, da, da, bf.c[3], true);
    uint32_t fd = blendFactor(dbA, sa, sa, da, da, bf.c[3], true);
    out.c[3] = blendOp(opA, mul255(sa, fs), mul255(da, fd));
    return toArgb(out);
}

// ---------------------------------------------------------------- rasteriser
struct SVert {  // screen-space vertex
    float x, y, z, oow;
    // Attributes divided by w vary linearly across the screen while the attributes themselves do
    // not. The pixel code divides by the interpolated 1/w to get them back.
    float a[kAttr];  // attributes multiplied by oow
};

// The limit is 2^20 pixels. Not-a-number fails the compare and is rejected along with far
// positions.
inline bool onScreenRange(const SVert& v) {
    return std::fabs(v.x) < 1048576.0f && std::fabs(v.y) < 1048576.0f;
}

class Rasterizer {
public:
    Rasterizer(PixelState& ps, const D3DVIEWPORT9& vp) : m_ps(ps) {
        UINT w = ps.rt->m_width, h = ps.rt->m_height;
        // Bounds are inclusive, and the viewport is cut to the target. If nothing remains, a
        // maximum ends below its minimum and the drawing functions find no pixel.
        m_minX = int(vp.X);
        m_minY = int(vp.Y);
        m_maxX = int(std::min(vp.X + vp.Width, w)) - 1;
        m_maxY = int(std::min(vp.Y + vp.Height, h)) - 1;
        // The depth surface may be narrower than the target, and its pitch is also its width.
        if (ps.depth) {
            m_maxX = std::min(m_maxX, ps.depthPitch - 1);
        }
    }
    // The constructor knows the depth width but not the height, so this must run before the first
    // primitive whenever depth is in use. Otherwise rows below a shorter depth surface would be
    // indexed past its end.
    void setDepthHeight(int h) { m_maxY = std::min(m_maxY, h - 1); }

    void triangle(const SVert& v0, const SVert& v1, const SVert& v2, DWORD cull, const float* flatColor);
    void point(const SVert& v);
    void line(const SVert& v0, const SVert& v1);

private:
    void shadeSpan(int y, int x0, int x1, const float* start, const float* dx, const float* flatColor);
    void shadePixel(int x, int y, const float* attrs, float w, const float* flatColor, bool linear0,
                    bool linear1);

    PixelState& m_ps;
    int m_minX, m_minY, m_maxX, m_maxY;
    // triangle sets this for each textured stage. point and line leave it alone, and as draw
    // builds a new Rasterizer for one primitive type, they sample the nearest texel.
    bool m_linear[kStages] = {};
};

// Total attributes carried per pixel: z, oow, kAttr others.
constexpr int kPix = kAttr + 2;

// Snaps the corners to 1/256 pixel, culls by signed area, then finds the covered span of each row
// from integer edge functions and passes it to shadeSpan. Coverage is exact integer work; only the
// attributes are floating point.
void Rasterizer::triangle(const SVert& a, const SVert& b, const SVert& c, DWORD cull,
                          const float* flatColor) {
    // Pre-transformed vertices are not clipped: positions far outside any target
    // (or not numbers) are refused here so the fixed-point edges cannot overflow.
    if (!onScreenRange(a) || !onScreenRange(b) || !onScreenRange(c)) return;
    // Round half away from zero, as llround: |f * 256| < 2^28 here, so adding the half in
    // double is exact and the conversion's truncation finishes the rounding.
    auto fix = [](float f) {
        // For example 10.3 * 256 is 2636.8, which snaps to 2637.
        const double d = double(f) * 256.0;
        return int64_t(d + (d < 0 ? -0.5 : 0.5));
    };
    const SVert* v[3] = {&a, &b, &c};
    int64_t X[3] = {fix(a.x), fix(b.x), fix(c.x)};
    int64_t Y[3] = {fix(a.y), fix(b.y), fix(c.y)};
    // Twice the signed area in 1/256 pixel units. Screen y grows downwards, so a positive value
    // means clockwise on the screen. Coordinates below 2^28 give differences below 2^29 and
    // products below 2^58, which fit 64 bits.
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    // Also drops slivers whose corners fall on one line only after snapping; the division by the
    // area below needs it non-zero.
    if (area == 0) return;
    if (cull == D3DCULL_CCW && area < 0) return;
    if (cull == D3DCULL_CW && area > 0) return;
    // From here on the corners run clockwise, so inside is the positive side of each edge. The
    // vertex pointers move with the positions or the attributes would belong to the wrong corners.
    if (area < 0) {
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }
    // Bounding box in pixels (centres at integers).
    auto floorDiv = [](int64_t n) { return int(n >= 0 ? n / 256 : -((-n + 255) / 256)); };
    // The first centre at or after the left edge and the last one at or before the right edge: 640
    // (2.5 pixels) rounds up to 3 and 1408 (5.5) rounds down to 5. Integer division truncates,
    // hence the separate formulas for negatives.
    auto ceilPix = [](int64_t n) { return int(n >= 0 ? (n + 255) / 256 : -((-n) / 256)); };
    int minX = std::max(m_minX, ceilPix(std::min({X[0], X[1], X[2]})));
    int maxX = std::min(m_maxX, floorDiv(std::max({X[0], X[1], X[2]})));
    int minY = std::max(m_minY, ceilPix(std::min({Y[0], Y[1], Y[2]})));
    int maxY = std::min(m_maxY, floorDiv(std::max({Y[0], Y[1], Y[2]})));
    if (minX > maxX || minY > maxY) return;

    // Edge functions E_i(p) = B*(py - Ya) + A*(px - Xa), inside >= 0 (bias for non top-left edges).
    int64_t A[3], B[3], E[3], bias[3];
    // Edge i runs from corner i to the next. A is the change of the function per unit of x and B
    // per unit of y.
    for (int i = 0; i < 3; ++i) {
        int j = (i + 1) % 3;
        A[i] = -(Y[j] - Y[i]);
        B[i] = X[j] - X[i];
        // With clockwise corners and y down, a left edge goes upwards, which makes A positive, and
        // a top edge is level and goes right.
        bool topLeft = A[i] > 0 || (A[i] == 0 && B[i] > 0);
        // On integers, subtracting 1 turns "at least 0" into "above 0". A centre exactly on an
        // edge shared by two triangles is thus drawn by one of them, with no gap and no double
        // blending.
        bias[i] = topLeft ? 0 : -1;
        // The value at the centre of pixel (minX, minY); the rows below are reached by adding.
        E[i] = B[i] * (int64_t(minY) * 256 - Y[i]) + A[i] * (int64_t(minX) * 256 - X[i]) + bias[i];
    }

    // Attribute planes from the snapped positions.
    float fx[3], fy[3];
    // Using the snapped corners instead of the originals keeps the attribute planes in step with
    // the coverage.
    for (int i = 0; i < 3; ++i) {
        fx[i] = float(X[i]) / 256.0f;
        fy[i] = float(Y[i]) / 256.0f;
    }
    // 65536 is 256 squared, which brings the area back to whole pixels. It stays twice the
    // triangle's area, as the plane equations want.
    float areaF = float(area) / 65536.0f;
    float inv = 1.0f / areaF;
    float e1x = fx[1] - fx[0], e1y = fy[1] - fy[0], e2x = fx[2] - fx[0], e2y = fy[2] - fy[0];
    float val[3][kPix];
    for (int i = 0; i < 3; ++i) {
        // Depth and 1/w come first, then the vertex attributes, so one loop interpolates them all.
        // Depth is already linear on the screen and needs no division by w.
        val[i][0] = v[i]->z;
        val[i][1] = v[i]->oow;
        std::memcpy(&val[i][2], v[i]->a, sizeof(float) * kAttr);
    }
    float dx[kPix], dy[kPix], base[kPix];
    for (int k = 0; k < kPix; ++k) {
        float d1 = val[1][k] - val[0][k], d2 = val[2][k] - val[0][k];
        // Solves the plane through the three corners: the change of value k per pixel to the
        // right, and in the next line per pixel down.
        dx[k] = (d1 * e2y - d2 * e1y) * inv;
        dy[k] = (d2 * e1x - d1 * e2x) * inv;
        base[k] = val[0][k] + dx[k] * (float(minX) - fx[0]) + dy[k] * (float(minY) - fy[0]);
    }

    // Minification or magnification per stage, from texel area over pixel area.
    for (int s = 0; s < m_ps.stageCount; ++s) {
        const TexUnit& t = m_ps.stages[s].tex;
        // A stage without a texture has nothing to filter.
        if (!t.texels) continue;
        int o = kUV0 + 2 * t.set;
        float u[3], w[3];
        for (int i = 0; i < 3; ++i) {
            // Undoes the multiplication by 1/w to recover plain texture coordinates, with a guard
            // for a pre-transformed vertex whose 1/w is zero.
            float ww = v[i]->oow != 0 ? 1.0f / v[i]->oow : 0;
            u[i] = v[i]->a[o] * ww;
            w[i] = v[i]->a[o + 1] * ww;
        }
        // Twice the triangle's area in texels, comparable with areaF, which is twice its area in
        // pixels. A 256x256 texture on a 128x128 square gives 65536 against 16384 for each half:
        // minification.
        float texArea = std::fabs((u[1] - u[0]) * (w[2] - w[0]) - (u[2] - u[0]) * (w[1] - w[0])) *
                        float(t.w) * float(t.h);
        // The small margin keeps a one-to-one mapping on the magnification filter despite
        // rounding.
        m_linear[s] = texArea > areaF * 1.0001f ? t.minLinear : t.magLinear;
    }

    for (int y = minY; y <= maxY; ++y) {
        int lo = minX, hi = maxX;
        // Each edge narrows lo..hi by a division instead of testing each pixel, and the loop ends
        // once the span is empty.
        for (int i = 0; i < 3 && lo <= hi; ++i) {
            int64_t e0 = E[i];
            int64_t step = A[i] * 256;
            if (step > 0) {
                if (e0 < 0) {
                    // Left edge: rounds up to the first step that brings the function to 0 or
                    // more. From -1000 with a step of 512, (1000 + 511) / 512 is 2, and two steps
                    // reach 24.
                    int64_t k = (-e0 + step - 1) / step;
                    // The steps are counted in 64 bits and can exceed an int for a thin edge, so
                    // the result is capped; a capped lo is above hi and leaves the row empty.
                    lo = std::max<int64_t>(lo, minX + k) > INT32_MAX ? INT32_MAX
                                                                     : int(std::max<int64_t>(lo, minX + k));
                }
            } else if (step < 0) {
                if (e0 < 0) {
                    // The function falls to the right and is already negative at the box's left
                    // side, so no pixel of this row is inside.
                    hi = lo - 1;
                } else {
                    // Right edge: the last step that is still inside. From 1000 with a step of
                    // -512, one step leaves 488 and a second would give -24, so k is 1.
                    int64_t k = e0 / (-step);
                    hi = int(std::min<int64_t>(hi, minX + k));
                }
            } else if (e0 < 0) {
                // A level edge has the same value along the row, so the row is either wholly kept
                // or wholly dropped by it.
                hi = lo - 1;
            }
        }
        if (lo <= hi) {
            float start[kPix];
            // Attributes are computed afresh from the corner of the box for each row, so rounding
            // errors do not pile up down the triangle.
            float off = float(lo - minX), offY = float(y - minY);
            for (int k = 0; k < kPix; ++k) start[k] = base[k] + dx[k] * off + dy[k] * offY;
            shadeSpan(y, lo, hi, start, dx, flatColor);
        }
        // One pixel down is 256 units. This has to run for empty rows too.
        for (int i = 0; i < 3; ++i) E[i] += B[i] * 256;
    }
}

// Rounds to the nearest byte: 0.5 becomes 127.5 + 0.5, which is 128.
inline uint32_t toByte(float v) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 255;
    return uint32_t(int(v * 255.0f + 0.5f));
}

// One pixel. Mode: 0 any texture stages, 1 texture x diffuse with texture
// alpha, 2 texture x diffuse for colour and alpha, 3 diffuse only.
template <int Mode, bool Linear0>
inline void shadeOne(PixelState& ps, const bool* linear, int x, int y, const float* at, float w,
                     const float* flatColor) {
    // Stays null without a depth buffer, which also switches off the depth write at the end.
    uint32_t* zp = nullptr;
    uint32_t zq = 0;
    if (ps.depth) {
        float z = at[0];
        // Written as a negated compare so that not-a-number becomes 0 and the conversion below
        // gets a value between 0 and 1.
        z = !(z > 0) ? 0 : (z > 1 ? 1 : z);
        zq = uint32_t(z * float(ps.depthMax) + 0.5f);
        zp = ps.depth + size_t(y) * size_t(ps.depthPitch) + size_t(x);
        // Tested before texturing, so hidden pixels cost little. The write waits until the alpha
        // test has passed.
        if (ps.zTest && !compare(ps.zFunc, zq, *zp)) return;
    }
    const float* attr = at + 2;
    Rgba diffuse;
    // The flat colour is a plain vertex colour, while interpolated ones still carry the factor 1/w
    // and need w. Both are swapped from r, g, b to the b, g, r order of Rgba.
    if (flatColor)
        diffuse = {{toByte(flatColor[2]), toByte(flatColor[1]), toByte(flatColor[0]), toByte(flatColor[3])}};
    else
        diffuse = {{toByte(attr[2] * w), toByte(attr[1] * w), toByte(attr[0] * w), toByte(attr[3] * w)}};
    // Stage 0 sees the diffuse colour as current, which is also the result when no stage is
    // enabled.
    Rgba current = diffuse;
    Rgba spec{{0, 0, 0, 255}};
    if (ps.needSpecular) {
        const float* sp = flatColor ? flatColor + kSpec : attr + kSpec;
        float sw = flatColor ? 1.0f : w;
        spec = {{toByte(sp[2] * sw), toByte(sp[1] * sw), toByte(sp[0] * sw), 255}};
    }
    if constexpr (Mode == 1 || Mode == 2) {
        const Stage& st = ps.stages[0];
        // A missing texture counts as opaque white: white times diffuse leaves diffuse, so mode 2
        // has nothing to do and mode 1 only sets alpha to 255. The general path gives the same
        // result.
        if (st.tex.texels) {
            const int o = kUV0 + 2 * st.tex.set;
            const uint32_t t = sampleTexT<Linear0>(st.tex, attr[o] * w, attr[o + 1] * w);
            current.c[0] = mul255(t & 255, diffuse.c[0]);
            current.c[1] = mul255((t >> 8) & 255, diffuse.c[1]);
            current.c[2] = mul255((t >> 16) & 255, diffuse.c[2]);
            current.c[3] = Mode == 2 ? mul255(t >> 24, diffuse.c[3]) : (t >> 24);
        } else if constexpr (Mode == 1) {
            current.c[3] = 255;
        }
    } else if constexpr (Mode == 0) {
        Rgba temp{{0, 0, 0, 0}};
        for (int s = 0; s < ps.stageCount; ++s) {
            const Stage& st = ps.stages[s];
            Rgba tex{{255, 255, 255, 255}};
            if (st.usesTexture && st.tex.texels) {
                const int o = kUV0 + 2 * st.tex.set;
                tex = fromArgb(sampleTex(st.tex, attr[o] * w, attr[o + 1] * w, linear[s]));
            }
            // Starting from current means that a disabled alpha operation hands the incoming alpha
            // on.
            Rgba out = current;
            Rgba c1 = stageArg(st.colorArg[0], diffuse, current, tex, spec, temp, ps.tfactor);
            Rgba c2 = stageArg(st.colorArg[1], diffuse, current, tex, spec, temp, ps.tfactor);
            Rgba c0 = stageArg(st.colorArg[2], diffuse, current, tex, spec, temp, ps.tfactor);
            stageOp(st.colorOp, c1, c2, c0, diffuse, tex, current, ps.tfactor >> 24, out, 0, 3);
            if (st.alphaOp != D3DTOP_DISABLE) {
                // The alpha arguments are fetched separately, from the same current and temp as
                // the colour ones: a stage's result becomes visible only to the next stage.
                Rgba a1 = stageArg(st.alphaArg[0], diffuse, current, tex, spec, temp, ps.tfactor);
                Rgba a2 = stageArg(st.alphaArg[1], diffuse, current, tex, spec, temp, ps.tfactor);
                Rgba a0 = stageArg(st.alphaArg[2], diffuse, current, tex, spec, temp, ps.tfactor);
                stageOp(st.alphaOp, a1, a2, a0, diffuse, tex, current, ps.tfactor >> 24, out, 3, 4);
            }
            if (st.toTemp)
                temp = out;
            else
                current = out;
        }
    }
    // Specular is added after the last stage and leaves alpha alone, so it has no effect on the
    // alpha test.
    if (ps.specularAdd) {
        for (int i = 0; i < 3; ++i) current.c[i] = sat(int(current.c[i] + spec.c[i]));
    }
    // A rejected pixel must change neither colour nor depth, so this comes before both writes.
    if (ps.alphaTest && !compare(ps.alphaFunc, current.c[3], ps.alphaRef)) return;
    uint32_t src = toArgb(current);
    SurfaceImpl* rt = ps.rt;
    uint8_t* p = rt->row(UINT(y)) + size_t(x) * rt->m_bpp;
    // With nothing to blend or to keep, the target need not be read.
    if (ps.fast32 && !ps.blend && ps.writeMask == 0xFFFFFFFFu) {
        std::memcpy(p, &src, 4);
    } else {
        uint32_t dst;
        if (ps.fast32)
            std::memcpy(&dst, p, 4);
        else
            dst = readARGB(rt->m_format, p);
        if (ps.blend) src = blendPixel(ps, src, dst, current);
        // Masked-out channels keep the target's bits. The mask is applied after blending, so
        // blending still sees the full target colour.
        src = (src & ps.writeMask) | (dst & ~ps.writeMask);
        if (ps.fast32)
            std::memcpy(p, &src, 4);
        else
            writeARGB(rt->m_format, p, src);
    }
    if (zp && ps.zWrite) *zp = zq;
}

template <int Mode, bool Linear0>
void spanT(PixelState& ps, const bool* linear, int active, int y, int x0, int x1, const float* start,
           const float* dx, const float* flatColor) {
    // A private copy, as the loop changes it. Slots from active on keep their starting values, and
    // no enabled stage reads them.
    float at[kPix];
    std::memcpy(at, start, sizeof(at));
    for (int x = x0; x <= x1; ++x) {
        // The perspective division, once per pixel. 1/w of zero gives w = 0, so the colours and
        // coordinates become 0 instead of infinite.
        float w = at[1] != 0 ? 1.0f / at[1] : 0.0f;
        shadeOne<Mode, Linear0>(ps, linear, x, y, at, w, flatColor);
        for (int k = 0; k < active; ++k) at[k] += dx[k];
    }
}

// The common case in SSE2: 32-bit target, full write mask, no specular, Gouraud.
// Mode 1: texture x diffuse, texture alpha; 2: texture x diffuse for all four;
// 3: diffuse; 4: diffuse with alpha 255. WrapPow2 as for blendCell. Plain: the usual
// depth set-up (test less-or-equal, write) and no blending, so those checks drop out.
template <int Mode, bool Linear, bool WrapPow2, bool Plain>
void spanFast(PixelState& ps, int y, int x0, int x1, const float* start, const float* dx) {
    const TexUnit tex = ps.stages[0].tex;  // a local copy stays in registers across the row stores
    // Index into start, where two slots for z and 1/w come before the attributes: 6 for set 0 and
    // 8 for set 1.
    const int o = 2 + kUV0 + 2 * tex.set;
    float z = start[0], oow = start[1];
    const float dz = dx[0], doow = dx[1];
    // u and v step together in lanes 0 and 1.
    __m128 uv = _mm_setr_ps(start[o], start[o + 1], 0.0f, 0.0f);
    // The unused upper lanes are zero here and are filled only when two pixels are paired.
    const __m128 duv = _mm_setr_ps(dx[o], dx[o + 1], 0.0f, 0.0f);
    // Colour lanes in memory order of a 0xAARRGGBB word: b, g, r, a.
    __m128 col = _mm_setr_ps(start[4], start[3], start[2], start[5]);
    // Slots 4, 3, 2, 5 are blue, green, red and alpha behind the two leading slots, the same order
    // as the start colour, or the channels would step with each other's slopes.
    const __m128 dcol = _mm_setr_ps(dx[4], dx[3], dx[2], dx[5]);
    const __m128i zero = _mm_setzero_si128();
    const __m128i c128 = _mm_set1_epi16(128);
    // All ones in lane 3, the alpha of the first pixel.
    const __m128i alphaMask = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, 0);
    auto* row = reinterpret_cast<uint32_t*>(ps.rt->row(UINT(y)));
    uint32_t* zrow = ps.depth ? ps.depth + size_t(y) * size_t(ps.depthPitch) : nullptr;
    const float depthMax = float(ps.depthMax);
    // Read once: the row stores below could otherwise alias them for the compiler.
    const bool zTest = ps.zTest, zWrite = ps.zWrite, alphaTest = ps.alphaTest, blend = ps.blend;
    const DWORD zFunc = ps.zFunc;
    constexpr bool kTextured = Mode == 1 || Mode == 2;

    // Depth of pixel x: false when it is hidden.
    auto depthPasses = [&](int x, float zv, uint32_t& zq) {
        // shadeSpan chooses Plain only with a depth buffer present, so zrow is used here without a
        // check.
        if constexpr (Plain) {
            const float zc = !(zv > 0) ? 0 : (zv > 1 ? 1 : zv);
            zq = uint32_t(zc * depthMax + 0.5f);
            return zq <= zrow[x];
        }
        zq = 0;
        // No depth buffer: each pixel is visible, and finish skips the write because zrow is null.
        if (!zrow) return true;
        const float zc = !(zv > 0) ? 0 : (zv > 1 ? 1 : zv);
        zq = uint32_t(zc * depthMax + 0.5f);
        if (!zTest) return true;
        const uint32_t cur = zrow[x];
        // The usual function is compared inline; the others go through the switch in compare.
        return !(zFunc == D3DCMP_LESSEQUAL ? zq > cur : !compare(zFunc, zq, cur));
    };
    // Colour of a visible pixel (t16: its texel for the textured modes), then the writes.
    auto finish = [&](int x, uint32_t zq, float w, __m128 c, __m128i t16) {
        // The colour carries the factor 1/w, so one multiplication by w * 255 undoes that and
        // scales to bytes. The conversion rounds to nearest.
        __m128i ci = _mm_cvtps_epi32(_mm_mul_ps(c, _mm_set1_ps(w * 255.0f)));
        __m128i c16 = _mm_packs_epi32(ci, ci);
        uint32_t src;
        if constexpr (!kTextured) {
            (void)t16;
            // The two packs clamp: first to signed 16 bits, then to 0..255, so overshoot at
            // triangle edges cannot wrap.
            src = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(c16, c16)));
            if constexpr (Mode == 4) src |= 0xFF000000u;
        } else {
            // Clamped before multiplying here, because an out-of-range lane would overflow the
            // 16-bit product and the pack at the end could not repair it.
            c16 = _mm_max_epi16(_mm_min_epi16(c16, _mm_set1_epi16(255)), zero);
            // mul255 on 16-bit lanes. The largest intermediate value is 65407, which still fits
            // when the shift treats lanes as unsigned.
            __m128i prod = _mm_add_epi16(_mm_mullo_epi16(t16, c16), c128);
            prod = _mm_srli_epi16(_mm_add_epi16(prod, _mm_srli_epi16(prod, 8)), 8);
            // Takes lane 3 from the texel and the rest from the product, as mode 1 wants the
            // texture's alpha unmodulated.
            if constexpr (Mode == 1)
                prod = _mm_or_si128(_mm_andnot_si128(alphaMask, prod), _mm_and_si128(alphaMask, t16));
            src = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(prod, prod)));
        }
        // Looks alpha up in the table draw prepared: the top two bits choose the word and the next
        // six the bit. Alpha 200 is word 3, bit 8. Leaving here skips both writes.
        if (alphaTest && !((ps.alphaPass[src >> 30] >> ((src >> 24) & 63)) & 1)) return;
        if constexpr (Plain) {
            row[x] = src;
            zrow[x] = zq;
            return;
        }
        // Runs only after the depth and alpha tests, so the target is read for pixels that will
        // change.
        if (blend) src = blendPixel(ps, src, row[x], Rgba{});
        row[x] = src;
        if (zrow && zWrite) zrow[x] = zq;
    };

    int x = x0;
    if constexpr (kTextured && Linear) {
        // Two pixels at a time: their texel cells and weights come from one register. Each
        // pixel keeps its own steps (the same additions as one at a time) and its own tests.
        for (; x < x1; x += 2) {
            const float z1 = z + dz, oow1 = oow + doow;
            const __m128 uv1 = _mm_add_ps(uv, duv), col1 = _mm_add_ps(col, dcol);
            uint32_t zq0, zq1;
            const bool draw0 = depthPasses(x, z, zq0), draw1 = depthPasses(x + 1, z1, zq1);
            // When both pixels are hidden the divisions and texel loads are skipped, but the
            // stepping after this block must still run.
            if (draw0 || draw1) {
                const float w0 = oow != 0 ? 1.0f / oow : 0.0f, w1 = oow1 != 0 ? 1.0f / oow1 : 0.0f;
                // Puts u and v of the first pixel in the low half and of the second in the high
                // half, then gives each half its own w.
                const __m128 uvw = _mm_mul_ps(_mm_movelh_ps(uv, uv1), _mm_setr_ps(w0, w0, w1, w1));
                __m128i cell, frac;
                texelCells(tex, uvw, cell, frac);
                // The shared register holds both cells, but texels are loaded only for pixels that
                // passed the depth test.
                if (draw0) finish(x, zq0, w0, col, blendCell<WrapPow2>(tex, cell, frac));
                if (draw1)
                    finish(x + 1, zq1, w1, col1,
                           blendCell<WrapPow2>(tex, _mm_srli_si128(cell, 8), _mm_srli_si128(frac, 8)));
            }
            z = z1 + dz;
            oow = oow1 + doow;
            uv = _mm_add_ps(uv1, duv);
            col = _mm_add_ps(col1, dcol);
        }
    }
    // The steps sit in the loop header so that skipping a hidden pixel still advances depth, 1/w,
    // coordinates and colour.
    for (; x <= x1; ++x, z += dz, oow += doow, uv = _mm_add_ps(uv, duv), col = _mm_add_ps(col, dcol)) {
        uint32_t zq;
        if (!depthPasses(x, z, zq)) continue;
        const float w = oow != 0 ? 1.0f / oow : 0.0f;
        __m128i t16 = zero;
        if constexpr (kTextured) {
            const __m128 uvw = _mm_mul_ps(uv, _mm_set1_ps(w));
            if constexpr (Linear) {
                t16 = sampleLinear16<WrapPow2>(tex, uvw);
            } else {
                const float su = _mm_cvtss_f32(uvw), sv = _mm_cvtss_f32(_mm_shuffle_ps(uvw, uvw, 1));
                // Widened to 16-bit lanes, the form blendCell returns, so finish needs only one
                // input format.
                t16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(sampleTexT<false>(tex, su, sv))), zero);
            }
        }
        finish(x, zq, w, col, t16);
    }
}

void Rasterizer::shadeSpan(int y, int x0, int x1, const float* start, const float* dx,
                           const float* flatColor) {
    // The specialised span loops only ever texture from stage 0, so one filter flag selects among
    // them.
    const bool l0 = m_linear[0];
    const int n = m_ps.activeAttrs;
    // spanFast writes whole 32-bit words and interpolates only diffuse and one coordinate set.
    // Another target format, a partial write mask, specular, flat colour or a general stage set-up
    // needs spanT.
    if (m_ps.fast32 && m_ps.writeMask == 0xFFFFFFFFu && !m_ps.needSpecular && !flatColor &&
        m_ps.fastMode >= 1) {
        int mode = m_ps.fastMode;
        // Without a texture, white times diffuse is diffuse: mode 2 becomes 3, and mode 1, which
        // takes alpha from the texture, becomes 4 with alpha 255.
        if ((mode == 1 || mode == 2) && !m_ps.stages[0].tex.texels) mode = mode == 1 ? 4 : 3;
        const TexUnit& t = m_ps.stages[0].tex;
        // Both axes must qualify, since the masked path in blendCell treats them together.
        const bool wrapPow2 = t.addrU == 1 && t.maskU >= 0 && t.addrV == 1 && t.maskV >= 0;
        // All the conditions spanFast's Plain variant takes for granted. The alpha test is not
        // among them, as finish still checks it.
        const bool plain =
            m_ps.depth && m_ps.zTest && m_ps.zFunc == D3DCMP_LESSEQUAL && m_ps.zWrite && !m_ps.blend;
        auto run = [&](auto fn) { fn(m_ps, y, x0, x1, start, dx); };
        switch (mode) {
            case 1:
                // Nearest sampling does not use blendCell, so it needs no separate wrapping
                // variant.
                if (!l0)
                    return plain ? run(spanFast<1, false, false, true>)
                                 : run(spanFast<1, false, false, false>);
                if (wrapPow2)
                    return plain ? run(spanFast<1, true, true, true>) : run(spanFast<1, true, true, false>);
                return plain ? run(spanFast<1, true, false, true>) : run(spanFast<1, true, false, false>);
            case 2:
                if (!l0)
                    return plain ? run(spanFast<2, false, false, true>)
                                 : run(spanFast<2, false, false, false>);
                if (wrapPow2)
                    return plain ? run(spanFast<2, true, true, true>) : run(spanFast<2, true, true, false>);
                return plain ? run(spanFast<2, true, false, true>) : run(spanFast<2, true, false, false>);
            case 3:
                return plain ? run(spanFast<3, false, false, true>) : run(spanFast<3, false, false, false>);
            default:
                return plain ? run(spanFast<4, false, false, true>) : run(spanFast<4, false, false, false>);
        }
    }
    switch (m_ps.fastMode) {
        case 1:
            l0 ? spanT<1, true>(m_ps, m_linear, n, y, x0, x1, start, dx, flatColor)
               : spanT<1, false>(m_ps, m_linear, n, y, x0, x1, start, dx, flatColor);
            break;
        case 2:
            l0 ? spanT<2, true>(m_ps, m_linear, n, y, x0, x1, start, dx, flatColor)
               : spanT<2, false>(m_ps, m_linear, n, y, x0, x1, start, dx, flatColor);
            break;
        case 3:
            spanT<3, false>(m_ps, m_linear, n, y, x0, x1, start, dx, flatColor);
            break;
        // The general path passes the whole filter array and picks per stage, so the Linear0
        // argument has no effect there.
        default:
            spanT<0, false>(m_ps, m_linear, n, y, x0, x1, start, dx, flatColor);
            break;
    }
}

// Points and lines always take the general mode, which covers every stage set-up including none;
// the other modes only save work on long spans.
void Rasterizer::shadePixel(int x, int y, const float* at, float w, const float* flatColor, bool, bool) {
    shadeOne<0, false>(m_ps, m_linear, x, y, at, w, flatColor);
}

void Rasterizer::point(const SVert& v) {
    if (!onScreenRange(v)) return;
    // Pixel centres are at whole numbers, so adding a half and flooring gives the nearest: 10.4
    // goes to 10 and 10.5 to 11. A point covers a single pixel.
    int x = ifloor(v.x + 0.5f), y = ifloor(v.y + 0.5f);
    if (x < m_minX || x > m_maxX || y < m_minY || y > m_maxY) return;
    float at[kPix];
    at[0] = v.z;
    at[1] = v.oow;
    std::memcpy(at + 2, v.a, sizeof(v.a));
    float w = v.oow != 0 ? 1.0f / v.oow : 0;
    shadePixel(x, y, at, w, nullptr, false, false);
}

void Rasterizer::line(const SVert& a, const SVert& b) {
    if (!onScreenRange(a) || !onScreenRange(b)) return;
    float dxf = b.x - a.x, dyf = b.y - a.y;
    // One step per pixel along the longer axis, rounded up: from (0, 0) to (4.5, 2) there are 5
    // steps, so neighbouring pixels never skip a column.
    int steps = int(std::ceil(std::max(std::fabs(dxf), std::fabs(dyf))));
    // Both ends at the same position draw nothing; it also protects the divisions by steps.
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
        // Positions are computed from i, which keeps them exact at each step, while the attributes
        // are stepped.
        float t = float(i) / float(steps);
        int x = ifloor(a.x + dxf * t + 0.5f), y = ifloor(a.y + dyf * t + 0.5f);
        if (x >= m_minX && x <= m_maxX && y >= m_minY && y <= m_maxY) {
            float w = at[1] != 0 ? 1.0f / at[1] : 0;
            shadePixel(x, y, at, w, nullptr, false, false);
        }
        // Outside the bounds test, so that a line entering the viewport part-way has the right
        // colours there.
        for (int k = 0; k < kPix; ++k) at[k] += da[k];
    }
}

// Interpolates before the division by w, where attributes are still linear, so new corners are
// perspective-correct without extra work.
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
    // Positive inside, in the same terms as clipCode. The sign and the ratio of two distances are
    // what clipPolygon uses.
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

// Sutherland-Hodgman against the planes the polygon crosses.
int clipPolygon(PVert* poly, int n, unsigned planes, PVert* scratch) {
    // Each pass reads one buffer and writes the other, then they change roles. A plane adds at
    // most one corner to a convex polygon, so three corners and six planes need at most nine
    // entries.
    PVert* in = poly;
    PVert* out = scratch;
    for (unsigned plane = 1; plane <= CL_FAR; plane <<= 1) {
        // Planes that no corner lies outside of are skipped.
        if (!(planes & plane)) continue;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const PVert& p = in[i];
            const PVert& q = in[(i + 1) % n];
            float dp = planeDist(p, plane), dq = planeDist(q, plane);
            if (dp >= 0) out[m++] = p;
            // Adds the crossing point when the edge changes sides. With distances 3 and -1, t is 3
            // / 4, three quarters of the way to q. The signs differ, so the divisor cannot be
            // zero.
            if ((dp >= 0) != (dq >= 0)) out[m++] = lerpVert(p, q, dp / (dp - dq));
        }
        std::swap(in, out);
        n = m;
        // Fewer than three corners means nothing visible is left.
        if (n < 3) return 0;
    }
    // After an odd number of passes the result is in scratch, but callers read poly.
    if (in != poly) std::copy(in, in + n, poly);
    return n;
}

}  // namespace

// ---------------------------------------------------------------- draw
HRESULT DeviceImpl::draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const uint8_t* vertices,
                         UINT vertexCount, UINT stride, const void* indexData, bool index32, INT baseVertex,
                         UINT minIndex) {
    (void)minIndex;
    if (primitiveCount == 0) return D3D_OK;
    if (m_loss != Loss::None) return D3D_OK;  // a lost device draws nothing but does not fail
    const DeviceState& st = m_state;
    const bool effect = m_effect.active;
    DWORD fvf = st.fvf;
    FvfLayout layout = parseFvf(fvf);
    if (layout.size == 0 && !(fvf & D3DFVF_POSITION_MASK)) return D3DERR_INVALIDCALL;
    // Vertices closer together than their own size cannot hold the layout.
    if (stride < layout.size) return D3DERR_INVALIDCALL;
    SurfaceImpl* rt = m_renderTarget;
    if (!rt) return D3DERR_INVALIDCALL;

    // Index list of the primitives.
    UINT indexCount = 0;
    switch (type) {
        case D3DPT_TRIANGLELIST:
            indexCount = primitiveCount * 3;
            break;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            // After the first triangle, each further one adds a single vertex.
            indexCount = primitiveCount + 2;
            break;
        case D3DPT_LINELIST:
            indexCount = primitiveCount * 2;
            break;
        case D3DPT_LINESTRIP:
            indexCount = primitiveCount + 1;
            break;
        case D3DPT_POINTLIST:
            indexCount = primitiveCount;
            break;
        default:
            return D3DERR_INVALIDCALL;
    }
    // Kept in 64 bits, so that adding a negative or large baseVertex cannot wrap round into a
    // valid-looking index.
    std::vector<int64_t> idx(indexCount);
    int64_t lo = INT64_MAX, hi = -1;
    for (UINT i = 0; i < indexCount; ++i) {
        int64_t v;
        if (indexData)
            v = int64_t(index32 ? static_cast<const uint32_t*>(indexData)[i]
                                : static_cast<const uint16_t*>(indexData)[i]) +
                baseVertex;
        else
            v = int64_t(i);
        idx[i] = v;
        // Only indices inside the vertex data widen the range. One outside stays in the list, lies
        // outside lo..hi, and makes fetch return null later, which drops just the primitives using
        // it.
        if (v >= 0 && v < int64_t(vertexCount)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    if (!indexData && indexCount > vertexCount) return D3DERR_INVALIDCALL;
    // No index points to a vertex, so there is nothing to draw.
    if (hi < 0) return D3D_OK;

    // ---- vertex processing ----
    const size_t n = size_t(hi - lo + 1);
    std::vector<PVert> pv(n);
    // Camera space is needed for lighting on its own, so world times view is kept apart from the
    // full product.
    const D3DMATRIX wv = mul(st.world, st.view);
    const D3DMATRIX wvp = mul(wv, st.proj);
    const D3DMATRIX nm = normalMatrix(wv);
    // Screen-space vertices have no position to light.
    const bool lighting = !layout.rhw && st.rs[D3DRS_LIGHTING] != 0;
    const bool normalizeNormals = st.rs[D3DRS_NORMALIZENORMALS] != 0;
    const bool specularOn = st.rs[D3DRS_SPECULARENABLE] != 0;
    const bool localViewer = st.rs[D3DRS_LOCALVIEWER] != 0;
    const bool colorVertex = st.rs[D3DRS_COLORVERTEX] != 0;
    std::vector<LightCS> lights;
    if (lighting && !effect) {
        for (auto& [index, slot] : st.lights) {
            // Takes the first eight enabled lights in the order of the container and ignores the
            // rest.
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
            // Lights are given in world space, so only the view matrix applies, not the world
            // matrix of the object.
            c.pos = xformPoint(st.view, {l.Position.x, l.Position.y, l.Position.z});
            c.dir = normalize(xformVector(st.view, {l.Direction.x, l.Direction.y, l.Direction.z}));
            c.range = l.Range;
            c.falloff = l.Falloff;
            c.att0 = l.Attenuation0;
            c.att1 = l.Attenuation1;
            c.att2 = l.Attenuation2;
            // Theta and Phi are full cone angles, while the test measures from the axis.
            c.cosHalfTheta = std::cos(l.Theta * 0.5f);
            c.cosHalfPhi = std::cos(l.Phi * 0.5f);
            lights.push_back(c);
        }
    }
    float globalAmbient[4];
    unpackColor(st.rs[D3DRS_AMBIENT], globalAmbient);
    const D3DMATERIAL9& mat = st.material;
    int texSet[2] = {0, 1};
    (void)texSet;

    for (size_t i = 0; i < n; ++i) {
        const uint8_t* src = vertices + size_t(lo + int64_t(i)) * stride;
        PVert& o = pv[i];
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
        // Only the first two coordinate sets are read, matching the two slots in PVert; a set the
        // format lacks becomes (0, 0).
        for (int s = 0; s < 2; ++s) {
            if (s < layout.texCount) {
                std::memcpy(&o.a[kUV0 + 2 * s], src + layout.tex[s], 8);
            } else {
                o.a[kUV0 + 2 * s] = o.a[kUV0 + 1 + 2 * s] = 0;
            }
        }
        if (layout.rhw) {
            o.x = p[0];
            o.y = p[1];
            o.z = p[2];
            // The fourth float is already 1/w here, and toScreen takes it over as such.
            o.w = p[3];
            // These vertices are never clipped in clip space; the range check in the Rasterizer
            // and the pixel bounds deal with positions off the screen.
            o.clip = 0;
            std::memcpy(o.a, vd, 16);
            std::memcpy(o.a + kSpec, vs, 12);
            continue;
        }
        Vec3 pos{p[0], p[1], p[2]};
        if (effect) {
            const D3DMATRIX vp = m_effect.viewProj;
            Vec3 wpos = xformPoint(m_effect.world, pos);
            o.x = wpos.x * vp._11 + wpos.y * vp._21 + wpos.z * vp._31 + vp._41;
            o.y = wpos.x * vp._12 + wpos.y * vp._22 + wpos.z * vp._32 + vp._42;
            o.z = wpos.x * vp._13 + wpos.y * vp._23 + wpos.z * vp._33 + vp._43;
            o.w = wpos.x * vp._14 + wpos.y * vp._24 + wpos.z * vp._34 + vp._44;
            Vec3 wn = normalize(xformVector(m_effect.world, nrm));
            // The dot product is taken without a sign change, so lightDir has to point towards the
            // light. Faces turned away get only the ambient part.
            float ndl =
                std::max(0.0f, dot(wn, {m_effect.lightDir[0], m_effect.lightDir[1], m_effect.lightDir[2]}));
            for (int k = 0; k < 3; ++k)
                o.a[k] = clamp01(m_effect.materialAmbient[k] + ndl * m_effect.materialDiffuse[k]);
            o.a[3] = 1.0f;
            o.a[kSpec] = o.a[kSpec + 1] = o.a[kSpec + 2] = 0;
        } else {
            o.x = pos.x * wvp._11 + pos.y * wvp._21 + pos.z * wvp._31 + wvp._41;
            o.y = pos.x * wvp._12 + pos.y * wvp._22 + pos.z * wvp._32 + wvp._42;
            o.z = pos.x * wvp._13 + pos.y * wvp._23 + pos.z * wvp._33 + wvp._43;
            o.w = pos.x * wvp._14 + pos.y * wvp._24 + pos.z * wvp._34 + wvp._44;
            if (!lighting) {
                std::memcpy(o.a, vd, 16);
                std::memcpy(o.a + kSpec, vs, 12);
            } else {
                // Colour sources: material, or the vertex's first or second colour.
                auto source = [&](DWORD rs, const D3DCOLORVALUE& m, float* out) {
                    // With COLORVERTEX off the material is used for every source. The same happens
                    // when the chosen vertex colour is absent from the format.
                    DWORD srcSel = colorVertex ? st.rs[rs] : D3DMCS_MATERIAL;
                    if (srcSel == D3DMCS_COLOR1 && layout.diffuse >= 0)
                        std::memcpy(out, vd, 16);
                    else if (srcSel == D3DMCS_COLOR2 && layout.specular >= 0)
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
                // The position goes through the plain matrix and the normal through its inverse
                // transpose; unequal scaling would otherwise tilt the normals.
                Vec3 vpos = xformPoint(wv, pos);
                Vec3 vn = xformVector(nm, nrm);
                if (normalizeNormals) vn = normalize(vn);
                float amb[3] = {globalAmbient[0], globalAmbient[1], globalAmbient[2]};
                float dif[3] = {0, 0, 0}, spc[3] = {0, 0, 0};
                for (const LightCS& l : lights) {
                    Vec3 L;
                    float atten = 1.0f;
                    if (l.type == D3DLIGHT_DIRECTIONAL) {
                        // The stored direction runs away from the light, while L has to point from
                        // the vertex to it.
                        L = l.dir * -1.0f;
                    } else {
                        Vec3 d = l.pos - vpos;
                        float dist = std::sqrt(dot(d, d));
                        // Beyond its range a light adds nothing, not even its ambient part.
                        if (dist > l.range) continue;
                        // A vertex exactly at the light has no direction. L stays zero, so it gets
                        // ambient but no diffuse.
                        L = dist > 0 ? d * (1.0f / dist) : Vec3{0, 0, 0};
                        // With factors 1, 0.1 and 0 at distance 10 the divisor is 2 and the light
                        // is halved. A divisor of zero or less counts as no attenuation.
                        float den = l.att0 + l.att1 * dist + l.att2 * dist * dist;
                        atten = den > 0 ? 1.0f / den : 1.0f;
                        if (l.type == D3DLIGHT_SPOT) {
                            // The cosine of the angle between the cone's axis and the direction to
                            // the vertex.
                            float rho = dot(L * -1.0f, l.dir);
                            float spot;
                            if (rho > l.cosHalfTheta)
                                spot = 1.0f;
                            else if (rho <= l.cosHalfPhi)
                                spot = 0.0f;
                            else {
                                float den2 = l.cosHalfTheta - l.cosHalfPhi;
                                // Between the cones the position is scaled from 0 at the outer
                                // edge to 1 at the inner one and shaped by the falloff exponent.
                                // For cosines 0.9 and 0.7, a rho of 0.8 gives about 0.5 before the
                                // power.
                                spot = den2 > 0 ? std::pow((rho - l.cosHalfPhi) / den2, l.falloff) : 1.0f;
                            }
                            atten *= spot;
                        }
                    }
                    // Added before the facing test, so surfaces turned away from the light still
                    // get its ambient part.
                    for (int k = 0; k < 3; ++k) amb[k] += l.ambient[k] * atten;
                    float ndl = dot(vn, L);
                    if (ndl > 0) {
                        for (int k = 0; k < 3; ++k) dif[k] += l.diffuse[k] * ndl * atten;
                        if (specularOn) {
                            // The camera is the origin of camera space, so the negated position
                            // points to it. Without a local viewer one fixed direction serves all
                            // vertices.
                            Vec3 view = localViewer ? normalize(vpos * -1.0f) : Vec3{0, 0, 1};
                            Vec3 h = normalize(view + L);
                            float ndh = dot(vn, h);
                            if (ndh > 0) {
                                // Uses distance and cone attenuation as well; ndh is above zero
                                // here, so the power is defined for fractional exponents.
                                float f = std::pow(ndh, mat.Power) * atten;
                                for (int k = 0; k < 3; ++k) spc[k] += l.specular[k] * f;
                            }
                        }
                    }
                }
                for (int k = 0; k < 3; ++k) {
                    // The lights are summed first and clamped only here, so several weak lights
                    // add up fully before anything is cut off at 1.
                    o.a[k] = clamp01(me[k] + ma[k] * amb[k] + md[k] * dif[k]);
                    o.a[kSpec + k] = clamp01(ms[k] * spc[k]);
                }
                // Alpha comes from the diffuse source alone, and no light changes it.
                o.a[3] = clamp01(md[3]);
            }
        }
        o.clip = clipCode(o);
    }

    // ---- pixel state ----
    PixelState ps;
    // The state gathered from here on follows the same rules as buildPixelState in PixelSetup.cpp,
    // apart from its alpha range; a changed rule has to be changed in both for them to agree.
    ps.rt = rt;
    SurfaceImpl* ds = m_depthStencil;
    const bool zEnable = st.rs[D3DRS_ZENABLE] != D3DZB_FALSE && ds;
    if (zEnable) {
        ps.depth = ds->m_depth.data();
        ps.depthPitch = int(ds->m_width);
        ps.depthMax = ds->m_depthMax;
        ps.zTest = true;
        ps.zWrite = st.rs[D3DRS_ZWRITEENABLE] != 0;
        ps.zFunc = st.rs[D3DRS_ZFUNC];
    }
    ps.alphaTest = st.rs[D3DRS_ALPHATESTENABLE] != 0;
    ps.alphaFunc = st.rs[D3DRS_ALPHAFUNC];
    ps.alphaRef = st.rs[D3DRS_ALPHAREF] & 0xFF;
    // Only spanFast looks the answers up; shadeOne calls compare with the same function and
    // reference, so both paths reject the same alphas.
    if (ps.alphaTest)
        for (uint32_t a = 0; a < 256; ++a)
            if (compare(ps.alphaFunc, a, ps.alphaRef)) ps.alphaPass[a >> 6] |= uint64_t(1) << (a & 63);
    ps.blend = st.rs[D3DRS_ALPHABLENDENABLE] != 0;
    ps.separateAlpha = st.rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    ps.srcBlend = st.rs[D3DRS_SRCBLEND];
    ps.dstBlend = st.rs[D3DRS_DESTBLEND];
    ps.blendOp = st.rs[D3DRS_BLENDOP];
    ps.srcBlendA = st.rs[D3DRS_SRCBLENDALPHA];
    ps.dstBlendA = st.rs[D3DRS_DESTBLENDALPHA];
    ps.blendOpA = st.rs[D3DRS_BLENDOPALPHA];
    ps.blendFactor = st.rs[D3DRS_BLENDFACTOR];
    DWORD cw = st.rs[D3DRS_COLORWRITEENABLE];
    ps.writeMask = ((cw & 1) ? 0x00FF0000u : 0) | ((cw & 2) ? 0x0000FF00u : 0) |
                   ((cw & 4) ? 0x000000FFu : 0) | ((cw & 8) ? 0xFF000000u : 0);
    ps.specularAdd = st.rs[D3DRS_SPECULARENABLE] != 0;
    ps.tfactor = st.rs[D3DRS_TEXTUREFACTOR];
    ps.flat = st.rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    for (int s = 0; s < kStages; ++s) {
        const DWORD* t = st.tss[s];
        if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        Stage& sg = ps.stages[s];
        sg.colorOp = t[D3DTSS_COLOROP];
        sg.colorArg[0] = t[D3DTSS_COLORARG1];
        sg.colorArg[1] = t[D3DTSS_COLORARG2];
        sg.colorArg[2] = t[D3DTSS_COLORARG0];
        sg.alphaOp = t[D3DTSS_ALPHAOP];
        sg.alphaArg[0] = t[D3DTSS_ALPHAARG1];
        sg.alphaArg[1] = t[D3DTSS_ALPHAARG2];
        sg.alphaArg[2] = t[D3DTSS_ALPHAARG0];
        sg.toTemp = (t[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP;
        sg.usesTexture = true;
        TextureImpl* tex = st.textures[s];
        // Without this block texels stays null, and the pixel code reads the stage as white.
        if (tex && !tex->m_levels.empty()) {
            SurfaceImpl* lvl = tex->m_levels[0];
            sg.tex.texels = lvl->sampleTexels();
            sg.tex.w = int(lvl->m_width);
            sg.tex.h = int(lvl->m_height);
            sg.tex.fw = float(sg.tex.w);
            sg.tex.fh = float(sg.tex.h);
            sg.tex.maskU = (sg.tex.w & (sg.tex.w - 1)) == 0 ? sg.tex.w - 1 : -1;
            sg.tex.maskV = (sg.tex.h & (sg.tex.h - 1)) == 0 ? sg.tex.h - 1 : -1;
            const DWORD* sm = st.samp[s];
            auto addrMode = [](DWORD a) {
                return a == D3DTADDRESS_WRAP         ? 1
                       : a == D3DTADDRESS_MIRROR     ? 2
                       : a == D3DTADDRESS_MIRRORONCE ? 3
                                                     : 0;
            };
            sg.tex.addrU = addrMode(sm[D3DSAMP_ADDRESSU]);
            sg.tex.addrV = addrMode(sm[D3DSAMP_ADDRESSV]);
            sg.tex.magLinear = sm[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
            sg.tex.minLinear = sm[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
            sg.tex.set = int(t[D3DTSS_TEXCOORDINDEX] & 0xFFFF) & 1;
        }
        ps.stageCount = s + 1;
    }
    // Common single-stage configurations get a straight path.
    if (ps.stageCount == 1) {
        const Stage& s0 = ps.stages[0];
        // Shared by the tests below, which accept texture and diffuse in either argument position,
        // as modulation is symmetric.
        auto isDiff = [](DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; };
        bool colorMod =
            s0.colorOp == D3DTOP_MODULATE && ((s0.colorArg[0] == D3DTA_TEXTURE && isDiff(s0.colorArg[1])) ||
                                              (s0.colorArg[1] == D3DTA_TEXTURE && isDiff(s0.colorArg[0])));
        bool alphaTex = (s0.alphaOp == D3DTOP_SELECTARG1 && s0.alphaArg[0] == D3DTA_TEXTURE) ||
                        (s0.alphaOp == D3DTOP_SELECTARG2 && s0.alphaArg[1] == D3DTA_TEXTURE);
        bool alphaMod =
            s0.alphaOp == D3DTOP_MODULATE && ((s0.alphaArg[0] == D3DTA_TEXTURE && isDiff(s0.alphaArg[1])) ||
                                              (s0.alphaArg[1] == D3DTA_TEXTURE && isDiff(s0.alphaArg[0])));
        bool colorDiff = (s0.colorOp == D3DTOP_SELECTARG1 && isDiff(s0.colorArg[0])) ||
                         (s0.colorOp == D3DTOP_SELECTARG2 && isDiff(s0.colorArg[1]));
        bool alphaDiff = (s0.alphaOp == D3DTOP_SELECTARG1 && isDiff(s0.alphaArg[0])) ||
                         (s0.alphaOp == D3DTOP_SELECTARG2 && isDiff(s0.alphaArg[1]));
        if (colorMod && alphaTex)
            ps.fastMode = 1;
        else if (colorMod && alphaMod)
            ps.fastMode = 2;
        else if (colorDiff && alphaDiff)
            ps.fastMode = 3;
    } else if (ps.stageCount == 0) {
        // No stages: the diffuse colour goes straight through.
        ps.fastMode = 3;
    }

    ps.fast32 = rt->m_format == D3DFMT_A8R8G8B8 || rt->m_format == D3DFMT_X8R8G8B8;
    bool usesUV1 = false;
    ps.needSpecular = ps.specularAdd;
    for (int s = 0; s < ps.stageCount; ++s) {
        const Stage& sg = ps.stages[s];
        usesUV1 = usesUV1 || (sg.tex.texels && sg.tex.set == 1);
        for (int k = 0; k < 3; ++k)
            ps.needSpecular = ps.needSpecular || (sg.colorArg[k] & D3DTA_SELECTMASK) == D3DTA_SPECULAR ||
                              (sg.alphaArg[k] & D3DTA_SELECTMASK) == D3DTA_SPECULAR;
    }
    // Gives 13 with specular, 10 when a texture reads the second coordinate set, and 8 otherwise.
    ps.activeAttrs = 2 + (ps.needSpecular ? kAttr : (usesUV1 ? kUV0 + 4 : kUV0 + 2));
    // The constructor takes its bounds from the target and depth fields, so they must be set
    // before this.
    Rasterizer raster(ps, st.viewport);
    if (ps.depth) raster.setDepthHeight(int(ds->m_height));
    const D3DVIEWPORT9& vp = st.viewport;
    const float hw = float(vp.Width) * 0.5f, hh = float(vp.Height) * 0.5f;
    const float zScale = vp.MaxZ - vp.MinZ;
    const DWORD cull = st.rs[D3DRS_CULLMODE];
    auto toScreen = [&](const PVert& p, SVert& s) {
        // Already in pixels, and p.w holds 1/w, so only the attribute scaling below remains.
        if (layout.rhw) {
            s.x = p.x;
            s.y = p.y;
            s.z = p.z;
            s.oow = p.w;
        } else {
            float iw = 1.0f / p.w;
            // Maps -1..1 onto the viewport, with y turned over because screen rows grow downwards.
            // In a 640x480 viewport at (0, 0), clip position (0, 0) lands at (320, 240).
            s.x = float(vp.X) + (1.0f + p.x * iw) * hw;
            s.y = float(vp.Y) + (1.0f - p.y * iw) * hh;
            s.z = vp.MinZ + p.z * iw * zScale;
            s.oow = iw;
        }
        for (int k = 0; k < kAttr; ++k) s.a[k] = p.a[k] * s.oow;
    };
    auto fetch = [&](int64_t i) -> const PVert* {
        // Turns an index outside the processed range into null, which the drawing lambdas take as
        // a reason to skip the primitive.
        if (i < lo || i > hi) return nullptr;
        return &pv[size_t(i - lo)];
    };
    // Vertices inside the guard band map to the screen once, not once per triangle sharing them.
    std::vector<SVert> screen(n);
    // Vertices with clip bits are left blank here, since their w may not allow a division.
    for (size_t i = 0; i < n; ++i)
        if (pv[i].clip == 0) toScreen(pv[i], screen[i]);
    // Finds the entry by the vertex's place in pv, so it must be given a pointer into pv whose
    // clip code is 0.
    auto screenOf = [&](const PVert* p) -> const SVert& { return screen[size_t(p - pv.data())]; };

    auto drawTri = [&](const PVert* a, const PVert* b, const PVert* c) {
        if (!a || !b || !c) return;
        float flat[kAttr];
        const float* flatPtr = nullptr;
        if (ps.flat) {
            // The first corner's plain colours serve the whole triangle, copied before clipping so
            // that new corners have no influence.
            std::memcpy(flat, a->a, sizeof(flat));
            flatPtr = flat;
        }
        unsigned orCode = a->clip | b->clip | c->clip;
        if (orCode == 0) {
            raster.triangle(screenOf(a), screenOf(b), screenOf(c), cull, flatPtr);
            return;
        }
        // All three corners lie outside one common plane, so nothing can be visible.
        if (a->clip & b->clip & c->clip) return;
        // Twelve entries leave room above the nine corners that clipping can produce at most.
        PVert poly[12] = {*a, *b, *c};
        PVert scratch[12];
        int m = clipPolygon(poly, 3, orCode, scratch);
        if (m < 3) return;
        SVert sv[12];
        for (int k = 0; k < m; ++k) toScreen(poly[k], sv[k]);
        // A convex polygon splits into a fan from its first corner: five corners give three
        // triangles. The winding is kept, so culling treats each piece like the original.
        for (int k = 1; k + 1 < m; ++k) raster.triangle(sv[0], sv[k], sv[k + 1], cull, flatPtr);
    };

    auto drawLine = [&](const PVert* a, const PVert* b) {
        if (!a || !b || (a->clip | b->clip)) return;  // lines leaving the guard band are skipped
        SVert s0, s1;
        toScreen(*a, s0);
        toScreen(*b, s1);
        raster.line(s0, s1);
    };

    switch (type) {
        case D3DPT_TRIANGLELIST:
            for (UINT p = 0; p < primitiveCount; ++p)
                drawTri(fetch(idx[3 * p]), fetch(idx[3 * p + 1]), fetch(idx[3 * p + 2]));
            break;
        case D3DPT_TRIANGLESTRIP:
            for (UINT p = 0; p < primitiveCount; ++p) {
                // Every second triangle of a strip winds the other way. Swapping its first two
                // corners, so that the second is 2, 1, 3, makes all of them cull alike.
                if (p & 1)
                    drawTri(fetch(idx[p + 1]), fetch(idx[p]), fetch(idx[p + 2]));
                else
                    drawTri(fetch(idx[p]), fetch(idx[p + 1]), fetch(idx[p + 2]));
            }
            break;
        case D3DPT_TRIANGLEFAN:
            // The hub vertex goes last. Rotating the corners keeps the winding, and flat shading
            // then takes the colour of vertex p + 1 instead of the hub's for the whole fan.
            for (UINT p = 0; p < primitiveCount; ++p)
                drawTri(fetch(idx[p + 1]), fetch(idx[p + 2]), fetch(idx[0]));
            break;
        case D3DPT_LINELIST:
            for (UINT p = 0; p < primitiveCount; ++p) drawLine(fetch(idx[2 * p]), fetch(idx[2 * p + 1]));
            break;
        case D3DPT_LINESTRIP:
            for (UINT p = 0; p < primitiveCount; ++p) drawLine(fetch(idx[p]), fetch(idx[p + 1]));
            break;
        case D3DPT_POINTLIST:
            for (UINT p = 0; p < primitiveCount; ++p) {
                const PVert* a = fetch(idx[p]);
                // A point beyond the guard band or the depth range is dropped whole.
                if (!a || a->clip) continue;
                SVert s;
                toScreen(*a, s);
                raster.point(s);
            }
            break;
        default:
            break;
    }
    // Reached even when every primitive was culled or skipped, so a surface can be marked without
    // a changed pixel.
    rt->markDirty();
    return D3D_OK;
}

}  // namespace dova::d3d9impl
