// The frame tracker: starts on the two eye centres the detector found and
// follows the 26 points from frame to frame in the 256 x 256 face image.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "tracker/EyeKalmanBank.h"
#include "tracker/FaceFrame.h"
#include "tracker/ShapeFitting.h"
#include "tracker/TrackerModels.h"
#include "tracker/TrackerTypes.h"

namespace tracker {

// Histogram equalisation of an 8-bit crop: v -> trunc(255 c(v) / N).
void EqualizeCrop(cv::Mat& image);

// Sum of the 3 x 3 block of an 8-bit image around (r, c). The centre is kept
// one pixel inside the image, so the block never reads outside it; 0 for an
// image smaller than 3 x 3.
int CropBlockSum(const cv::Mat& image, int r, int c);

// The lower lid's new y in RefineEyelids from the lid rows found in the crop
// (bottom1 from the lid edges, bottom2 from the dark band), the lid's y before
// and the crop's top row, by the third pose angle.
double PlaceLowerLid(float thirdAngle, int bottom1, int bottom2, double lowerY, int y0);

// Brow limits of the mode-2 shape search (face-image points): the inner brow
// points at least 5 pixels above the upper lids, the outer ones not below
// the inner ones nor more than a quarter eye distance above them, and not
// inside the eye's middle.
void LimitBrowsToLids(std::array<Point2D64, kTrackedPointCount>& p);

// Where an eight-point mouth model has the upper lip's side points: along
// the corner to upper-lip-centre span (0 at the corner, 1 at the centre) and
// their height above the centre over the mouth width (negative is above),
// from its mean shape. False (a and b untouched) when the model lacks a
// corner, the upper lip centre or a side point, or the centre does not lie
// between the corners.
struct UpperLipSide {
    double along = 0.75;
    double lift = 0;
};
bool UpperLipSides(const ShapeModel& mouth, UpperLipSide& a, UpperLipSide& b);

// The mouth region's placement for its shape projection in the per-frame
// shape steps, from the grid points g: centred between the lower nose points
// and the corners in x, between the lips in y (at the corners when the lips
// cross), the mouth width and the lips' opening as scales. An opening below
// 0.6 of the model's height-to-width ratio is raised to 0.8 of it for the
// scale only, so a closed mouth never squashes the model flat; the lips
// themselves are not moved.
ShapePlacement MouthRegionPlacement(const std::array<Point2D64, kTrackedPointCount>& g,
                                    const ShapeModel& mouth);

// Loss vote of the mode-1 shape search over the six region scores and the
// number of points outside the margin: 0, 10 (lost) or 9 (border); sets the
// warning to a non-zero result.
// eyesHidden: the eyes are under dark lenses; their two scores (the first
// two) are left out and the low count is weighed over the four seen regions.
int VoteRegionScores(const std::array<double, 6>& scores, double threshold, int outsideCount, int& warning,
                     bool eyesHidden = false);

// Loss vote of the mode-2 shape search over the similarities of the working
// model's rows: 0 or 10; sets the warning to 10 on loss.
int VoteModelRows(const ShapeModel& work, const std::array<double, kTrackedPointCount>& similarity,
                  int& warning);

// Where the start search put the eye corners (outer A, inner A, outer B,
// inner B), for the evaluation tools: one record per start try.
struct StartEyeTrace {
    enum Stage { kPlaced, kFirstMatch, kStartFit, kDone, kStageCount };
    // Image pixels: placed from the mean shape on the try's eyes, after the
    // corners' first jet match, after the start model's fit, as the try ended.
    std::array<std::array<Point2D64, 4>, kStageCount> corners{};
    // The first match from the placed corners, and the match from the true
    // corners when they were given (displacements in face-image pixels).
    std::array<JetMatch, 4> firstMatch{};
    std::array<JetMatch, 4> matchAtTruth{};
    double faceImageScale = 0;  // face-image pixels per image pixel
};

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
    // one with the smaller x. eyesUnderLenses: the eyes are the centres of
    // dark glasses' lenses (the detector saw them): the eye points then
    // follow the rest of the face and take no part in the loss votes.
    // Otherwise a fit whose FitSimilarity is below kRetryStartBelow (or a
    // failed one) is tried again on the eyes set closer together or further
    // apart about their midpoint, first the way FirstRetrySpread points; the
    // other way only when that retry fits no better than the first try (or
    // the first try failed); the fit that fits best stands.
    bool Start(const unsigned char* frame, Point2D32 eyeA, Point2D32 eyeB, bool eyesUnderLenses = false);
    static constexpr double kRetryStartBelow = 0.72;
    // The retries' eye spreads about the detector's eye midpoint.
    static constexpr double kRetryCloser = 0.92;
    static constexpr double kRetryApart = 1.08;
    // Which retry goes first after a first fit that started but fits poorly:
    // the eyes closer together when the fit drew them closer than the
    // detector's (fitted and seen eye distances, image pixels), else further
    // apart.
    static double FirstRetrySpread(double fitted, double seen) {
        return fitted < seen ? kRetryCloser : kRetryApart;
    }
    // Starts afresh on a followed face, but keeps the fresh fit only when its
    // FitSimilarity on this frame beats the held fit's by more than margin;
    // otherwise the held fit stands as it was (filters and pose too). The
    // frame is the one the held fit was tracked on. True when the fresh fit
    // was kept.
    bool RestartIfBetter(const unsigned char* frame, Point2D32 eyeA, Point2D32 eyeB, double margin,
                         bool eyesUnderLenses = false);
    // The followed face's eyes are under dark lenses (see Start).
    bool eyesUnderLenses() const { return m_eyesUnderLenses; }
    // How well the points fit the last frame taken in: the mean jet
    // similarity of the start model's points where they are now, in a face
    // image laid on their own eye centres (0 when there is none).
    double FitSimilarity();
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
    // The points of the last Track call as its jet step left them and as the
    // shape step left them, before the lids' refinement (image pixels; mode
    // 1): what each step moved.
    std::array<Point2D64, kTrackedPointCount> jetStepPoints() const;
    std::array<Point2D64, kTrackedPointCount> shapeStepPoints() const;

    // Every later start try appends a StartEyeTrace to trace (null: none);
    // with truth (the four true corners in image pixels) the corners' jets are
    // matched there too. The tracker's results do not change.
    void TraceStartEyes(std::vector<StartEyeTrace>* trace, const std::array<Point2D64, 4>* truth = nullptr) {
        m_eyeTrace = trace;
        m_eyeTruth = truth != nullptr ? *truth : std::array<Point2D64, 4>{};
        m_haveEyeTruth = truth != nullptr;
    }
    // The searches (one frame's steps; public for the tests).
    int StartSearchMode1();
    int StartSearchMode2();
    // Mode 1's finish: the previous pose taken (StartPoseMode1), then every
    // point's jet matched for tracking (MatchStartJetsMode1).
    void FinishStartMode1();
    void StartPoseMode1();
    void MatchStartJetsMode1();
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

    // First border pass of Track: true when one of the first n points (face
    // image coordinates) lies within 5 pixels of the face image's edge.
    bool OutsideFaceImageMargin(int n) const;
    // A pose of three exact zeros or with any non-finite value (or a scale
    // that is not positive) is replaced by saved (third, second, first angle,
    // scale); a usable pose becomes the saved one.
    void PoseCheck(std::array<float, 4>& saved);
    // The pyramid the searches read (level 0 is the face image).
    FacePyramid& pyramid() { return m_pyramid; }
    // The last valid pose of image points (first, second, third angle, scale)
    // that a frame without a usable pose falls back on (for the tests).
    void SetLastValidPose(const std::array<float, 4>& pose) { m_lastValidPose = pose; }

private:
    struct StillHeadReference {
        bool set = false;
        float angles[3] = {0, 0, 0};
        float scale = 1;
        Point2D64 eyeMid{0, 0};
    };

    // Everything a start replaces, to put a held fit back.
    struct HeldFit {
        std::array<Point2D64, kTrackedPointCount> points;
        std::array<Point2D64, 2> eyes;
        std::array<double, kTrackedPointCount> similarity;
        std::array<Point2D32, kTrackedPointCount> correction;
        std::vector<GaborJet> jets;
        std::array<float, 4> previousPose;
        std::array<float, 3> poseAngles;
        float poseScale;
        int frameResult;
        std::array<float, 4> lastValidPose;
        FaceFrame frame;
        FaceBox faceBox;
        cv::Mat rotation;
        EyeKalmanBank filters;
        bool eyesUnderLenses;
        StillHeadReference still;
    };
    HeldFit Hold() const;
    void Resume(const HeldFit& h);
    // A start try's face image and its points there (face-image coordinates)
    // when the search ended: the jets of the try Start keeps are matched on
    // them once it has chosen, not on every try.
    struct StartImage {
        FacePyramid pyramid;
        std::array<Point2D64, kTrackedPointCount> points{};
    };
    // The current try's image becomes the kept one.
    void KeepStartImage();
    // Mode 1: the chosen try's jets, on its image (kept, else the current one).
    void MatchStartJets(StartImage* kept);
    // One start on these eyes (Start's first try). The retries of one Start
    // search the same frame: only the first takes it in (intake false after).
    bool StartAt(const unsigned char* frame, Point2D32 eyeA, Point2D32 eyeB, bool eyesUnderLenses,
                 bool intake = true);
    // Start on a frame already taken in when intake is false.
    bool StartTries(const unsigned char* frame, Point2D32 eyeA, Point2D32 eyeB, bool eyesUnderLenses,
                    bool intake);

    void FrameIntake(const unsigned char* frame);
    bool LensesSeen() const;
    // Under lenses no longer seen the eyes are followed again.
    void LookForLenses();
    void BuildFaceImage();
    void EyeCentresFromCorners();
    void MapPointsToImage();
    tracker::JetMatch MatchJet(int p, bool intoTrackJet);
    void TraceEyeCorners(StartEyeTrace& trace, int stage) const;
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
    bool m_eyesUnderLenses = false;
    std::array<float, 4> m_lastValidPose{0, 0, 0, 1};  // first, second, third, scale
    std::unique_ptr<TrackerCore> m_core;
    cv::Mat m_colour, m_gray, m_faceImage;
    // FitSimilarity's face image, apart from the searches' one.
    cv::Mat m_fitImage;
    FacePyramid m_fitPyramid;
    std::array<Point2D64, kTrackedPointCount> m_startPoints{};  // the last try's, see StartImage
    StartImage m_keptStart;
    // Start's own FitSimilarity of the fit it kept (its points, this frame):
    // RestartIfBetter compares it without taking it again.
    double m_startFit = 0;
    bool m_haveStartFit = false;
    FaceFrame m_frame;
    // Once per process in the original design; kept per tracker here.
    std::unique_ptr<EyeKalmanBank> m_filters;
    FacePyramid m_pyramid;
    bool m_haveLidRatios1 = false, m_haveLidRatios2 = false;
    double m_lidA1 = 0, m_lidB1 = 0, m_lidA2 = 0, m_lidB2 = 0;
    // UpperLipSides of the mouth model, taken on the first lip derivation.
    int m_upperLipSides = -1;  // -1 not yet, 0 none (the fixed weights hold), 1 taken
    UpperLipSide m_upperLipA, m_upperLipB;
    StillHeadReference m_still;
    std::vector<StartEyeTrace>* m_eyeTrace = nullptr;
    std::array<Point2D64, 4> m_eyeTruth{};
    bool m_haveEyeTruth = false;
    // Track's points after its jet and shape steps (face-image coordinates) and their frame.
    std::array<Point2D64, kTrackedPointCount> m_jetStepPoints{}, m_shapeStepPoints{};
    FaceFrame m_jetStepFrame;
    FaceBox m_faceBox;                                // the box of the start searches
    cv::Mat m_rotation = cv::Mat::eye(3, 3, CV_64F);  // unscaled, of the last pose estimate
};

}  // namespace tracker
