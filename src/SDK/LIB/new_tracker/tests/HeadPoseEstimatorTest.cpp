/*
 * Checks the head pose estimator by a round trip: the built-in model is turned by known angles,
 * projected to image points and handed to SetLandmarks, and Estimate must give the angles and
 * scale back. LoadModel comes first in the tests that estimate a pose, and SetLandmarks precedes
 * Estimate for each new set of points. Further tests feed the neutral face, scrambled points and
 * points on one spot, where the results must stay small, zero or finite. MatrixAngles is tested by
 * itself on hand-written matrices.
 */
#include "tracker/HeadPoseEstimator.h"

#include "tracker/ExpressionMapper.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace tracker;

namespace {

// Projects the built-in model turned by Rz(first) Ry(second) Rx(third),
// scaled and shifted, into the 26 tracked points the estimator reads.
void Project(double first, double second, double third, double scale, Point2D64* pts) {
    const double c1 = cos(first), s1 = sin(first), c2 = cos(second), s2 = sin(second), c3 = cos(third),
                 s3 = sin(third);
    // The top two rows of the rotation. The depth row is left out because the projection is
    // orthographic: depth does not affect where a point lands.
    const double R[2][3] = {{c1 * c2, c1 * s2 * s3 - s1 * c3, c1 * s2 * c3 + s1 * s3},
                            {s1 * c2, s1 * s2 * s3 + c1 * c3, s1 * s2 * c3 - c1 * s3}};
    for (int i = 0; i < kTrackedPointCount; ++i) pts[i] = {0, 0};
    // Tracked points for each model vertex. Vertex 0 fills both 8 and 19; the other pairs name one
    // point twice, so the second write changes nothing. Points not listed stay at (0, 0).
    const int slot[7][2] = {{8, 19}, {4, 4}, {5, 5}, {9, 9}, {15, 15}, {16, 16}, {20, 20}};
    for (int v = 0; v < 7; ++v) {
        const double* V = HeadPoseEstimator::kVertices[v];
        const Point2D64 p{160 + scale * (R[0][0] * V[0] + R[0][1] * V[1] + R[0][2] * V[2]),
                          120 + scale * (R[1][0] * V[0] + R[1][1] * V[1] + R[1][2] * V[2])};
        pts[slot[v][0]] = p;
        pts[slot[v][1]] = p;
    }
}

}  // namespace

TEST(HeadPoseEstimator, RecoversPosesFromSyntheticProjections) {
    struct Case {
        double first, second, third, scale;
    };
    const Case cases[] = {
        {0.0, 0.349, 0.0, 1.0}, {0.0, -0.349, 0.0, 1.0}, {0.2, 0.0, 0.0, 1.5},
        {0.0, 0.0, 0.3, 0.8},   {0.1, 0.25, -0.2, 1.2},
    };
    HeadPoseEstimator est;
    ASSERT_TRUE(est.LoadModel());
    for (const Case& c : cases) {
        Point2D64 pts[kTrackedPointCount];
        Project(c.first, c.second, c.third, c.scale, pts);
        est.SetLandmarks(pts);
        cv::Mat R;
        // Starting values far from the expected ones make an Estimate that leaves an output
        // unwritten fail the checks below.
        float f1 = 9, f2 = 9, f3 = 9, s = 9;
        est.Estimate(R, f1, f2, f3, s);
        // Angles are in radians and the tolerance widens from the first to the third: about 1.7, 4
        // and 8.6 degrees.
        EXPECT_NEAR(f1, c.first, 0.03) << c.first << " " << c.second << " " << c.third;
        EXPECT_NEAR(f2, c.second, 0.07) << c.first << " " << c.second << " " << c.third;
        EXPECT_NEAR(f3, c.third, 0.15) << c.first << " " << c.second << " " << c.third;
        if (c.second != 0) {
            EXPECT_EQ(f2 > 0, c.second > 0);
        }
        EXPECT_NEAR(s, c.scale, 0.03 * c.scale);
        ASSERT_EQ(R.rows, 3);
        // R carries the scale as well as the rotation. In Rz Ry Rx the bottom left entry is
        // -sin(second), so dividing by s must give back the second angle.
        EXPECT_NEAR(-R.at<double>(2, 0) / s, sin(f2), 1e-5);
    }
}

// Each triangle's mirror solution reprojects a small face within the pixel
// limit too; it must not pull the angles away, whatever the face's size.
TEST(HeadPoseEstimator, ReadsTurnedModelsBackAtAnySize) {
    constexpr double kDeg = M_PI / 180;
    const double scales[] = {0.5, 1.0, 2.0};
    const double firsts[] = {0, 10};
    const double seconds[] = {-30, -15, 0, 15, 30};
    const double thirds[] = {-20, -10, 0, 10, 20};
    // One estimator serves all 150 combinations, so anything carried over from an earlier pose
    // would show up here as an error.
    HeadPoseEstimator est;
    est.LoadModel();
    for (double sc : scales)
        for (double a1 : firsts)
            for (double a2 : seconds)
                for (double a3 : thirds) {
                    Point2D64 pts[kTrackedPointCount];
                    Project(a1 * kDeg, a2 * kDeg, a3 * kDeg, sc, pts);
                    est.SetLandmarks(pts);
                    cv::Mat R;
                    float f1, f2, f3, s;
                    est.Estimate(R, f1, f2, f3, s);
                    SCOPED_TRACE(testing::Message()
                                 << "scale " << sc << " pose " << a1 << " " << a2 << " " << a3);
                    // Half a degree is much tighter than the radian tolerances of the test above,
                    // close enough to notice an angle pulled toward a mirror solution.
                    EXPECT_NEAR(f1 / kDeg, a1, 0.5);
                    EXPECT_NEAR(f2 / kDeg, a2, 0.5);
                    EXPECT_NEAR(f3 / kDeg, a3, 0.5);
                    EXPECT_NEAR(s, sc, 0.01 * sc);
                }
}

// The tracker's own frontal face (the built-in neutral face, in face-box units
// where the eye corners are 30 apart, and at four times that size) reads near
// frontal, and the same at both sizes.
TEST(HeadPoseEstimator, NeutralFaceReadsFrontal) {
    constexpr double kDeg = M_PI / 180;
    HeadPoseEstimator est;
    est.LoadModel();
    float angles[2][3];
    const double sizes[2] = {1.0, 4.0};
    for (int k = 0; k < 2; ++k) {
        Point2D64 pts[kTrackedPointCount];
        // kNeutralFace holds x and y in turn, so point i sits at 2i and 2i + 1. Both are
        // multiplied by the same size, which must not affect the angles.
        for (int i = 0; i < kTrackedPointCount; ++i)
            pts[i] = {ExpressionMapper::kNeutralFace[2 * i] * sizes[k],
                      ExpressionMapper::kNeutralFace[2 * i + 1] * sizes[k]};
        est.SetLandmarks(pts);
        cv::Mat R;
        float s;
        est.Estimate(R, angles[k][0], angles[k][1], angles[k][2], s);
        for (float a : angles[k]) EXPECT_LT(std::fabs(a / kDeg), 5.0) << "size " << sizes[k];
    }
    // Each size could pass the 5 degree limit and still disagree with the other, so the two
    // readings are also compared directly.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(angles[0][i] / kDeg, angles[1][i] / kDeg, 0.5);
}

TEST(HeadPoseEstimator, FrontalViewGivesAFiniteScaleOfOne) {
    HeadPoseEstimator est;
    est.LoadModel();
    Point2D64 pts[kTrackedPointCount];
    // With all angles zero the sines vanish, so a scale derived by dividing by one of them would
    // not be finite.
    Project(0, 0, 0, 1.0, pts);
    est.SetLandmarks(pts);
    cv::Mat R;
    float f1, f2, f3, s;
    est.Estimate(R, f1, f2, f3, s);
    EXPECT_TRUE(std::isfinite(s));
    EXPECT_NEAR(s, 1.0, 0.01);
    EXPECT_NEAR(f1, 0, 0.01);
    EXPECT_NEAR(f2, 0, 0.05);
    EXPECT_NEAR(f3, 0, 0.15);
}

TEST(HeadPoseEstimator, FarFromAnyPoseLeavesTheIdentity) {
    HeadPoseEstimator est;
    est.LoadModel();
    Point2D64 pts[kTrackedPointCount];
    Project(0, 0, 0, 1.0, pts);
    // Scramble: nose far above the eyes, one eye corner thrown aside.
    pts[8] = pts[19] = {160, -400};
    pts[15] = {900, 700};
    est.SetLandmarks(pts);
    cv::Mat R;
    // The angles start at 1 so that the zeros expected below must have been written by Estimate.
    float f1 = 1, f2 = 1, f3 = 1, s = 0;
    est.Estimate(R, f1, f2, f3, s);
    EXPECT_EQ(f1, 0.0f);
    EXPECT_EQ(f2, 0.0f);
    EXPECT_EQ(f3, 0.0f);
    EXPECT_TRUE(std::isfinite(s));
    // The matrix must be the plain identity. The scale is only required to be finite, as no pose
    // was found to give it a meaning.
    EXPECT_NEAR(cv::norm(R - cv::Mat::eye(3, 3, CV_64F)), 0.0, 1e-12);

    // Every landmark on one spot: no NaN anywhere.
    for (auto& p : pts) p = {50, 50};
    est.SetLandmarks(pts);
    // R and the outputs still hold the results of the scrambled case. Only finiteness is asked
    // for, since a single spot has no pose.
    est.Estimate(R, f1, f2, f3, s);
    EXPECT_TRUE(std::isfinite(f1) && std::isfinite(f2) && std::isfinite(f3) && std::isfinite(s));
}

TEST(HeadPoseEstimator, MatrixAnglesCoverTheSpecialCases) {
    double a, b, c;
    cv::Mat R = cv::Mat::eye(3, 3, CV_64F);
    HeadPoseEstimator::MatrixAngles(R, a, b, c);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
    // First column zero: gimbal case.
    cv::Mat G = (cv::Mat_<double>(3, 3) << 0, 0, 1, 0, 1, 0, -1, 0, 0);
    // The top two entries of the first column are zero and the third is -1, so the second angle is
    // a quarter turn. The first and third turns then share an axis and cannot be told apart; the
    // first is expected to be 0, and c is not checked.
    HeadPoseEstimator::MatrixAngles(G, a, b, c);
    EXPECT_EQ(a, 0);
    EXPECT_NEAR(b, 1.5707964, 1e-7);
}
