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
// ... and a face found further away than this (its eye midpoint from the
// held one, in held eye distances) is another face: the held one stands.
constexpr double kOtherFaceDistance = 1.5;

double Distance(Point2D32 a, double x, double y) {
    return std::hypot(a.x - x, a.y - y);
}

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
    if (!m_tracker->Start(frame, face.eyeA, face.eyeB)) return kResultStartFailed;
    if (!WriteOutputs(points, pose, aligned)) return kResultStartFailed;
    return kResultOk;
}

int ZamoTracker::Track(const unsigned char* frame, void* points, float* pose, int& warning, float* aligned) {
    warning = kWarningNone;
    if (m_tracker == nullptr) return kResultNullFrame;
    int result = m_tracker->Track(frame, warning);
    if (result != kResultOk) {
        m_framesSinceCheck = 0;
        return result;
    }
    if (++m_framesSinceCheck >= kHeldFitCheckFrames) {
        m_framesSinceCheck = 0;
        result = CheckHeldFit(frame, warning);
        if (result != kResultOk) return result;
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
// a loss, without the lost frame); a failed start reports the face lost.
int ZamoTracker::CheckHeldFit(const unsigned char* frame, int& warning) {
    if (m_detector == nullptr) return kResultOk;
    TrackingPoint held[kTrackedPointCount];
    if (!m_tracker->GetPoints(held, kTrackedPointCount, nullptr)) return kResultOk;
    FaceDetection face;
    if (!m_detector->Detect(frame, m_height, m_width, face)) return kResultOk;
    const double ed =
        std::hypot(held[kEyeCentreB].x - held[kEyeCentreA].x, held[kEyeCentreB].y - held[kEyeCentreA].y);
    if (!(ed > 0)) return kResultOk;
    const double mx = (held[kEyeCentreA].x + held[kEyeCentreB].x) / 2.0,
                 my = (held[kEyeCentreA].y + held[kEyeCentreB].y) / 2.0;
    const Point2D32 mid{(face.eyeA.x + face.eyeB.x) / 2, (face.eyeA.y + face.eyeB.y) / 2};
    if (Distance(mid, mx, my) > kOtherFaceDistance * ed) return kResultOk;
    const double off = (Distance(face.eyeA, held[kEyeCentreA].x, held[kEyeCentreA].y) +
                        Distance(face.eyeB, held[kEyeCentreB].x, held[kEyeCentreB].y)) /
                       2;
    if (off <= kHeldFitEyeLimit * ed) return kResultOk;
    ++m_heldFitRestarts;
    if (!m_tracker->Start(frame, face.eyeA, face.eyeB)) {
        warning = kWarningLost;
        return kResultLost;
    }
    return kResultOk;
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
