// D3DX maths: row vectors (p' = p x M), left-handed, the documented formulas.
#include <cmath>
#include <cstring>

#include "d3d9/d3dx9.h"

// ---- types ----
D3DXMATRIX::D3DXMATRIX(const float* f) {
    // Takes the values row by row; f must point to at least 16 floats.
    std::memcpy(&_11, f, sizeof(float) * 16);
}

D3DXMATRIX::D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23, float f24,
                       float f31, float f32, float f33, float f34, float f41, float f42, float f43,
                       float f44) {
    _11 = f11;
    _12 = f12;
    _13 = f13;
    _14 = f14;
    _21 = f21;
    _22 = f22;
    _23 = f23;
    _24 = f24;
    _31 = f31;
    _32 = f32;
    _33 = f33;
    _34 = f34;
    _41 = f41;
    _42 = f42;
    _43 = f43;
    _44 = f44;
}

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& o) {
    // The matrix is both output and left operand here, which works because D3DXMatrixMultiply
    // builds its result in a local.
    D3DXMatrixMultiply(this, this, &o);
    return *this;
}
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& o) const {
    D3DXMATRIX r;
    // With row vectors the left matrix acts first: (A * B) applies A, then B.
    D3DXMatrixMultiply(&r, this, &o);
    return r;
}
D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& o) const {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m[i][j] + o.m[i][j];
    return r;
}
D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& o) const {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m[i][j] - o.m[i][j];
    return r;
}
D3DXMATRIX D3DXMATRIX::operator*(float f) const {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m[i][j] * f;
    return r;
}
bool D3DXMATRIX::operator==(const D3DXMATRIX& o) const {
    // Compares bits, not values: 0.0 and -0.0 count as different. D3DXMatrixIsIdentity compares
    // values and accepts either zero.
    return std::memcmp(m, o.m, sizeof(m)) == 0;
}

D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const {
    D3DXQUATERNION r;
    // As with matrices, the left rotation is applied first.
    D3DXQuaternionMultiply(&r, this, &q);
    return r;
}

D3DXCOLOR::D3DXCOLOR(DWORD argb) {
    // Maps each byte from 0..255 to about 0..1; alpha is in the top byte.
    const float f = 1.0f / 255.0f;
    r = f * float((argb >> 16) & 0xFF);
    g = f * float((argb >> 8) & 0xFF);
    b = f * float(argb & 0xFF);
    a = f * float(argb >> 24);
}

D3DXCOLOR::operator DWORD() const {
    // Limits come before the cast because converting a float outside DWORD's range is undefined.
    // Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    auto c = [](float v) -> DWORD { return v >= 1.0f ? 0xFF : (v <= 0.0f ? 0 : DWORD(v * 255.0f + 0.5f)); };
    return (c(a) << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
}

// ---- matrices ----
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    // Accepts null, which lets the builders below call this before testing their own output
    // pointer.
    if (!out) return out;
    std::memset(out->m, 0, sizeof(out->m));
    out->_11 = out->_22 = out->_33 = out->_44 = 1.0f;
    return out;
}

// An exact test with no tolerance: a matrix that is off by a rounding error in one element is not
// the identity.
BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
    if (!m) return FALSE;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m->m[i][j] != (i == j ? 1.0f : 0.0f)) return FALSE;
    return TRUE;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    // A null argument leaves the output untouched and returns it, a convention many functions here
    // share.
    if (!out || !a || !b) return out;
    // The product is built in a local so that out may be the same matrix as a or b. Writing
    // straight into out would overwrite elements that later rows or columns still need.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                        a->m[i][3] * b->m[3][j];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    if (!out || !m) return out;
    // The local lets a matrix be transposed in place.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

namespace {
// Cofactor expansion; c[i][j] is the cofactor of element (i, j).
void cofactors(const D3DXMATRIX& m, float c[4][4]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Holds what remains of m after row i and column j are removed; rr and cc count the
            // rows and columns kept.
            float s[3][3];
            for (int r = 0, rr = 0; r < 4; ++r) {
                if (r == i) continue;
                for (int k = 0, cc = 0; k < 4; ++k) {
                    if (k == j) continue;
                    s[rr][cc++] = m.m[r][k];
                }
                ++rr;
            }
            float d = s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) -
                      s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
                      s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
            // Signs alternate like a chessboard: plus where i + j is even, minus where it is odd.
            c[i][j] = ((i + j) & 1) ? -d : d;
        }
}
}  // namespace

float D3DXMatrixDeterminant(const D3DXMATRIX* m) {
    if (!m) return 0;
    float c[4][4];
    cofactors(*m, c);
    // Expands along the first row, the same sum D3DXMatrixInverse uses.
    return m->m[0][0] * c[0][0] + m->m[0][1] * c[0][1] + m->m[0][2] * c[0][2] + m->m[0][3] * c[0][3];
}

// Divides the transposed cofactor matrix by the determinant. A singular matrix returns null and
// leaves out unchanged, so callers need to test the result.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
    if (!out || !m) return nullptr;
    float c[4][4];
    cofactors(*m, c);
    float det = m->m[0][0] * c[0][0] + m->m[0][1] * c[0][1] + m->m[0][2] * c[0][2] + m->m[0][3] * c[0][3];
    // Stored before the zero test, so a caller also receives the 0 of a singular matrix.
    if (determinant) *determinant = det;
    if (det == 0.0f) return nullptr;
    float inv = 1.0f / det;
    D3DXMATRIX r;
    // Note the swapped indices c[j][i]: this is the transpose. The result goes through r, so out
    // may be m, as D3DXVec3Unproject needs.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = c[j][i] * inv;
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    D3DXMatrixIdentity(out);
    if (out) {
        // Translation sits in the fourth row because vectors are rows: the w of 1 in
        // D3DXVec3Transform picks this row up.
        out->_41 = x;
        out->_42 = y;
        out->_43 = z;
    }
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
    D3DXMatrixIdentity(out);
    if (out) {
        out->_11 = sx;
        out->_22 = sy;
        out->_33 = sz;
    }
    return out;
}

// A positive angle turns +y towards +z: at 90 degrees, (0, 1, 0) becomes the second row, (0, 0,
// 1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
    D3DXMatrixIdentity(out);
    if (!out) return out;
    float c = std::cos(angle), s = std::sin(angle);
    out->_22 = c;
    out->_23 = s;
    out->_32 = -s;
    out->_33 = c;
    return out;
}

// A positive angle turns +z towards +x, which is why the minus sign is on _13 here and not on _31.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
    D3DXMatrixIdentity(out);
    if (!out) return out;
    float c = std::cos(angle), s = std::sin(angle);
    out->_11 = c;
    out->_13 = -s;
    out->_31 = s;
    out->_33 = c;
    return out;
}

// A positive angle turns +x towards +y: at 90 degrees, (1, 0, 0) becomes (0, 1, 0).
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
    D3DXMatrixIdentity(out);
    if (!out) return out;
    float c = std::cos(angle), s = std::sin(angle);
    out->_11 = c;
    out->_12 = s;
    out->_21 = -s;
    out->_22 = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
    if (!out || !axis) return out;
    D3DXVECTOR3 v;
    // The formula needs a unit axis; normalising into a local leaves the caller's axis alone.
    D3DXVec3Normalize(&v, axis);
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    D3DXMatrixIdentity(out);
    // Axis-angle formula. For the axis (0, 0, 1) it reduces to D3DXMatrixRotationZ: _11 = c, _12 =
    // s, _21 = -s and _33 = t + c = 1.
    out->_11 = t * v.x * v.x + c;
    out->_12 = t * v.x * v.y + s * v.z;
    out->_13 = t * v.x * v.z - s * v.y;
    out->_21 = t * v.x * v.y - s * v.z;
    out->_22 = t * v.y * v.y + c;
    out->_23 = t * v.y * v.z + s * v.x;
    out->_31 = t * v.x * v.z + s * v.y;
    out->_32 = t * v.y * v.z - s * v.x;
    out->_33 = t * v.z * v.z + c;
    return out;
}

// Expects a unit quaternion and does not normalise it; another length would bring scale and
// distortion into the matrix. For 90 degrees about z, z and w are both about 0.7071, giving _11 =
// 0 and _12 = 1, as D3DXMatrixRotationZ does.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
    if (!out || !q) return out;
    D3DXMatrixIdentity(out);
    float x = q->x, y = q->y, z = q->z, w = q->w;
    out->_11 = 1.0f - 2.0f * (y * y + z * z);
    out->_12 = 2.0f * (x * y + z * w);
    out->_13 = 2.0f * (x * z - y * w);
    out->_21 = 2.0f * (x * y - z * w);
    out->_22 = 1.0f - 2.0f * (x * x + z * z);
    out->_23 = 2.0f * (y * z + x * w);
    out->_31 = 2.0f * (x * z + y * w);
    out->_32 = 2.0f * (y * z - x * w);
    out->_33 = 1.0f - 2.0f * (x * x + y * y);
    return out;
}

// Roll about z first, then pitch about x, then yaw about y.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
    if (!out) return out;
    D3DXMATRIX rz, rx, ry;
    D3DXMatrixRotationZ(&rz, roll);
    D3DXMatrixRotationX(&rx, pitch);
    D3DXMatrixRotationY(&ry, yaw);
    D3DXMATRIX tmp;
    // The order of the products is the order of the turns, so swapping them gives a different
    // orientation.
    D3DXMatrixMultiply(&tmp, &rz, &rx);
    D3DXMatrixMultiply(out, &tmp, &ry);
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    if (!out || !eye || !at || !up) return out;
    // Builds the camera's axes: z points from eye to target, x is across, y is up. Eye and target
    // must differ, and up must not be parallel to the line between them, or an axis collapses to
    // zero.
    D3DXVECTOR3 z = *at - *eye, x, y;
    D3DXVec3Normalize(&z, &z);
    D3DXVec3Cross(&x, up, &z);
    D3DXVec3Normalize(&x, &x);
    // z and x are already unit length and at right angles, so y needs no normalising. The axes
    // fill the columns of the matrix, and the fourth row subtracts the eye's position along each
    // axis, which puts the eye at the origin.
    D3DXVec3Cross(&y, &z, &x);
    *out = D3DXMATRIX(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -D3DXVec3Dot(&x, eye),
                      -D3DXVec3Dot(&y, eye), -D3DXVec3Dot(&z, eye), 1);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf) {
    if (!out) return out;
    // Cotangent of half the vertical angle, in radians: 90 degrees gives 1. The matrix copies z
    // into w, so after the divide zn lands at depth 0 and zf at 1. With zn = 1 and zf = 5, z = 5
    // gives (6.25 - 1.25) / 5 = 1. zn and zf must differ, and aspect must not be 0.
    float ys = 1.0f / std::tan(fovy * 0.5f);
    float xs = ys / aspect;
    *out = D3DXMATRIX(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0);
    return out;
}

// w and h are the size of the view at the near plane: x = w / 2 at z = zn gives zn, which the
// divide by w = zn turns into 1. Depth runs as in D3DXMatrixPerspectiveFovLH.
D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    if (!out) return out;
    *out = D3DXMATRIX(2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0,
                      zn * zf / (zn - zf), 0);
    return out;
}

// The fourth column leaves w at 1, so size does not change with distance. Depth is linear, from 0
// at zn to 1 at zf.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    if (!out) return out;
    *out = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
    return out;
}

// Maps l to -1, r to 1, b to -1 and t to 1. With l = 0 and r = 640, x = 640 gives 2 - 1 = 1.
// Passing b = 480 and t = 0 makes y grow downwards. Each pair of limits must differ.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn,
                                       float zf) {
    if (!out) return out;
    *out = D3DXMATRIX(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zf - zn), 0, (l + r) / (l - r),
                      (t + b) / (b - t), zn / (zn - zf), 1);
    return out;
}

// Splits a matrix made of scale, then rotation, then translation. Each scale is the length of one
// of the first three rows, so it comes out positive on success.
HRESULT D3DXMatrixDecompose(D3DXVECTOR3* outScale, D3DXQUATERNION* outRotation, D3DXVECTOR3* outTranslation,
                            const D3DXMATRIX* m) {
    if (!m || !outScale || !outRotation || !outTranslation) return D3DERR_INVALIDCALL;
    *outTranslation = D3DXVECTOR3(m->_41, m->_42, m->_43);
    D3DXVECTOR3 r1(m->_11, m->_12, m->_13), r2(m->_21, m->_22, m->_23), r3(m->_31, m->_32, m->_33);
    float sx = D3DXVec3Length(&r1), sy = D3DXVec3Length(&r2), sz = D3DXVec3Length(&r3);
    // A zero scale would be divided by below. The translation has already been written by now,
    // while scale and rotation are still untouched.
    if (sx == 0 || sy == 0 || sz == 0) return D3DERR_INVALIDCALL;
    *outScale = D3DXVECTOR3(sx, sy, sz);
    D3DXMATRIX rot;
    D3DXMatrixIdentity(&rot);
    // Dividing each row by its length removes the scale, since D3DXQuaternionRotationMatrix
    // expects a pure rotation.
    rot._11 = r1.x / sx;
    rot._12 = r1.y / sx;
    rot._13 = r1.z / sx;
    rot._21 = r2.x / sy;
    rot._22 = r2.y / sy;
    rot._23 = r2.z / sy;
    rot._31 = r3.x / sz;
    rot._32 = r3.y / sz;
    rot._33 = r3.z / sz;
    D3DXQuaternionRotationMatrix(outRotation, &rot);
    return D3D_OK;
}

// ---- vectors ----
float D3DXVec3Length(const D3DXVECTOR3* v) {
    return v ? std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z) : 0.0f;
}
// Avoids the square root; compare the result with a squared distance.
float D3DXVec3LengthSq(const D3DXVECTOR3* v) {
    return v ? v->x * v->x + v->y * v->y + v->z * v->z : 0.0f;
}
float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    return (a && b) ? a->x * b->x + a->y * b->y + a->z * b->z : 0.0f;
}
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    if (!out || !a || !b) return out;
    // Computed in full before the store, so out may be a or b. Order matters: x cross y gives z,
    // while y cross x gives -z.
    D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
    *out = r;
    return out;
}
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    if (!out || !v) return out;
    float l = D3DXVec3Length(v);
    // A zero vector stays zero instead of dividing by 0. The length is taken before out is
    // written, so a vector can be normalised in place, as D3DXMatrixLookAtLH does.
    if (l == 0.0f) {
        *out = D3DXVECTOR3(0, 0, 0);
    } else {
        *out = D3DXVECTOR3(v->x / l, v->y / l, v->z / l);
    }
    return out;
}
D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    if (out && a && b) *out = *a + *b;
    return out;
}
D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    if (out && a && b) *out = *a - *b;
    return out;
}
D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s) {
    if (out && v) *out = *v * s;
    return out;
}
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s) {
    // s is not limited to 0..1: 0 gives a, 1 gives b, and values outside continue along the line.
    if (out && a && b) *out = *a + (*b - *a) * s;
    return out;
}
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    if (!out || !v || !m) return out;
    // Treats v as a point with w = 1, so the fourth row is added whole. No divide is done;
    // D3DXVec3TransformCoord adds that.
    D3DXVECTOR4 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41,
                  v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42,
                  v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43,
                  v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44);
    *out = r;
    return out;
}
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    if (!out || !v || !m) return out;
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, v, m);
    // A w of 0 is replaced by 1, so such a point is returned undivided.
    float w = r.w != 0.0f ? r.w : 1.0f;
    *out = D3DXVECTOR3(r.x / w, r.y / w, r.z / w);
    return out;
}
// Treats v as a direction with w = 0, so translation has no effect. The length is not restored,
// and under uneven scaling a surface normal needs the inverse transpose matrix to stay
// perpendicular.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    if (!out || !v || !m) return out;
    D3DXVECTOR3 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31,
                  v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
                  v->x * m->_13 + v->y * m->_23 + v->z * m->_33);
    *out = r;
    return out;
}
D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
    if (!out || !v) return out;
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    // The order is world, view, projection, and a null matrix counts as the identity.
    // D3DXVec3Unproject must combine them in the same order.
    if (world) D3DXMatrixMultiply(&m, &m, world);
    if (view) D3DXMatrixMultiply(&m, &m, view);
    if (projection) D3DXMatrixMultiply(&m, &m, projection);
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, v, &m);
    if (vp) {
        // Moves -1..1 to pixels. y is flipped because screen rows grow downwards: in a 640x480
        // viewport at the origin, (0, 0) lands at (320, 240) and y = 1 at row 0.
        p.x = float(vp->X) + (1.0f + p.x) * float(vp->Width) * 0.5f;
        p.y = float(vp->Y) + (1.0f - p.y) * float(vp->Height) * 0.5f;
        p.z = vp->MinZ + p.z * (vp->MaxZ - vp->MinZ);
    }
    *out = p;
    return out;
}
D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp,
                               const D3DXMATRIX* projection, const D3DXMATRIX* view,
                               const D3DXMATRIX* world) {
    if (!out || !v) return out;
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (world) D3DXMatrixMultiply(&m, &m, world);
    if (view) D3DXMatrixMultiply(&m, &m, view);
    if (projection) D3DXMatrixMultiply(&m, &m, projection);
    // A combined matrix without an inverse returns null, with out unchanged.
    if (!D3DXMatrixInverse(&m, nullptr, &m)) return nullptr;
    D3DXVECTOR3 p = *v;
    if (vp) {
        // Undoes the viewport step of D3DXVec3Project: x = 320 in a width of 640 gives 0. Width
        // and Height must not be 0, and MinZ and MaxZ must differ. A change to either function's
        // mapping belongs in both.
        p.x = 2.0f * (p.x - float(vp->X)) / float(vp->Width) - 1.0f;
        p.y = 1.0f - 2.0f * (p.y - float(vp->Y)) / float(vp->Height);
        p.z = (p.z - vp->MinZ) / (vp->MaxZ - vp->MinZ);
    }
    D3DXVec3TransformCoord(out, &p, &m);
    return out;
}
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
    if (!out || !v || !m) return out;
    // Here the caller's w decides how much translation applies: 1 for a point, 0 for a direction.
    D3DXVECTOR4 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + v->w * m->_41,
                  v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + v->w * m->_42,
                  v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + v->w * m->_43,
                  v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + v->w * m->_44);
    *out = r;
    return out;
}
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
    if (!out || !v) return out;
    // The length includes w, so this is not the divide by w that turns a projected point into
    // coordinates.
    float l = std::sqrt(D3DXVec4Dot(v, v));
    *out = l == 0.0f ? D3DXVECTOR4(0, 0, 0, 0) : D3DXVECTOR4(v->x / l, v->y / l, v->z / l, v->w / l);
    return out;
}
float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
    return (a && b) ? a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w : 0.0f;
}
float D3DXVec2Length(const D3DXVECTOR2* v) {
    return v ? std::sqrt(v->x * v->x + v->y * v->y) : 0.0f;
}

// ---- quaternions ----
D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
    // Components are ordered x, y, z, w, so the 1 is the scalar part and means no rotation.
    if (out) *out = D3DXQUATERNION(0, 0, 0, 1);
    return out;
}

// The rotation of a followed by the rotation of b (the Hamilton product b a).
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                       const D3DXQUATERNION* b) {
    if (!out || !a || !b) return out;
    // All four components are worked out before the store, so out may be a or b. Exchanging a and
    // b usually gives a different rotation.
    D3DXQUATERNION r(b->w * a->x + b->x * a->w + b->y * a->z - b->z * a->y,
                     b->w * a->y - b->x * a->z + b->y * a->w + b->z * a->x,
                     b->w * a->z + b->x * a->y - b->y * a->x + b->z * a->w,
                     b->w * a->w - b->x * a->x - b->y * a->y - b->z * a->z);
    *out = r;
    return out;
}

float D3DXQuaternionLength(const D3DXQUATERNION* q) {
    return q ? std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w) : 0.0f;
}
float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
    return (a && b) ? a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w : 0.0f;
}
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    if (!out || !q) return out;
    float l = D3DXQuaternionLength(q);
    *out = l == 0.0f ? D3DXQUATERNION(0, 0, 0, 0) : D3DXQUATERNION(q->x / l, q->y / l, q->z / l, q->w / l);
    return out;
}
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    // Reverses the rotation, but equals the true inverse only for a unit quaternion.
    if (out && q) *out = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w);
    return out;
}
D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    if (!out || !q) return out;
    // Dividing by the squared length makes this valid for other lengths too: (0, 0, 0, 2) has n =
    // 4 and gives w = 0.5, and 2 * 0.5 = 1.
    float n = D3DXQuaternionDot(q, q);
    if (n == 0.0f) {
        *out = D3DXQUATERNION(0, 0, 0, 0);
        return out;
    }
    *out = D3DXQUATERNION(-q->x / n, -q->y / n, -q->z / n, q->w / n);
    return out;
}

// Spherical interpolation along the shorter arc.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b,
                                    float t) {
    if (!out || !a || !b) return out;
    float cosom = D3DXQuaternionDot(a, b);
    float sign = 1.0f;
    // q and -q are the same rotation. A negative dot product means b lies on the far side, so its
    // weight is negated below to take the shorter way round.
    if (cosom < 0.0f) {
        cosom = -cosom;
        sign = -1.0f;
    }
    // Plain linear weights are kept when the two are almost equal, because sin(omega) would then
    // be near 0 and the divisions inaccurate. Both inputs are expected to have unit length.
    float k0 = 1.0f - t, k1 = t;
    if (1.0f - cosom > 0.001f) {
        float omega = std::acos(cosom);
        float sinom = std::sin(omega);
        // Weights for constant turning speed. Halfway along a 90 degree omega, both are sin(45) /
        // 1, about 0.7071.
        k0 = std::sin(k0 * omega) / sinom;
        k1 = std::sin(k1 * omega) / sinom;
    }
    k1 *= sign;
    *out = D3DXQUATERNION(k0 * a->x + k1 * b->x, k0 * a->y + k1 * b->y, k0 * a->z + k1 * b->z,
                          k0 * a->w + k1 * b->w);
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
    if (!out || !m) return out;
    // For a pure rotation the trace is 4w² - 1. The branches choose a component that is not close
    // to 0, because the other three are found by dividing by it.
    float trace = m->_11 + m->_22 + m->_33;
    D3DXQUATERNION q;
    if (trace > 0.0f) {
        // s is 4w. The identity has trace 3, so s = 4, w = 1 and the rest are 0.
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        q.w = 0.25f * s;
        q.x = (m->_23 - m->_32) / s;
        q.y = (m->_31 - m->_13) / s;
        q.z = (m->_12 - m->_21) / s;
    } else if (m->_11 > m->_22 && m->_11 > m->_33) {
        // s is 4x. A half turn about x has the diagonal 1, -1, -1, so the trace is -1, s = 4, x =
        // 1 and w = 0.
        float s = std::sqrt(1.0f + m->_11 - m->_22 - m->_33) * 2.0f;
        q.x = 0.25f * s;
        q.w = (m->_23 - m->_32) / s;
        q.y = (m->_12 + m->_21) / s;
        q.z = (m->_13 + m->_31) / s;
    } else if (m->_22 > m->_33) {
        float s = std::sqrt(1.0f + m->_22 - m->_11 - m->_33) * 2.0f;
        q.y = 0.25f * s;
        q.w = (m->_31 - m->_13) / s;
        q.x = (m->_12 + m->_21) / s;
        q.z = (m->_23 + m->_32) / s;
    } else {
        // s is 4z. A half turn about z, with the diagonal -1, -1, 1, ends up here.
        float s = std::sqrt(1.0f + m->_33 - m->_11 - m->_22) * 2.0f;
        q.z = 0.25f * s;
        q.w = (m->_12 - m->_21) / s;
        q.x = (m->_13 + m->_31) / s;
        q.y = (m->_23 + m->_32) / s;
    }
    *out = q;
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle) {
    if (!out || !axis) return out;
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, axis);
    // A quaternion holds half the angle: 90 degrees about z gives z and w of about 0.7071 each.
    float s = std::sin(angle * 0.5f);
    *out = D3DXQUATERNION(v.x * s, v.y * s, v.z * s, std::cos(angle * 0.5f));
    return out;
}

// Same rotation as D3DXMatrixRotationYawPitchRoll: roll, then pitch, then yaw.
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll) {
    if (!out) return out;
    // The product of the three single-axis quaternions written out. With pitch and roll at 0 it
    // reduces to (0, sy, 0, cy), a plain turn about y.
    float cy = std::cos(yaw * 0.5f), sy = std::sin(yaw * 0.5f);
    float cp = std::cos(pitch * 0.5f), sp = std::sin(pitch * 0.5f);
    float cr = std::cos(roll * 0.5f), sr = std::sin(roll * 0.5f);
    *out = D3DXQUATERNION(cy * sp * cr + sy * cp * sr, sy * cp * cr - cy * sp * sr,
                          cy * cp * sr - sy * sp * cr, cy * cp * cr + sy * sp * sr);
    return out;
}

void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, float* angle) {
    if (!q) return;
    // The axis is not normalised: for a unit quaternion its length is the sine of half the angle,
    // so no rotation gives a zero axis.
    if (axis) *axis = D3DXVECTOR3(q->x, q->y, q->z);
    // Rounding can push w just past 1 or -1, where acos returns NaN, so it is limited first. The
    // angle lies between 0 and two pi.
    if (angle) *angle = 2.0f * std::acos(q->w < -1.0f ? -1.0f : (q->w > 1.0f ? 1.0f : q->w));
}

// ---- planes ----
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal) {
    // A plane holds the points where ax + by + cz + d = 0, so d is minus the point's dot product
    // with the normal. The normal is stored at the length given.
    if (out && point && normal)
        *out = D3DXPLANE(normal->x, normal->y, normal->z, -D3DXVec3Dot(point, normal));
    return out;
}
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b,
                               const D3DXVECTOR3* c) {
    if (!out || !a || !b || !c) return out;
    D3DXVECTOR3 e1 = *b - *a, e2 = *c - *a, n;
    // The order of the points decides which side the normal faces: (0,0,0), (1,0,0), (0,1,0) gives
    // +z. Points on one line give a zero normal.
    D3DXVec3Cross(&n, &e1, &e2);
    D3DXVec3Normalize(&n, &n);
    return D3DXPlaneFromPointNormal(out, a, &n);
}
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
    if (!out || !p) return out;
    // Only the normal sets the length, but d is divided as well so the plane stays where it was:
    // (0, 0, 2, -4) becomes (0, 0, 1, -2), still z = 2.
    float l = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
    *out = l == 0.0f ? D3DXPLANE(0, 0, 0, 0) : D3DXPLANE(p->a / l, p->b / l, p->c / l, p->d / l);
    return out;
}
float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) {
    // Positive on the side the normal points to. It is a true distance only when the plane is
    // normalised.
    return (p && v) ? p->a * v->x + p->b * v->y + p->c * v->z + p->d : 0.0f;
}
D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* a,
                                    const D3DXVECTOR3* b) {
    // Failure is reported as null here, for a missing argument as well as for no single crossing
    // point.
    if (!out || !p || !a || !b) return nullptr;
    D3DXVECTOR3 n(p->a, p->b, p->c), dir = *b - *a;
    float den = D3DXVec3Dot(&n, &dir);
    // The line is parallel to the plane or lies in it; out is left unchanged.
    if (den == 0.0f) return nullptr;
    // t is not limited to 0..1, so the crossing may lie beyond a or b. For the plane z = 2 and a
    // line from z = 0 to z = 4, den = 4 and t = 2 / 4 = 0.5.
    float t = -(D3DXVec3Dot(&n, a) + p->d) / den;
    *out = *a + dir * t;
    return out;
}
