// The tracker library's one exported class: detection, tracking, head pose
// and expression mapping of a 24-bit bottom-up camera frame.
#pragma once

#include "tracker/TrackerTypes.h"

namespace tracker {

class ZamoFD;
class FaceTracker;
class ExpressionMapper;

class __attribute__((visibility("default"))) ZamoTracker {
public:
    ZamoTracker();
    ~ZamoTracker();
    ZamoTracker(const ZamoTracker&) = delete;
    ZamoTracker& operator=(const ZamoTracker&) = delete;

    // How many best candidates each jet match of the program averages (see
    // GaborBank::SetAveragedCandidates); Initialize sets it.
    static constexpr int kMatchAveragedCandidates = 3;

    // Face cascade, eye classifier, Gabor jets, shape models.
    bool Initialize(const char* faceCascadePath, const char* eyeClassifierPath, const char* jetPath,
                    const char* shapePath);
    bool SetImageProperty(int width, int height, int channels);
    // points: 26 TrackingPoint records; pose: 6 floats; aligned: 52 floats or null.
    int Detect(const unsigned char* frame, void* points, float* pose, float* aligned);
    int Track(const unsigned char* frame, void* points, float* pose, int& warning, float* aligned);
    // aligned: 26 pairs; expressions: 18 floats; offsets: 26 TrackingPoint records.
    bool DoMapping(const float* aligned, float* expressions, void* offsets);
    void EnableCalibrate();
    void SetTrackingMode(int mode);

    // How often Track gave up a held fit that the face detector saw
    // elsewhere (see Track).
    int heldFitRestarts() const { return m_heldFitRestarts; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int trackingMode() const;
    FaceTracker& faceTracker() { return *m_tracker; }
    ZamoFD& faceDetector() { return *m_detector; }

private:
    bool WriteOutputs(void* points, float* pose, float* aligned);
    void CheckHeldFit(const unsigned char* frame);
    int ConfirmAngleLoss(const unsigned char* frame, int result, int& warning);
    void RememberCheckedFit();
    bool MovedSinceCheck() const;

    int m_width = 320;
    int m_height = 240;
    int m_channels = 3;
    int m_mode = 1;
    bool m_calibrate = false;
    int m_framesSinceCheck = 0;
    int m_heldFitRestarts = 0;
    // The fit at the last check (or start): pose and eye centres.
    bool m_haveChecked = false;
    float m_checkedPose[kHeadPoseCount] = {};
    TrackingPoint m_checkedEyes[2] = {};
    ZamoFD* m_detector = nullptr;
    FaceTracker* m_tracker = nullptr;
    ExpressionMapper* m_mapper = nullptr;
};

}  // namespace tracker
