/*
 * Tests the shape helpers on small inputs whose answers can be worked out by hand or by a second
 * route. Alignment is checked by moving a shape with a known pose and asking for that pose back;
 * damping and margins are checked against tables; placement and rotation are checked against
 * written-out arithmetic and matrix products. Several cases feed degenerate input, such as
 * coinciding points or a zero scale, and require finite results.
 */
#include "tracker/ShapeArrays.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace tracker;

namespace {
// Five points without symmetry, so a turned shape cannot be mistaken for the original. The x
// values add up to 105, which gives the centroid 21 used further down.
SubpixelShape MakeShape() {
    SubpixelShape s(5);
    s[0] = {10, 20};
    s[1] = {30, 18};
    s[2] = {22, 35};
    s[3] = {12, 44};
    s[4] = {31, 46};
    return s;
}
SubpixelShape Moved(const SubpixelShape& s, double scale, double theta, double tx, double ty) {
    SubpixelShape out(s.count());
    // TransformShape takes the shift before the angle, while this helper and ShapePose put the
    // angle before the shift.
    TransformShape(s, out, scale, tx, ty, theta, s.count());
    return out;
}
}  // namespace

TEST(ShapeArrays, AlignmentRecoversSimilarities) {
    const double w[5] = {1, 1, 1, 1, 1};
    struct Case {
        double s, theta, tx, ty;
        double expectS, expectTheta;
    };
    // Turning by 120 degrees is the same as turning by -60 and negating the scale, so the expected
    // pose is s = -1 and theta = turn120 - pi.
    const double turn120 = 2.0 * M_PI / 3.0;
    const Case cases[] = {
        {1, 0, 0, 0, 1, 0},
        {1, 0, 3, -2, 1, 0},
        {1.7, 0.3, 5, 9, 1.7, 0.3},
        // 120 degrees: ax < 0, theta folds into (-pi/2, pi/2) and s turns negative.
        {1, turn120, 0, 0, -1, turn120 - M_PI},
        // A quarter turn: ax = 0 must not lose the scale.
        {2, M_PI / 2, 1, 1, 2, M_PI / 2},
    };
    for (const Case& c : cases) {
        SubpixelShape s = MakeShape();
        const SubpixelShape target = Moved(s, c.s, c.theta, c.tx, c.ty);
        // The alignment moves s onto the target in place, so both the returned pose and the moved
        // points are checked.
        const ShapePose p = AlignShapeWeighted(s, target, w, 5);
        EXPECT_NEAR(p.s, c.expectS, 1e-9);
        EXPECT_NEAR(p.theta, c.expectTheta, 1e-9);
        EXPECT_NEAR(p.tx, c.tx, 1e-9);
        EXPECT_NEAR(p.ty, c.ty, 1e-9);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(s[i].x, target[i].x, 1e-9);
            EXPECT_NEAR(s[i].y, target[i].y, 1e-9);
        }
    }
}

TEST(ShapeArrays, ZeroWeightPointsDoNotPullAndDegenerateInputStaysFinite) {
    SubpixelShape s = MakeShape();
    SubpixelShape target = Moved(s, 1, 0, 4, 1);
    target[2] = {500, -300};  // an outlier with weight 0
    const double w[5] = {1, 1, 0, 1, 1};
    const ShapePose p = AlignShapeWeighted(s, target, w, 5);
    EXPECT_NEAR(p.s, 1, 1e-9);
    EXPECT_NEAR(p.tx, 4, 1e-9);
    EXPECT_NEAR(p.ty, 1, 1e-9);

    // All points on one spot: a singular system falls back to the pseudo-inverse.
    SubpixelShape same(3);
    for (int i = 0; i < 3; ++i) same[i] = {5, 5};
    SubpixelShape tgt(3);
    for (int i = 0; i < 3; ++i) tgt[i] = {5, 5};
    // Only the first three weights of w are used, and the third is 0, so just two coinciding
    // points count.
    const ShapePose q = AlignShapeWeighted(same, tgt, w, 3);
    for (double v : {q.s, q.theta, q.tx, q.ty}) EXPECT_TRUE(std::isfinite(v));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(same[i].x) && std::isfinite(same[i].y));
}

TEST(ShapeArrays, ArrayAlignmentWritesOnlyTheRequestedRows) {
    std::vector<SubpixelShape> shapes{MakeShape(), MakeShape(), MakeShape()};
    const SubpixelShape target = Moved(MakeShape(), 2, 0, 0, 0);
    std::vector<ShapePose> poses(3);
    const double w[5] = {1, 1, 1, 1, 1};
    // The last argument is the first row to align. Row 0 keeps its default pose, and its first x
    // stays 10 where an aligned row would have 20.
    AlignShapesWeighted(shapes, target, poses, 3, w, 5, 1);
    EXPECT_DOUBLE_EQ(poses[0].s, 1.0);  // untouched
    EXPECT_NEAR(shapes[0][0].x, 10, 1e-12);
    EXPECT_NEAR(poses[1].s, 2, 1e-9);
    EXPECT_NEAR(poses[2].s, 2, 1e-9);
}

// Sizes below 1 become 0, sizes from 1 to 10 are halved, and larger ones are held at 5, with the
// sign kept. So 0.99 gives 0, -3 gives -1.5 and 10.5 gives 5.
TEST(ShapeArrays, DampingTable) {
    const double in[] = {0.99, 1.0, 10.0, 10.5, -20, -3, -0.5, 4};
    const double out[] = {0, 0.5, 5.0, 5.0, -5.0, -1.5, 0, 2};
    for (size_t i = 0; i < std::size(in); ++i) {
        Point2D64 d{in[i], -in[i]};
        DampDisplacements(&d, 1);
        EXPECT_DOUBLE_EQ(d.x, out[i]) << in[i];
        EXPECT_DOUBLE_EQ(d.y, -out[i] == 0 ? 0 : -out[i]) << in[i];
    }
}

TEST(ShapeArrays, MarginTable) {
    struct Case {
        double x, y;
        bool inside;
    };
    const Case cases[] = {{15, 100, false},    {15.0001, 15, true}, {304.4, 100, true}, {304.5, 100, false},
                          {100, 14.99, false}, {100, 224.4, true},  {100, 224.5, false}};
    // Height is passed before width. The lower margin excludes 15 itself, and the upper one
    // already excludes 304.5 and 224.5, half a pixel before 320 - 15 and 240 - 15.
    for (const Case& c : cases) EXPECT_EQ(IsInsideMargin(c.x, c.y, 240, 320), c.inside) << c.x << "," << c.y;
}

TEST(ShapeArrays, ResidualAndPlacement) {
    const SubpixelShape x = MakeShape();
    std::vector<Point2D64> zero(5, Point2D64{0, 0});
    cv::Mat r;
    ModelFrameResidual(r, x, 1.3, 1.0, 0.2, 0.0, zero.data(), 0, 0, 5);
    ASSERT_EQ(r.rows, 10);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(r.at<double>(i), 0.0, 1e-12);
    // A zero scale has no model frame: zero residual, never NaN.
    ModelFrameResidual(r, x, 0.0, 1.0, 0.2, 0.0, zero.data(), 0, 0, 5);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(r.at<double>(i), 0.0);
    // Only the mean displacement enters: a uniform shift of (2, 0) at s = 1 is
    // the residual (2, 0) on every point.
    std::vector<Point2D64> shift(5, Point2D64{2, 0});
    ModelFrameResidual(r, x, 1.0, 1.0, 0.0, 0.0, shift.data(), 0, 0, 5);
    EXPECT_NEAR(r.at<double>(0), 2.0, 1e-12);
    EXPECT_NEAR(r.at<double>(1), 0.0, 1e-12);

    SubpixelShape p = MakeShape();
    // Scales about the centre (10, 20), then shifts by (1, -1). The first point is the centre and
    // only shifts; the second gives x = 10 + 2 * 20 + 1 = 51 and y = 20 + 0.5 * -2 - 1 = 18.
    PlaceShape(p, 2, 0.5, 1, -1, 10, 20, 5);
    EXPECT_DOUBLE_EQ(p[0].x, 11);
    EXPECT_DOUBLE_EQ(p[0].y, 19);
    EXPECT_DOUBLE_EQ(p[1].x, 51);
    EXPECT_DOUBLE_EQ(p[1].y, 18);
    const Point2D64 c = ShapeCentroid(MakeShape().points.data(), 5);
    EXPECT_DOUBLE_EQ(c.x, 21);
}

TEST(ShapeArrays, PoseRotationMatchesRzRyRx) {
    const PoseRotation r = MakePoseRotation(0.3, -0.2, 0.5);
    const double a = 0.3, b = -0.2, g = 0.5;
    cv::Mat rz = (cv::Mat_<double>(3, 3) << cos(a), -sin(a), 0, sin(a), cos(a), 0, 0, 0, 1);
    cv::Mat ry = (cv::Mat_<double>(3, 3) << cos(b), 0, sin(b), 0, 1, 0, -sin(b), 0, cos(b));
    cv::Mat rx = (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, cos(g), -sin(g), 0, sin(g), cos(g));
    cv::Mat R = rz * ry * rx;
    // The entries are not stored row by row: 8 to 11 hold the first two columns, one row after the
    // other, and 12 and 13 the third column. Entry 5 is the first angle itself.
    EXPECT_NEAR(r.e[8], R.at<double>(0, 0), 1e-12);
    EXPECT_NEAR(r.e[9], R.at<double>(0, 1), 1e-12);
    EXPECT_NEAR(r.e[12], R.at<double>(0, 2), 1e-12);
    EXPECT_NEAR(r.e[10], R.at<double>(1, 0), 1e-12);
    EXPECT_NEAR(r.e[11], R.at<double>(1, 1), 1e-12);
    EXPECT_NEAR(r.e[13], R.at<double>(1, 2), 1e-12);
    EXPECT_EQ(r.e[5], a);

    cv::Mat prod;
    MultiplyMatrices(prod, rz, ry);
    EXPECT_NEAR(cv::norm(prod - rz * ry), 0.0, 1e-12);
}
