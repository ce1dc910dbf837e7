// Numeric building blocks of the shape work: weighted similarity alignment,
// transforms, damping, the model-frame residual of a fit step and small
// helpers of the per-frame searches.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "tracker/ShapeModel.h"
#include "tracker/TrackerTypes.h"

namespace tracker {

// {scale s, angle theta, tx, ty}: p -> M(s, theta) p + t.
struct ShapePose {
    double s = 1;
    double theta = 0;
    double tx = 0;
    double ty = 0;
};

struct ShapePlacement {
    double scaleX = 1;
    double scaleY = 1;
    double angle = 0;
    double offsetX = 0;
    double offsetY = 0;
};

// 14 doubles: 0-1 centre, 2-3 offset, 4 scale (set by the user), 5-7 the
// angles alpha, beta, gamma, 8/9/12 the first and 10/11/13 the second row of
// Rz(alpha) Ry(beta) Rx(gamma).
struct PoseRotation {
    double e[14] = {};
};

// Applies M(s, theta) + t to a point.
Point2D64 ApplyPose(const ShapePose& pose, Point2D64 p);

// Aligns shapes[first .. end-1] to target by weighted least squares (n points,
// weights w), writes poses[i], and replaces each shape by its aligned copy.
void AlignShapesWeighted(std::vector<SubpixelShape>& shapes, const SubpixelShape& target,
                         std::vector<ShapePose>& poses, int end, const double* weights, int n, int first);
// The one-shape form the fits use.
ShapePose AlignShapeWeighted(SubpixelShape& shape, const SubpixelShape& target, const double* weights, int n);

// destination = M(s, theta)[source] + (tx, ty) over n points.
void TransformShape(const SubpixelShape& source, SubpixelShape& destination, double s, double tx, double ty,
                    double theta, int n);

// In place: p -> ((p.x - cx) scaleX + cx + offsetX, (p.y - cy) scaleY + cy + offsetY).
void PlaceShape(SubpixelShape& shape, double scaleX, double scaleY, double offsetX, double offsetY, double cx,
                double cy, int n);

Point2D64 ShapeCentroid(const Point2D64* points, int n);

// Each component: |c| < 1 -> 0; 1..10 -> c / 2; above 10 -> 5 with the sign of c.
void DampDisplacements(Point2D64* displacements, int n);

// Residual of a fit step in the model frame, written into out (2n x 1, CV_64F).
void ModelFrameResidual(cv::Mat& out, const SubpixelShape& x, double s, double s2, double theta,
                        double theta2, const Point2D64* displacements, double tx2, double ty2, int n);

// product = left * right (product is zeroed first).
void MultiplyMatrices(cv::Mat& product, const cv::Mat& left, const cv::Mat& right);

void CopyShapes(const std::vector<SubpixelShape>& source, std::vector<SubpixelShape>& destination, int count,
                int n);

void CopyMeanShapePoints(const ShapeModel& source, ShapeModel& destination);

// True when the point keeps the 15-pixel margin of a width x height picture.
bool IsInsideMargin(double x, double y, int height, int width);

PoseRotation MakePoseRotation(double alpha, double beta, double gamma);

}  // namespace tracker
