// The tracker's model side: feature windows, model jets and the 15 shape
// models, with the readers of the Gabor-jet and shape-model files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tracker/GaborBank.h"
#include "tracker/HeadPoseEstimator.h"
#include "tracker/ShapeModel.h"
#include "tracker/TrackerTypes.h"

namespace tracker {

// The committed shape-model file (content/tracker/shape_models.dat) holds, in
// face-box units of the built-in neutral face:
//   0  whole face (25 points, all but 25), rows 0,1 = eye centres 0,1; rows
//      3 / 11,14 = lids 6 / 17,18 (same x as the eye centres); rows 4,10 =
//      nostrils 8,19; rows 5,9 = lower nose 9,20
//   1  eye A (tag 1: 4,6,5,7)   2 eye B (tag 2: 16,17,15,18)
//   3  mouth (tag 3: 10,11,24,22,21,23,25,12)   4,5 brows (tags 4,5)
//   6  nose (tag 6: 8,19,20,9; refWidth = nostril distance)
//   7  start model (4,5,15,16,8,19,9,20,10,21,24,25)   8-14 kept, unused
// refCenter/refWidth of each model are what the searches compare against:
// the eye midpoint / eye distance for whole-face models, the corner midpoint
// and corner distance for eyes, the mouth centre and width for the mouth.
constexpr int kShapeModelCount = 15;
constexpr int kModelTableSize = 10;
constexpr int kMaxFeatureSteps = 10;
// Model numbers and their slots in the model table.
constexpr int kActiveModel = 0;
constexpr int kStartModel = 7;
constexpr int kSlotEyeA = 0;
constexpr int kSlotEyeB = 2;
constexpr int kSlotMouth = 4;
constexpr int kSlotNose = 9;
// Rows of the whole-face model the tracker reads by position (the model file
// keeps them there; see ValidateShapeModels).
constexpr int kWholeRowEyeCentreA = 0;
constexpr int kWholeRowLidA = 3;
constexpr int kWholeRowNostrilA = 4;
constexpr int kWholeRowLowerNoseA = 5;
constexpr int kWholeRowLowerNoseB = 9;
constexpr int kWholeRowNostrilB = 10;
constexpr int kWholeRowLidB1 = 11;
constexpr int kWholeRowLidB2 = 14;

struct FeatureWindow {
    int32_t steps[kMaxFeatureSteps][2] = {};
    int32_t firstKernel = 0;
    int32_t lastKernel = -1;
    int32_t stepCount = 0;
};

struct FeatureWindowTable {
    int32_t count = kTrackedPointCount;
    std::array<FeatureWindow, kTrackedPointCount> rows{};

    // The built-in rows the Gabor-jet file is read with.
    static FeatureWindowTable Initial();
    // Narrows the rows of points 3, 6, 14 and 17 to what the searches use.
    void Amend();
};

// Tracked points of the points of a region model, by region number.
const std::vector<int>* RegionPointTable(int region);

// Depth of each tracked point, the third coordinate of model projections.
extern const double kPointDepth[kTrackedPointCount];

// Readers (also used by the model tool and the fuzz tests). On failure they
// return false and say why in error; the output is then unspecified.
bool ParseGaborJets(const uint8_t* data, size_t size, const FeatureWindowTable& table,
                    std::vector<PointJetSet>& jets, std::string& error);
bool ParseShapeModels(const uint8_t* data, size_t size, std::vector<ShapeModel>& models, std::string& error);
// What the searches rely on: region tags and point orders, the rows of the
// whole-face model the alignments read, the start model's eye corners.
bool ValidateShapeModels(const std::vector<ShapeModel>& models, std::string& error);

// Writers of the same formats (for the model tool).
void WriteGaborJets(const std::vector<PointJetSet>& jets, const FeatureWindowTable& table,
                    std::vector<uint8_t>& out);
void WriteShapeModels(const std::vector<ShapeModel>& models, std::vector<uint8_t>& out);

class TrackerCore : public GaborBank {
public:
    TrackerCore();
    ~TrackerCore() override;

    // Reads the Gabor-jet file, then the shape-model file. A file that cannot
    // be read or fails validation is refused (false); what was loaded before
    // stays loaded.
    bool LoadTrackerModels(const char* jetPath, const char* shapePath);
    bool ReadGaborJetFile(const char* path, const FeatureWindowTable& table);
    bool ReadShapeModelFile(const char* path);
    void SetSimilarityThreshold(float threshold) { similarityThreshold = threshold; }

    const std::string& lastError() const { return m_error; }

    FeatureWindowTable featureWindows;
    std::vector<PointJetSet> modelJets;  // 26 once loaded
    std::vector<ShapeModel> models;      // 15 once loaded
    ShapeModel* activeModel = nullptr;
    std::unique_ptr<ShapeModel> workModel;
    std::array<ShapeModel*, kModelTableSize> modelTable{};
    std::array<int32_t, kTrackedPointCount> pointToModelRow{};
    std::vector<double> modelPointDepth;
    std::array<Point2D64, kTrackedPointCount> facePoints{};
    std::vector<GaborJet> trackJets;  // 26 jets of 80 coefficients
    float similarityThreshold = 0.6f;

    // Search state kept here by the frame loop and the searches.
    std::array<double, kTrackedPointCount> pointSimilarity{};
    std::array<Point2D32, kTrackedPointCount> pointCorrection{};
    std::array<float, 4> previousPose{0, 0, 0, 1};  // third, second, first angle, scale
    std::array<int32_t, 2> faceImageSize{kFaceImageSize, kFaceImageSize};
    std::array<Point2D64, 2> eyeCentres{};
    std::array<float, 3> poseAngles{0, 0, 0};  // first, second, third
    float poseScale = 1;
    int32_t frameResult = 0;
    HeadPoseEstimator poseEstimator;

private:
    std::string m_error;
};

}  // namespace tracker
