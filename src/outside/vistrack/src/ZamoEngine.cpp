#include "ZamoEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "TrackedPicture.h"
#include "TrackerCallLog.h"
#include "tracker/ZamoTracker.h"

namespace dova::vistrack {

namespace {

class ZamoEngine final : public TrackingEngine {
public:
    ZamoEngine(int width, int height) : m_width(width), m_height(height) {
        m_picture.setFrameSize(width, height);
    }

    bool initialize() override {
        // The tracker's OpenCV calls work on pictures of about 320 x 240 on this one worker: waking
        // OpenCV's thread pool for them costs more than it saves, and its threads then spin between
        // frames (a sixth of a core at 1280 x 720). The setting is the process's; its other OpenCV
        // calls are as small.
        cv::setNumThreads(1);
        const char* env = std::getenv("DOVA_TRACKER_MODELS");
        const std::string dir = env != nullptr && *env != 0 ? env : DOVA_TRACKER_MODEL_DIR;
        if (!m_tracker.Initialize((dir + "/face_cascade.dat").c_str(), (dir + "/eye_classifier.dat").c_str(),
                                  (dir + "/gabor_jets.dat").c_str(), (dir + "/shape_models.dat").c_str()))
            return false;
        return m_tracker.SetImageProperty(m_picture.width(), m_picture.height(), 3);
    }
    bool resetTrackingFrame(int width, int height) override {
        const int oldWidth = m_width, oldHeight = m_height;
        m_width = width;
        m_height = height;
        m_picture.setFrameSize(width, height);
        if (!m_tracker.SetImageProperty(m_picture.width(), m_picture.height(), 3)) {
            m_width = oldWidth;
            m_height = oldHeight;
            m_picture.setFrameSize(oldWidth, oldHeight);
            return false;
        }
        m_following = false;
        return true;
    }
    void processFrame(const unsigned char* source) override {
        processAveragedFrame(source, image::AveragedFrame{});
    }
    void processAveragedFrame(const unsigned char* source, const image::AveragedFrame& averaged) override {
        const unsigned char* frame = m_picture.from(source, averaged);
        if (!frame) {
            m_result = 1;
            m_following = false;
            return;
        }
        tracker::TrackingPoint points[tracker::kTrackedPointCount] = {};
        float pose[tracker::kHeadPoseCount] = {};
        float aligned[2 * tracker::kTrackedPointCount] = {};
        m_warning = 0;
        TrackerCallLog& calls = TrackerCallLog::process();
        const std::int64_t cpuBefore = calls.on() ? TrackerCallLog::threadCpuMicros() : 0;
        const bool detect = !m_following;
        if (detect) {
            m_result = m_tracker.Detect(frame, points, pose, aligned);
        } else {
            m_result = m_tracker.Track(frame, points, pose, m_warning, aligned);
        }
        if (calls.on()) calls.note(detect, m_result, TrackerCallLog::threadCpuMicros() - cpuBefore);
        m_following = m_result == 0;
        if (m_result != 0) return;
        tracker::TrackingPoint offsets[tracker::kTrackedPointCount] = {};
        if (!m_tracker.DoMapping(aligned, m_mapping, offsets)) {
            for (int i = 0; i < tracker::kExpressionCount; ++i) m_mapping[i] = 0;
        }
        // Back to the frame's pixels: the eye centre and the scale (pixels per model unit); the
        // angles and expressions do not depend on the size.
        pose[0] = static_cast<float>(pose[0] * m_picture.toFrameX());
        pose[1] = static_cast<float>(pose[1] * m_picture.toFrameY());
        pose[2] = static_cast<float>(pose[2] * m_picture.toFrameX());
        // The six values after the expressions: the head placement.
        for (int i = 0; i < kPropertyCount; ++i) {
            m_mapping[tracker::kExpressionCount + i] = pose[i];
            m_properties[i] = pose[i];
        }
        for (int k = 0; k < kPointCount; ++k) {
            m_points[k].x = static_cast<LONG>(std::lround(points[k].x * m_picture.toFrameX()));
            m_points[k].y = static_cast<LONG>(std::lround(points[k].y * m_picture.toFrameY()));
        }
    }
    int resultCode() const override { return m_result; }
    int warning() const override { return m_warning; }
    const float* mapping() const override { return m_mapping; }
    const float* trackingProperties() const override { return m_properties; }
    const POINT* trackingPoints() const override { return m_points; }
    void enableCalibrate() override { m_tracker.EnableCalibrate(); }
    bool setNoFaceDuration(int) override { return true; }  // the tracker has no such setting
    void setTrackingMode(int mode) override { m_tracker.SetTrackingMode(mode); }

private:
    tracker::ZamoTracker m_tracker;
    int m_width, m_height;
    TrackedPicture m_picture;
    bool m_following = false;
    int m_result = 1;
    int m_warning = 0;
    float m_mapping[kMappingCount] = {};
    float m_properties[kPropertyCount] = {};
    POINT m_points[kPointCount] = {};
};

}  // namespace

std::unique_ptr<TrackingEngine> makeZamoEngine(int width, int height) {
    return std::make_unique<ZamoEngine>(width, height);
}

}  // namespace dova::vistrack
