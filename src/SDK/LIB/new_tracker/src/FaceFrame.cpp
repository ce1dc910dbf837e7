/*
 * Lays an upright face image of fixed size around two eye positions and converts points between it
 * and the camera image. NormalizeFace fills the rotation, centre and scale from eyeA and eyeB and
 * must run before the functions that read them. ImageToFaceFrame and FaceFrameToImage undo each
 * other, WarpToFaceFrame samples the pixels through the same geometry, and BuildFacePyramid halves
 * the result level by level.
 */
#include "tracker/FaceFrame.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace tracker {

namespace {
// The half turn added when the eye line points left; the literal value, not pi.
constexpr double kHalfTurn = 3.14159265;
// 1.04 as a single-precision constant.
constexpr double kCentreOffset = static_cast<double>(1.04f);
}  // namespace

bool NormalizeFace(FaceFrame& f) {
    const double dx = f.eyeB.x - f.eyeA.x;
    const double dy = f.eyeB.y - f.eyeA.y;
    f.mid = {(f.eyeA.x + f.eyeB.x) * 0.5, (f.eyeA.y + f.eyeB.y) * 0.5};
    const double d = std::sqrt(dx * dx + dy * dy);
    if (!(d > 0.0) || !std::isfinite(d) || !std::isfinite(f.mid.x) || !std::isfinite(f.mid.y)) {
        // Coinciding eyes give no frame; keep every field finite.
        f.distance = 0;
        f.slope = 0;
        f.angle = 0;
        f.cos = 1;
        f.sin = 0;
        f.centre = std::isfinite(f.mid.x) && std::isfinite(f.mid.y) ? f.mid : Point2D64{0, 0};
        // FaceFrameToImage divides by the scale, so it is 1 here and not 0; a caller that goes on
        // despite the false still has a frame it can map through.
        f.scale = {1, 1};
        return false;
    }
    f.distance = d;
    f.slope = dy / dx;  // +-inf for eyes above each other; atan handles it
    f.angle = std::atan(f.slope);
    if (!(dx > 0)) f.angle += kHalfTurn;
    f.cos = std::cos(f.angle);
    f.sin = std::sin(f.angle);
    const double s = d * kCentreOffset;
    // The centre lies 1.04 eye distances from the eyes' midpoint, square to the eye line. Level
    // eyes 60 pixels apart get a scale of 256 / 288 = 0.889 and land at about (101.3, 72.5) and
    // (154.7, 72.5).
    f.centre = {f.mid.x - s * f.sin, f.mid.y + s * f.cos};
    const double sc = 256.0 / (4.8 * d);
    f.scale = {sc, sc};
    return true;
}

Point2D64 ImageToFaceFrame(const FaceFrame& f, Point2D64 p) {
    const double x = p.x - f.centre.x;
    const double y = p.y - f.centre.y;
    return {(x * f.cos + y * f.sin) * f.scale.x + 128.0, (y * f.cos - x * f.sin) * f.scale.y + 128.0};
}

Point2D64 FaceFrameToImage(const FaceFrame& f, Point2D64 p) {
    const double u = (p.x - 128.0) / f.scale.x;
    const double v = (p.y - 128.0) / f.scale.y;
    return {u * f.cos - v * f.sin + f.centre.x, u * f.sin + v * f.cos + f.centre.y};
}

// The same map as FaceFrameToImage, except that it takes positions measured from the middle of the
// face image; the caller adds that shift.
cv::Mat MakeFaceFrameMatrix(const FaceFrame& f) {
    cv::Mat m(2, 3, CV_64F);
    m.at<double>(0, 0) = f.cos / f.scale.x;
    m.at<double>(0, 1) = -f.sin / f.scale.y;
    m.at<double>(0, 2) = f.centre.x;
    m.at<double>(1, 0) = f.sin / f.scale.x;
    m.at<double>(1, 1) = f.cos / f.scale.y;
    m.at<double>(1, 2) = f.centre.y;
    return m;
}

void WarpToFaceFrame(const FaceFrame& f, const cv::Mat& gray, cv::Mat& faceImage) {
    // The quadrangle sampler's middle is (127.5, 127.5): fold it into the
    // translation and hand warpAffine the destination-to-source map.
    cv::Mat m = MakeFaceFrameMatrix(f);
    const double half = (kFaceImageSize - 1) * 0.5;
    for (int r = 0; r < 2; ++r) {
        m.at<double>(r, 2) -= (m.at<double>(r, 0) + m.at<double>(r, 1)) * half;
    }
    faceImage.create(kFaceImageSize, kFaceImageSize, CV_8UC1);
    // Where the face reaches past the picture, the edge pixels are repeated; a black fill would
    // draw an edge that is not in the face.
    cv::warpAffine(gray, faceImage, m, faceImage.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
}

void BuildFacePyramid(const cv::Mat& faceImage, FacePyramid& pyramid) {
    faceImage.copyTo(pyramid[0]);
    for (int k = 1; k < kPyramidLevels; ++k) {
        const cv::Mat& up = pyramid[k - 1];
        cv::Mat& down = pyramid[k];
        down.create(up.rows / 2, up.cols / 2, CV_8UC1);
        for (int y = 0; y < down.rows; ++y) {
            const uint8_t* r0 = up.ptr<uint8_t>(2 * y);
            const uint8_t* r1 = up.ptr<uint8_t>(2 * y + 1);
            uint8_t* out = down.ptr<uint8_t>(y);
            for (int x = 0; x < down.cols; ++x) {
                // The + 2 rounds to nearest: a sum of 10 gives 3, not 2.
                out[x] =
                    static_cast<uint8_t>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 2) / 4);
            }
        }
    }
}

}  // namespace tracker
