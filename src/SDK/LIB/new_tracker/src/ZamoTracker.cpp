#include "tracker/ZamoTracker.h"

#include <cmath>
#include <new>

#include "tracker/ExpressionMapper.h"
#include "tracker/FaceTracker.h"
#include "tracker/ZamoFD.h"

namespace tracker {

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
    const int result = m_tracker->Track(frame, warning);
    if (result != kResultOk) return result;
    if (!WriteOutputs(points, pose, aligned)) {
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
