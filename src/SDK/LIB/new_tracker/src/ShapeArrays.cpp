/*
 * Aligns, moves and measures 2D landmark shapes. AlignShapeWeighted finds the weighted
 * least-squares similarity from one shape to another, and ApplyPose applies such a pose to a
 * point. The remaining functions place, damp, copy or test points, or build rotation terms for a
 * 3D pose. Calls that take a count n rely on it, so the arrays passed in must already hold that
 * many points.
 */
#include "tracker/ShapeArrays.h"

#include <cmath>

namespace tracker {

Point2D64 ApplyPose(const ShapePose& p, Point2D64 q) {
    const double c = p.s * std::cos(p.theta);
    const double s = p.s * std::sin(p.theta);
    return {c * q.x - s * q.y + p.tx, s * q.x + c * q.y + p.ty};
}

namespace {

// Solves the 4 x 4 alignment system; LU first, the pseudo-inverse when singular.
bool SolveAlignment(const cv::Mat& a, const cv::Mat& rhs, cv::Mat& solution) {
    cv::Mat inv = cv::Mat::zeros(4, 4, CV_64F);
    // With DECOMP_LU, cv::invert returns 0 for a singular matrix. This happens when the weighted
    // points coincide, since scale and turn cannot then be told from a shift.
    if (cv::invert(a, inv, cv::DECOMP_LU) == 0) {
        inv.setTo(0);
        cv::invert(a, inv, cv::DECOMP_SVD);
    }
    solution = cv::Mat::zeros(4, 1, CV_64F);
    cv::gemm(inv, rhs, 1.0, cv::noArray(), 0.0, solution);
    return cv::checkRange(solution);
}

}  // namespace

// Solves for ax = s cos(theta), ay = s sin(theta), tx and ty, in which the problem is linear, and
// moves shape in place. With weights of 1, shape (0,0),(1,0) and target (2,3),(4,3) give ax = 2,
// ay = 0, tx = 2, ty = 3.
ShapePose AlignShapeWeighted(SubpixelShape& shape, const SubpixelShape& target, const double* w, int n) {
    double W = 0, X1 = 0, Y1 = 0;
    for (int i = 0; i < n; ++i) {
        W += w[i];
        X1 += w[i] * target[i].x;
        Y1 += w[i] * target[i].y;
    }
    double X2 = 0, Y2 = 0, Z = 0, C1 = 0, C2 = 0;
    for (int i = 0; i < n; ++i) {
        const Point2D64 s = shape[i];
        const Point2D64 t = target[i];
        X2 += w[i] * s.x;
        Y2 += w[i] * s.y;
        Z += w[i] * (s.x * s.x + s.y * s.y);
        C1 += w[i] * (s.x * t.x + s.y * t.y);
        C2 += w[i] * (s.x * t.y - s.y * t.x);
    }
    // The unknowns are ordered ax, ay, tx, ty; the rows, rhs and the reads from sol must keep
    // matching that order.
    cv::Mat a = (cv::Mat_<double>(4, 4) << X2, -Y2, W, 0, Y2, X2, 0, W, Z, 0, X2, Y2, 0, Z, -Y2, X2);
    cv::Mat rhs = (cv::Mat_<double>(4, 1) << X1, Y1, C1, C2);
    cv::Mat sol;
    ShapePose pose;
    if (!SolveAlignment(a, rhs, sol)) {
        // Non-finite input: leave the shape where it is.
        return pose;
    }
    const double ax = sol.at<double>(0), ay = sol.at<double>(1);
    pose.tx = sol.at<double>(2);
    pose.ty = sol.at<double>(3);
    if (ax != 0.0 || ay != 0.0) {
        // s = ax / cos(theta) with theta in (-pi/2, pi/2), computed without the
        // cancellation that loses the scale near a quarter turn.
        pose.theta = std::atan(ay / ax);
        // The scale takes the sign of ax because atan covers half the circle: a half turn, ax = -1
        // and ay = 0, comes out as s = -1 with theta zero.
        pose.s = std::copysign(std::hypot(ax, ay), ax);
    } else {
        pose.theta = 0;
        pose.s = 0;
    }
    for (int i = 0; i < n; ++i) {
        const Point2D64 p = shape[i];
        shape[i] = {ax * p.x - ay * p.y + pose.tx, ay * p.x + ax * p.y + pose.ty};
    }
    return pose;
}

void AlignShapesWeighted(std::vector<SubpixelShape>& shapes, const SubpixelShape& target,
                         std::vector<ShapePose>& poses, int end, const double* weights, int n, int first) {
    if (static_cast<int>(poses.size()) < end) poses.resize(static_cast<size_t>(end));
    for (int i = first; i < end; ++i) {
        poses[static_cast<size_t>(i)] =
            AlignShapeWeighted(shapes[static_cast<size_t>(i)], target, weights, n);
    }
}

void TransformShape(const SubpixelShape& source, SubpixelShape& destination, double s, double tx, double ty,
                    double theta, int n) {
    const ShapePose p{s, theta, tx, ty};
    for (int i = 0; i < n; ++i) destination[i] = ApplyPose(p, source[i]);
}

// Scales about (cx, cy), then shifts: x = 12 with cx = 10, scaleX = 2 and offsetX = 3 gives 2 * 2
// + 10 + 3 = 17.
void PlaceShape(SubpixelShape& shape, double scaleX, double scaleY, double offsetX, double offsetY, double cx,
                double cy, int n) {
    for (int i = 0; i < n; ++i) {
        Point2D64& p = shape[i];
        p = {(p.x - cx) * scaleX + cx + offsetX, (p.y - cy) * scaleY + cy + offsetY};
    }
}

Point2D64 ShapeCentroid(const Point2D64* points, int n) {
    if (n <= 0) return {0, 0};
    double sx = 0, sy = 0;
    for (int i = 0; i < n; ++i) {
        sx += points[i].x;
        sy += points[i].y;
    }
    return {sx / n, sy / n};
}

namespace {
double Damp(double c) {
    const double m = std::fabs(c);
    if (m < 1.0) return 0.0;
    if (m <= 10.0) return c / 2;
    return c * (0.5 / m) * 10;
}
}  // namespace

void DampDisplacements(Point2D64* d, int n) {
    for (int i = 0; i < n; ++i) {
        d[i].x = Damp(d[i].x);
        d[i].y = Damp(d[i].y);
    }
}

// Moves each point by s, theta and the mean displacement less (tx2, ty2), then undoes both scales
// and both turns. The differences from x go to rows 2i and 2i + 1.
void ModelFrameResidual(cv::Mat& out, const SubpixelShape& x, double s, double s2, double theta,
                        double theta2, const Point2D64* displacements, double tx2, double ty2, int n) {
    out.create(2 * n, 1, CV_64F);
    out.setTo(0);
    const double ss = s * s2;
    if (!(ss != 0.0) || !std::isfinite(1.0 / ss)) return;  // a zero scale has no model frame
    const Point2D64 c = ShapeCentroid(displacements, n);
    const ShapePose forward{s, theta, c.x - tx2, c.y - ty2};
    const ShapePose back{1.0 / ss, -(theta + theta2), 0, 0};
    for (int i = 0; i < n; ++i) {
        const Point2D64 r = ApplyPose(back, ApplyPose(forward, x[i]));
        out.at<double>(2 * i) = r.x - x[i].x;
        out.at<double>(2 * i + 1) = r.y - x[i].y;
    }
}

// product must be separate from both factors, because it is reallocated or zeroed before they are
// read.
void MultiplyMatrices(cv::Mat& product, const cv::Mat& left, const cv::Mat& right) {
    product.create(left.rows, right.cols, CV_64F);
    product.setTo(0);
    cv::gemm(left, right, 1.0, cv::noArray(), 0.0, product);
}

void CopyShapes(const std::vector<SubpixelShape>& source, std::vector<SubpixelShape>& destination, int count,
                int n) {
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < n; ++k)
            destination[static_cast<size_t>(i)][k] = source[static_cast<size_t>(i)][k];
    }
}

void CopyMeanShapePoints(const ShapeModel& source, ShapeModel& destination) {
    for (int k = 0; k < source.pointCount && k < destination.meanShape.count(); ++k) {
        destination.meanShape[k] = source.meanShape[k];
    }
}

bool IsInsideMargin(double x, double y, int height, int width) {
    // The upper limits test the rounded position: with width 100, x = 84.4 rounds to 84 and
    // passes, while 84.5 rounds to 85 and fails.
    return x > 15 && y >= 15 && std::trunc(x + 0.5) < width - 15 && std::trunc(y + 0.5) < height - 15;
}

// Fills the first two rows of Rz(alpha) Ry(beta) Rx(gamma): e[8], e[9], e[12] for x and e[10],
// e[11], e[13] for y. ProjectModelPoint reads this layout and needs no third row, as it yields no
// depth.
PoseRotation MakePoseRotation(double alpha, double beta, double gamma) {
    PoseRotation r;
    r.e[5] = alpha;
    r.e[6] = beta;
    r.e[7] = gamma;
    const double ca = std::cos(alpha), sa = std::sin(alpha);
    const double cb = std::cos(beta), sb = std::sin(beta);
    const double cg = std::cos(gamma), sg = std::sin(gamma);
    r.e[8] = ca * cb;
    r.e[9] = ca * sb * sg - sa * cg;
    r.e[12] = ca * sb * cg + sa * sg;
    r.e[10] = sa * cb;
    r.e[11] = sa * sb * sg + ca * cg;
    r.e[13] = sa * sb * cg - ca * sg;
    return r;
}

}  // namespace tracker
