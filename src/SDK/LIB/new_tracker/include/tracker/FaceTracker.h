// The frame tracker: starts on the two eye centres the detector found and
// follows the 26 points from frame to frame in the 256 x 256 face image.
#pragma once

#include <array>
#include <memory>

#include <opencv2/core.hpp>

#include "tracker/EyeKalmanBank.h"
#include "tracker/FaceFrame.h"
#include "tracker/ShapeFitting.h"
#include "tracker/TrackerModels.h"
#include "tracker/TrackerTypes.h"

namespace tracker {

// Histogram equalisation of an 8-bit crop: v -> trunc(255 c(v) / N).
void EqualizeCrop(cv::Mat& image);

class FaceTracker {
public:
    FaceTracker();
    ~FaceTracker();
    FaceTracker(const FaceTracker&) = delete;
    FaceTracker& operator=(const FaceTracker&) = delete;

    bool Initialize(const char* jetPath, const char* shapePath);
    void SetImageProperty(int height, int width);
    void SetTrackingMode(int mode);
    int trackingMode() const { return m_mode; }

    // frame: width x height x 3, rows bottom-up; eyes in image pixels, eyeA the
    // one with the smaller x.
    bool Start(const unsigned char* frame, Point2D32 eyeA, Point2D32 eyeB);
    int Track(const unsigned char* frame, int& warning);

    bool GetPoints(TrackingPoint* points, int count, const int* indexList) const;
    bool GetHeadPose(float* pose, int count) const;
    void GetAlignedPoints(float* out) const;
    void UpdateHeadPose();

    TrackerCore& core() { return *m_core; }
    const TrackerCore& core() const { return *m_core; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    const cv::Mat& faceImage() const { return m_faceImage; }

    // The searches (one frame's steps; public for the tests).
    int StartSearchMode1();
    int StartSearchMode2();
    void FinishStartMode1();
    void FinishStartMode2();
    void TrackPointsMode1();
    int SearchShapeMode1(int& warning);
    void UpdateJetSimilaritiesMode1();
    void TrackPointsMode2();
    int SearchShapeMode2(int& warning);
    void UpdateJetSimilaritiesMode2();
    void VoteTrackingLossMode2();
    void RefineEyelids();
    void VoteTrackingLoss();

private:
    struct StillHeadReference {
        bool set = false;
        float angles[3] = {0, 0, 0};
        float scale = 1;
        Point2D64 eyeMid{0, 0};
    };

    void FrameIntake(const unsigned char* frame);
    void BuildFaceImage();
    void EyeCentresFromCorners();
    void MapPointsToImage();
    // saved: third, second, first angle, scale.
    void PoseCheck(std::array<float, 4>& saved);
    tracker::JetMatch MatchJet(int p, bool intoTrackJet);
    void DampedCorrection(int p, const tracker::JetMatch& match);
    void PhaseTrack(int p, float x, float y);
    void LidRatios(double& rA, double& rB, bool& have);
    void LipPoints(bool withSimilarities);
    void Lids(double rA, double rB);
    int MouthPointCount() const;
    JetSearchContext SearchContext(const FaceBox& box) const;
    bool RefineOneEye(int L, int R, int U, int D);

    int m_width = 320;
    int m_height = 240;
    int m_mode = 1;
    std::array<float, 4> m_lastValidPose{0, 0, 0, 1};  // first, second, third, scale
    std::unique_ptr<TrackerCore> m_core;
    cv::Mat m_colour, m_gray, m_faceImage;
    FaceFrame m_frame;
    // Once per process in the original design; kept per tracker here.
    std::unique_ptr<EyeKalmanBank> m_filters;
    FacePyramid m_pyramid;
    bool m_haveLidRatios1 = false, m_haveLidRatios2 = false;
    double m_lidA1 = 0, m_lidB1 = 0, m_lidA2 = 0, m_lidB2 = 0;
    StillHeadReference m_still;
    FaceBox m_faceBox;  // the box of the start searches
    cv::Mat m_rotation = cv::Mat::eye(3, 3, CV_64F);  // unscaled, of the last pose estimate
};

}  // namespace tracker
