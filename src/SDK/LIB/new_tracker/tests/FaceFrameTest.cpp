/*
 * Pins down the numbers of the face frame: two eye points go through NormalizeFace, which fills
 * the angle, centre and scale that the point mappings and WarpToFaceFrame then read. The expected
 * values are worked out by hand from simple eye positions, so a changed constant shows up here.
 * The last test stands apart and checks the pyramid of halved images built from a 256 by 256 face.
 */
#include "tracker/FaceFrame.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace tracker;

TEST(FaceFrame, LevelEyesGiveTheDocumentedFrame) {
    FaceFrame f;
    f.eyeA = {100, 100};
    f.eyeB = {160, 100};
    ASSERT_TRUE(NormalizeFace(f));
    EXPECT_DOUBLE_EQ(f.angle, 0.0);
    EXPECT_DOUBLE_EQ(f.distance, 60.0);
    EXPECT_NEAR(f.centre.x, 130.0, 1e-9);
    EXPECT_NEAR(f.centre.y, 100.0 + 60.0 * 1.0399999618530273, 1e-9);  // 162.4
    EXPECT_NEAR(f.scale.x, 0.888889, 1e-6);
    const Point2D64 mid = ImageToFaceFrame(f, f.mid);
    EXPECT_NEAR(mid.x, 128.0, 1e-9);
    // The midpoint lies 62.4 image pixels above the centre, and 62.4 * 0.888889 = 55.47, so it
    // lands at 128 - 55.47 = 72.53.
    EXPECT_NEAR(mid.y, 72.53, 0.01);
    // Eye centres about 53.3 face-image pixels apart, and the mapping inverts.
    const Point2D64 a = ImageToFaceFrame(f, f.eyeA), b = ImageToFaceFrame(f, f.eyeB);
    EXPECT_NEAR(b.x - a.x, 53.333, 1e-3);
    const Point2D64 back = FaceFrameToImage(f, a);
    EXPECT_NEAR(back.x, 100.0, 1e-9);
    EXPECT_NEAR(back.y, 100.0, 1e-9);
}

TEST(FaceFrame, EyesInReverseOrderTurnByTheLiteralHalfTurn) {
    FaceFrame f;
    f.eyeA = {160, 100};
    f.eyeB = {100, 100};
    ASSERT_TRUE(NormalizeFace(f));
    EXPECT_DOUBLE_EQ(f.angle, 3.14159265);
    // The frame turns with the eye line: the midpoint still lands 1.04 eye
    // distances above the face-image middle, the picture upside down.
    const Point2D64 mid = ImageToFaceFrame(f, f.mid);
    EXPECT_NEAR(mid.x, 128.0, 1e-6);
    EXPECT_NEAR(mid.y, 72.53, 0.01);
    const Point2D64 a = ImageToFaceFrame(f, f.eyeA);
    // eyeA is the right-hand point in the image, yet it must land left of the middle, because the
    // half turn swaps the sides.
    EXPECT_LT(a.x, 128.0);
}

TEST(FaceFrame, VerticalAndCoincidingEyesStayFinite) {
    FaceFrame f;
    f.eyeA = {100, 100};
    f.eyeB = {100, 160};
    ASSERT_TRUE(NormalizeFace(f));
    // The arctangent of infinity is a quarter turn, so the expected angle is about 1.5708 + 3.1416
    // = 4.7124.
    EXPECT_NEAR(f.angle, std::atan(std::numeric_limits<double>::infinity()) + 3.14159265, 1e-12);
    EXPECT_TRUE(std::isfinite(f.cos) && std::isfinite(f.sin));

    FaceFrame g;
    g.eyeA = {50, 50};
    g.eyeB = {50, 50};
    // Coinciding eyes are refused, but the fields must still hold finite numbers, so that mapping
    // a point through the refused frame gives no NaN.
    EXPECT_FALSE(NormalizeFace(g));
    for (double v : {g.centre.x, g.centre.y, g.scale.x, g.scale.y, g.angle, g.slope, g.cos, g.sin}) {
        EXPECT_TRUE(std::isfinite(v));
    }
    const Point2D64 p = ImageToFaceFrame(g, {10, 20});
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(FaceFrame, WarpSamplesAtTheQuadrangleCentreAndRepeatsBorders) {
    // A horizontal ramp: value = column.
    cv::Mat gray(240, 320, CV_8UC1);
    for (int y = 0; y < gray.rows; ++y)
        for (int x = 0; x < gray.cols; ++x) gray.at<uint8_t>(y, x) = static_cast<uint8_t>(x % 256);
    FaceFrame f;
    f.eyeA = {100, 100};
    f.eyeB = {160, 100};
    NormalizeFace(f);
    cv::Mat face;
    WarpToFaceFrame(f, gray, face);
    ASSERT_EQ(face.rows, 256);
    ASSERT_EQ(face.cols, 256);
    // Face pixel i samples image x = (i - 127.5) / scale + centre.x.
    for (int i : {64, 127, 128, 200}) {
        // One face pixel spans 1 / 0.888889 = 1.125 image pixels, so i = 200 samples 72.5 * 1.125
        // + 130 = 211.56. The sampled columns stay below 256, where the ramp would wrap to 0.
        const double x = (i - 127.5) / f.scale.x + f.centre.x;
        EXPECT_NEAR(face.at<uint8_t>(128, i), x, 1.0) << i;
    }

    // A face near the left border repeats the border column.
    FaceFrame g;
    // The centre is now at x = 32, so face column 10 samples 32 - 117.5 * 1.125 = -100.2, well
    // outside the image.
    g.eyeA = {2, 100};
    g.eyeB = {62, 100};
    NormalizeFace(g);
    WarpToFaceFrame(g, gray, face);
    EXPECT_EQ(face.at<uint8_t>(128, 0), 0);
    EXPECT_EQ(face.at<uint8_t>(128, 10), 0);
}

TEST(FaceFrame, PyramidHalvesWithRoundedMeans) {
    cv::Mat face(256, 256, CV_8UC1);
    cv::randu(face, 0, 256);
    FacePyramid pyr;
    BuildFacePyramid(face, pyr);
    const int sizes[] = {256, 128, 64, 32};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(pyr[k].rows, sizes[k]);
        EXPECT_EQ(pyr[k].cols, sizes[k]);
    }
    for (int k = 1; k < 4; ++k) {
        for (auto [x, y] : {std::pair{0, 0}, std::pair{5, 7}, std::pair{sizes[k] - 1, sizes[k] - 1}}) {
            // Each level is checked against the one before it, not the full-size face, since the
            // rounding of every step carries on into the next.
            const cv::Mat& L = pyr[k - 1];
            const int expect = (L.at<uint8_t>(2 * y, 2 * x) + L.at<uint8_t>(2 * y, 2 * x + 1) +
                                L.at<uint8_t>(2 * y + 1, 2 * x) + L.at<uint8_t>(2 * y + 1, 2 * x + 1) + 2) /
                               4;
            EXPECT_EQ(pyr[k].at<uint8_t>(y, x), expect);
        }
    }
    // 1 + 2 + 2 + 2 + 2 = 9 -> 9 / 4 = 2 (truncating).
    cv::Mat small = cv::Mat::zeros(256, 256, CV_8UC1);
    small.at<uint8_t>(0, 0) = 1;
    small.at<uint8_t>(0, 1) = 2;
    small.at<uint8_t>(1, 0) = 2;
    small.at<uint8_t>(1, 1) = 2;
    BuildFacePyramid(small, pyr);
    EXPECT_EQ(pyr[1].at<uint8_t>(0, 0), 2);
}
