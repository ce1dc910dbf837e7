#include "tracker/ZamoTracker.h"

#include <cmath>
#include <new>

#include "tracker/ExpressionMapper.h"
#include "tracker/FaceTracker.h"
#include "tracker/ZamoFD.h"

namespace tracker {

namespace {

// The held fit is checked against the face detector every this many tracked
// frames (two or three times a second from a webcam; the detector alone
// takes a few milliseconds, the start search is paid only when the check
// fails).
constexpr int kHeldFitCheckFrames = 10;
// The detector's eyes must lie this near the held ones (mean of both eyes,
// in held eye distances) for the held fit to stand; its own eyes scatter by
// about a tenth of that.
constexpr double kHeldFitEyeLimit = 0.3;
// Between this and kHeldFitEyeLimit a fresh start is tried and kept only when
// it fits the frame better than the held fit by kBetterFitMargin (mean jet
// similarity of the start model's points).
constexpr double kHeldFitDoubtLimit = 0.15;
constexpr double kBetterFitMargin = 0.05;
// ... and a face found further away than this (its eye midpoint from the
// held one, in held eye distances) is another face: the held one stands.
constexpr double kOtherFaceDistance = 1.5;

// A held fit whose pose or eyes moved this much since the last check is
// checked now, not at the tenth frame: a fit sliding off the face shows first
// as a pose or an eye line running away (the detector alone costs a few ms).
constexpr float kCheckSoonAngleRad = 0.2618f;  // 15 degrees, any of the three angles
constexpr double kCheckSoonMove = 0.5;         // eye midpoint, in eye distances
constexpr double kCheckSoonSpread = 0.2;       // relative change of the eye distance
// Held and detected eye lines turned further apart than this mean a twisted
// fit, even with both eyes within kHeldFitEyeLimit.
constexpr double kHeldFitRollLimitRad = 0.2094;  // 12 degrees; the detector's eye line scatters 2-4
// The detector's eye line beyond this roll does not contradict a roll loss.
constexpr double kAngleLossRollRad = 0.6981;  // 40 degrees

bool IsAngleLoss(int result) {
    return result == kResultLostThirdAngle || result == kResultLostSecondAngle ||
           result == kResultLostFirstAngle;
}

double Distance(Point2D32 a, double x, double y) {
    return std::hypot(a.x - x, a.y - y);
}

const int kEyeCentreIndices[2] = {kEyeCentreA, kEyeCentreB};

}  // namespace

ZamoTracker::ZamoTracker()
    : m_detector(new (std::nothrow) ZamoFD()),
      m_tracker(new (std::nothrow) FaceTracker()),
      m_mapper(new (std::nothrow) ExpressionMapper()) {}

ZamoTracker::~ZamoTracker() {
    delete m_detector;
    delete m_tracker;
    delete m_mapper;
}

bool ZamoTracker::Initialize(const char* faceCascadePath, const char* eyeClassifierPath, const char* jetPath,
                             const char* shapePath) {
    if (m_detector == nullptr || m_tracker == nullptr || m_mapper == nullptr) return false;
    if (!m_detector->Initialize(faceCascadePath, eyeClassifierPath)) return false;
    if (!m_tracker->Initialize(jetPath, shapePath)) return false;
    m_tracker->core().SetSimilarityThreshold(0.6f);
    // The mean of the best three holds the points nearer on faces the models
    // never saw than the best candidate alone (tracker-eval --match-average).
    m_tracker->core().SetAveragedCandidates(kMatchAveragedCandidates);
    if (!m_mapper->LoadNeutral(ExpressionMapper::kNeutralFace, kTrackedPointCount)) return false;
    return true;
}

bool ZamoTracker::SetImageProperty(int width, int height, int channels) {
    if (width == m_width && height == m_height && channels == m_channels) return true;
    if (channels != 3) return false;
    // Sizes the frame buffers can hold and the detector accepts.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return false;
    m_width = width;
    m_height = height;
    m_channels = 3;
    if (m_tracker != nullptr) m_tracker->SetImageProperty(height, width);
    return true;
}

bool ZamoTracker::WriteOutputs(void* points, float* pose, float* aligned) {
    float head[kHeadPoseCount];
    if (!m_tracker->GetHeadPose(head, kHeadPoseCount)) return false;
    for (float v : head)
        if (!std::isfinite(v)) return false;
    auto* records = static_cast<TrackingPoint*>(points);
    if (records != nullptr) m_tracker->GetPoints(records, kTrackedPointCount, nullptr);
    if (pose != nullptr)
        for (int i = 0; i < kHeadPoseCount; ++i) pose[i] = head[i];
    if (aligned != nullptr) m_tracker->GetAlignedPoints(aligned);
    return true;
}

int ZamoTracker::Detect(const unsigned char* frame, void* points, float* pose, float* aligned) {
    if (m_detector == nullptr || m_tracker == nullptr) return kResultNoFace;
    FaceDetection face;
    if (!m_detector->Detect(frame, m_height, m_width, face)) return kResultNoFace;
    if (!m_tracker->Start(frame, face.eyeA, face.eyeB, face.eyesFromLenses)) return kResultStartFailed;
    if (!WriteOutputs(points, pose, aligned)) return kResultStartFailed;
    m_framesSinceCheck = 0;
    RememberCheckedFit();
    return kResultOk;
}

void ZamoTracker::RememberCheckedFit() {
    m_haveChecked = m_tracker->GetHeadPose(m_checkedPose, kHeadPoseCount) &&
                    m_tracker->GetPoints(m_checkedEyes, 2, kEyeCentreIndices);
}

bool ZamoTracker::MovedSinceCheck() const {
    if (!m_haveChecked) return false;
    float pose[kHeadPoseCount];
    TrackingPoint eyes[2];
    if (!m_tracker->GetHeadPose(pose, kHeadPoseCount) || !m_tracker->GetPoints(eyes, 2, kEyeCentreIndices))
        return false;
    for (int k = 3; k < kHeadPoseCount; ++k)
        if (std::fabs(pose[k] - m_checkedPose[k]) > kCheckSoonAngleRad) return true;
    const double was =
        std::hypot(m_checkedEyes[1].x - m_checkedEyes[0].x, m_checkedEyes[1].y - m_checkedEyes[0].y);
    const double now = std::hypot(eyes[1].x - eyes[0].x, eyes[1].y - eyes[0].y);
    if (!(was > 0) || !(now > 0)) return true;
    if (std::fabs(now - was) > kCheckSoonSpread * was) return true;
    return std::hypot(pose[0] - m_checkedPose[0], pose[1] - m_checkedPose[1]) > kCheckSoonMove * was;
}

int ZamoTracker::Track(const unsigned char* frame, void* points, float* pose, int& warning, float* aligned) {
    warning = kWarningNone;
    if (m_tracker == nullptr) return kResultNullFrame;
    int result = m_tracker->Track(frame, warning);
    if (IsAngleLoss(result)) result = ConfirmAngleLoss(frame, result, warning);
    if (result != kResultOk) {
        m_framesSinceCheck = 0;
        m_haveChecked = false;
        return result;
    }
    if (++m_framesSinceCheck >= kHeldFitCheckFrames || MovedSinceCheck()) {
        m_framesSinceCheck = 0;
        CheckHeldFit(frame);
        RememberCheckedFit();
    }
    if (!WriteOutputs(points, pose, aligned)) {
        warning = kWarningLost;
        return kResultLost;
    }
    return kResultOk;
}

// The shape step refines a fit only locally, and the loss vote's jet
// similarities stay high on a fit that slid half an eye distance along the
// face, so a wrong start could be held for seconds. The detector's eyes are
// an independent look: where they disagree with the held eye centres, the
// face is started afresh from them (as Detect would on the next frame after
// a loss, without the lost frame). Eye lines turned apart count as
// disagreeing too: a fit twisted about one eye keeps the other in place.
void ZamoTracker::CheckHeldFit(const unsigned char* frame) {
    if (m_detector == nullptr) return;
    TrackingPoint held[kTrackedPointCount];
    if (!m_tracker->GetPoints(held, kTrackedPointCount, nullptr)) return;
    FaceDetection face;
    if (!m_detector->Detect(frame, m_height, m_width, face)) return;
    const double ed =
        std::hypot(held[kEyeCentreB].x - held[kEyeCentreA].x, held[kEyeCentreB].y - held[kEyeCentreA].y);
    if (!(ed > 0)) return;
    const double mx = (held[kEyeCentreA].x + held[kEyeCentreB].x) / 2.0,
                 my = (held[kEyeCentreA].y + held[kEyeCentreB].y) / 2.0;
    const Point2D32 mid{(face.eyeA.x + face.eyeB.x) / 2, (face.eyeA.y + face.eyeB.y) / 2};
    if (Distance(mid, mx, my) > kOtherFaceDistance * ed) return;
    // Glasses taken off: the held fit carries its eyes blind, the detector sees
    // them now.
    if (m_tracker->eyesUnderLenses() && !face.eyesFromLenses) {
        if (m_tracker->RestartIfBetter(frame, face.eyeA, face.eyeB, 0.0, false)) ++m_heldFitRestarts;
        return;
    }
    const double off = (Distance(face.eyeA, held[kEyeCentreA].x, held[kEyeCentreA].y) +
                        Distance(face.eyeB, held[kEyeCentreB].x, held[kEyeCentreB].y)) /
                       2;
    const double heldRoll =
        std::atan2(held[kEyeCentreB].y - held[kEyeCentreA].y, held[kEyeCentreB].x - held[kEyeCentreA].x);
    const double seenRoll = std::atan2(face.eyeB.y - face.eyeA.y, face.eyeB.x - face.eyeA.x);
    if (off <= kHeldFitEyeLimit * ed && std::fabs(heldRoll - seenRoll) <= kHeldFitRollLimitRad) {
        // Eyes off by a clear margin, yet within the scatter a wrong pair of
        // the detector's can show: a fit locked onto the brows stays here
        // for good. A fresh start decides, kept only when it fits this frame
        // better than the held fit.
        if (off > kHeldFitDoubtLimit * ed &&
            m_tracker->RestartIfBetter(frame, face.eyeA, face.eyeB, kBetterFitMargin, face.eyesFromLenses))
            ++m_heldFitRestarts;
        return;
    }
    // The detector's eye pair is wrong now and then, mostly on a turned head:
    // a start that fails on it, or fits the frame worse than the held fit,
    // says nothing against the held fit. It stands, and the next check looks
    // again.
    if (m_tracker->RestartIfBetter(frame, face.eyeA, face.eyeB, 0.0, face.eyesFromLenses))
        ++m_heldFitRestarts;
}

// A lost frame is reported as lost by an angle when the last tracked pose is
// beyond the angle limits. That pose comes from the points alone: a fit that
// slid along the face turns it as far as a turned head would. A frontal face
// with both eyes where the face was held (the detector finds no face turned
// that far) shows the head was not turned away: the frame is a plain loss.
int ZamoTracker::ConfirmAngleLoss(const unsigned char* frame, int result, int& warning) {
    if (m_detector == nullptr) return result;
    TrackingPoint held[2];
    if (!m_tracker->GetPoints(held, 2, kEyeCentreIndices)) return result;
    const double ed = std::hypot(held[1].x - held[0].x, held[1].y - held[0].y);
    if (!(ed > 0) || !std::isfinite(ed)) return result;
    FaceDetection face;
    if (!m_detector->Detect(frame, m_height, m_width, face)) return result;
    const Point2D32 mid{(face.eyeA.x + face.eyeB.x) / 2, (face.eyeA.y + face.eyeB.y) / 2};
    if (Distance(mid, (held[0].x + held[1].x) / 2.0, (held[0].y + held[1].y) / 2.0) > kOtherFaceDistance * ed)
        return result;
    if (std::fabs(std::atan2(face.eyeB.y - face.eyeA.y, face.eyeB.x - face.eyeA.x)) > kAngleLossRollRad)
        return result;
    warning = kWarningLost;
    return kResultLost;
}

bool ZamoTracker::DoMapping(const float* aligned, float* expressions, void* offsets) {
    if (m_mapper == nullptr || aligned == nullptr || expressions == nullptr) return false;
    auto* records = static_cast<TrackingPoint*>(offsets);
    if (!m_calibrate) return m_mapper->Map(aligned, expressions, records, kExpressionCount);
    if (!m_mapper->Calibrate(aligned, kTrackedPointCount)) return false;
    for (int i = 0; i < kExpressionCount; ++i) expressions[i] = 0;
    if (records != nullptr) {
        for (int k = 0; k < kTrackedPointCount; ++k) records[k].x = records[k].y = records[k].z = 0;
    }
    m_calibrate = false;
    return true;
}

void ZamoTracker::EnableCalibrate() {
    m_calibrate = true;
}

void ZamoTracker::SetTrackingMode(int mode) {
    m_mode = mode;
    if (m_tracker != nullptr) m_tracker->SetTrackingMode(mode);
}

int ZamoTracker::trackingMode() const {
    return m_tracker != nullptr ? m_tracker->trackingMode() : m_mode;
}

}  // namespace tracker
