// Start searches and the per-frame steps of both tracking modes.
#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>

#include "tracker/FaceTracker.h"

namespace tracker {

namespace {

// Finds the tracked face points at the start of a track and moves them on in the following frames,
// with two modes of different fits and limits. A start places a mean shape about the eye centres,
// refines it by jet matches and shape fits, then stores jets at the found points. A later frame
// follows those jets by phase, regularises the points in eye-aligned box coordinates against the
// whole-face and region models, takes new jets and votes on loss. The steps share the core's
// points, similarities, corrections and track jets, so each relies on what the one before left
// there.
const ShapeModel* Slot(const TrackerCore& c, int slot) {
    return c.modelTable[static_cast<size_t>(slot)];
}

// Grid points of a model's rows.
SubpixelShape RowsOf(const ShapeModel& m, const std::array<Point2D64, kTrackedPointCount>& g) {
    SubpixelShape s(m.pointCount);
    for (int r = 0; r < m.pointCount; ++r)
        s[r] = g[static_cast<size_t>(m.pointIndex[static_cast<size_t>(r)])];
    return s;
}

// The reverse of RowsOf: puts the rows back at their grid points and leaves the points the model
// has no row for as they were. The shape must have at least pointCount rows.
void WriteRows(const ShapeModel& m, const SubpixelShape& s, std::array<Point2D64, kTrackedPointCount>& g) {
    for (int r = 0; r < m.pointCount; ++r)
        g[static_cast<size_t>(m.pointIndex[static_cast<size_t>(r)])] = s[r];
}

// Sets the four side lip points between a lip centre and a corner: halfway in x, a quarter of the
// way towards the corner in y. With the upper centre at (100, 60) and corner A at (80, 70), the
// upper side point is (90, 62.5). It is used for mouth models with four rows, which carry no side
// points of their own.
void DeriveLipGridPoints(std::array<Point2D64, kTrackedPointCount>& g) {
    g[kUpperLipA] = {(g[kUpperLipCentre].x + g[kMouthCornerA].x) / 2,
                     0.25 * g[kMouthCornerA].y + 0.75 * g[kUpperLipCentre].y};
    g[kLowerLipA] = {(g[kLowerLipCentre].x + g[kMouthCornerA].x) / 2,
                     0.25 * g[kMouthCornerA].y + 0.75 * g[kLowerLipCentre].y};
    g[kUpperLipB] = {(g[kUpperLipCentre].x + g[kMouthCornerB].x) / 2,
                     0.25 * g[kMouthCornerB].y + 0.75 * g[kUpperLipCentre].y};
    g[kLowerLipB] = {(g[kLowerLipCentre].x + g[kMouthCornerB].x) / 2,
                     0.25 * g[kMouthCornerB].y + 0.75 * g[kLowerLipCentre].y};
}

Point2D64 Mid(Point2D64 a, Point2D64 b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// The working model made from the active one, posed by the current head angles and placed on
// the face. `box` is made from the eye centres, `g` receives every face point in box
// coordinates; the result is the model's rows projected onto its shape space.
SubpixelShape FitPosedFaceModel(TrackerCore& c, FaceBox& box, std::array<Point2D64, kTrackedPointCount>& g) {
    // The mean shape points are copied afresh on each call because the loop below overwrites them
    // with their posed places; without the copy, one frame's pose would be applied on top of the
    // last one's.
    const auto& p = c.facePoints;
    ShapeModel& work = *c.workModel;
    CopyMeanShapePoints(*c.activeModel, work);
    PoseRotation rot = MakePoseRotation(c.poseAngles[0], c.poseAngles[1], c.poseAngles[2]);
    box.eyeA = c.eyeCentres[0];
    box.eyeB = c.eyeCentres[1];
    FillFaceBox(box);
    // The eye centres too: the whole-face model has rows for them, and grid
    // points left at the origin would pull its alignment off the face.
    for (int k = 0; k < kTrackedPointCount; ++k)
        g[static_cast<size_t>(k)] = FaceImageToBox(p[static_cast<size_t>(k)], box);
    // The nostril midpoint is the pivot: its place in the model and its place on the face go into
    // the rotation together. It has to be read before the loop below replaces the model's mean
    // points.
    const Point2D64 centre = Mid(work.meanShape[kWholeRowNostrilA], work.meanShape[kWholeRowNostrilB]);
    const Point2D64 offset = Mid(g[kNostrilA], g[kNostrilB]);
    rot.e[0] = centre.x;
    rot.e[1] = centre.y;
    rot.e[2] = offset.x;
    rot.e[3] = offset.y;
    rot.e[4] = 64 / (3 * work.refWidth);
    for (int r = 0; r < work.pointCount; ++r)
        work.meanShape[r] =
            ProjectModelPoint(work.meanShape[r], c.modelPointDepth[static_cast<size_t>(r)], rot);
    // The projection changes only this copy of the rows. The grid keeps the measured points, so
    // the caller can decide for each point how far to move from the measurement towards the model.
    SubpixelShape shape = RowsOf(work, g);
    ProjectShapeToModel(shape, work);
    return shape;
}

// The share of the whole-face model's move an eye corner takes in the
// per-frame shape step. The corners are the points the jets find best and
// the face image is laid on them; set to the model's projection outright,
// exact corners of an unseen face moved 0.02 eye distances a step and 0.06
// in five (the projection of all 25 points, posed by a head pose taken from
// its own output), and the eye region model still holds their shape.
constexpr double kEyeCornerShapePull = 0.5;

// The points whose motion carries eye corners hidden under dark lenses.
constexpr int kLensFrame[] = {kBrowOuterA, kBrowInnerA, kBrowOuterB, kBrowInnerB,
                              kNostrilA,   kLowerNoseA, kNostrilB,   kLowerNoseB};

// x -> s R x + t, fitted in the least-squares sense.
struct Similarity2D {
    // The defaults are the identity. Because a and b hold the scale times cosine and sine, the fit
    // needs no angle and no trigonometry.
    double a = 1, b = 0, tx = 0, ty = 0;  // s cos, s sin
    Point2D64 Apply(Point2D64 q) const { return {a * q.x - b * q.y + tx, b * q.x + a * q.y + ty}; }
};

// Closed-form fit about the two centroids. From (0,0), (2,0) to (1,1), (1,3) the centroids are
// (1,0) and (1,2), the sums give a = 0 and b = 1, a quarter turn, and the shift is (1,1); applying
// it to (2,0) gives (1,3). With n = 0 the loops do not run and the result stays the identity.
Similarity2D FitSimilarity2D(const Point2D64* from, const Point2D64* to, size_t n) {
    Similarity2D m;
    Point2D64 cf{0, 0}, ct{0, 0};
    for (size_t i = 0; i < n; ++i) {
        cf = {cf.x + from[i].x / n, cf.y + from[i].y / n};
        ct = {ct.x + to[i].x / n, ct.y + to[i].y / n};
    }
    double sxx = 0, sxy = 0, norm = 0;
    for (size_t i = 0; i < n; ++i) {
        const double fx = from[i].x - cf.x, fy = from[i].y - cf.y;
        const double tx = to[i].x - ct.x, ty = to[i].y - ct.y;
        sxx += fx * tx + fy * ty;
        sxy += fx * ty - fy * tx;
        norm += fx * fx + fy * fy;
    }
    // Points in a heap or not finite: a plain shift.
    if (norm > 1e-9 && std::isfinite(sxx) && std::isfinite(sxy)) {
        m.a = sxx / norm;
        m.b = sxy / norm;
    }
    // The shift is worked out last, from the final a and b, so that the centroid of the source
    // points lands exactly on the centroid of the targets, also when the rotation was left at its
    // default.
    m.tx = ct.x - (m.a * cf.x - m.b * cf.y);
    m.ty = ct.y - (m.b * cf.x + m.a * cf.y);
    return m;
}

}  // namespace

// Expresses the side points of the upper lip in terms LipPoints can apply to a mouth of another
// size: along is the share of the corner-to-centre span, lift the height against the lip centre as
// a share of mouth width. With corners at x = 0 and 40, the centre at (20, -2) and side A at (12,
// -3), along is 0.6 and lift is -0.025; y grows downwards, so negative means above. The outputs
// may be used only when the result is true.
bool UpperLipSides(const ShapeModel& mouth, UpperLipSide& a, UpperLipSide& b) {
    if (mouth.pointCount != 8) return false;
    // Looks a point up by its grid index, since the row order of the model is not assumed here. If
    // the model has no such row, q stays unset and the caller has to give up.
    auto row = [&mouth](int k, Point2D64& q) {
        for (int r = 0; r < mouth.pointCount; ++r)
            if (mouth.pointIndex[static_cast<size_t>(r)] == k) {
                q = mouth.meanShape[r];
                return true;
            }
        return false;
    };
    Point2D64 cA, cB, up, sA, sB;
    if (!row(kMouthCornerA, cA) || !row(kMouthCornerB, cB) || !row(kUpperLipCentre, up) ||
        !row(kUpperLipA, sA) || !row(kUpperLipB, sB))
        return false;
    const double w = cB.x - cA.x;
    // Written as negated comparisons so that a NaN coordinate is refused too. The spans are
    // divisors below, and the centre must lie strictly between the corners.
    if (!(w > 0) || !(up.x - cA.x > 0) || !(cB.x - up.x > 0)) return false;
    a = {(sA.x - cA.x) / (up.x - cA.x), (sA.y - up.y) / w};
    b = {(cB.x - sB.x) / (cB.x - up.x), (sB.y - up.y) / w};
    return std::isfinite(a.along) && std::isfinite(a.lift) && std::isfinite(b.along) && std::isfinite(b.lift);
}

ShapePlacement MouthRegionPlacement(const std::array<Point2D64, kTrackedPointCount>& g,
                                    const ShapeModel& mouth) {
    // The x centre averages the mouth corners with the two lower nose points, so one badly placed
    // corner shifts the region by only a quarter of its error.
    const double mx = (g[kLowerNoseA].x + g[kMouthCornerA].x + g[kLowerNoseB].x + g[kMouthCornerB].x) / 4;
    const double upper = (g[kUpperLipA].y + g[kUpperLipB].y + g[kUpperLipCentre].y) / 3;
    const double lower = (g[kLowerLipA].y + g[kLowerLipB].y + g[kLowerLipCentre].y) / 3;
    double opening = lower - upper;
    const double width = g[kMouthCornerB].x - g[kMouthCornerA].x;
    const double ratio = mouth.refHeight / mouth.refWidth;
    // Only the model's height scale takes the floor: moving the lower lip
    // down to it, every frame, drew every closed mouth open.
    if (0.6 * ratio > opening / width) opening = 0.8 * ratio * width;
    // When the upper lip lies below the lower one, the lip heights say nothing useful about the
    // middle of the mouth, and the corners' mean height is used instead. The floor above does not
    // enter here: with a model ratio of 0.4 and a width of 50, an opening below 12 is scaled as
    // 16, but the centre still comes from the measured lips.
    const double cy = upper > lower ? (g[kMouthCornerA].y + g[kMouthCornerB].y) / 2 : (upper + lower) / 2;
    return {width / mouth.refWidth, opening / mouth.refHeight, 0, mx - mouth.refCenterX,
            cy - mouth.refCenterY};
}

// The context holds plain pointers to the box, the pyramid and the core's tables and owns none of
// them. The box passed in must outlive the context, and later changes to it are seen through the
// pointer.
JetSearchContext FaceTracker::SearchContext(const FaceBox& box) const {
    JetSearchContext ctx;
    ctx.pyramid = &m_pyramid;
    ctx.box = &box;
    ctx.bank = m_core.get();
    ctx.modelJets = &m_core->modelJets;
    ctx.featureWindows = &m_core->featureWindows;
    return ctx;
}

// Gives 0 when the mouth slot is empty, so callers that test for 4 or 8 rows simply skip their
// mouth handling.
int FaceTracker::MouthPointCount() const {
    const ShapeModel* m = Slot(*m_core, kSlotMouth);
    return m != nullptr ? m->pointCount : 0;
}

// Computes a jet at the point's current place and compares it with the point's model jets. With
// intoTrackJet the jet replaces the one PhaseTrack follows in later frames; without it the shared
// scratch jet is used and the stored one stays intact, which is what the trial matches during a
// start search need.
tracker::JetMatch FaceTracker::MatchJet(int p, bool intoTrackJet) {
    TrackerCore& c = *m_core;
    const FeatureWindow& fw = c.featureWindows.rows[static_cast<size_t>(p)];
    GaborJet& jet = intoTrackJet ? c.trackJets[static_cast<size_t>(p)] : c.scratchJet;
    if (jet.count < c.kernelCount()) jet.Allocate(c.kernelCount());
    const Point2D64 q = c.facePoints[static_cast<size_t>(p)];
    tracker::JetMatch match;
    const PointJetSet& models = c.modelJets[static_cast<size_t>(p)];
    // A point that is not finite, or one with no model jets, gives the default match. The stored
    // jet's contents are not computed for such a point.
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || models.count <= 0) return match;
    c.ComputeJet(m_pyramid, static_cast<float>(q.x), static_cast<float>(q.y), fw.firstKernel, fw.lastKernel,
                 jet);
    return c.EstimateDisplacement(jet, models, fw.firstKernel, fw.lastKernel);
}

// Stores the similarity as it is, but shrinks the displacement by a logistic weight so that poor
// matches hardly move a point. At similarity 0.5 the divisor is 2 and half the displacement is
// kept; at 0.9 it is about 1.02, and at 0 about 149. PhaseTrack applies the stored correction in
// the next frame.
void FaceTracker::DampedCorrection(int p, const tracker::JetMatch& m) {
    TrackerCore& c = *m_core;
    c.pointSimilarity[static_cast<size_t>(p)] = m.similarity;
    const double w = 1 + std::exp(10 * (0.5 - static_cast<double>(m.similarity)));
    c.pointCorrection[static_cast<size_t>(p)] = {static_cast<float>(m.dx / w), static_cast<float>(m.dy / w)};
}

// Records the corners in coordinates of the whole image, not of the face frame, so that the stages
// can be compared with the given true corners.
void FaceTracker::TraceEyeCorners(StartEyeTrace& trace, int stage) const {
    for (size_t i = 0; i < 4; ++i)
        trace.corners[static_cast<size_t>(stage)][i] =
            FaceFrameToImage(m_frame, m_core->facePoints[static_cast<size_t>(kEyeCorners[i])]);
}

// Places the start model by the eye centres, moves the eye corners by their own jets, rebuilds the
// box from them and fits the start model. The whole-face model then fills in the other points, and
// the eye and mouth models refine theirs. The points are written whether or not the fit was good;
// a result of 1 reports a poor one. FinishStartMode1 should follow, as it takes the jets that
// tracking needs.
int FaceTracker::StartSearchMode1() {
    TrackerCore& c = *m_core;
    auto& p = c.facePoints;
    const ShapeModel& start = c.models[static_cast<size_t>(kStartModel)];
    std::array<Point2D64, kTrackedPointCount> g{};
    FaceBox& box = m_faceBox;
    box = FaceBox{};
    box.eyeA = c.eyeCentres[0];
    box.eyeB = c.eyeCentres[1];
    SubpixelShape shape;
    PlaceMeanShapeInBox(box, start, shape);
    for (int r = 0; r < start.pointCount; ++r)
        p[static_cast<size_t>(start.pointIndex[static_cast<size_t>(r)])] = BoxToFaceImage(shape[r], box);
    // Under dark lenses the corners' jets see the lens rims: the corners keep
    // the mean shape's places about the lens centres.
    std::array<Point2D64, 4> lensCorners{};
    for (size_t i = 0; i < 4; ++i) lensCorners[i] = p[static_cast<size_t>(kEyeCorners[i])];
    StartEyeTrace* trace = nullptr;
    if (m_eyeTrace != nullptr) {
        m_eyeTrace->emplace_back();
        // Points into the container's last element, so nothing more may be appended to it while
        // this search runs.
        trace = &m_eyeTrace->back();
        trace->faceImageScale = m_frame.scale.x;
        TraceEyeCorners(*trace, StartEyeTrace::kPlaced);
        if (m_haveEyeTruth)
            for (size_t i = 0; i < 4; ++i) {
                const size_t k = static_cast<size_t>(kEyeCorners[i]);
                const Point2D64 placed = p[k];
                // The match reads the point from the shared array, so the true corner is put there
                // for one call and the placed corner restored at once. The scratch jet is used, so
                // this measurement does not affect the search.
                p[k] = ImageToFaceFrame(m_frame, m_eyeTruth[i]);
                trace->matchAtTruth[i] = MatchJet(kEyeCorners[i], false);
                p[k] = placed;
            }
    }
    for (size_t i = 0; i < 4; ++i) {
        // Under lenses the corners stay at their mean-shape places, and their similarities are not
        // touched here either.
        if (m_eyesUnderLenses) break;
        const int k = kEyeCorners[i];
        const tracker::JetMatch m = MatchJet(k, false);
        p[static_cast<size_t>(k)].x += m.dx;
        p[static_cast<size_t>(k)].y += m.dy;
        c.pointSimilarity[static_cast<size_t>(k)] = m.similarity;
        if (trace != nullptr) trace->firstMatch[i] = m;
    }
    if (trace != nullptr) TraceEyeCorners(*trace, StartEyeTrace::kFirstMatch);
    // The jets have moved the corners, so the eye centres are taken again from them and the box is
    // laid on the new centres before the shape fit. Otherwise the fit would start from the
    // original eye estimate.
    p[kEyeCentreA] = Mid(p[kEyeOuterA], p[kEyeInnerA]);
    p[kEyeCentreB] = Mid(p[kEyeOuterB], p[kEyeInnerB]);
    box.eyeA = p[kEyeCentreA];
    box.eyeB = p[kEyeCentreB];
    PlaceMeanShapeInBox(box, start, shape);
    const double score = FitShapeModel(SearchContext(box), shape, start);
    WriteRows(start, shape, g);
    // The start fit moved the corner rows as well, so the places saved before it are put back.
    // They were kept in face image coordinates and are converted with the current box, which is
    // not the one they were first placed with.
    if (m_eyesUnderLenses)
        for (size_t i = 0; i < 4; ++i)
            g[static_cast<size_t>(kEyeCorners[i])] = FaceImageToBox(lensCorners[i], box);
    for (int r = 0; r < start.pointCount; ++r) {
        const int k = start.pointIndex[static_cast<size_t>(r)];
        p[static_cast<size_t>(k)] = BoxToFaceImage(g[static_cast<size_t>(k)], box);
    }
    if (trace != nullptr) TraceEyeCorners(*trace, StartEyeTrace::kStartFit);
    p[kEyeCentreA] = Mid(p[kEyeOuterA], p[kEyeInnerA]);
    p[kEyeCentreB] = Mid(p[kEyeOuterB], p[kEyeInnerB]);
    box.eyeA = p[kEyeCentreA];
    box.eyeB = p[kEyeCentreB];

    // Maps each grid point to its row in the start model, with -1 for points that model does not
    // have. The whole-face fit takes this as the list of points to hold.
    std::array<int32_t, kTrackedPointCount> hold;
    hold.fill(-1);
    for (int r = 0; r < start.pointCount; ++r)
        hold[static_cast<size_t>(start.pointIndex[static_cast<size_t>(r)])] = r;

    const JetSearchContext ctx = SearchContext(box);
    {
        const ShapeModel& whole = c.models[static_cast<size_t>(kActiveModel)];
        // The whole-face model is placed by the mean of the four eye corners and scaled by the
        // distance between the two eye middles. If the middles are 30 apart and the reference
        // width is 20, both axes are scaled by 1.5.
        const Point2D64 cc{(g[kEyeOuterA].x + g[kEyeInnerA].x + g[kEyeOuterB].x + g[kEyeInnerB].x) / 4,
                           (g[kEyeOuterA].y + g[kEyeInnerA].y + g[kEyeOuterB].y + g[kEyeInnerB].y) / 4};
        const double s =
            ((g[kEyeOuterB].x + g[kEyeInnerB].x) - (g[kEyeOuterA].x + g[kEyeInnerA].x)) / 2 / whole.refWidth;
        ShapePlacement pl{s, s, 0, cc.x - whole.refCenterX, cc.y - whole.refCenterY};
        SubpixelShape ws = whole.meanShape;
        // Held points keep the start fit's places (the mean shape's places
        // would undo the fit of the nose and mouth).
        const std::array<Point2D64, kTrackedPointCount> held = g;
        FitLocalShapeModel(ctx, ws, whole, pl, hold, &held);
        WriteRows(whole, ws, g);
    }
    // The region fits hold their points where the whole-face fit put them.
    const double ye = (g[kEyeOuterA].y + g[kEyeInnerA].y + g[kEyeOuterB].y + g[kEyeInnerB].y) / 4;
    const ShapeModel& eyeA = *Slot(c, kSlotEyeA);
    const ShapeModel& eyeB = *Slot(c, kSlotEyeB);
    SubpixelShape shapeA(4), shapeB(4);
    // With lenses no eye fit is made on the image: the rows are read from the whole-face fit and
    // written back unchanged at the end.
    if (m_eyesUnderLenses) {
        shapeA = RowsOf(eyeA, g);
        shapeB = RowsOf(eyeB, g);
    } else {
        // Eye A has its outer corner at the smaller x and eye B its inner one, so the subtraction
        // is turned round between the two to keep both scales positive. Both eyes share the height
        // ye, which keeps the two fits starting level.
        const double s = (g[kEyeInnerA].x - g[kEyeOuterA].x) / eyeA.refWidth;
        ShapePlacement pl{s, s, 0, (g[kEyeOuterA].x + g[kEyeInnerA].x) / 2 - eyeA.refCenterX,
                          ye - eyeA.refCenterY};
        for (int k = 0; k < 4; ++k) shapeA[k] = eyeA.meanShape[k];
        FitLocalShapeModel(ctx, shapeA, eyeA, pl, c.pointToModelRow, &g);
    }
    if (!m_eyesUnderLenses) {
        const double s = (g[kEyeOuterB].x - g[kEyeInnerB].x) / eyeB.refWidth;
        ShapePlacement pl{s, s, 0, (g[kEyeOuterB].x + g[kEyeInnerB].x) / 2 - eyeB.refCenterX,
                          ye - eyeB.refCenterY};
        for (int k = 0; k < 4; ++k) shapeB[k] = eyeB.meanShape[k];
        FitLocalShapeModel(ctx, shapeB, eyeB, pl, c.pointToModelRow, &g);
    }
    {
        const ShapeModel& mouth = *Slot(c, kSlotMouth);
        const double s = (g[kMouthCornerB].x - g[kMouthCornerA].x) / mouth.refWidth;
        // Only the width is scaled by the corners here. The vertical scale starts at 1, and the
        // start height is the corners' mean height.
        ShapePlacement pl{s, 1.0, 0, (g[kMouthCornerA].x + g[kMouthCornerB].x) / 2 - mouth.refCenterX,
                          (g[kMouthCornerA].y + g[kMouthCornerB].y) / 2 - mouth.refCenterY};
        SubpixelShape ms = mouth.meanShape;
        FitLocalShapeModel(ctx, ms, mouth, pl, c.pointToModelRow, &g);
        WriteRows(mouth, ms, g);
        // A mouth model with four rows leaves the side lip points where the whole-face fit put
        // them, so they are derived again from the newly fitted corners and lip centres.
        if (mouth.pointCount == 4) DeriveLipGridPoints(g);
    }
    // The eye shapes are written only now so that both eye fits and the mouth fit read the same
    // held places from the whole-face fit, whatever order they run in.
    WriteRows(eyeA, shapeA, g);
    WriteRows(eyeB, shapeB, g);
    for (int k = kFirstFeaturePoint; k < kTrackedPointCount; ++k)
        p[static_cast<size_t>(k)] = BoxToFaceImage(g[static_cast<size_t>(k)], box);
    if (trace != nullptr) TraceEyeCorners(*trace, StartEyeTrace::kDone);
    // A NaN score compares false with the limit, so it needs its own test to count as a failed
    // start.
    return static_cast<float>(score) < 0.55f || !std::isfinite(score) ? 1 : 0;
}

// The short start: one model, the active one, is placed by the eye centres, corrected at the eye
// corners by jets and fitted once. There are no separate eye or mouth fits, and the score limit is
// 0.8 instead of 0.55. FinishStartMode2 takes the jets afterwards.
int FaceTracker::StartSearchMode2() {
    TrackerCore& c = *m_core;
    auto& p = c.facePoints;
    const ShapeModel& model = *c.activeModel;
    FaceBox& box = m_faceBox;
    box = FaceBox{};
    box.eyeA = c.eyeCentres[0];
    box.eyeB = c.eyeCentres[1];
    SubpixelShape shape;
    PlaceMeanShapeInBox(box, model, shape);
    for (int r = 0; r < model.pointCount; ++r)
        p[static_cast<size_t>(model.pointIndex[static_cast<size_t>(r)])] = BoxToFaceImage(shape[r], box);
    for (int k : kEyeCorners) {
        // Matches into the scratch jet, because the corners still move in the fit below. The jets
        // to be tracked are taken once the places are final.
        const tracker::JetMatch m = MatchJet(k, false);
        p[static_cast<size_t>(k)].x += m.dx;
        p[static_cast<size_t>(k)].y += m.dy;
        c.pointSimilarity[static_cast<size_t>(k)] = m.similarity;
    }
    p[kEyeCentreA] = Mid(p[kEyeOuterA], p[kEyeInnerA]);
    p[kEyeCentreB] = Mid(p[kEyeOuterB], p[kEyeInnerB]);
    box.eyeA = p[kEyeCentreA];
    box.eyeB = p[kEyeCentreB];
    PlaceMeanShapeInBox(box, model, shape);
    const double score = FitShapeModel(SearchContext(box), shape, model);
    for (int r = 0; r < model.pointCount; ++r)
        p[static_cast<size_t>(model.pointIndex[static_cast<size_t>(r)])] = BoxToFaceImage(shape[r], box);
    p[kEyeCentreA] = Mid(p[kEyeOuterA], p[kEyeInnerA]);
    p[kEyeCentreB] = Mid(p[kEyeOuterB], p[kEyeInnerB]);
    // The lower lip centre is derived in this mode, not tracked: place it from
    // the lips now instead of keeping what an earlier frame left there.
    if (std::find(model.pointIndex.begin(), model.pointIndex.end(), kLowerLipCentre) ==
        model.pointIndex.end())
        p[kLowerLipCentre] = {p[kMouthCornerB].x + p[kMouthCornerA].x - p[kUpperLipCentre].x,
                              1.25 * (p[kMouthCornerB].y + p[kMouthCornerA].y) - 1.5 * p[kUpperLipCentre].y};
    return score < 0.8 || !std::isfinite(score) ? 1 : 0;
}

void FaceTracker::FinishStartMode1() {
    StartPoseMode1();
    MatchStartJetsMode1();
}

// Stores the angles in reverse order, third first, with the scale last. UpdateJetSimilaritiesMode1
// unpacks them in that order, so the two must be changed together.
void FaceTracker::StartPoseMode1() {
    TrackerCore& c = *m_core;
    c.previousPose = {c.poseAngles[2], c.poseAngles[1], c.poseAngles[0], c.poseScale};
}

// Takes the first track jets at the places the start search found. Lid points are left out because
// Lids sets them from the corners; side lip points are left out when the mouth has four rows, as
// LipPoints then derives them.
void FaceTracker::MatchStartJetsMode1() {
    const bool fourPointMouth = MouthPointCount() == 4;
    for (int k = kFirstFeaturePoint; k < kTrackedPointCount; ++k) {
        if (IsLidPoint(k)) continue;
        if (fourPointMouth && IsSideLipPoint(k)) continue;
        DampedCorrection(k, MatchJet(k, true));
    }
}

void FaceTracker::FinishStartMode2() {
    TrackerCore& c = *m_core;
    const ShapeModel& m = *c.activeModel;
    for (int r = 2; r < m.pointCount; ++r) {
        const int k = m.pointIndex[static_cast<size_t>(r)];
        DampedCorrection(k, MatchJet(k, true));
    }
}

// Follows one point from a start guess. Each step compares the jet stored earlier with one
// computed at the present position, over its own range of kernels, and moves the position before
// the next step measures again. The result replaces the point, so callers that need the old place
// must have saved it.
void FaceTracker::PhaseTrack(int k, float x, float y) {
    TrackerCore& c = *m_core;
    const FeatureWindow& fw = c.featureWindows.rows[static_cast<size_t>(k)];
    if (c.scratchJet.count < c.kernelCount()) c.scratchJet.Allocate(c.kernelCount());
    for (int s = 0; s < fw.stepCount && s < kMaxFeatureSteps; ++s) {
        const int first = fw.steps[s][0], last = fw.steps[s][1];
        c.ComputeJet(m_pyramid, x, y, first, last, c.scratchJet);
        Point2D32 d{0, 0};
        c.PhaseDisplacement(c.trackJets[static_cast<size_t>(k)], c.scratchJet, first, last, c.matchScratch,
                            d);
        // A displacement that is not finite is dropped, and the next step goes on from the same
        // position instead of losing the point for good.
        if (std::isfinite(d.x) && std::isfinite(d.y)) {
            x -= d.x;
            y -= d.y;
        }
    }
    // Half of the stored correction pulls the point towards its model jets, which limits the drift
    // of following one frame from the next. A match displacement of 2 at similarity 0.5 was stored
    // as 1 and moves the point by 0.5 here.
    const Point2D32 corr = c.pointCorrection[static_cast<size_t>(k)];
    c.facePoints[static_cast<size_t>(k)] = {x + 0.5 * corr.x, y + 0.5 * corr.y};
}

// Gives the lids' height against the middle of the corner line as a share of the eye width, read
// from eye model A: rows 0 and 2 are the corners, 1 and 3 the lids. With corners at (0,10) and
// (30,10), an upper lid at y = 4 gives -0.2 and a lower lid at y = 13 gives 0.1. The work is done
// once per mode; if the model is not usable, the ratios stay as they were and the next call tries
// again.
void FaceTracker::LidRatios(double& rA, double& rB, bool& have) {
    if (have) return;
    const ShapeModel* eye = Slot(*m_core, kSlotEyeA);
    if (eye == nullptr || eye->pointCount < 4) return;
    const SubpixelShape& m = eye->meanShape;
    const double w = m[2].x - m[0].x;
    if (w == 0.0) return;
    rA = (m[1].y - (m[0].y + m[2].y) / 2) / w;
    rB = (m[3].y - (m[0].y + m[2].y) / 2) / w;
    have = true;
}

// Places the four side lip points from the tracked corners and lip centres and gives them the mean
// similarity of the two points they come from. It must run after those points have been tracked.
// With a mouth model of neither 4 nor 8 rows it changes nothing.
void FaceTracker::LipPoints(bool) {
    TrackerCore& c = *m_core;
    auto& p = c.facePoints;
    auto& s = c.pointSimilarity;
    const int n = MouthPointCount();
    if (n == 8) {
        p[kUpperLipA] = {0.75 * p[kUpperLipCentre].x + 0.25 * p[kMouthCornerA].x,
                         0.75 * p[kUpperLipCentre].y + 0.25 * p[kMouthCornerA].y};
        p[kLowerLipA] = {0.4 * p[kMouthCornerA].x + 0.6 * p[kLowerLipCentre].x,
                         0.1 * p[kMouthCornerA].y + 0.9 * p[kLowerLipCentre].y};
        p[kUpperLipB] = {0.75 * p[kUpperLipCentre].x + 0.25 * p[kMouthCornerB].x,
                         0.75 * p[kUpperLipCentre].y + 0.25 * p[kMouthCornerB].y};
        p[kLowerLipB] = {0.4 * p[kMouthCornerB].x + 0.6 * p[kLowerLipCentre].x,
                         0.1 * p[kMouthCornerB].y + 0.9 * p[kLowerLipCentre].y};
        // The upper lip's sides are its peaks, above its centre: a weighted
        // mean with the corners, which sit lower, put them below it and the
        // mouth model then pulled the whole mouth down a little every frame.
        // They are placed as in the mouth model's mean shape (along the
        // corner-centre span, above the centre by a share of the mouth's
        // width), as the lids are from the eye model's.
        if (m_upperLipSides < 0)
            m_upperLipSides = UpperLipSides(*Slot(c, kSlotMouth), m_upperLipA, m_upperLipB) ? 1 : 0;
        // The flag is negative until the mouth model has been examined, then 1 if its side points
        // can be used and 0 if not. At 0 the weighted means above remain.
        if (m_upperLipSides == 1) {
            const double w = p[kMouthCornerB].x - p[kMouthCornerA].x;
            const Point2D64 a = p[kMouthCornerA], b = p[kMouthCornerB], up = p[kUpperLipCentre];
            // The lift scales with the present mouth width. For corners at x = 80 and 120, an
            // upper centre at (100, 60), along 0.6 and lift -0.025, side A lands at (92, 59), one
            // pixel above the centre.
            p[kUpperLipA] = {a.x + m_upperLipA.along * (up.x - a.x), up.y + m_upperLipA.lift * w};
            p[kUpperLipB] = {b.x + m_upperLipB.along * (up.x - b.x), up.y + m_upperLipB.lift * w};
        }
    } else if (n == 4) {
        p[kUpperLipA] = {(p[kUpperLipCentre].x + p[kMouthCornerA].x) / 2,
                         0.75 * p[kUpperLipCentre].y + 0.25 * p[kMouthCornerA].y};
        p[kLowerLipA] = {(p[kLowerLipCentre].x + p[kMouthCornerA].x) / 2,
                         0.75 * p[kLowerLipCentre].y + 0.25 * p[kMouthCornerA].y};
        p[kUpperLipB] = {(p[kUpperLipCentre].x + p[kMouthCornerB].x) / 2,
                         0.75 * p[kUpperLipCentre].y + 0.25 * p[kMouthCornerB].y};
        p[kLowerLipB] = {(p[kLowerLipCentre].x + p[kMouthCornerB].x) / 2,
                         0.75 * p[kLowerLipCentre].y + 0.25 * p[kMouthCornerB].y};
    }
    if (n == 8 || n == 4) {
        s[kUpperLipA] = (s[kMouthCornerA] + s[kUpperLipCentre]) / 2;
        s[kLowerLipA] = (s[kMouthCornerA] + s[kLowerLipCentre]) / 2;
        s[kUpperLipB] = (s[kMouthCornerB] + s[kUpperLipCentre]) / 2;
        s[kLowerLipB] = (s[kMouthCornerB] + s[kLowerLipCentre]) / 2;
    }
}

// Derives the eye centres and lids from the tracked corners, so the corners must be final first.
// The ratios from eye model A serve both eyes. For an eye 20 wide with its centre at y = 50,
// ratios of -0.2 and 0.1 put the lids at y = 46 and y = 52.
void FaceTracker::Lids(double rA, double rB) {
    TrackerCore& c = *m_core;
    auto& p = c.facePoints;
    auto& s = c.pointSimilarity;
    s[kEyeCentreA] = s[kEyeCentreB] = 1.0;
    p[kEyeCentreA] = Mid(p[kEyeOuterA], p[kEyeInnerA]);
    p[kEyeCentreB] = Mid(p[kEyeOuterB], p[kEyeInnerB]);
    p[kUpperLidA] = {p[kEyeCentreA].x, p[kEyeCentreA].y + (p[kEyeInnerA].x - p[kEyeOuterA].x) * rA};
    // Each lid borrows the similarity of one corner of its eye. VoteTrackingLoss replaces these
    // with the mean of both corners if the frame has not failed by then.
    s[kUpperLidA] = s[kEyeInnerA];
    p[kLowerLidA] = {p[kEyeCentreA].x, p[kEyeCentreA].y + (p[kEyeInnerA].x - p[kEyeOuterA].x) * rB};
    s[kLowerLidA] = s[kEyeOuterA];
    p[kUpperLidB] = {p[kEyeCentreB].x, p[kEyeCentreB].y + (p[kEyeOuterB].x - p[kEyeInnerB].x) * rA};
    s[kUpperLidB] = s[kEyeInnerB];
    p[kLowerLidB] = {p[kEyeCentreB].x, p[kEyeCentreB].y + (p[kEyeOuterB].x - p[kEyeInnerB].x) * rB};
    s[kLowerLidB] = s[kEyeOuterB];
}

// Moves the points into the new frame by their stored jets, in an order where the points already
// found give a better start for the next: inner corners, outer corners, then the rest. The lips
// and lids are derived at the end. The track jets and corrections must come from an earlier match.
void FaceTracker::TrackPointsMode1() {
    TrackerCore& c = *m_core;
    auto& p = c.facePoints;
    LidRatios(m_lidA1, m_lidB1, m_haveLidRatios1);
    // A copy of the places before any tracking. The shifts below are measured against it, since
    // the live array changes point by point.
    const auto kept = p;
    // Columns first, then rows. SearchShapeMode1 and UpdateJetSimilaritiesMode1 read this size
    // later in the frame for their border tests.
    c.faceImageSize = {m_pyramid[0].cols, m_pyramid[0].rows};
    auto track = [&](int k, Point2D64 from) {
        PhaseTrack(k, static_cast<float>(from.x), static_cast<float>(from.y));
    };
    const ShapeModel& m = *c.activeModel;
    if (m_eyesUnderLenses) {
        // The lenses show no eye to follow and their rims pull at the
        // corners: the corners move with the brows and the nose.
        for (int r = 0; r < m.pointCount; ++r) {
            const int k = m.pointIndex[static_cast<size_t>(r)];
            if (!IsEyeCorner(k)) track(k, p[static_cast<size_t>(k)]);
        }
        track(kLowerLipCentre, kept[kLowerLipCentre]);
        std::array<Point2D64, std::size(kLensFrame)> from, to;
        for (size_t i = 0; i < from.size(); ++i) {
            from[i] = kept[static_cast<size_t>(kLensFrame[i])];
            to[i] = p[static_cast<size_t>(kLensFrame[i])];
        }
        // The brows and nose have just been tracked, so their old and new places give the face's
        // shift, turn and scale. That one motion is applied to the old corners, which keeps the
        // corners' shape relative to each other.
        const Similarity2D move = FitSimilarity2D(from.data(), to.data(), from.size());
        for (int k : kEyeCorners) p[static_cast<size_t>(k)] = move.Apply(kept[static_cast<size_t>(k)]);
        LipPoints(true);
        Lids(m_lidA1, m_lidB1);
        return;
    }
    track(kEyeInnerA, p[kEyeInnerA]);
    track(kEyeInnerB, p[kEyeInnerB]);
    // The motion so far: the mean of the new inner corners against the mean of the old eye
    // centres. On a roughly symmetric face the inward offsets of the two corners cancel in the
    // mean, so what remains is the movement of the head.
    const Point2D64 shift{
        ((p[kEyeInnerA].x + p[kEyeInnerB].x) - (kept[kEyeCentreA].x + kept[kEyeCentreB].x)) / 2,
        ((p[kEyeInnerA].y + p[kEyeInnerB].y) - (kept[kEyeCentreA].y + kept[kEyeCentreB].y)) / 2};
    track(kEyeOuterA, {p[kEyeOuterA].x + shift.x, p[kEyeOuterA].y + shift.y});
    track(kEyeOuterB, {p[kEyeOuterB].x + shift.x, p[kEyeOuterB].y + shift.y});
    // With all four corners tracked the shift is measured again, now as corner mean against the
    // old centre mean, which the centres were themselves derived from. It gives the other points
    // their start.
    const Point2D64 shift2{(p[kEyeOuterA].x + p[kEyeInnerA].x + p[kEyeOuterB].x + p[kEyeInnerB].x) / 4 -
                               (kept[kEyeCentreA].x + kept[kEyeCentreB].x) / 2,
                           (p[kEyeOuterA].y + p[kEyeInnerA].y + p[kEyeOuterB].y + p[kEyeInnerB].y) / 4 -
                               (kept[kEyeCentreA].y + kept[kEyeCentreB].y) / 2};
    for (int r = 0; r < m.pointCount; ++r) {
        const int k = m.pointIndex[static_cast<size_t>(r)];
        if (IsEyeCorner(k)) continue;
        // Mouth corners and the upper lip centre start their search one pixel lower than the shift
        // alone would put them.
        const double lift = (k == kMouthCornerA || k == kMouthCornerB || k == kUpperLipCentre) ? 1.0 : 0.0;
        track(k, {p[static_cast<size_t>(k)].x + shift2.x, p[static_cast<size_t>(k)].y + shift2.y + lift});
    }
    track(kLowerLipCentre, {kept[kLowerLipCentre].x + shift2.x, kept[kLowerLipCentre].y + shift2.y});
    LipPoints(true);
    Lids(m_lidA1, m_lidB1);
}

// Draws the tracked points towards plausible shapes: first the posed whole-face model, in part or
// in full depending on the point, then the eye, mouth and nose models. Works in box coordinates
// and writes the points back at the end. The region scores and the number of points near the
// border decide the result.
int FaceTracker::SearchShapeMode1(int& warning) {
    TrackerCore& c = *m_core;
    auto& p = c.facePoints;
    // Saved at the top of the step, so that a pose worked out later in the frame can be compared
    // with this one in UpdateJetSimilaritiesMode1.
    c.previousPose = {c.poseAngles[2], c.poseAngles[1], c.poseAngles[0], c.poseScale};
    FaceBox box;
    std::array<Point2D64, kTrackedPointCount> g{};
    SubpixelShape shape = FitPosedFaceModel(c, box, g);
    ShapeModel& work = *c.workModel;
    for (int r = 0; r < work.pointCount; ++r) {
        const Point2D64 q = shape[r];
        // A projected row outside this range, or one that is NaN, is ignored and the measured
        // point stays.
        if (!(q.x > 0 && q.x < 320)) continue;
        const int k = work.pointIndex[static_cast<size_t>(r)];
        Point2D64& gp = g[static_cast<size_t>(k)];
        // Corners under lenses keep the places the face carried them to: the
        // whole-face shape alone would set them by the mean face's eye height.
        if (m_eyesUnderLenses && IsEyeCorner(k)) continue;
        // Brows take the model's x outright but only part of its y, so that raised or lowered
        // brows are not flattened to the mean face. With the measured y at 40 and the model's at
        // 44, an inner brow goes to 42 and an outer one to 41.2.
        if (k == kBrowInnerA || k == kBrowInnerB) {
            gp = {q.x, gp.y + 0.5 * (q.y - gp.y)};
        } else if (k == kBrowOuterA || k == kBrowOuterB) {
            gp = {q.x, gp.y + 0.3 * (q.y - gp.y)};
        } else if (k == kMouthCornerA || k == kMouthCornerB) {
            gp = {gp.x + 0.4 * (q.x - gp.x), gp.y + 0.5 * (q.y - gp.y)};
        } else if (IsEyeCorner(k)) {
            gp = {gp.x + kEyeCornerShapePull * (q.x - gp.x), gp.y + kEyeCornerShapePull * (q.y - gp.y)};
        } else {
            gp = q;
        }
    }
    const double S = c.poseScale;
    const auto& sim = c.pointSimilarity;
    double score[7] = {};
    const ShapeModel& eA = *Slot(c, kSlotEyeA);
    const ShapeModel& eB = *Slot(c, kSlotEyeB);
    const ShapeModel& mouth = *Slot(c, kSlotMouth);
    const ShapeModel& nose = *Slot(c, kSlotNose);
    double sL = (g[kEyeInnerA].x - g[kEyeOuterA].x) / eA.refWidth;
    double sR = (g[kEyeOuterB].x - g[kEyeInnerB].x) / eB.refWidth;
    // Guards against an eye whose corners have nearly run together: if it is more than 1.5 times
    // smaller than the other and its scale is below 0.5, it is raised to 0.5. Scales of 0.3 and
    // 0.6 become 0.5 and 0.6. The caps below then keep both within 1.2 times the pose scale.
    if (sR / sL > 1.5 && sL < 0.5) sL = 0.5;
    if (sL / sR > 1.5 && sR < 0.5) sR = 0.5;
    sL = std::min(sL, 1.2 * S);
    sR = std::min(sR, 1.2 * S);
    SubpixelShape shA = RowsOf(eA, g), shB = RowsOf(eB, g);
    {
        const Point2D64 ce{(g[kEyeOuterA].x + g[kEyeInnerA].x) / 2,
                           (g[kEyeOuterA].y + g[kEyeInnerA].y + g[kUpperLidA].y + g[kLowerLidA].y) / 4};
        score[1] =
            ProjectRegionShape(shA, eA, sim, {sL, 0.9 * sL, 0, ce.x - eA.refCenterX, ce.y - eA.refCenterY});
        const Point2D64 cf{(g[kEyeOuterB].x + g[kEyeInnerB].x) / 2,
                           (g[kEyeOuterB].y + g[kEyeInnerB].y + g[kUpperLidB].y + g[kLowerLidB].y) / 4};
        score[2] =
            ProjectRegionShape(shB, eB, sim, {sR, 0.9 * sR, 0, cf.x - eB.refCenterX, cf.y - eB.refCenterY});
    }
    // No brow model is fitted here, so a brow's score is simply the mean similarity of its two
    // points.
    score[4] = (sim[kBrowOuterA] + sim[kBrowInnerA]) / 2;
    score[5] = (sim[kBrowOuterB] + sim[kBrowInnerB]) / 2;
    SubpixelShape shM = RowsOf(mouth, g);
    score[3] = ProjectRegionShape(shM, mouth, sim, MouthRegionPlacement(g, mouth));
    SubpixelShape shN = RowsOf(nose, g);
    {
        const Point2D64 ce{(g[kNostrilA].x + g[kLowerNoseA].x + g[kNostrilB].x + g[kLowerNoseB].x) / 4,
                           (g[kNostrilA].y + g[kLowerNoseA].y + g[kNostrilB].y + g[kLowerNoseB].y) / 4};
        // The nose model's reference width is the nostril distance (8 to 19).
        double s = (g[kNostrilB].x - g[kNostrilA].x) / nose.refWidth;
        s = std::min(s, 1.2 * S);
        score[6] = ProjectRegionShape(shN, nose, sim,
                                      {s, 0.9 * s, 0, ce.x - nose.refCenterX, ce.y - nose.refCenterY});
    }
    // The region shapes are written only after all four have been projected. The mouth placement
    // reads the lower nose points, so an earlier write of the nose would change the mouth's
    // result.
    WriteRows(eA, shA, g);
    WriteRows(eB, shB, g);
    for (int r = 0; r < mouth.pointCount; ++r) {
        const int k = mouth.pointIndex[static_cast<size_t>(r)];
        Point2D64& gp = g[static_cast<size_t>(k)];
        // The corners again take only part of the model's move, which leaves room for a wide or
        // crooked mouth. If the model wants a corner 10 further right and 10 lower, it moves by 3
        // and 5.
        if (k == kMouthCornerA || k == kMouthCornerB)
            gp = {gp.x + 0.3 * (shM[r].x - gp.x), gp.y + 0.5 * (shM[r].y - gp.y)};
        else
            gp = shM[r];
    }
    if (mouth.pointCount == 4) DeriveLipGridPoints(g);
    WriteRows(nose, shN, g);
    int outside = 0;
    for (int k = kFirstFeaturePoint; k < kTrackedPointCount; ++k) {
        p[static_cast<size_t>(k)] = BoxToFaceImage(g[static_cast<size_t>(k)], box);
        if (!IsInsideMargin(p[static_cast<size_t>(k)].x, p[static_cast<size_t>(k)].y, c.faceImageSize[1],
                            c.faceImageSize[0]))
            ++outside;
    }
    return VoteRegionScores({score[1], score[2], score[3], score[4], score[5], score[6]},
                            c.similarityThreshold, outside, warning, m_eyesUnderLenses);
}

int VoteRegionScores(const std::array<double, 6>& scores, double threshold, int outsideCount, int& warning,
                     bool eyesHidden) {
    int low = 0, veryLow = 0;
    // The first two scores belong to the eyes and are passed over when the eyes are hidden, which
    // leaves four regions to vote.
    for (size_t i = eyesHidden ? 2 : 0; i < scores.size(); ++i) {
        const double v = scores[i];
        // A score that is not a number counts as low.
        if (!(v >= threshold)) ++low;
        if (!(v >= 0.4)) ++veryLow;
    }
    // More than half of the regions seen low.
    int result = 0;
    // Loss needs four of the six scores low, or three of the four when the eyes are hidden; two
    // very low ones are enough in either case. Without a failure the warning is left as the caller
    // set it.
    if (low > (eyesHidden ? 2 : 3) || veryLow >= 2) {
        warning = kWarningLost;
        result = kResultLost;
    }
    // Checked last, so a face running out of the image is reported as such even when its scores
    // also call it lost.
    if (outsideCount > 5) {
        warning = kWarningBorder;
        result = kResultBorder;
    }
    return result;
}

// Takes new track jets, but on a head that keeps still only at the lower lip centre, since the
// mouth can move without the head. The other points then keep the jets, similarities and
// corrections of the last moving frame.
void FaceTracker::UpdateJetSimilaritiesMode1() {
    TrackerCore& c = *m_core;
    const auto& p = c.facePoints;
    const Point2D64 mid = Mid(c.eyeCentres[0], c.eyeCentres[1]);
    // The first frame after a start has no still-head reference yet: it
    // counts as moving, so the jets are taken on a tracked frame.
    const bool first = !m_still.set;
    // The differences are truncated to integers before the limits: only a
    // change of 1 or more in an angle or the scale counts as movement.
    auto small = [](double diff, double limit) { return std::fabs(std::trunc(diff)) < limit; };
    // previousPose is third, second, first.
    const float prevAngle[3] = {c.previousPose[2], c.previousPose[1], c.previousPose[0]};
    // Each quantity but the eye midpoint is compared both with the still-head reference and with
    // the previous frame. The reference test catches a slow drift whose steps are too small to
    // show from one frame to the next.
    bool still = !first;
    for (int i = 0; i < 3 && still; ++i) {
        const double a = c.poseAngles[static_cast<size_t>(i)];
        still = still && small(a - m_still.angles[i], 0.03) && small(a - prevAngle[i], 0.03);
    }
    still =
        still && small(c.poseScale - m_still.scale, 0.004) && small(c.poseScale - c.previousPose[3], 0.004);
    // After truncation a limit of 2 lets the eye midpoint move by anything under 2 pixels in x and
    // y: 1.9 counts as still, 2.0 as moving.
    still = still && small(mid.x - m_still.eyeMid.x, 2) && small(mid.y - m_still.eyeMid.y, 2);
    const int W = c.faceImageSize[0], H = c.faceImageSize[1];
    if (still) {
        const float x = static_cast<float>(p[kLowerLipCentre].x),
                    y = static_cast<float>(p[kLowerLipCentre].y);
        if (x > 5 && x < W - 5 && y > 5 && y < H - 5)
            DampedCorrection(kLowerLipCentre, MatchJet(kLowerLipCentre, true));
        return;
    }
    // The reference is renewed only on frames that count as moving. Renewing it on still frames
    // too would let slow movement pass unnoticed.
    m_still.set = true;
    for (int i = 0; i < 3; ++i) m_still.angles[i] = c.poseAngles[static_cast<size_t>(i)];
    m_still.scale = c.poseScale;
    m_still.eyeMid = mid;
    for (int k = kFirstFeaturePoint; k < kTrackedPointCount; ++k) {
        // Lid and side lip points are derived from other points, so no track jets are taken for
        // them here.
        if (IsLidPoint(k) || IsSideLipPoint(k)) continue;
        const double x = p[static_cast<size_t>(k)].x, y = p[static_cast<size_t>(k)].y;
        // A point too near the border keeps its older jet, similarity and correction, so a jet is
        // not taken from a patch that reaches over the edge.
        if (x > 5 && x < W - 6 && y > 5 && y < H - 6) DampedCorrection(k, MatchJet(k, true));
    }
}

// Three votes in turn, over all points, over the rows of the working model and over the regions;
// the first that fails marks the frame lost. A result already set by an earlier step is left
// alone. The lid and side lip similarities are averaged again first, as the matches may have
// changed their source points.
void FaceTracker::VoteTrackingLoss() {
    TrackerCore& c = *m_core;
    if (c.frameResult != 0) return;
    auto& s = c.pointSimilarity;
    s[kUpperLidA] = s[kLowerLidA] = (s[kEyeOuterA] + s[kEyeInnerA]) / 2;
    s[kUpperLidB] = s[kLowerLidB] = (s[kEyeOuterB] + s[kEyeInnerB]) / 2;
    s[kUpperLipA] = (s[kMouthCornerA] + s[kUpperLipCentre]) / 2;
    s[kLowerLipA] = (s[kMouthCornerA] + s[kLowerLipCentre]) / 2;
    s[kUpperLipB] = (s[kUpperLipCentre] + s[kMouthCornerB]) / 2;
    s[kLowerLipB] = (s[kLowerLipCentre] + s[kMouthCornerB]) / 2;
    // Eyes under dark lenses show the lenses, not the eyes: their points
    // neither hold the face nor vote it away, and the rest of the face votes
    // alone. The lenses also dim the jets next to them (brows, nostrils sit
    // at 0.5-0.6 on a good fit), so there the face is lost when more than
    // half of the points seen are low, or a quarter very low.
    const bool hidden = m_eyesUnderLenses;
    auto seen = [hidden](int k) {
        return !hidden || !(IsEyeCorner(k) || IsLidPoint(k) || k == kEyeCentreA || k == kEyeCentreB);
    };
    // Similarities that are not numbers count as low throughout.
    int low = 0, veryLow = 0, count = 0;
    for (int k = kFirstFeaturePoint; k < kTrackedPointCount; ++k) {
        if (!seen(k)) continue;
        ++count;
        if (!(s[static_cast<size_t>(k)] >= 0.6)) ++low;
        if (!(s[static_cast<size_t>(k)] >= 0.4)) ++veryLow;
    }
    // With the eyes visible it takes 13 low points or 6 very low ones. With them hidden the limits
    // follow the number of points seen: of 12, 7 low or 3 very low are enough.
    if (hidden ? 2 * low > count || 4 * veryLow >= count : low > 12 || veryLow >= 6) {
        c.frameResult = kResultLost;
        return;
    }
    const ShapeModel& w = *c.workModel;
    low = veryLow = count = 0;
    double sum = 0;
    for (int r = 0; r < w.pointCount; ++r) {
        const int k = w.pointIndex[static_cast<size_t>(r)];
        if (!seen(k)) continue;
        ++count;
        const double v = s[static_cast<size_t>(k)];
        if (!(v >= 0.6)) ++low;
        if (!(v >= 0.35)) ++veryLow;
        sum += v;
    }
    // The mean catches a face that is mediocre all over without many points failing the single
    // limits. The test on count keeps the division from running on no points, and a NaN sum also
    // ends in a loss.
    if ((hidden ? 2 * low > count : low > 7) || veryLow > 2 || (count > 0 && !(sum / count >= 0.6))) {
        c.frameResult = kResultLost;
        return;
    }
    const double r[6] = {(s[kEyeOuterA] + s[kEyeInnerA] + s[kUpperLidA] + s[kLowerLidA]) / 4,
                         (s[kEyeOuterB] + s[kEyeInnerB] + s[kUpperLidB] + s[kLowerLidB]) / 4,
                         (s[kMouthCornerA] + s[kUpperLipCentre] + s[kLowerLipCentre] + s[kMouthCornerB]) / 4,
                         (s[kBrowOuterA] + s[kBrowInnerA]) / 2,
                         (s[kBrowOuterB] + s[kBrowInnerB]) / 2,
                         (s[kNostrilA] + s[kLowerNoseA] + s[kNostrilB] + s[kLowerNoseB]) / 4};
    int below6 = 0, below4 = 0;
    for (int i = hidden ? 2 : 0; i < 6; ++i) {
        if (!(r[i] >= 0.6)) ++below6;
        if (!(r[i] >= 0.4)) ++below4;
    }
    // Both eyes low together mean a loss even when the other regions are good, while one low eye,
    // as on a turned head, is only counted with the rest.
    const bool eyesLow = !hidden && !(r[0] >= 0.6) && !(r[1] >= 0.6);
    // The mouth alone can decide: a mean below 0.6 over its corners and lip centres loses the
    // face, whatever the other regions say.
    if (below6 > (hidden ? 2 : 3) || below4 > 1 || eyesLow || !(r[2] >= 0.6)) c.frameResult = kResultLost;
}

// ------------------------------------------------------------------ mode 2

void FaceTracker::TrackPointsMode2() {
    TrackerCore& c = *m_core;
    auto& p = c.facePoints;
    auto& s = c.pointSimilarity;
    LidRatios(m_lidA2, m_lidB2, m_haveLidRatios2);
    // The old eye centres are saved because both shifts are measured against them, while the
    // tracking and Lids below write to the shared array.
    const Point2D64 e0 = p[kEyeCentreA], e1 = p[kEyeCentreB];
    auto track = [&](int k, Point2D64 from) {
        PhaseTrack(k, static_cast<float>(from.x), static_cast<float>(from.y));
    };
    track(kEyeInnerA, p[kEyeInnerA]);
    track(kEyeInnerB, p[kEyeInnerB]);
    const Point2D64 shift{((p[kEyeInnerA].x + p[kEyeInnerB].x) - (e0.x + e1.x)) / 2,
                          ((p[kEyeInnerA].y + p[kEyeInnerB].y) - (e0.y + e1.y)) / 2};
    track(kEyeOuterA, {p[kEyeOuterA].x + shift.x, p[kEyeOuterA].y + shift.y});
    track(kEyeOuterB, {p[kEyeOuterB].x + shift.x, p[kEyeOuterB].y + shift.y});
    const Point2D64 shift2{
        (p[kEyeOuterA].x + p[kEyeInnerA].x + p[kEyeOuterB].x + p[kEyeInnerB].x) / 4 - (e0.x + e1.x) / 2,
        (p[kEyeOuterA].y + p[kEyeInnerA].y + p[kEyeOuterB].y + p[kEyeInnerB].y) / 4 - (e0.y + e1.y) / 2};
    const ShapeModel& m = *c.activeModel;
    for (int r = 0; r < m.pointCount; ++r) {
        const int k = m.pointIndex[static_cast<size_t>(r)];
        if (IsEyeCorner(k)) continue;
        track(k, {p[static_cast<size_t>(k)].x + shift2.x, p[static_cast<size_t>(k)].y + shift2.y});
    }
    // PhaseTrack adds half the correction; mode 2 adds none.
    for (int r = 0; r < m.pointCount; ++r) {
        const int k = m.pointIndex[static_cast<size_t>(r)];
        const Point2D32 corr = c.pointCorrection[static_cast<size_t>(k)];
        p[static_cast<size_t>(k)].x -= 0.5 * corr.x;
        p[static_cast<size_t>(k)].y -= 0.5 * corr.y;
    }
    // The lower lip centre mirrors the upper one about the mouth corners, reaching half as far
    // again in y. With both corners at y = 100 and the upper centre at y = 90 it lands at y = 115.
    // It must follow the loop above so that it uses places without the correction.
    p[kLowerLipCentre] = {p[kMouthCornerB].x + p[kMouthCornerA].x - p[kUpperLipCentre].x,
                          1.25 * (p[kMouthCornerB].y + p[kMouthCornerA].y) - 1.5 * p[kUpperLipCentre].y};
    // This point has no match of its own here, so it takes the mean similarity of the three points
    // it is built from. LipPoints then uses both the place and the similarity.
    s[kLowerLipCentre] = (s[kMouthCornerB] + s[kUpperLipCentre] + s[kMouthCornerA]) / 3;
    LipPoints(true);
    Lids(m_lidA2, m_lidB2);
}

// The same path as SearchShapeMode1 with fewer reserves: model rows inside the range are taken
// outright, and the region models set the mouth corners in full. The region scores are not used;
// the vote rests on the point similarities alone, and no border count is made.
int FaceTracker::SearchShapeMode2(int& warning) {
    TrackerCore& c = *m_core;
    auto& p = c.facePoints;
    // Has to come before the fit, which reads the face points into the grid.
    LimitBrowsToLids(p);
    FaceBox box;
    std::array<Point2D64, kTrackedPointCount> g{};
    SubpixelShape shape = FitPosedFaceModel(c, box, g);
    ShapeModel& work = *c.workModel;
    for (int r = 0; r < work.pointCount; ++r) {
        if (shape[r].x > 0 && shape[r].x < 320)
            g[static_cast<size_t>(work.pointIndex[static_cast<size_t>(r)])] = shape[r];
    }
    const double S = c.poseScale;
    const auto& sim = c.pointSimilarity;
    const ShapeModel& eA = *Slot(c, kSlotEyeA);
    const ShapeModel& eB = *Slot(c, kSlotEyeB);
    const ShapeModel& mouth = *Slot(c, kSlotMouth);
    const ShapeModel& nose = *Slot(c, kSlotNose);
    double sA = (g[kEyeInnerA].x - g[kEyeOuterA].x) / eA.refWidth;
    double sB = (g[kEyeOuterB].x - g[kEyeInnerB].x) / eB.refWidth;
    if (sB / sA > 1.5 && sA < 0.5) sA = 0.5;
    if (sA / sB > 1.5 && sB < 0.5) sB = 0.5;
    sA = std::min(sA, 1.2 * S);
    sB = std::min(sB, 1.2 * S);
    SubpixelShape shA = RowsOf(eA, g), shB = RowsOf(eB, g);
    const Point2D64 ca{(g[kEyeOuterA].x + g[kEyeInnerA].x) / 2,
                       (g[kEyeOuterA].y + g[kEyeInnerA].y + g[kUpperLidA].y + g[kLowerLidA].y) / 4};
    ProjectRegionShape(shA, eA, sim, {sA, 0.9 * sA, 0, ca.x - eA.refCenterX, ca.y - eA.refCenterY});
    const Point2D64 cb{(g[kEyeOuterB].x + g[kEyeInnerB].x) / 2,
                       (g[kEyeOuterB].y + g[kEyeInnerB].y + g[kUpperLidB].y + g[kLowerLidB].y) / 4};
    ProjectRegionShape(shB, eB, sim, {sB, 0.9 * sB, 0, cb.x - eB.refCenterX, cb.y - eB.refCenterY});
    SubpixelShape shM = RowsOf(mouth, g);
    ProjectRegionShape(shM, mouth, sim, MouthRegionPlacement(g, mouth));
    SubpixelShape shN = RowsOf(nose, g);
    {
        const Point2D64 ce{(g[kNostrilA].x + g[kLowerNoseA].x + g[kNostrilB].x + g[kLowerNoseB].x) / 4,
                           (g[kNostrilA].y + g[kLowerNoseA].y + g[kNostrilB].y + g[kLowerNoseB].y) / 4};
        double s = std::min((g[kNostrilB].x - g[kNostrilA].x) / nose.refWidth, 1.2 * S);
        ProjectRegionShape(shN, nose, sim, {s, 0.9 * s, 0, ce.x - nose.refCenterX, ce.y - nose.refCenterY});
    }
    WriteRows(eA, shA, g);
    WriteRows(eB, shB, g);
    WriteRows(mouth, shM, g);
    if (mouth.pointCount == 4) DeriveLipGridPoints(g);
    WriteRows(nose, shN, g);
    for (int k = kFirstFeaturePoint; k < kTrackedPointCount; ++k)
        p[static_cast<size_t>(k)] = BoxToFaceImage(g[static_cast<size_t>(k)], box);
    return VoteModelRows(work, sim, warning);
}

// Keeps the brows in a believable place above the eyes, with y growing downwards. The inner ends
// are settled first because the outer ones are limited against them: an inner end stays at least 5
// above its upper lid, and an outer end is not lower than the inner.
void LimitBrowsToLids(std::array<Point2D64, kTrackedPointCount>& p) {
    p[kBrowInnerA].y = std::min(p[kBrowInnerA].y, p[kUpperLidA].y - 5);
    p[kBrowInnerB].y = std::min(p[kBrowInnerB].y, p[kUpperLidB].y - 5);
    p[kBrowOuterA].y = std::min(p[kBrowOuterA].y, p[kBrowInnerA].y);
    p[kBrowOuterA].x = std::max(p[kBrowOuterA].x, (p[kEyeOuterA].x + p[kUpperLidA].x) / 2);
    p[kBrowOuterB].y = std::min(p[kBrowOuterB].y, p[kBrowInnerB].y);
    p[kBrowOuterB].x = std::max(p[kBrowOuterB].x, (p[kEyeOuterB].x + p[kUpperLidB].x) / 2);
    // Limits how steeply a brow can rise to its outer end: at most a quarter of the eye distance
    // above the inner one. With the eye centres 80 apart and an inner end at y = 100, an outer end
    // at y = 70 is brought down to y = 80.
    const double q = (p[kEyeCentreB].x - p[kEyeCentreA].x) / 4;
    p[kBrowOuterA].y = std::max(p[kBrowOuterA].y, p[kBrowInnerA].y - q);
    p[kBrowOuterB].y = std::max(p[kBrowOuterB].y, p[kBrowInnerB].y - q);
}

// Counts the model's rows with low similarity; 8 below 0.6 or 4 below 0.4 mean a loss. The negated
// comparisons make a NaN count as low, and the warning is written only on a loss.
int VoteModelRows(const ShapeModel& work, const std::array<double, kTrackedPointCount>& similarity,
                  int& warning) {
    int low = 0, veryLow = 0;
    for (int r = 0; r < work.pointCount; ++r) {
        const double v = similarity[static_cast<size_t>(work.pointIndex[static_cast<size_t>(r)])];
        if (!(v >= 0.6)) ++low;
        if (!(v >= 0.4)) ++veryLow;
    }
    if (veryLow > 3 || low >= 8) {
        warning = kWarningLost;
        return kResultLost;
    }
    return 0;
}

// Takes new track jets at the model's rows in each frame, with no test for a still head as in mode
// 1. Rows within 5 pixels of the border keep their earlier jet, similarity and correction.
void FaceTracker::UpdateJetSimilaritiesMode2() {
    TrackerCore& c = *m_core;
    const int W = m_pyramid[0].cols, H = m_pyramid[0].rows;
    const ShapeModel& w = *c.workModel;
    for (int r = 0; r < w.pointCount; ++r) {
        const int k = w.pointIndex[static_cast<size_t>(r)];
        const float x = static_cast<float>(c.facePoints[static_cast<size_t>(k)].x);
        const float y = static_cast<float>(c.facePoints[static_cast<size_t>(k)].y);
        if (x > 5 && x < W - 5 && y > 5 && y < H - 5) DampedCorrection(k, MatchJet(k, true));
    }
}

// A single vote over the working model's rows: 8 below 0.6, 4 below 0.35 or a mean below 0.6 lose
// the face. It should run after UpdateJetSimilaritiesMode2 so that it judges the current frame,
// and it leaves an earlier failure as it is.
void FaceTracker::VoteTrackingLossMode2() {
    TrackerCore& c = *m_core;
    if (c.frameResult != 0) return;
    const ShapeModel& w = *c.workModel;
    int low = 0, veryLow = 0;
    double sum = 0;
    for (int r = 0; r < w.pointCount; ++r) {
        const double v = c.pointSimilarity[static_cast<size_t>(w.pointIndex[static_cast<size_t>(r)])];
        if (!(v >= 0.6)) ++low;
        if (!(v >= 0.35)) ++veryLow;
        sum += v;
    }
    if (low > 7 || veryLow > 3)
        c.frameResult = kResultLost;
    else if (w.pointCount > 0 && !(sum / w.pointCount >= 0.6))
        c.frameResult = kResultLost;
}

}  // namespace tracker
