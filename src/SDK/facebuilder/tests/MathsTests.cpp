// Vectors, rotations, LU inversion, SVD pseudo-inverse and the camera's geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "facebuilder/FittingCamera.h"
#include "facebuilder/Maths.h"

namespace {

using namespace facebuilder;
constexpr float kHalfPi = 1.5707963f;

// One table row: `axis` picks the method to call, and `about` is read only when it is 3.
struct RotationCase {
    const char* name;
    int axis;  // 0 x, 1 y, 2 z, 3 about `about`
    Vector3 about;
    float angle;
    Vector3 in, expected;
};

// Each row turns a Vector3 and a Point3 alike. RotateX, RotateY and RotateZ turn the opposite way
// to Rotate about the same axis: a quarter turn takes (1, 0, 0) to (0, -1, 0) with RotateZ but to
// (0, 1, 0) with Rotate about z. Replacing one by the other therefore needs the angle negated.
TEST(Maths, RotationsTable) {
    const RotationCase cases[] = {
        {"z by pi/2 turns clockwise", 2, {}, kHalfPi, {1, 0, 0}, {0, -1, 0}},
        {"axis z by pi/2 turns counter-clockwise", 3, {0, 0, 1}, kHalfPi, {1, 0, 0}, {0, 1, 0}},
        {"x by pi/2", 0, {}, kHalfPi, {0, 1, 0}, {0, 0, -1}},
        {"y by pi/2", 1, {}, kHalfPi, {1, 0, 0}, {0, 0, 1}},
        {"unnormalised axis", 3, {0, 0, 5}, kHalfPi, {0, 2, 0}, {-2, 0, 0}},
        {"about x axis", 3, {1, 0, 0}, kHalfPi, {0, 1, 0}, {0, 0, 1}},
        {"point on the axis stays", 3, {1, 1, 1}, 1.0f, {2, 2, 2}, {2, 2, 2}},
    };
    for (const auto& c : cases) {
        Vector3 v = c.in;
        Point3 p(c.in.x, c.in.y, c.in.z);
        if (c.axis == 0) v.RotateX(c.angle), p.RotateX(c.angle);
        if (c.axis == 1) v.RotateY(c.angle), p.RotateY(c.angle);
        if (c.axis == 2) v.RotateZ(c.angle), p.RotateZ(c.angle);
        // The axis may have any nonzero length here: about (0, 0, 5) the vector (0, 2, 0) becomes
        // (-2, 0, 0) and keeps its length of 2.
        if (c.axis == 3) v.Rotate(c.about, c.angle), p.Rotate(c.about, c.angle);
        EXPECT_NEAR(v.x, c.expected.x, 1e-6) << c.name;
        EXPECT_NEAR(v.y, c.expected.y, 1e-6) << c.name;
        EXPECT_NEAR(v.z, c.expected.z, 1e-6) << c.name;
        // Point3 equality has a tolerance, so the tiny remainder that a float quarter turn leaves
        // in place of 0 still compares equal.
        EXPECT_TRUE(p == Point3(c.expected.x, c.expected.y, c.expected.z)) << c.name;
    }
}

TEST(Maths, VectorsNormaliseAndCompare) {
    Vector3 zero, unit(0, 1, 0), v(3, 0, 4);
    // A zero vector has no direction; it must stay zero instead of becoming NaN through a division
    // by its length.
    zero.Normalise();
    unit.Normalise();
    v.Normalise();
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.y, 0);
    EXPECT_EQ(unit.y, 1);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    // The cross product is right-handed: x cross y gives +z.
    const Vector3 c = Vector3(1, 0, 0).Cross(Vector3(0, 1, 0));
    EXPECT_EQ(c.z, 1);
    // Point3 equality accepts a difference of 5e-6 and rejects 2e-5. Vec2 is far stricter: it
    // accepts about 6e-8, one float step at 0.5, and rejects 2e-7.
    EXPECT_TRUE(Point3(1, 2, 3) == Point3(1 + 5e-6f, 2, 3));
    EXPECT_FALSE(Point3(1, 2, 3) == Point3(1 + 2e-5f, 2, 3));
    EXPECT_TRUE(Vec2(0.5f, 0.25f) == Vec2(0.5f + 5e-8f, 0.25f));
    EXPECT_TRUE(Vec2(0.5f, 0.25f) != Vec2(0.5f, 0.25f + 2e-7f));
    EXPECT_EQ(Point3(7, 8, 9)[1], 8);
    EXPECT_EQ(Point3(7, 8, 9)[2], 9);
    // An index of 5 falls back to x instead of reading past the point.
    EXPECT_EQ(Point3(7, 8, 9)[5], 7);
}

// Rows and columns count from 1. Only the diagonal of the first matrix is set, so the test also
// relies on a new matrix being filled with zeros.
TEST(Maths, InverseOfDiagonalAndSingularMatrix) {
    SquareMatrix m(2), inv;
    m[1][1] = 2;
    m[2][2] = 4;
    // The result starts without a size and takes that of its argument; the same object later
    // receives the 3 x 3 inverse.
    ASSERT_TRUE(inv.SetInverseOf(m));
    EXPECT_FLOAT_EQ(inv[1][1], 0.5f);
    EXPECT_FLOAT_EQ(inv[2][2], 0.25f);
    EXPECT_FLOAT_EQ(inv[1][2], 0.0f);

    // A general 3 x 3: A * inverse(A) = I.
    SquareMatrix a(3);
    // The determinant is 9, so an inverse exists, and no entry is zero.
    const float vals[3][3] = {{4, 7, 2}, {3, 6, 1}, {2, 5, 3}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[i + 1][j + 1] = vals[i][j];
    ASSERT_TRUE(inv.SetInverseOf(a));
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            double s = 0;
            // The sum runs in double so that the check adds little rounding of its own to that of
            // the float inverse.
            for (int k = 1; k <= 3; ++k) s += double(a[i][k]) * inv[k][j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-5);
        }

    // The zero row can be seen at once, while the equal rows show up only during elimination, when
    // row 2 minus row 1 leaves {0, 0}.
    const struct {
        const char* name;
        float rows[2][2];
    } singular[] = {{"zero row", {{1, 2}, {0, 0}}}, {"equal rows", {{1, 2}, {1, 2}}}};
    for (const auto& c : singular) {
        SquareMatrix s(2);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) s[i + 1][j + 1] = c.rows[i][j];
        testing::internal::CaptureStderr();
        EXPECT_FALSE(inv.SetInverseOf(s)) << c.name;
        // The whole captured text is compared, so the message must appear exactly once per refused
        // matrix.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Singular matrix in routine ludcmp\n") << c.name;
    }
}

// The shapes cover more rows than columns, fewer, and equal. In the rank deficient row the second
// line is twice the first, so no ordinary inverse exists and yet the result must be Ok.
TEST(Maths, PseudoInverseTable) {
    struct Case {
        const char* name;
        int m, n;
        std::vector<double> values;
    };
    const Case cases[] = {
        {"tall full rank", 3, 2, {1, 2, 3, 4, 5, 6}},
        {"wide (transposed inside)", 2, 3, {1, 0, 2, 0, 1, 1}},
        {"rank deficient", 3, 3, {1, 2, 3, 2, 4, 6, 1, 1, 1}},
        {"square invertible", 2, 2, {2, 0, 0, 4}},
    };
    for (const Case& c : cases) {
        DenseMatrix a(c.m, c.n), p;
        // The flat list is row by row from 0 while the matrix counts from 1: in the 3 x 2 case
        // a[2][1] takes values[2], which is 3.
        for (int i = 0; i < c.m; ++i)
            for (int j = 0; j < c.n; ++j) a[i + 1][j + 1] = c.values[size_t(i) * c.n + j];
        ASSERT_EQ(PseudoInverse(a, p), PseudoInverseResult::Ok) << c.name;
        // The pseudo-inverse has the transposed shape: a 3 x 2 matrix gives a 2 x 3 one.
        ASSERT_EQ(p.rows, c.n);
        ASSERT_EQ(p.cols, c.m);
        // Moore-Penrose: A P A = A and P A P = P.
        DenseMatrix ap(c.m, c.m), pa(c.n, c.n);
        // Both products are summed in place with +=, which needs DenseMatrix to start at zero. A P
        // is m x m and P A is n x n.
        for (int i = 1; i <= c.m; ++i)
            for (int j = 1; j <= c.m; ++j)
                for (int k = 1; k <= c.n; ++k) ap[i][j] += a[i][k] * p[k][j];
        for (int i = 1; i <= c.n; ++i)
            for (int j = 1; j <= c.n; ++j)
                for (int k = 1; k <= c.m; ++k) pa[i][j] += p[i][k] * a[k][j];
        for (int i = 1; i <= c.m; ++i)
            for (int j = 1; j <= c.n; ++j) {
                double apa = 0;
                for (int k = 1; k <= c.m; ++k) apa += ap[i][k] * a[k][j];
                EXPECT_NEAR(apa, a[i][j], 1e-9) << c.name;
            }
        for (int i = 1; i <= c.n; ++i)
            for (int j = 1; j <= c.m; ++j) {
                double pap = 0;
                for (int k = 1; k <= c.n; ++k) pap += pa[i][k] * p[k][j];
                EXPECT_NEAR(pap, p[i][j], 1e-9) << c.name;
            }
    }
    DenseMatrix tiny(2, 2), p;
    // The only nonzero entry is 1e-6, so the largest singular value is 1e-6 as well. This is
    // reported as ill-conditioned, whereas the rank deficient matrix above, with entries of
    // ordinary size, is accepted.
    tiny[1][1] = 1e-6;
    testing::internal::CaptureStderr();
    EXPECT_EQ(PseudoInverse(tiny, p), PseudoInverseResult::IllConditioned);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Problem, ill-conditionned matrix\n");
    EXPECT_DOUBLE_EQ(SafeHypotenuse(3, 4), 5);
    EXPECT_DOUBLE_EQ(SafeHypotenuse(0, 0), 0);
    // Squaring 1e300 would overflow a double to infinity, so the function has to scale before it
    // squares. The pair (0, 0) above is the other edge, where scaling by the larger value would
    // divide by zero.
    EXPECT_DOUBLE_EQ(SafeHypotenuse(-1e300, 1e300), std::sqrt(2.0) * 1e300);
}

// Modes 0 and 2 differ in which line the answer lies on: in the skew row mode 0 gives (3, 0, 0) on
// A, and in the third row mode 2 gives (5, 2, 3) on B. The lines run on past their two points, as
// that x of 5 lies beyond A's end at 1. A nonzero result tells why there is no answer: 1 when B is
// a point, 2 when A is, 3 when they are parallel.
TEST(Geometry, ClosestPointsOfLinesTable) {
    const Point3 untouched(9, 9, 9);
    struct Case {
        const char* name;
        Point3 p1, p2, p3, p4;
        int mode, result;
        Point3 expected;
    };
    const Case cases[] = {
        {"crossing, mode 0", {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, 0, 0, {0, 0, 0}},
        {"crossing, mode 1", {-1, 2, 0}, {1, 2, 0}, {0, -1, 0}, {0, 1, 0}, 1, 0, {0, 2, 0}},
        {"crossing, mode 2", {-1, 2, 0}, {1, 2, 0}, {5, -1, 3}, {5, 1, 3}, 2, 0, {5, 2, 3}},
        {"skew, mode 0 on A", {0, 0, 0}, {1, 0, 0}, {3, 1, 4}, {3, 2, 4}, 0, 0, {3, 0, 0}},
        {"B is a point", {0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {1, 1, 1}, 0, 1, untouched},
        {"A is a point", {2, 2, 2}, {2, 2, 2}, {0, 0, 0}, {1, 0, 0}, 0, 2, untouched},
        {"parallel", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 1, 0}, 0, 3, untouched},
    };
    for (const Case& c : cases) {
        // Starting from (9, 9, 9) shows that a call with a nonzero result leaves the output as it
        // was.
        Point3 out = untouched;
        EXPECT_EQ(ClosestPointsOfLines(c.p1, c.p2, c.p3, c.p4, out, c.mode), c.result) << c.name;
        EXPECT_TRUE(out == c.expected) << c.name;
    }
}

// Both sides of the triangle count as hits. The point (2.5, 2.5) lies within the triangle's
// bounding square but beyond its long side, where x + y = 3, so a plain box test would not pass.
// The slanted direction is (-2, -2, -4), which shows that the ray need not have unit length.
TEST(Geometry, RayHitsTriangleTable) {
    const Point3 v0(0, 0, 0), v1(3, 0, 0), v2(0, 3, 0);
    const Point3 centroid(1, 1, 0);
    struct Case {
        const char* name;
        Point3 origin;
        Vector3 dir;
        int hit;
    };
    const Case cases[] = {
        {"through the centroid from in front", {1, 1, 5}, {0, 0, -1}, 1},
        {"pointing away", {1, 1, 5}, {0, 0, 1}, 0},
        {"parallel to the plane", {1, 1, 5}, {1, 0, 0}, 0},
        {"outside the triangle", {2.5f, 2.5f, 5}, {0, 0, -1}, 0},
        {"from behind", {1, 1, -5}, {0, 0, 1}, 1},
        {"slanted onto the centroid", {3, 3, 4}, centroid - Point3(3, 3, 4), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(RayHitsTriangle(c.origin, c.dir, v0, v1, v2), c.hit) << c.name;
}

TEST(Geometry, FittingCameraProjection) {
    FittingCamera cam;
    cam.imageWidth = 800;
    cam.imageHeight = 600;
    cam.viewportWidth = 800;
    cam.viewportHeight = 600;
    // The derived values are computed from the four sizes, so this has to follow their assignment.
    cam.ComputeProjection();
    // 22.62 degrees is twice the arctangent of 0.2, the angle a height of 600 fills at a distance
    // of 1500.
    EXPECT_NEAR(cam.fovY, 22.62, 0.01);
    EXPECT_FLOAT_EQ(cam.viewportAspect, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(cam.principalX, 400);
    // Viewport equal to the image: both conversions are the identity.
    for (int mode : {0, 1, 2}) {
        // The mode changes without a new ComputeProjection, and the conversions must still hold.
        cam.fitMode = mode;
        const Vec2 f = cam.WindowToFilm(123, 456), w = cam.FilmToWindow(123, 456);
        EXPECT_NEAR(f.x, 123, 1e-3) << mode;
        EXPECT_NEAR(f.y, 456, 1e-3) << mode;
        EXPECT_NEAR(w.x, 123, 1e-3) << mode;
    }
    // A wider viewport with vertical fit: the conversions invert each other.
    cam.fitMode = 0;
    // The viewport is now 1000 x 600 for an 800 x 600 image, so the projection is computed again
    // before converting. Only the round trip is checked, not where the 200 extra columns go.
    cam.viewportWidth = 1000;
    cam.ComputeProjection();
    const Vec2 f = cam.WindowToFilm(700, 100);
    const Vec2 back = cam.FilmToWindow(f.x, f.y);
    EXPECT_NEAR(back.x, 700, 1e-3);
    EXPECT_NEAR(back.y, 100, 1e-3);
}

}  // namespace
