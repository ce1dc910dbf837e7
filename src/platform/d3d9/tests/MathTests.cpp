// D3DX maths against known values of the documented formulas.
#include <cmath>

#include "TestUtil.h"

namespace {

// Checks D3DX matrix, quaternion, vector and plane functions against numbers worked out by hand,
// or against the same transform built another way. Vectors are rows, so in a product such as s * r
// * t the leftmost matrix acts first, and the expected values depend on that order. The tests need
// no device and share nothing but this tolerance and expectMatrix. Rounded results are compared
// within a tolerance; exact equality is kept for values that the arithmetic leaves exact.
constexpr float kEps = 1e-5f;

// The tolerance is absolute and applies to each element. Failures do not stop the loop, so one run
// reports every wrong element with its row and column.
void expectMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = kEps) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << "element " << i << "," << j;
}

}  // namespace

TEST(Math, RotationsAreRowVectorLeftHanded) {
    D3DXMATRIX m;
    D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), out;
    // A quarter turn about y takes +x to -z (left-handed, row vectors).
    D3DXMatrixRotationY(&m, D3DX_PI / 2);
    // With row vectors, the image of +x is simply the matrix's first row, (cos, 0, -sin) for a
    // turn about y, which is (0, 0, -1) here.
    D3DXVec3TransformCoord(&out, &x, &m);
    EXPECT_NEAR(out.x, 0, kEps);
    EXPECT_NEAR(out.z, -1, kEps);
    // About x: +y to +z; about z: +x to +y.
    D3DXMatrixRotationX(&m, D3DX_PI / 2);
    D3DXVec3TransformCoord(&out, &y, &m);
    EXPECT_NEAR(out.z, 1, kEps);
    D3DXMatrixRotationZ(&m, D3DX_PI / 2);
    D3DXVec3TransformCoord(&out, &x, &m);
    EXPECT_NEAR(out.y, 1, kEps);
    // Yaw-pitch-roll equals roll x pitch x yaw.
    D3DXMATRIX ypr, rz, rx, ry;
    // The arguments are yaw, pitch, roll, that is the turns about y, x and z, while the product
    // below applies them in the order z, x, y.
    D3DXMatrixRotationYawPitchRoll(&ypr, 0.3f, -0.7f, 1.1f);
    D3DXMatrixRotationZ(&rz, 1.1f);
    D3DXMatrixRotationX(&rx, -0.7f);
    D3DXMatrixRotationY(&ry, 0.3f);
    expectMatrix(ypr, rz * rx * ry);
    // Axis rotation about y equals RotationY.
    D3DXVECTOR3 axis(0, 2, 0);
    // The axis has length 2 on purpose: the function must normalise it, or the result would not
    // match the plain turn about y.
    D3DXMatrixRotationAxis(&m, &axis, 0.4f);
    D3DXMatrixRotationY(&ry, 0.4f);
    expectMatrix(m, ry);
}

TEST(Math, MultiplyInverseTransposeDeterminant) {
    D3DXMATRIX t, s, r, m, inv, prod, id;
    D3DXMatrixTranslation(&t, 1, 2, 3);
    D3DXMatrixScaling(&s, 2, 3, 4);
    D3DXMatrixRotationYawPitchRoll(&r, 0.5f, 0.25f, -0.75f);
    m = s * r * t;  // scale first, then rotate, then translate
    D3DXVECTOR3 p(1, 1, 1), q;
    D3DXVec3TransformCoord(&q, &p, &m);
    D3DXVECTOR3 expect;
    // The point (1,1,1) after scaling. TransformNormal then rotates it without any translation,
    // and the offsets 1, 2 and 3 are added by hand in the checks.
    D3DXVECTOR3 sp(2, 3, 4);
    D3DXVec3TransformNormal(&expect, &sp, &r);
    EXPECT_NEAR(q.x, expect.x + 1, 1e-4f);
    EXPECT_NEAR(q.y, expect.y + 2, 1e-4f);
    EXPECT_NEAR(q.z, expect.z + 3, 1e-4f);
    float det = 0;
    ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
    // The scales multiply to 2 * 3 * 4 = 24, while the rotation and the translation each
    // contribute a factor of 1.
    EXPECT_NEAR(det, 24.0f, 1e-3f);
    EXPECT_NEAR(D3DXMatrixDeterminant(&m), 24.0f, 1e-3f);
    D3DXMatrixMultiply(&prod, &m, &inv);
    D3DXMatrixIdentity(&id);
    expectMatrix(prod, id, 1e-5f);
    D3DXMATRIX singular;
    D3DXMatrixScaling(&singular, 1, 0, 1);
    // A zero scale on y makes the determinant 0, and the inverse reports this by returning null.
    EXPECT_EQ(D3DXMatrixInverse(&inv, &det, &singular), nullptr);
    D3DXMatrixTranspose(&prod, &t);
    // Translation sits in the bottom row, so transposing moves the x offset of 1 from _41 to _14.
    EXPECT_EQ(prod._14, 1.0f);
    EXPECT_EQ(prod._41, 0.0f);
}

TEST(Math, ViewAndProjection) {
    D3DXMATRIX view, proj;
    D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // Looking along +z leaves the axes as they are, and the last row holds minus the eye position,
    // hence +5 in z.
    D3DXMATRIX expectView(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1);
    expectMatrix(view, expectView);
    // With near 1 and far 11, the depth terms are 11 / 10 = 1.1 and -(1 * 11) / 10 = -1.1.
    D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 2, 2.0f, 1.0f, 11.0f);
    // yScale = cot(fov/2) = 1, xScale = 0.5, z row: zf/(zf-zn) and -zn*zf/(zf-zn).
    D3DXMATRIX expectProj(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0);
    expectMatrix(proj, expectProj);
    D3DXMatrixOrthoLH(&proj, 4, 2, 1, 3);
    // Width 4 and height 2 give 2/4 and 2/2; near 1 and far 3 give 1/2 and -1/2. The final 1 keeps
    // w constant, so there is no perspective.
    D3DXMATRIX expectOrtho(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, -0.5f, 1);
    expectMatrix(proj, expectOrtho);
    // Project and unproject through a viewport.
    D3DVIEWPORT9 vp{0, 0, 640, 480, 0, 1};
    D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 4, 640.0f / 480.0f, 1, 100);
    D3DXVECTOR3 p(1, 2, 10), s, back;
    D3DXVec3Project(&s, &p, &vp, &proj, &view, nullptr);
    D3DXVec3Unproject(&back, &s, &vp, &proj, &view, nullptr);
    EXPECT_NEAR(back.x, 1, 1e-3f);
    EXPECT_NEAR(back.y, 2, 1e-3f);
    // Looser than x and y because projected depth is far from linear: at view depth 15 (10 plus
    // the view's 5), an error in screen depth grows about 220 times on the way back.
    EXPECT_NEAR(back.z, 10, 1e-2f);
    D3DXVECTOR3 centre(0, 0, 10);
    D3DXVec3Project(&s, &centre, &vp, &proj, &view, nullptr);
    EXPECT_NEAR(s.x, 320, 1e-3f);
    EXPECT_NEAR(s.y, 240, 1e-3f);
}

TEST(Math, VectorsAndPlanes) {
    D3DXVECTOR3 a(1, 0, 0), b(0, 1, 0), c;
    D3DXVec3Cross(&c, &a, &b);
    EXPECT_EQ(c, D3DXVECTOR3(0, 0, 1));
    D3DXVECTOR3 v(3, 4, 0);
    EXPECT_FLOAT_EQ(D3DXVec3Length(&v), 5);
    D3DXVec3Normalize(&c, &v);
    EXPECT_FLOAT_EQ(c.x, 0.6f);
    D3DXVECTOR3 zero(0, 0, 0);
    D3DXVec3Normalize(&c, &zero);
    // A zero vector must come back as zero and not as the result of dividing by its length.
    EXPECT_EQ(c, zero);
    EXPECT_FLOAT_EQ(D3DXVec3Dot(&v, &a), 3);
    D3DXPLANE pl;
    D3DXVECTOR3 p0(0, 2, 0), n(0, 1, 0), l0(1, 5, 1), l1(1, -5, 1), hit;
    D3DXPlaneFromPointNormal(&pl, &p0, &n);
    // The plane is y - 2 = 0: d is minus the dot product of the normal and the point.
    EXPECT_FLOAT_EQ(pl.d, -2);
    ASSERT_NE(D3DXPlaneIntersectLine(&hit, &pl, &l0, &l1), nullptr);
    EXPECT_FLOAT_EQ(hit.y, 2);
    D3DXCOLOR col(0x80FF4000);
    EXPECT_NEAR(col.a, 128.0f / 255.0f, 1e-6f);
    EXPECT_EQ(DWORD(col), 0x80FF4000u);
}

TEST(Math, Quaternions) {
    D3DXQUATERNION q, qm, r;
    D3DXQuaternionRotationYawPitchRoll(&q, 0.3f, -0.7f, 1.1f);
    D3DXMATRIX fromQ, ypr;
    D3DXMatrixRotationQuaternion(&fromQ, &q);
    D3DXMatrixRotationYawPitchRoll(&ypr, 0.3f, -0.7f, 1.1f);
    expectMatrix(fromQ, ypr);
    D3DXQuaternionRotationMatrix(&qm, &ypr);
    // q and -q describe the same rotation, so the conversion may return either; the absolute dot
    // product is 1 for both.
    EXPECT_NEAR(std::fabs(D3DXQuaternionDot(&q, &qm)), 1.0f, 1e-5f);
    // Multiply(a, b) is "a, then b": same as multiplying the matrices in that order.
    D3DXQUATERNION a, b;
    D3DXVECTOR3 ax(1, 0, 0), ay(0, 1, 0);
    D3DXQuaternionRotationAxis(&a, &ax, 0.5f);
    D3DXQuaternionRotationAxis(&b, &ay, 0.8f);
    D3DXQuaternionMultiply(&r, &a, &b);
    D3DXMATRIX ma, mb, mr;
    D3DXMatrixRotationQuaternion(&ma, &a);
    D3DXMatrixRotationQuaternion(&mb, &b);
    D3DXMatrixRotationQuaternion(&mr, &r);
    expectMatrix(mr, ma * mb);
    // Slerp halfway between identity and a 90 degree turn is a 45 degree turn.
    D3DXQUATERNION id, turn, half, expect;
    D3DXQuaternionIdentity(&id);
    D3DXQuaternionRotationAxis(&turn, &ay, D3DX_PI / 2);
    D3DXQuaternionSlerp(&half, &id, &turn, 0.5f);
    D3DXQuaternionRotationAxis(&expect, &ay, D3DX_PI / 4);
    EXPECT_NEAR(half.y, expect.y, 1e-5f);
    EXPECT_NEAR(half.w, expect.w, 1e-5f);
    // The shorter arc: slerp towards -q is the same as towards q.
    D3DXQUATERNION neg(-turn.x, -turn.y, -turn.z, -turn.w);
    D3DXQuaternionSlerp(&r, &id, &neg, 0.5f);
    // The dot product of id and neg is negative, so one end has to be flipped first; without that,
    // the path would take the long way round.
    EXPECT_NEAR(r.y, expect.y, 1e-5f);
    D3DXQUATERNION big(0, 3, 0, 4), nq;
    D3DXQuaternionNormalize(&nq, &big);
    EXPECT_FLOAT_EQ(nq.y, 0.6f);
}

TEST(Math, Decompose) {
    D3DXMATRIX s, r, t, m;
    D3DXMatrixScaling(&s, 2, 3, 4);
    D3DXMatrixRotationYawPitchRoll(&r, 0.2f, 0.4f, 0.6f);
    D3DXMatrixTranslation(&t, -1, 5, 7);
    m = s * r * t;
    D3DXVECTOR3 scale, trans;
    D3DXQUATERNION rot, expect;
    ASSERT_EQ(D3DXMatrixDecompose(&scale, &rot, &trans, &m), D3D_OK);
    EXPECT_NEAR(scale.x, 2, 1e-4f);
    EXPECT_NEAR(scale.y, 3, 1e-4f);
    EXPECT_NEAR(scale.z, 4, 1e-4f);
    // Exact equality works because the bottom row of s * r is (0, 0, 0, 1), so the translation
    // passes through the product unrounded.
    EXPECT_EQ(trans, D3DXVECTOR3(-1, 5, 7));
    D3DXQuaternionRotationYawPitchRoll(&expect, 0.2f, 0.4f, 0.6f);
    EXPECT_NEAR(std::fabs(D3DXQuaternionDot(&rot, &expect)), 1.0f, 1e-5f);
    D3DXMATRIX flat;
    D3DXMatrixScaling(&flat, 1, 0, 1);
    // With y scaled to 0, the rotation can no longer be recovered from that row, so the call must
    // fail.
    EXPECT_EQ(D3DXMatrixDecompose(&scale, &rot, &trans, &flat), D3DERR_INVALIDCALL);
}
