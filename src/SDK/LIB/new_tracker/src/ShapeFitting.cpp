/*
 * Fits deformable point models to a face: jets sampled at each point suggest a move, a weighted
 * similarity takes up the common motion, and clamped mode parameters take up the rest.
 * FitShapeModel repeats this, FitLocalShapeModel searches once, and the two projection functions
 * fit without searching. Searches run in a levelled 64-unit grid, so the face box must be filled
 * first. A fitted shape that is not finite is dropped instead of stored.
 */
#include "tracker/ShapeFitting.h"

#include <cmath>

#include "tracker/TrackerModels.h"

namespace tracker {

namespace {

Point2D64 Rotate(double s, double theta, Point2D64 p) {
    const double c = std::cos(theta) * s, n = std::sin(theta) * s;
    return {c * p.x - n * p.y, n * p.x + c * p.y};
}

// b = clamp(b) against the model's limits.
void ClampParameters(cv::Mat& b, const ShapeModel& m) {
    for (int j = 0; j < b.rows; ++j) {
        const double lim =
            j < static_cast<int>(m.modeValues.size()) ? m.modeValues[static_cast<size_t>(j)] : 0.0;
        double& v = b.at<double>(j);
        // This must come before the limits, because NaN fails both comparisons. With a limit of 3,
        // 5 becomes 3 and -7 becomes -3, but infinity becomes 0.
        if (!std::isfinite(v)) v = 0;
        if (v > lim) v = lim;
        if (v < -lim) v = -lim;
    }
}

// d = P b (2N x 1).
cv::Mat Deformation(const ShapeModel& m, const cv::Mat& b) {
    // A model without modes yields a zero column of full height, so callers can index 2k and 2k +
    // 1 without a special case.
    if (m.modeCount <= 0 || m.pdm.modes.empty()) return cv::Mat::zeros(2 * m.pointCount, 1, CV_64F);
    cv::Mat d;
    MultiplyMatrices(d, m.pdm.modes, b);
    return d;
}

cv::Mat ParameterChange(const ShapeModel& m, const cv::Mat& dx) {
    if (m.modeCount <= 0 || m.modeMatrixInverse.empty())
        return cv::Mat::zeros(std::max(m.modeCount, 0), 1, CV_64F);
    cv::Mat db;
    MultiplyMatrices(db, m.modeMatrixInverse, dx);
    return db;
}

// x_k = M(s, theta)[x_k] + t + d_k.
void InstanceAfterPose(const SubpixelShape& x, const ShapePose& pose, const cv::Mat& d, SubpixelShape& out) {
    const int n = x.count();
    // out is replaced before x is read, so the two must be different shapes. d is added after the
    // pose and is neither turned nor scaled by it.
    out = SubpixelShape(n);
    for (int k = 0; k < n; ++k) {
        const Point2D64 p = ApplyPose(pose, x[k]);
        out[k] = {p.x + d.at<double>(2 * k), p.y + d.at<double>(2 * k + 1)};
    }
}

// The whole-face fit's damping: each component halved, at most 5 grid units.
// (The general damping's dead zone drops moves under one grid unit, about
// 0.05 eye distances: a start could come no nearer the face than that.)
void HalveDisplacements(std::vector<Point2D64>& D) {
    for (Point2D64& d : D)
        for (double* c : {&d.x, &d.y}) *c = std::abs(*c) > 10.0 ? std::copysign(5.0, *c) : *c / 2;
}

bool FiniteShape(const SubpixelShape& s) {
    for (const Point2D64& p : s.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

}  // namespace

// Derives a box about 3 eye distances wide and high, with the eyes 0.85 of a distance below its
// top. Eyes that coincide, are not finite or share the same x return false, the last because the
// slope would divide by zero; a level box with eye distance 1 is still filled in.
bool FillFaceBox(FaceBox& b) {
    const double dx = b.eyeB.x - b.eyeA.x, dy = b.eyeB.y - b.eyeA.y;
    const double dist = std::sqrt(dx * dx + dy * dy);
    const bool ok = std::isfinite(dist) && dist > 1e-9 && dx != 0.0;
    b.mid = {(b.eyeA.x + b.eyeB.x) / 2, (b.eyeA.y + b.eyeB.y) / 2};
    if (!ok) {
        if (!std::isfinite(b.mid.x) || !std::isfinite(b.mid.y)) b.mid = {0, 0};
        b.eyeDistance = 1;
        b.eyeSlope = b.eyeAngle = b.sinAngle = 0;
        b.cosAngle = 1;
    } else {
        b.eyeDistance = dist;
        b.eyeSlope = dy / dx;
        b.eyeAngle = std::atan(b.eyeSlope);
        b.cosAngle = std::cos(b.eyeAngle);
        b.sinAngle = std::sin(b.eyeAngle);
    }
    const double d = b.eyeDistance;
    b.top = b.mid.y - static_cast<double>(0.85f) * d;
    b.bottom = b.mid.y + static_cast<double>(2.15f) * d;
    b.left = b.mid.x - 1.5 * d;
    b.right = b.mid.x + 1.5 * d;
    // The sides are rounded up to whole pixels and mapped to 64 grid units: an eye distance of
    // 20.5 gives 61.5, so W = H = 62 and the scale is 64 / 62. The pivot, here about (31, 17.57),
    // is close to the eye midpoint within the box.
    const double H = std::ceil(b.bottom - b.top), W = std::ceil(b.right - b.left);
    b.gridScale = {64 / W, 64 / H};
    b.pivot = {0.5 * W, 0.2833333 * H};
    return ok;
}

Point2D64 FaceImageToBox(Point2D64 p, const FaceBox& b) {
    const double u = p.x - b.mid.x, w = p.y - b.mid.y;
    return {b.gridScale.x * (b.cosAngle * u + b.sinAngle * w + b.mid.x - b.left),
            b.gridScale.y * (b.cosAngle * w - b.sinAngle * u + b.mid.y - b.top)};
}

// Reverses FaceImageToBox but turns about the pivot. That point follows the rounded box sides, so
// with tilted eyes a round trip can differ by a fraction of a pixel.
Point2D64 BoxToFaceImage(Point2D64 g, const FaceBox& b) {
    const double u = g.x / b.gridScale.x - b.pivot.x, w = g.y / b.gridScale.y - b.pivot.y;
    return {b.cosAngle * u - b.sinAngle * w + b.pivot.x + b.left,
            b.sinAngle * u + b.cosAngle * w + b.pivot.y + b.top};
}

// Fills b itself, so the eye points are what the caller must set. k converts model units to
// pixels: refWidth 80 with eyes 40 apart gives 0.5, so a point 20 right of refCenterX lands 10
// pixels right of the eye midpoint, before grid scaling.
void PlaceMeanShapeInBox(FaceBox& b, const ShapeModel& m, SubpixelShape& shape) {
    FillFaceBox(b);
    const double k = m.refWidth != 0.0 ? b.eyeDistance / m.refWidth : 0.0;
    shape = SubpixelShape(m.pointCount);
    for (int i = 0; i < m.pointCount; ++i) {
        const Point2D64 p = m.meanShape[i];
        shape[i] = {(k * p.x - k * m.refCenterX + b.mid.x - b.left) * b.gridScale.x,
                    (k * p.y - k * m.refCenterY + b.mid.y - b.top) * b.gridScale.y};
    }
}

// e[0] and e[1] are the model origin, e[4] the scale, e[2] and e[3] the image offset. Depth z acts
// through the turn alone; there is no perspective division.
Point2D64 ProjectModelPoint(Point2D64 p, double z, const PoseRotation& r) {
    const double* e = r.e;
    const double x = p.x - e[0], y = p.y - e[1];
    return {e[2] + e[4] * (x * e[8] + y * e[9] + z * e[12]),
            e[3] + e[4] * (x * e[10] + y * e[11] + z * e[13])};
}

// Estimates a grid move for each point into D. Returns 1 to stop and 0 to search again; best
// changes only when the pass is kept. Points whose skip entry is 0 or more keep a zero move and do
// not count in the mean.
int SearchModelPoints(const JetSearchContext& ctx, const SubpixelShape& X, std::vector<Point2D64>& D,
                      const ShapeModel& m, double& best,
                      const std::array<int32_t, kTrackedPointCount>* skip) {
    const FaceBox& b = *ctx.box;
    const int n = m.pointCount;
    D.assign(static_cast<size_t>(n), Point2D64{0, 0});
    std::array<double, kTrackedPointCount> sim{};
    GaborJet jet;
    jet.Allocate(ctx.bank->kernelCount());
    int settled = 0, searched = 0;
    for (int k = 0; k < n; ++k) {
        const int g = m.pointIndex[static_cast<size_t>(k)];
        if (skip != nullptr && (*skip)[static_cast<size_t>(g)] >= 0) continue;
        ++searched;
        const Point2D64 x = X[k];
        // This is BoxToFaceImage written out, and the step after the match repeats FaceImageToBox;
        // a change to either mapping must be made in both places.
        const double u = x.x / b.gridScale.x - b.pivot.x, w = x.y / b.gridScale.y - b.pivot.y;
        const Point2D64 P{b.cosAngle * u - b.sinAngle * w + b.pivot.x + b.left,
                          b.sinAngle * u + b.cosAngle * w + b.pivot.y + b.top};
        const FeatureWindow& fw = ctx.featureWindows->rows[static_cast<size_t>(g)];
        const PointJetSet& models = (*ctx.modelJets)[static_cast<size_t>(g)];
        JetMatch match;
        if (std::isfinite(P.x) && std::isfinite(P.y) && models.count > 0) {
            ctx.bank->ComputeJet(*ctx.pyramid, static_cast<float>(P.x), static_cast<float>(P.y),
                                 fw.firstKernel, fw.lastKernel, jet);
            match = ctx.bank->EstimateDisplacement(jet, models, fw.firstKernel, fw.lastKernel);
        }
        const Point2D64 Q{P.x + match.dx, P.y + match.dy};
        sim[static_cast<size_t>(g)] = match.similarity;
        const double p = Q.x - b.mid.x, q = Q.y - b.mid.y;
        const double x2 = b.gridScale.x * (b.cosAngle * p + b.sinAngle * q + b.mid.x - b.left);
        const double y2 = b.gridScale.y * (b.cosAngle * q - b.sinAngle * p + b.mid.y - b.top);
        D[static_cast<size_t>(k)] = {x2 - x.x, y2 - x.y};
        if (std::hypot(x2 - x.x, y2 - x.y) <= 1.5) ++settled;
    }
    double mean = 0;
    for (int k = 0; k < n; ++k) mean += sim[static_cast<size_t>(m.pointIndex[static_cast<size_t>(k)])];
    mean = searched > 0 ? mean / searched : 0;
    // A pass worse than an earlier one is discarded by zeroing its moves: with best at 0.8, a mean
    // of 0.75 returns 1 and best stays 0.8.
    if (mean < best) {
        D.assign(static_cast<size_t>(n), Point2D64{0, 0});
        return 1;
    }
    best = mean;
    if (mean > 0.9) return 1;
    // Nine tenths of the points, rounded: for n = 20, 18 must have moved by at most 1.5 grid
    // units.
    const int need = static_cast<int>(std::trunc(n * static_cast<double>(0.9f) + static_cast<double>(0.5f)));
    return settled >= need ? 1 : 0;
}

// Refines x in up to five passes. x keeps the start position until the end; pose and b describe
// the current shape relative to it, and X is rebuilt from them in each pass.
double FitShapeModel(const JetSearchContext& ctx, SubpixelShape& x, const ShapeModel& m) {
    const int n = m.pointCount;
    ShapePose pose;
    cv::Mat b = cv::Mat::zeros(std::max(m.modeCount, 0), 1, CV_64F);
    double best = 0;
    std::vector<Point2D64> D;
    SubpixelShape X, Y(n);
    for (int iter = 0; iter < 5; ++iter) {
        InstanceAfterPose(x, pose, Deformation(m, b), X);
        const int stop = SearchModelPoints(ctx, X, D, m, best);
        HalveDisplacements(D);
        for (int k = 0; k < n; ++k)
            Y[k] = {X[k].x + D[static_cast<size_t>(k)].x, X[k].y + D[static_cast<size_t>(k)].y};
        SubpixelShape aligned = X;
        const ShapePose step = AlignShapeWeighted(aligned, Y, m.pointValues.data(), n);
        // The shifts add without the step turning or scaling the pose's: the
        // next steps take up what that leaves (composed, it measured no better).
        pose.s *= step.s;
        pose.theta += step.theta;
        pose.tx += step.tx;
        pose.ty += step.ty;
        // The deformation comes from all that the new pose leaves between the
        // shape and the searched points. (The model-frame residual of the
        // step keeps only the mean displacement: the parameters never
        // followed the points, and every start kept the mean face's
        // proportions, its nose and mouth heights.)
        cv::Mat dx(2 * n, 1, CV_64F);
        for (int k = 0; k < n; ++k) {
            const Point2D64 q = ApplyPose(pose, x[k]);
            dx.at<double>(2 * k) = Y[k].x - q.x;
            dx.at<double>(2 * k + 1) = Y[k].y - q.y;
        }
        // b is replaced, not added to, because dx already holds the whole deformation since the
        // start.
        if (m.modeCount > 0) b = ParameterChange(m, dx);
        ClampParameters(b, m);
        if (stop != 0) break;
    }
    InstanceAfterPose(x, pose, Deformation(m, b), X);
    if (FiniteShape(X)) x = X;
    return best;
}

// Places x, searches once, then fits pose and deformation. Points whose hold entry is 0 or more
// aim at heldAt when it is given, else at where they stand, but the fitted pose and modes can
// still move them.
double FitLocalShapeModel(const JetSearchContext& ctx, SubpixelShape& x, const ShapeModel& m,
                          ShapePlacement& placement, const std::array<int32_t, kTrackedPointCount>& hold,
                          const std::array<Point2D64, kTrackedPointCount>* heldAt) {
    const int n = m.pointCount;
    PlaceShape(x, placement.scaleX, placement.scaleY, placement.offsetX, placement.offsetY, m.refCenterX,
               m.refCenterY, n);
    // The alignment moves X while x keeps the placed shape, so the pose can be applied to x at the
    // end without counting twice.
    SubpixelShape X = x, Y(n);
    double best = 0;
    std::vector<Point2D64> D;
    // A held point's own search would move nothing: only the others search.
    SearchModelPoints(ctx, X, D, m, best, &hold);
    DampDisplacements(D.data(), n);
    for (int k = 0; k < n; ++k) {
        const int g = m.pointIndex[static_cast<size_t>(k)];
        const bool moves = hold[static_cast<size_t>(g)] < 0;
        Y[k] = moves ? Point2D64{X[k].x + D[static_cast<size_t>(k)].x, X[k].y + D[static_cast<size_t>(k)].y}
               : heldAt != nullptr ? (*heldAt)[static_cast<size_t>(g)]
                                   : X[k];
    }
    const ShapePose pose = AlignShapeWeighted(X, Y, m.pointValues.data(), n);
    cv::Mat dx(2 * n, 1, CV_64F);
    for (int k = 0; k < n; ++k) {
        dx.at<double>(2 * k) = Y[k].x - X[k].x;
        dx.at<double>(2 * k + 1) = Y[k].y - X[k].y;
    }
    cv::Mat b = ParameterChange(m, dx);
    ClampParameters(b, m);
    SubpixelShape out;
    InstanceAfterPose(x, pose, Deformation(m, b), out);
    if (FiniteShape(out)) x = out;
    placement.angle = pose.theta;
    return best < 0 ? 0 : best;
}

// Brings x back to a shape the model can form: the mean is aligned to x, the remainder is measured
// and clamped in the model's own frame, and the result is put back with the same pose.
void ProjectShapeToModel(SubpixelShape& x, const ShapeModel& m) {
    const int n = m.pointCount;
    SubpixelShape mean = m.meanShape;
    const ShapePose pose = AlignShapeWeighted(mean, x, m.pointValues.data(), n);
    if (!(pose.s != 0.0) || !std::isfinite(pose.s)) return;
    cv::Mat dx(2 * n, 1, CV_64F);
    for (int k = 0; k < n; ++k) {
        // The shift comes off before the inverse turn and scale: with s = 2, theta = 0 and tx = 5,
        // x = 11 becomes 3.
        const Point2D64 z = Rotate(1 / pose.s, -pose.theta, {x[k].x - pose.tx, x[k].y - pose.ty});
        dx.at<double>(2 * k) = z.x - m.meanShape[k].x;
        dx.at<double>(2 * k + 1) = z.y - m.meanShape[k].y;
    }
    cv::Mat b = ParameterChange(m, dx);
    ClampParameters(b, m);
    const cv::Mat d = Deformation(m, b);
    SubpixelShape out(n);
    for (int k = 0; k < n; ++k) {
        const Point2D64 p{m.meanShape[k].x + d.at<double>(2 * k), m.meanShape[k].y + d.at<double>(2 * k + 1)};
        out[k] = ApplyPose(pose, p);
    }
    if (FiniteShape(out)) x = out;
}

// Unlike ProjectShapeToModel, this measures the remainder in the frame of x, so the mode limits
// act in those units. A model tag without a region table scores 0, although x has been updated by
// then.
double ProjectRegionShape(SubpixelShape& x, const ShapeModel& m,
                          const std::array<double, kTrackedPointCount>& sim, const ShapePlacement& pl) {
    const int n = m.pointCount;
    SubpixelShape Y = m.meanShape;
    PlaceShape(Y, pl.scaleX, pl.scaleY, pl.offsetX, pl.offsetY, m.refCenterX, m.refCenterY, n);
    AlignShapeWeighted(Y, x, m.pointValues.data(), n);
    cv::Mat dx(2 * n, 1, CV_64F);
    for (int k = 0; k < n; ++k) {
        dx.at<double>(2 * k) = x[k].x - Y[k].x;
        dx.at<double>(2 * k + 1) = x[k].y - Y[k].y;
    }
    cv::Mat b = ParameterChange(m, dx);
    ClampParameters(b, m);
    const cv::Mat d = Deformation(m, b);
    SubpixelShape out(n);
    for (int k = 0; k < n; ++k) out[k] = {Y[k].x + d.at<double>(2 * k), Y[k].y + d.at<double>(2 * k + 1)};
    if (FiniteShape(out)) x = out;
    double score = 0;
    const std::vector<int>* table = RegionPointTable(m.modelTag);
    if (table == nullptr || n <= 0) return 0;
    // sim is indexed by point number, so the table translates the rows: for region 6, rows 0 to 3
    // read points 8, 19, 20 and 9.
    for (int k = 0; k < n && k < static_cast<int>(table->size()); ++k)
        score += sim[static_cast<size_t>((*table)[static_cast<size_t>(k)])];
    return score / n;
}

}  // namespace tracker
