// The similarity frame laid on the two eye centres, the 256 x 256 face image
// resampled in it, and the four-level face pyramid.
#pragma once

#include <array>

#include <opencv2/core.hpp>

#include "tracker/TrackerTypes.h"

namespace tracker {

constexpr int kFaceImageSize = 256;
constexpr int kPyramidLevels = 4;

struct FaceFrame {
    Point2D64 eyeA{};
    Point2D64 eyeB{};
    Point2D64 mid{};
    Point2D64 centre{};
    Point2D64 scale{};
    double distance = 0;
    double angle = 0;
    double slope = 0;
    double cos = 1;
    double sin = 0;
};

// Fills every field from the two eye centres. Returns false (and leaves a
// harmless unit frame centred on the eyes) when the eye centres coincide or
// are not finite: no division by a zero eye distance.
bool NormalizeFace(FaceFrame& frame);

Point2D64 ImageToFaceFrame(const FaceFrame& frame, Point2D64 p);
Point2D64 FaceFrameToImage(const FaceFrame& frame, Point2D64 p);

// The 2 x 3 matrix (CV_64F) that maps face-image offsets from its middle to
// image pixels.
cv::Mat MakeFaceFrameMatrix(const FaceFrame& frame);

// Resamples the gray image (8-bit) into the 256 x 256 face image: pixel (i, j)
// takes the bilinear value at M (i - 127.5, j - 127.5, 1), border pixels
// repeated outside the picture.
void WarpToFaceFrame(const FaceFrame& frame, const cv::Mat& gray, cv::Mat& faceImage);

// The four gray levels of 256, 128, 64 and 32 pixels square.
using FacePyramid = std::array<cv::Mat, kPyramidLevels>;

// Level 0 = copy of the face image; each further level is the truncated mean
// of 2 x 2 blocks (+2 rounding) of the one above.
void BuildFacePyramid(const cv::Mat& faceImage, FacePyramid& pyramid);

}  // namespace tracker
