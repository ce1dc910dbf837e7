// Point distribution models: a mean shape plus modes of deformation.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "tracker/TrackerTypes.h"

namespace tracker {

// A shape of n points (face-box-grid or image coordinates).
struct SubpixelShape {
    std::vector<Point2D64> points;

    SubpixelShape() = default;
    explicit SubpixelShape(int n) : points(static_cast<size_t>(n), Point2D64{0, 0}) {}
    int count() const { return static_cast<int>(points.size()); }
    Point2D64& operator[](int i) { return points[static_cast<size_t>(i)]; }
    const Point2D64& operator[](int i) const { return points[static_cast<size_t>(i)]; }
};

// Mode matrix P (2N x M, CV_64F; rows 2i / 2i+1 are x / y of point i) and the
// eigenvalue column (M x 1).
struct PDM {
    int modeCount = 0;
    cv::Mat modes;
    cv::Mat eigenvalues;
};

struct ShapeModel {
    double refCenterX = 0;
    double refCenterY = 0;
    double refWidth = 0;
    double refHeight = 0;
    int32_t modelTag = 0;
    int32_t pointCount = 0;
    int32_t modeCount = 0;
    std::vector<int32_t> pointIndex;
    SubpixelShape meanShape;
    std::vector<double> pointValues;
    std::vector<std::pair<double, double>> pointPairs;
    PDM pdm;
    cv::Mat modeMatrixInverse;  // M x 2N pseudo-inverse of P
    std::vector<double> modeValues;

    // A deep copy with its own arrays and its own pseudo-inverse.
    ShapeModel DeepCopy() const;
    // Computes modeMatrixInverse from pdm.modes by SVD.
    void ComputeInverse();
};

}  // namespace tracker
