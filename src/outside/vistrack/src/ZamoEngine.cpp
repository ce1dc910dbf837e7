#include "ZamoEngine.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tracker/ZamoTracker.h"

namespace dova::vistrack {

namespace {

// The frame size the tracker's models are made for: a webcam's 320 x 240. Larger frames are
// tracked scaled down to cover it (a face then spans about as many pixels as the models expect),
// and the results are given back in the frame's own pixels.
constexpr int kModelWidth = 320;
constexpr int kModelHeight = 240;

class ZamoEngine final : public TrackingEngine {
public:
    ZamoEngine(int width, int height) : m_width(width), m_height(height) { chooseTrackedSize(); }
    ~ZamoEngine() override { sws_freeContext(m_scaler); }

    bool initialize() override {
        const char* env = std::getenv("DOVA_TRACKER_MODELS");
        const std::string dir = env != nullptr && *env != 0 ? env : DOVA_TRACKER_MODEL_DIR;
        if (!m_tracker.Initialize((dir + "/face_cascade.dat").c_str(), (dir + "/eye_classifier.dat").c_str(),
                                  (dir + "/gabor_jets.dat").c_str(), (dir + "/shape_models.dat").c_str()))
            return false;
        return m_tracker.SetImageProperty(m_trackedWidth, m_trackedHeight, 3);
    }
    bool resetTrackingFrame(int width, int height) override {
        const int oldWidth = m_width, oldHeight = m_height;
        m_width = width;
        m_height = height;
        chooseTrackedSize();
        if (!m_tracker.SetImageProperty(m_trackedWidth, m_trackedHeight, 3)) {
            m_width = oldWidth;
            m_height = oldHeight;
            chooseTrackedSize();
            return false;
        }
        m_following = false;
        return true;
    }
    void processFrame(const unsigned char* source) override {
        const unsigned char* frame = scaledForTracking(source);
        if (!frame) {
            m_result = 1;
            m_following = false;
            return;
        }
        tracker::TrackingPoint points[tracker::kTrackedPointCount] = {};
        float pose[tracker::kHeadPoseCount] = {};
        float aligned[2 * tracker::kTrackedPointCount] = {};
        m_warning = 0;
        if (!m_following) {
            m_result = m_tracker.Detect(frame, points, pose, aligned);
        } else {
            m_result = m_tracker.Track(frame, points, pose, m_warning, aligned);
        }
        m_following = m_result == 0;
        if (m_result != 0) return;
        tracker::TrackingPoint offsets[tracker::kTrackedPointCount] = {};
        if (!m_tracker.DoMapping(aligned, m_mapping, offsets)) {
            for (int i = 0; i < tracker::kExpressionCount; ++i) m_mapping[i] = 0;
        }
        // Back to the frame's pixels: the eye centre and the scale (pixels per model unit); the
        // angles and expressions do not depend on the size.
        pose[0] = static_cast<float>(pose[0] * m_toFrameX);
        pose[1] = static_cast<float>(pose[1] * m_toFrameY);
        pose[2] = static_cast<float>(pose[2] * m_toFrameX);
        // The six values after the expressions: the head placement.
        for (int i = 0; i < kPropertyCount; ++i) {
            m_mapping[tracker::kExpressionCount + i] = pose[i];
            m_properties[i] = pose[i];
        }
        for (int k = 0; k < kPointCount; ++k) {
            m_points[k].x = static_cast<LONG>(std::lround(points[k].x * m_toFrameX));
            m_points[k].y = static_cast<LONG>(std::lround(points[k].y * m_toFrameY));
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
    void chooseTrackedSize() {
        m_trackedWidth = m_width;
        m_trackedHeight = m_height;
        if (m_width > kModelWidth || m_height > kModelHeight) {
            const double s =
                std::min(1.0, std::max(double(kModelWidth) / m_width, double(kModelHeight) / m_height));
            m_trackedWidth = std::max(1, static_cast<int>(std::lround(m_width * s)));
            m_trackedHeight = std::max(1, static_cast<int>(std::lround(m_height * s)));
        }
        m_toFrameX = m_trackedWidth > 0 ? double(m_width) / m_trackedWidth : 1.0;
        m_toFrameY = m_trackedHeight > 0 ? double(m_height) / m_trackedHeight : 1.0;
        m_scaled.clear();
    }

    // The frame itself at the model size, else one scaled copy (area averaging: no aliasing of
    // the fine texture the tracker's filters read); null when the scaler cannot be made.
    const unsigned char* scaledForTracking(const unsigned char* frame) {
        if (m_trackedWidth == m_width && m_trackedHeight == m_height) return frame;
        m_scaler =
            sws_getCachedContext(m_scaler, m_width, m_height, AV_PIX_FMT_BGR24, m_trackedWidth,
                                 m_trackedHeight, AV_PIX_FMT_BGR24, SWS_AREA, nullptr, nullptr, nullptr);
        if (!m_scaler) return nullptr;
        m_scaled.resize(static_cast<std::size_t>(m_trackedWidth) * m_trackedHeight * 3);
        const uint8_t* srcPlanes[1] = {frame};
        const int srcStrides[1] = {m_width * 3};
        uint8_t* dstPlanes[1] = {m_scaled.data()};
        const int dstStrides[1] = {m_trackedWidth * 3};
        sws_scale(m_scaler, srcPlanes, srcStrides, 0, m_height, dstPlanes, dstStrides);
        return m_scaled.data();
    }

    tracker::ZamoTracker m_tracker;
    int m_width, m_height;
    int m_trackedWidth = 0, m_trackedHeight = 0;
    double m_toFrameX = 1.0, m_toFrameY = 1.0;
    SwsContext* m_scaler = nullptr;
    std::vector<unsigned char> m_scaled;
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
