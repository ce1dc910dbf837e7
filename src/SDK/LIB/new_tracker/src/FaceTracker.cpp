/*
 * Follows one face through a video. Start fits the points to the face from two detected eye
 * positions, Track carries them from frame to frame, and RestartIfBetter tries a fresh start
 * against the face already held. A step takes the frame into m_gray, lays a face image around the
 * eye centres, moves and checks the points there, then maps them back with MapPointsToImage, so
 * after a completed step facePoints and eyeCentres are in image coordinates. Initialize comes
 * first: without an active model Start fails and Track reports a lost face.
 */
#include "tracker/FaceTracker.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace tracker {

namespace {

// Pose angle limits in radians: a warning beyond the first, a lost face
// reported by its angle beyond the second.
constexpr float kThirdAngleWarnRad = 0.4363f;  // 25 degrees
constexpr float kThirdAngleLostRad = 0.5236f;  // 30 degrees
constexpr float kSideAngleWarnRad = 0.5236f;   // 30 degrees (second and first angle)
constexpr float kSideAngleLostRad = 0.6981f;   // 40 degrees
// Face scale (1 = the model's size): warnings beyond the inner limits, the face
// given up beyond the outer ones.
constexpr float kScaleCloseWarn = 1.9f;
constexpr float kScaleTooLarge = 2.2f;
constexpr float kScaleFarWarn = 0.7f;
constexpr float kScaleTooSmall = 0.5f;
// Image margins in pixels: points nearer the border than kBorderWarnPx warn,
// nearer than kBorderLostPx end tracking.
constexpr int kBorderWarnPx = 30;
constexpr int kBorderLostPx = 5;
// Eye centres closer than this (face-image pixels) mean the face is lost.
constexpr double kMinEyeDistancePx = 5;
// A predicted eye move beyond this many pixels is trusted only by half.
constexpr double kMaxPredictedMovePx = 9;
// Lenses a followed face's eyes are under are seen while the middle of each is
// darker than this share of the nose's gray and than kLensHeldDarkest.
constexpr double kLensHeldSkinRatio = 0.6;
constexpr double kLensHeldDarkest = 100;

bool Beyond(float v, float limit) {
    return v > limit || v < -limit;
}

}  // namespace

// The bank holds two filters, one for each inner eye corner. The face image and its pyramid start
// black at their full size, so they can be read before the first frame.
FaceTracker::FaceTracker()
    : m_core(std::make_unique<TrackerCore>()), m_filters(std::make_unique<EyeKalmanBank>(2)) {
    m_colour.create(m_height, m_width, CV_8UC3);
    m_gray.create(m_height, m_width, CV_8UC1);
    m_faceImage = cv::Mat::zeros(kFaceImageSize, kFaceImageSize, CV_8UC1);
    for (int l = 0; l < kPyramidLevels; ++l)
        m_pyramid[static_cast<size_t>(l)] = cv::Mat::zeros(kFaceImageSize >> l, kFaceImageSize >> l, CV_8UC1);
}

FaceTracker::~FaceTracker() = default;

bool FaceTracker::Initialize(const char* jetPath, const char* shapePath) {
    return m_core->LoadTrackerModels(jetPath, shapePath);
}

// FrameIntake reads m_height rows of m_width * 3 bytes, so the size set here must match the frames
// before one is passed in.
void FaceTracker::SetImageProperty(int height, int width) {
    if (height == m_height && width == m_width) return;
    m_height = height;
    m_width = width;
    m_colour.create(m_height, m_width, CV_8UC3);
    m_gray.create(m_height, m_width, CV_8UC1);
}

void FaceTracker::SetTrackingMode(int mode) {
    if (mode == 1 || mode == 2) m_mode = mode;
}

// Frames come bottom row first and without padding. Row 0 goes to the last image row, so y grows
// downward from here on, and the eye positions given to Start refer to this flipped image.
void FaceTracker::FrameIntake(const unsigned char* frame) {
    const size_t row = static_cast<size_t>(m_width) * 3;
    for (int r = 0; r < m_height; ++r) {
        std::copy(frame + static_cast<size_t>(r) * row, frame + static_cast<size_t>(r + 1) * row,
                  m_colour.ptr<uint8_t>(m_height - 1 - r));
    }
    cv::cvtColor(m_colour, m_gray, cv::COLOR_RGB2GRAY);
}

void FaceTracker::BuildFaceImage() {
    WarpToFaceFrame(m_frame, m_gray, m_faceImage);
    BuildFacePyramid(m_faceImage, m_pyramid);
}

void FaceTracker::EyeCentresFromCorners() {
    auto& p = m_core->facePoints;
    auto& e = m_core->eyeCentres;
    e[0] = {(p[kEyeOuterA].x + p[kEyeInnerA].x) / 2, (p[kEyeOuterA].y + p[kEyeInnerA].y) / 2};
    e[1] = {(p[kEyeOuterB].x + p[kEyeInnerB].x) / 2, (p[kEyeOuterB].y + p[kEyeInnerB].y) / 2};
    p[kEyeCentreA] = e[0];
    p[kEyeCentreB] = e[1];
}

// Works in place, so it may run only once per step: a second call would take image positions for
// face-image ones. The eye centres are refreshed as well because Track lays the next face image
// around them.
void FaceTracker::MapPointsToImage() {
    auto& p = m_core->facePoints;
    for (Point2D64& q : p) q = FaceFrameToImage(m_frame, q);
    m_core->eyeCentres[0] = p[kEyeCentreA];
    m_core->eyeCentres[1] = p[kEyeCentreB];
}

bool FaceTracker::Start(const unsigned char* frame, Point2D32 eyeA, Point2D32 eyeB, bool eyesUnderLenses) {
    return StartTries(frame, eyeA, eyeB, eyesUnderLenses, true);
}

// Starts from the detected eyes and, when the fit scores below kRetryStartBelow, tries again with
// the eyes closer together or further apart and keeps the best. Eyes under lenses get a single try
// and no score. On false the state is whatever the last try left, which RestartIfBetter undoes
// from its own copy.
bool FaceTracker::StartTries(const unsigned char* frame, Point2D32 eyeA, Point2D32 eyeB, bool eyesUnderLenses,
                             bool intake) {
    m_haveStartFit = false;
    bool started = StartAt(frame, eyeA, eyeB, eyesUnderLenses, intake);
    if (frame == nullptr || m_core->activeModel == nullptr || eyesUnderLenses) {
        if (started) MatchStartJets(nullptr);
        return started;
    }
    // A failed first try counts as -1, so a retry that starts and scores 0 still beats it.
    double best = started ? FitSimilarity() : -1;
    if (best >= kRetryStartBelow) {
        MatchStartJets(nullptr);
        m_startFit = best;
        m_haveStartFit = true;
        return started;
    }
    // The detector's eye distance is often a tenth out on small or blurred
    // faces, and the start search does not recover the face's scale from
    // it: the nose and mouth then sit a tenth off for good.
    HeldFit bestFit = Hold();
    // The next StartAt rebuilds m_pyramid and m_startPoints, and Hold does not cover either of
    // them.
    if (started) KeepStartImage();
    const double mx = (eyeA.x + eyeB.x) / 2.0, my = (eyeA.y + eyeB.y) / 2.0;
    // Half the eye distance as a vector: scaling it about the midpoint changes the distance but
    // not the place or the tilt. Eyes at x 100 and 160 with a spread of 0.9 become 103 and 157.
    const double hx = (eyeB.x - eyeA.x) / 2.0, hy = (eyeB.y - eyeA.y) / 2.0;
    bool lastIsBest = true;
    // The retry the first fit points to goes first: where the fit drew the
    // eyes closer together than the detector's, the eyes closer. When it fits
    // better than the first try, the other way is not tried.
    double spreads[2] = {kRetryCloser, kRetryApart};
    // Only a first try that started has fitted eyes to compare with the detected ones. After a
    // failed one the order stays as listed and both spreads may be tried.
    const bool pointed = started;
    if (pointed) {
        const auto& q = m_core->facePoints;
        const double fitted =
            std::hypot(q[kEyeCentreB].x - q[kEyeCentreA].x, q[kEyeCentreB].y - q[kEyeCentreA].y);
        const double seen =
            std::hypot(static_cast<double>(eyeB.x) - eyeA.x, static_cast<double>(eyeB.y) - eyeA.y);
        if (FirstRetrySpread(fitted, seen) != spreads[0]) std::swap(spreads[0], spreads[1]);
    }
    for (double spread : spreads) {
        const Point2D32 a{static_cast<float>(mx - spread * hx), static_cast<float>(my - spread * hy)};
        const Point2D32 b{static_cast<float>(mx + spread * hx), static_cast<float>(my + spread * hy)};
        lastIsBest = false;
        // No intake here, as this frame is already in m_gray, from the first try or from
        // RestartIfBetter.
        if (!StartAt(frame, a, b, false, false)) continue;
        const double f = FitSimilarity();
        if (f > best) {
            best = f;
            bestFit = Hold();
            started = lastIsBest = true;
            KeepStartImage();
            // A try that fits well has found the face's scale: the other is not needed.
            if (best >= kRetryStartBelow || pointed) break;
        }
    }
    // A later and worse try has overwritten the tracker. The best state must be back before
    // MatchStartJets, which sets facePoints aside and restores them, and would otherwise preserve
    // the wrong points.
    if (started && !lastIsBest) Resume(bestFit);
    if (started) MatchStartJets(lastIsBest ? nullptr : &m_keptStart);
    // The kept fit's points are the ones its FitSimilarity was taken on.
    m_startFit = best;
    m_haveStartFit = started;
    return started;
}

void FaceTracker::KeepStartImage() {
    for (size_t l = 0; l < m_pyramid.size(); ++l) m_pyramid[l].copyTo(m_keptStart.pyramid[l]);
    m_keptStart.points = m_startPoints;
}

// Null means that the live pyramid and m_startPoints already belong to the try being kept.
// Otherwise the kept pyramid is swapped in, which exchanges the images without copying pixels. The
// image positions in facePoints are set aside for the match and put back afterwards.
void FaceTracker::MatchStartJets(StartImage* kept) {
    if (m_mode != 1) return;
    if (kept != nullptr) {
        std::swap(m_pyramid, kept->pyramid);
        m_startPoints = kept->points;
    }
    // The matches are taken where the search left the points, in its face image.
    auto& p = m_core->facePoints;
    const std::array<Point2D64, kTrackedPointCount> inImage = p;
    p = m_startPoints;
    MatchStartJetsMode1();
    p = inImage;
}

// Makes one start: normalises the frame from the eyes, runs the mode's start search in the face
// image, maps the points back, then seeds the filters and the pose. It can return false after
// state has changed, so a caller that wants the former state must hold it first.
bool FaceTracker::StartAt(const unsigned char* frame, Point2D32 eyeA, Point2D32 eyeB, bool eyesUnderLenses,
                          bool intake) {
    if (frame == nullptr || m_core->activeModel == nullptr) return false;
    // The still-head reference is the held face's: a new start takes its own.
    m_still.set = false;
    m_eyesUnderLenses = eyesUnderLenses;
    TrackerCore& c = *m_core;
    if (intake) FrameIntake(frame);
    c.eyeCentres[0] = {eyeA.x, eyeA.y};
    c.eyeCentres[1] = {eyeB.x, eyeB.y};
    m_frame.eyeA = c.eyeCentres[0];
    m_frame.eyeB = c.eyeCentres[1];
    if (!NormalizeFace(m_frame)) return false;
    c.eyeCentres[0] = ImageToFaceFrame(m_frame, c.eyeCentres[0]);
    c.eyeCentres[1] = ImageToFaceFrame(m_frame, c.eyeCentres[1]);
    BuildFaceImage();
    c.frameResult = m_mode == 1 ? StartSearchMode1() : StartSearchMode2();
    if (c.frameResult != 0) return false;
    EyeCentresFromCorners();
    // Mode 1's jets are matched by Start on the try it keeps (MatchStartJets).
    if (m_mode == 1)
        StartPoseMode1();
    else
        FinishStartMode2();
    // Taken before MapPointsToImage because MatchStartJets needs the points where they lie in the
    // pyramid.
    m_startPoints = c.facePoints;
    MapPointsToImage();
    for (const Point2D64& q : c.facePoints)
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
    const Point2D64 eyes[2] = {c.facePoints[kEyeInnerA], c.facePoints[kEyeInnerB]};
    // The filters work on image positions, so they are seeded after the mapping; Track compares
    // their predictions with facePoints in the same coordinates.
    m_filters->Init(eyes, 2);
    UpdateHeadPose();
    return true;
}

// Copies tracking state that a start overwrites, for Resume to put back. The rotation is cloned
// because copying a cv::Mat shares its pixels. The values are passed by position, so their order
// must match HeldFit's.
FaceTracker::HeldFit FaceTracker::Hold() const {
    const TrackerCore& c = *m_core;
    return {c.facePoints,       c.eyeCentres,    c.pointSimilarity, c.pointCorrection,
            c.trackJets,        c.previousPose,  c.poseAngles,      c.poseScale,
            c.frameResult,      m_lastValidPose, m_frame,           m_faceBox,
            m_rotation.clone(), *m_filters,      m_eyesUnderLenses, m_still};
}

void FaceTracker::Resume(const HeldFit& h) {
    TrackerCore& c = *m_core;
    c.facePoints = h.points;
    c.eyeCentres = h.eyes;
    c.pointSimilarity = h.similarity;
    c.pointCorrection = h.correction;
    c.trackJets = h.jets;
    c.previousPose = h.previousPose;
    c.poseAngles = h.poseAngles;
    c.poseScale = h.poseScale;
    c.frameResult = h.frameResult;
    m_lastValidPose = h.lastValidPose;
    m_frame = h.frame;
    m_faceBox = h.faceBox;
    m_rotation = h.rotation.clone();
    *m_filters = h.filters;
    m_eyesUnderLenses = h.eyesUnderLenses;
    m_still = h.still;
}

// Both fits are scored on the same frame, and the new one must win by more than the margin:
// against a held fit of 0.80 and a margin of 0.05 it needs more than 0.85. Otherwise the held face
// is put back and followed on.
bool FaceTracker::RestartIfBetter(const unsigned char* frame, Point2D32 eyeA, Point2D32 eyeB, double margin,
                                  bool eyesUnderLenses) {
    if (frame == nullptr) return false;
    const HeldFit held = Hold();
    FrameIntake(frame);
    // Has to come before StartTries, which overwrites the held points.
    const double heldFit = FitSimilarity();
    if (StartTries(frame, eyeA, eyeB, eyesUnderLenses, false) &&
        (m_haveStartFit ? m_startFit : FitSimilarity()) > heldFit + margin)
        return true;
    Resume(held);
    m_core->frameResult = 0;
    return false;
}

// Averages how well the jet at each of the start model's points matches that point's model jets.
// It expects facePoints in image coordinates and uses a frame and pyramid of its own, so m_frame
// and m_pyramid stay as they are.
double FaceTracker::FitSimilarity() {
    TrackerCore& c = *m_core;
    const ShapeModel& start = c.models[static_cast<size_t>(kStartModel)];
    if (start.pointCount <= 0) return 0;
    FaceFrame f;
    f.eyeA = c.facePoints[kEyeCentreA];
    f.eyeB = c.facePoints[kEyeCentreB];
    if (!NormalizeFace(f)) return 0;
    // An image of its own: the start's stays for the jets Start matches on it.
    WarpToFaceFrame(f, m_gray, m_fitImage);
    BuildFacePyramid(m_fitImage, m_fitPyramid);
    if (c.scratchJet.count < c.kernelCount()) c.scratchJet.Allocate(c.kernelCount());
    double sum = 0;
    for (int r = 0; r < start.pointCount; ++r) {
        const int k = start.pointIndex[static_cast<size_t>(r)];
        const Point2D64 q = ImageToFaceFrame(f, c.facePoints[static_cast<size_t>(k)]);
        const FeatureWindow& fw = c.featureWindows.rows[static_cast<size_t>(k)];
        const PointJetSet& models = c.modelJets[static_cast<size_t>(k)];
        // A skipped point adds nothing yet still counts in the divisor: eight points at 0.9 and
        // two skipped give 0.72, so unusable points lower the fit.
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || models.count <= 0) continue;
        c.ComputeJet(m_fitPyramid, static_cast<float>(q.x), static_cast<float>(q.y), fw.firstKernel,
                     fw.lastKernel, c.scratchJet);
        sum += c.EstimateDisplacement(c.scratchJet, models, fw.firstKernel, fw.lastKernel).similarity;
    }
    return sum / start.pointCount;
}

// Shifts the points by the predicted move, searches in the face image, checks there, maps back,
// checks again in the image and corrects the filters. frameResult carries the verdict between
// these stages: 0 is a followed face, and another value makes the pose, lid and voting stages
// before the mapping be skipped.
int FaceTracker::Track(const unsigned char* frame, int& warning) {
    if (frame == nullptr) {
        warning = kWarningNullFrame;
        return kResultNullFrame;
    }
    if (m_core->activeModel == nullptr) {
        warning = kWarningLost;
        return kResultLost;
    }
    TrackerCore& c = *m_core;
    auto& p = c.facePoints;
    FrameIntake(frame);

    // Prediction of the inner eye corners.
    Point2D64 predicted[2];
    m_filters->Predict(predicted, 2);
    // The mean of held minus predicted over both corners, subtracted from the points below.
    // Corners at x 100 and 130 predicted at 104 and 134 give dx = -4, which moves all points 4 to
    // the right.
    double dx = ((p[kEyeInnerA].x - predicted[0].x) + (p[kEyeInnerB].x - predicted[1].x)) / 2;
    double dy = ((p[kEyeInnerA].y - predicted[0].y) + (p[kEyeInnerB].y - predicted[1].y)) / 2;
    if (!std::isfinite(dx) || !std::isfinite(dy)) dx = dy = 0;
    // One axis over the limit halves both, which keeps the direction of the move: (-12, 2) becomes
    // (-6, 1).
    if (!(std::fabs(dx) <= kMaxPredictedMovePx && std::fabs(dy) <= kMaxPredictedMovePx)) {
        dx /= 2;
        dy /= 2;
    }
    for (Point2D64& q : p) q = {q.x - dx, q.y - dy};

    // The frame of the eye centres kept from the previous frame.
    m_frame.eyeA = c.eyeCentres[0];
    m_frame.eyeB = c.eyeCentres[1];
    NormalizeFace(m_frame);
    for (Point2D64& q : p) q = ImageToFaceFrame(m_frame, q);
    c.eyeCentres[0] = p[kEyeCentreA];
    c.eyeCentres[1] = p[kEyeCentreB];
    BuildFaceImage();

    c.frameResult = 0;
    if (m_mode == 1) {
        TrackPointsMode1();
        // Placed between the jet step and the shape search, so that eye corners matched afresh
        // take part in this frame's search.
        LookForLenses();
        // Snapshots for jetStepPoints and shapeStepPoints. They stay in face-image coordinates, so
        // the frame that maps them is kept alongside.
        m_jetStepPoints = p;
        m_jetStepFrame = m_frame;
        c.frameResult = SearchShapeMode1(warning);
        m_shapeStepPoints = p;
    } else {
        TrackPointsMode2();
        LookForLenses();
        c.frameResult = SearchShapeMode2(warning);
    }
    EyeCentresFromCorners();
    if (!(p[kEyeCentreB].x - p[kEyeCentreA].x >= kMinEyeDistancePx)) {  // also catches NaN
        warning = kWarningLost;
        return kResultLost;
    }

    // First border pass, in face-image coordinates against the face image.
    const int n = m_mode == 1 ? kTrackedPointCount : std::min(c.workModel->pointCount, kTrackedPointCount);
    if (OutsideFaceImageMargin(n)) {
        warning = kWarningBorder;
        c.frameResult = kResultBorder;
    }
    if (c.frameResult == 0) {
        // This pose is measured in the face image, and its third angle steers RefineEyelids. The
        // later one is measured in the image, where the scale differs, so each keeps its own last
        // good pose: previousPose here, m_lastValidPose there.
        UpdateHeadPose();
        PoseCheck(c.previousPose);
    }
    if (c.frameResult == 0) {
        if (m_mode == 1) {
            // Lids under dark lenses cannot be seen: they keep the eye model's shape.
            if (!m_eyesUnderLenses) RefineEyelids();
            UpdateJetSimilaritiesMode1();
            VoteTrackingLoss();
        } else {
            UpdateJetSimilaritiesMode2();
            VoteTrackingLossMode2();
        }
    }
    if (c.frameResult != 0) {
        // These zeros are face-image coordinates: after MapPointsToImage the points lie where the
        // face image's top left corner falls in the picture, not at (0, 0).
        for (int k = kFirstFeaturePoint; k < kTrackedPointCount; ++k) p[static_cast<size_t>(k)] = {0, 0};
    }
    MapPointsToImage();

    // Second border pass, in image coordinates.
    for (int k = 0; k < n; ++k) {
        const Point2D64 q = p[static_cast<size_t>(k)];
        // At a width of 640, x above 610 warns and x above 634 ends tracking. After a mere warning
        // the loop goes on, since a later point may lie further out.
        if (q.x < kBorderWarnPx || q.y < kBorderWarnPx || q.x > m_width - kBorderWarnPx ||
            q.y > m_height - kBorderWarnPx) {
            warning = kWarningBorder;
            if (q.x < kBorderLostPx || q.y < kBorderLostPx || q.x > m_width - kBorderLostPx - 1 ||
                q.y > m_height - kBorderLostPx - 1) {
                c.frameResult = kResultBorder;
                break;
            }
        }
    }

    if (c.frameResult == 0 || c.frameResult == kResultLost) {
        UpdateHeadPose();
        // PoseCheck expects the angles as third, second, first, while m_lastValidPose holds them
        // as first, second, third, so they are turned round here and back again below.
        std::array<float, 4> saved{m_lastValidPose[2], m_lastValidPose[1], m_lastValidPose[0],
                                   m_lastValidPose[3]};
        PoseCheck(saved);
        m_lastValidPose = {saved[2], saved[1], saved[0], saved[3]};
        const float scale = c.poseScale;
        const float first = c.poseAngles[0], second = c.poseAngles[1], third = c.poseAngles[2];
        bool stop = false;
        if (scale > kScaleCloseWarn) {
            warning = kWarningClose;
            if (scale > kScaleTooLarge) c.frameResult = kResultTooLarge;
        } else if (scale < kScaleFarWarn) {
            warning = kWarningFar;
            if (scale < kScaleTooSmall) c.frameResult = kResultTooSmall;
        }
        // A scale verdict takes precedence: once the face is too large or too small, the angles no
        // longer change the warning or the result.
        if (c.frameResult != 0 && c.frameResult != kResultLost) stop = true;
        if (!stop) {
            // The first angle over its limit, in the order third, second, first, decides the
            // warning. A lost face also gets that angle's own result: a third angle of 0.55 turns
            // kResultLost into kResultLostThirdAngle, while 0.45 leaves it as it is. A followed
            // face is only warned.
            if (Beyond(third, kThirdAngleWarnRad)) {
                warning = kWarningThirdAngle;
                if (c.frameResult == kResultLost && Beyond(third, kThirdAngleLostRad))
                    c.frameResult = kResultLostThirdAngle;
            } else if (Beyond(second, kSideAngleWarnRad)) {
                warning = kWarningSecondAngle;
                if (c.frameResult == kResultLost && Beyond(second, kSideAngleLostRad))
                    c.frameResult = kResultLostSecondAngle;
            } else if (Beyond(first, kSideAngleWarnRad)) {
                warning = kWarningFirstAngle;
                if (c.frameResult == kResultLost && Beyond(first, kSideAngleLostRad))
                    c.frameResult = kResultLostFirstAngle;
            }
        }
    }

    // Each filter state is built on the one before, so a single NaN would stay in it; such points
    // are kept out.
    const Point2D64 eyes[2] = {p[kEyeInnerA], p[kEyeInnerB]};
    if (std::isfinite(eyes[0].x) && std::isfinite(eyes[0].y) && std::isfinite(eyes[1].x) &&
        std::isfinite(eyes[1].y))
        m_filters->Correct(eyes, 2);
    // Nothing non-finite leaves the tracker as a followed face.
    if (c.frameResult == 0) {
        for (const Point2D64& q : p) {
            if (!std::isfinite(q.x) || !std::isfinite(q.y)) {
                warning = kWarningLost;
                c.frameResult = kResultLost;
                break;
            }
        }
    }
    return c.frameResult;
}

// The lenses are still where the eyes are: the middle of each (0.5 x 0.36
// eye distances about the eye centre) is dark against the skin of the nose
// below. The test is looser than the detector's (a lens it saw should not be
// dropped on a lighter frame): it tells lenses from what the points see once
// the face has gone, and the eyes then vote again.
bool FaceTracker::LensesSeen() const {
    // Reads m_faceImage, so the points must be in face-image coordinates; Track gets here through
    // LookForLenses, before the mapping.
    const auto& p = m_core->facePoints;
    const Point2D64 a = p[kEyeCentreA], b = p[kEyeCentreB];
    const Point2D64 nose{(p[kNostrilA].x + p[kNostrilB].x) / 2, (p[kNostrilA].y + p[kNostrilB].y) / 2};
    const double ed = std::hypot(b.x - a.x, b.y - a.y);
    if (!std::isfinite(ed) || !std::isfinite(nose.x) || !std::isfinite(nose.y) || ed < 4) return false;
    const cv::Rect image(0, 0, m_faceImage.cols, m_faceImage.rows);
    // Takes the median gray of a box clipped to the image, and fails when fewer than 4 pixels are
    // left. Unlike a mean, a median is hardly moved by a small bright glint on a lens.
    auto median = [&](Point2D64 c, double halfWidth, double halfHeight, double& out) {
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) return false;
        const int w = std::max(1, static_cast<int>(halfWidth)), h = std::max(1, static_cast<int>(halfHeight));
        const cv::Rect r =
            cv::Rect(static_cast<int>(c.x) - w, static_cast<int>(c.y) - h, 2 * w + 1, 2 * h + 1) & image;
        if (r.area() < 4) return false;
        std::vector<uint8_t> v;
        v.reserve(static_cast<size_t>(r.area()));
        for (int y = r.y; y < r.y + r.height; ++y) {
            const uint8_t* row = m_faceImage.ptr<uint8_t>(y);
            v.insert(v.end(), row + r.x, row + r.x + r.width);
        }
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        out = v[v.size() / 2];
        return true;
    };
    // Skin: the nose ridge two thirds of the way from the eye line to the nostrils.
    const Point2D64 mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    const Point2D64 ridge{mid.x + 2 * (nose.x - mid.x) / 3, mid.y + 2 * (nose.y - mid.y) / 3};
    double skin = 0, lensA = 0, lensB = 0;
    if (!median(ridge, 0.1 * ed, 0.1 * ed, skin) || !median(a, 0.25 * ed, 0.18 * ed, lensA) ||
        !median(b, 0.25 * ed, 0.18 * ed, lensB))
        return false;
    // Skin of 200 gives min(120, 100) = 100, and skin of 120 gives 72. Both lenses must be darker
    // than that.
    const double dark = std::min(kLensHeldSkinRatio * skin, kLensHeldDarkest);
    return lensA < dark && lensB < dark;
}

// Works one way only: once the lenses are not seen the flag stays off until a start or Resume sets
// it again.
void FaceTracker::LookForLenses() {
    if (!m_eyesUnderLenses || LensesSeen()) return;
    m_eyesUnderLenses = false;
    // The eyes vote again, on a fresh look where the face carried them.
    for (int k : kEyeCorners) DampedCorrection(k, MatchJet(k, true));
}

bool FaceTracker::OutsideFaceImageMargin(int n) const {
    // The points are in face-image coordinates here: the margin is the face
    // image's, not the camera frame's.
    const TrackerCore& c = *m_core;
    const int fw = c.faceImageSize[0], fh = c.faceImageSize[1];
    for (int k = 0; k < std::min(n, kTrackedPointCount); ++k) {
        const Point2D64 q = c.facePoints[static_cast<size_t>(k)];
        // Comparisons with NaN fail, so such a point passes here; the check at the end of Track
        // turns it into a lost face.
        if (q.x < kBorderLostPx || q.y < kBorderLostPx || q.x > fw - kBorderLostPx ||
            q.y > fh - kBorderLostPx)
            return true;
    }
    return false;
}

// Replaces an unusable pose with the last good one from saved, or stores a good one there. Three
// angles of exactly 0 count as unusable too. saved holds the third, second and first angle, then
// the scale.
void FaceTracker::PoseCheck(std::array<float, 4>& saved) {
    TrackerCore& c = *m_core;
    const float a1 = c.poseAngles[0], a2 = c.poseAngles[1], a3 = c.poseAngles[2];
    const bool allZero = a1 == 0 && a2 == 0 && a3 == 0;
    // A non-finite or non-positive scale is as unusable as a NaN angle.
    const bool bad = std::isnan(a1) || std::isnan(a2) || std::isnan(a3) || !std::isfinite(c.poseScale) ||
                     !(c.poseScale > 0) || !std::isfinite(a1) || !std::isfinite(a2) || !std::isfinite(a3);
    if (allZero || bad) {
        c.poseAngles = {saved[2], saved[1], saved[0]};
        c.poseScale = saved[3];
    } else {
        saved = {a3, a2, a1, c.poseScale};
    }
}

// Measures the pose from facePoints in whichever coordinates they are in at the time. r includes
// the scale, so dividing by it leaves the bare rotation that GetAlignedPoints needs. An unusable
// estimate leaves m_rotation as it was, but does go into poseAngles and poseScale, which is why
// Track follows this with PoseCheck.
void FaceTracker::UpdateHeadPose() {
    TrackerCore& c = *m_core;
    c.poseEstimator.SetLandmarks(c.facePoints.data());
    cv::Mat r;
    float first = 0, second = 0, third = 0, scale = 1;
    c.poseEstimator.Estimate(r, first, second, third, scale);
    c.poseAngles = {first, second, third};
    c.poseScale = scale;
    if (std::isfinite(scale) && scale > 0 && r.rows == 3 && r.cols == 3) {
        cv::Mat u = r / static_cast<double>(scale);
        if (cv::checkRange(u)) m_rotation = u;
    }
}

namespace {

std::array<Point2D64, kTrackedPointCount> InImage(const FaceFrame& frame,
                                                  const std::array<Point2D64, kTrackedPointCount>& p) {
    std::array<Point2D64, kTrackedPointCount> out;
    for (size_t k = 0; k < out.size(); ++k) out[k] = FaceFrameToImage(frame, p[k]);
    return out;
}

}  // namespace

std::array<Point2D64, kTrackedPointCount> FaceTracker::jetStepPoints() const {
    return InImage(m_jetStepFrame, m_jetStepPoints);
}

std::array<Point2D64, kTrackedPointCount> FaceTracker::shapeStepPoints() const {
    // Uses the jet step's frame because Track takes both snapshots within the same call.
    return InImage(m_jetStepFrame, m_shapeStepPoints);
}

// With the full count the points come in their own order and indexList is ignored; a smaller count
// needs the list. A bad index returns false after earlier entries have been written. z is not set
// in either case.
bool FaceTracker::GetPoints(TrackingPoint* points, int count, const int* indexList) const {
    const auto& p = m_core->facePoints;
    if (points == nullptr) return false;
    if (count == kTrackedPointCount) {
        for (int k = 0; k < kTrackedPointCount; ++k) {
            points[k].x = static_cast<float>(p[static_cast<size_t>(k)].x);
            points[k].y = static_cast<float>(p[static_cast<size_t>(k)].y);
        }
        return true;
    }
    if (count > kTrackedPointCount || indexList == nullptr) return false;
    for (int k = 0; k < count; ++k) {
        const int i = indexList[k];
        if (i < 0 || i >= kTrackedPointCount) return false;
        points[k].x = static_cast<float>(p[static_cast<size_t>(i)].x);
        points[k].y = static_cast<float>(p[static_cast<size_t>(i)].y);
    }
    return true;
}

// Fills pose with the midpoint of the eyes in x and y, the scale, and then the angles as third,
// second, first, the reverse of poseAngles.
bool FaceTracker::GetHeadPose(float* pose, int count) const {
    if (count != kHeadPoseCount || pose == nullptr) return false;
    const TrackerCore& c = *m_core;
    const auto& p = c.facePoints;
    pose[0] = static_cast<float>((p[kEyeCentreA].x + p[kEyeCentreB].x) * 0.5);
    pose[1] = static_cast<float>((p[kEyeCentreA].y + p[kEyeCentreB].y) * 0.5);
    pose[2] = c.poseScale;
    pose[3] = c.poseAngles[2];
    pose[4] = c.poseAngles[1];
    pose[5] = c.poseAngles[0];
    return true;
}

// Takes the head's rotation and size out of the points, fits them to the model's proportions and
// writes them as x, y pairs by point index, the layout ExpressionMapper reads. out needs room for
// 2 * kTrackedPointCount floats and is left untouched when there is no active model.
void FaceTracker::GetAlignedPoints(float* out) const {
    const TrackerCore& c = *m_core;
    if (out == nullptr || c.activeModel == nullptr) return;
    const cv::Mat& R = m_rotation;
    const double a = R.at<double>(0, 0), b = R.at<double>(0, 1), cc = R.at<double>(1, 0),
                 d = R.at<double>(1, 1);
    const double e = R.at<double>(0, 2), f = R.at<double>(1, 2);
    // The determinant shrinks towards 0 as the face turns side-on, where the projection cannot be
    // undone; 1 keeps the divisions below finite.
    double det = a * d - cc * b;
    if (!(std::fabs(det) > 1e-9) || !std::isfinite(det)) det = 1;
    double s2 = static_cast<double>(c.poseScale * 1.978986f);
    if (!(s2 > 0) || !std::isfinite(s2)) s2 = 1.978986;
    const auto& p = c.facePoints;
    const ShapeModel& m = *c.activeModel;
    const Point2D64 G{(p[kNostrilA].x + p[kNostrilB].x) / 2, (p[kNostrilA].y + p[kNostrilB].y) / 2};
    const Point2D64 O{(m.meanShape[kWholeRowNostrilA].x + m.meanShape[kWholeRowNostrilB].x) / 2,
                      (m.meanShape[kWholeRowNostrilA].y + m.meanShape[kWholeRowNostrilB].y) / 2};
    std::array<Point2D64, kTrackedPointCount> F{};
    for (int k = 0; k < kTrackedPointCount; ++k) {
        const Point2D64 q = p[static_cast<size_t>(k)];
        // A point is taken to be seen at G + s2 * (A * v + z * (e, f)), with A made of a, b, cc
        // and d, and is solved for v. The z term removes the sideways shift that a point's depth
        // causes when the head turns. Adding O places the result in the mean shape's coordinates.
        const double z = kPointDepth[k];
        F[static_cast<size_t>(k)] = {
            ((q.x - G.x) * d - (q.y - G.y) * b) / (det * s2) + (f * b - e * d) * z / det + O.x,
            ((q.y - G.y) * a - (q.x - G.x) * cc) / (det * s2) + (e * cc - f * a) * z / det + O.y};
    }
    // Centres and the lids' x are rebuilt from the eye corners, so a lid keeps only its height as
    // a movement of its own.
    F[kEyeCentreA] = {(F[kEyeOuterA].x + F[kEyeInnerA].x) / 2, (F[kEyeOuterA].y + F[kEyeInnerA].y) / 2};
    F[kEyeCentreB] = {(F[kEyeOuterB].x + F[kEyeInnerB].x) / 2, (F[kEyeOuterB].y + F[kEyeInnerB].y) / 2};
    F[kUpperLidA].x = F[kLowerLidA].x = F[kEyeCentreA].x;
    F[kUpperLidB].x = F[kLowerLidB].x = F[kEyeCentreB].x;
    const SubpixelShape& ms = m.meanShape;
    const double xbar = (F[kEyeOuterA].x + F[kEyeInnerA].x + F[kEyeOuterB].x + F[kEyeInnerB].x) / 4;
    const double ybar = (F[kEyeOuterA].y + F[kEyeInnerA].y + F[kEyeOuterB].y + F[kEyeInnerB].y) / 4;
    // sx matches the horizontal spacing of the eyes to the model's, and sy the height from the eye
    // line to the lower nose, so the face can be stretched differently each way. A zero divisor
    // gives inf or NaN, which is replaced by 1 below.
    double sx =
        (ms[kWholeRowLidB2].x + ms[kWholeRowLidB1].x - ms[kWholeRowEyeCentreA].x - ms[kWholeRowLidA].x) /
        (F[kEyeInnerB].x + F[kEyeOuterB].x - F[kEyeInnerA].x - F[kEyeOuterA].x);
    double sy = ((ms[kWholeRowLowerNoseB].y + ms[kWholeRowLowerNoseA].y) / 2 - m.refCenterY) /
                ((F[kLowerNoseB].y + F[kLowerNoseA].y) / 2 - ybar);
    if (!std::isfinite(sx)) sx = 1;
    if (!std::isfinite(sy)) sy = 1;
    // Scales about the middle of the four eye corners and moves that onto the model's centre: with
    // sx = 1.1 a point 10 to the right of it lands 11 to the right of refCenterX.
    for (Point2D64& q : F) q = {(q.x - xbar) * sx + m.refCenterX, (q.y - ybar) * sy + m.refCenterY};
    FaceBox box;
    box.eyeA = F[kEyeCentreA];
    box.eyeB = F[kEyeCentreB];
    FillFaceBox(box);
    for (int k = 0; k < kTrackedPointCount; ++k) {
        const Point2D64 g = FaceImageToBox(F[static_cast<size_t>(k)], box);
        // A coordinate that is not finite is written as 0, so the output holds numbers only.
        out[2 * k] = std::isfinite(g.x) ? static_cast<float>(g.x) : 0.0f;
        out[2 * k + 1] = std::isfinite(g.y) ? static_cast<float>(g.y) : 0.0f;
    }
}

}  // namespace tracker
