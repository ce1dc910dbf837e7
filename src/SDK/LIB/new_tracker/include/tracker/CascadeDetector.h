// Face and eye detector: a boosted cascade of rectangle features over an
// image pyramid finds 19 x 19 face windows; a second boosted classifier over
// 361 normalised pixels finds the eyes inside the widest face.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace tracker {

// Reads a whole binary model file (bounded size); false when it cannot be read.
bool ReadModelFileBytes(const char* path, std::vector<uint8_t>& bytes);

struct CascadeRect {
    int32_t row = 0;
    int32_t col = 0;
    int32_t rows = 0;
    int32_t cols = 0;
};

struct CascadeClassifier {
    CascadeRect rect[3];
    int32_t weight[3] = {0, 0, 0};
    int32_t parity = 1;
    float threshold = 0;
    float alpha = 0;
};

struct CascadeStage {
    float threshold = 0;
    std::vector<CascadeClassifier> classifiers;
};

struct CandidateBox {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    // Raw passing windows merged into this box (1 for a raw window).
    int support = 1;
};

// Intersection over union of the two boxes is at least threshold.
bool OverlapAtLeast(const CandidateBox& a, const CandidateBox& b, double threshold);
// Groups overlapping boxes and replaces each group by its mean box; a merged
// box's support is the sum of its members' supports.
void MergeCandidates(std::vector<CandidateBox>& boxes, double threshold);

// A lone passing window is as often a patch of background as a face: a merged
// box counts as a face only when at least this many windows agree on it.
// (tools/tracker-eval: 2 refuses lone windows and keeps 54 of the 55 framed
// faces that one window finds; 3 keeps 52.)
constexpr int kMinFaceSupport = 2;
// The widest box with at least minSupport windows (the first of equal widths);
// null when no box has that support.
const CandidateBox* WidestSupportedBox(const std::vector<CandidateBox>& boxes, int minSupport);

class FaceCascade {
public:
    static constexpr int kWindow = 19;
    // Rectangles may reach one pixel beyond the window and start up to two
    // rows above it: the scan keeps those pixels inside the scanned area.
    static constexpr int kRectLimit = kWindow + 1;
    static constexpr int kRectRowMin = -2;
    static constexpr int kMaxCandidates = 4000;
    static constexpr int kMaxLevels = 15;

    // Reads stages until the end of the file. False for a file that cannot be
    // opened or holds a malformed stage (nothing is kept then).
    bool ReadCascadeFile(const char* path);
    bool ParseCascade(const uint8_t* data, size_t size);

    // Scans levels firstLevel .. min(levelCount, lastLevel) - 1 of the colour
    // image's pyramid and fills the candidate list (frame coordinates).
    void ScanPyramid(const cv::Mat& colour, int firstLevel, int lastLevel);
    // Window at (x, y) of the integral images (exclusive, (w+1) x (h+1), CV_64F).
    bool EvaluateWindow(const cv::Mat& sum, const cv::Mat& sqsum, int x, int y) const;

    const std::vector<CascadeStage>& stages() const { return m_stages; }
    std::vector<CandidateBox>& candidates() { return m_candidates; }
    int levelCount() const { return m_levelCount; }
    const std::vector<cv::Size>& levelSizes() const { return m_levelSizes; }
    double stageFactor() const { return m_stageFactor; }

private:
    // The stages laid out for the scan: classifiers back to back with their
    // used rectangles only, and each rectangle's corners as offsets from the
    // window's corner in an integral image of row stride m_stride.
    struct ScanRect {
        int32_t topLeft, topRight, bottomLeft, bottomRight;
        int32_t row, col, rows, cols;
        double area;
        double weight;
    };
    struct ScanClassifier {
        ScanRect rects[3];
        int rectCount;
        double parity;
        double parityThreshold;  // parity * threshold
        double alpha;
    };
    struct ScanStage {
        size_t first;
        size_t count;
        double limit;  // stage factor * stage threshold
    };

    void LayOutPyramid(cv::Size frame);
    void LayOutStages();
    void SetStride(int stride);
    template <typename RectSumFn>
    bool PassesStages(const RectSumFn& rectSum, double mean, double inv) const;
    // Marks in m_passes[(x - 1) * rows + i] whether the window at column x,
    // row m_firstRow + 2 i of the current integral images passes.
    void MarkPassingWindows(int columns, int rows);

    std::vector<CascadeStage> m_stages;
    std::vector<ScanClassifier> m_scanClassifiers;
    std::vector<ScanStage> m_scanStages;
    int m_stride = 0;
    double m_stageFactor = 0.54;
    int m_firstRow = 1;  // first window row: rows above the window must exist
    int m_levelCount = 0;
    cv::Size m_frameSize{0, 0};
    std::vector<cv::Size> m_levelSizes;
    std::vector<cv::Mat> m_levels;
    cv::Mat m_frame;
    // Integral images of the level being scanned, modulo 2^32 (see the scan).
    std::vector<uint32_t> m_sum, m_sqsum;
    std::vector<uint8_t> m_passes;
    std::vector<CandidateBox> m_candidates;
};

constexpr int kEyeFeatureCount = 361;

struct EyeLearner {
    float c = 0;
    float spare[2] = {0, 0};
    float lower = 0;
    float upper = 0;
    float bins = 0;
    int32_t tableSize = 0;
    std::vector<double> weights;  // 361
    std::vector<double> table;
    std::vector<int> nonZero;  // indices with |weight| > 1e-7
};

struct EyeStage {
    int32_t kind = 1;
    int32_t chain = 0;
    int32_t spare = 0;
    double sumC = 0;
    float floor = 0.1f;
    double factor = static_cast<double>(0.03f);
    std::vector<EyeLearner> learners;
};

class EyeClassifier {
public:
    static constexpr int kMaxLearnersPerStage = 300;
    static constexpr int kMaxLearners = 6000;

    bool ReadEyeClassifierFile(const char* path);
    bool Parse(const uint8_t* data, size_t size);
    // Margin g of a feature vector of 361 values.
    double Evaluate(const double* features) const;
    // Margins of two feature vectors at once, interleaved (feature i of
    // vector k at 2 i + k); each margin is exactly Evaluate's.
    void EvaluatePair(const double* interleaved, double margins[2]) const;
    // The margin of a window too flat to normalise (every feature -1000).
    double flatWindowMargin() const { return m_flatWindowMargin; }
    const std::vector<EyeStage>& stages() const { return m_stages; }

private:
    // The learners laid out for evaluation: non-zero weights and their
    // feature indices back to back, tables back to back.
    struct PackedLearner {
        uint32_t first;  // into m_indices / m_weights
        uint32_t count;
        uint32_t table;  // into m_tables
        int32_t tableSize;
        double lower, upper, bins, c;
    };
    struct PackedStage {
        uint32_t first;  // into m_learners
        uint32_t count;
        bool chain;
        double limit;  // max(|factor * sum of c|, floor)
    };

    double Vote(const PackedLearner& l, double projection) const;

    std::vector<EyeStage> m_stages;
    std::vector<PackedStage> m_packedStages;
    std::vector<PackedLearner> m_learners;
    std::vector<uint16_t> m_indices;
    std::vector<double> m_weights;
    std::vector<double> m_tables;
    double m_flatWindowMargin = 1.0;
};

struct EyeCandidate {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool used = false;
    double confidence = 0;
};

// 361 features of the 19 x 19 window at (x, y) of img: rows from the bottom up.
void ExtractEyeFeatures(const cv::Mat& img, int x, int y, double mean, double sd, double* features);

// Weighted mean of the candidates near the expected eye position (ux: expected
// x as a fraction of the face width w; strict: the mirrored pass's rule); an
// empty rectangle when none counts. Candidates without a finite confidence are
// left out.
cv::Rect ScoreEyeCandidates(const std::vector<EyeCandidate>& cands, int x, int y, int w, int h, double ux,
                            bool strict);

class EyeFinder {
public:
    int scaleCount = 5;
    double scaleBase = 1.1;
    int stepX = 2;
    int stepY = 2;
    int window = 19;

    // Eye rectangles in the face box (x, y, w, h) of the gray image:
    // b from the unmirrored pass (smaller x), a from the mirrored pass.
    void FindEyes(const cv::Mat& gray, int x, int y, int w, int h, const EyeClassifier& classifier,
                  cv::Rect& a, cv::Rect& b);

    // The two passes, exposed for tests.
    std::vector<EyeCandidate> SearchEyeCandidates(const cv::Mat& gray, cv::Rect region, int base,
                                                  const EyeClassifier& classifier);
    std::vector<EyeCandidate> SearchEyeCandidatesAtScales(const cv::Mat& gray, cv::Rect region,
                                                          const EyeClassifier& classifier);
    const std::vector<double>& recordedScales() const { return m_scales; }

private:
    static constexpr int kMaxResized = 310;  // resized crops stay below this in both sides

    void SearchAtScale(const cv::Mat& crop, cv::Rect region, double s, double r, int index, bool record,
                       const EyeClassifier& classifier, std::vector<EyeCandidate>& out);
    void SearchRecordedScales(const cv::Mat& crop, cv::Rect region, const EyeClassifier& classifier,
                              std::vector<EyeCandidate>& out);

    struct Window {
        int x, y;
        double mean, sd, margin;
    };

    std::vector<double> m_scales;  // r = 19 / s of the scales that found an eye
    int m_lastRecordedIndex = -1;
    std::vector<Window> m_windows;
    cv::Mat m_crop, m_resizeBuffer, m_resized;
    std::vector<uint32_t> m_sum, m_sqsum;
};

constexpr double kLevelEyesDegrees = 5;
// Dark glasses' lenses: pixels darker than this share of the nose's median
// gray, and than kLensDarkest.
constexpr double kLensSkinRatio = 0.45;
constexpr double kLensDarkest = 70;
// A lens holds a dark disc of at least this radius, and its dark run through
// the centre is at most this high (both in face box widths).
constexpr double kLensMinDepth = 0.06;
constexpr double kLensMaxHeight = 0.4;

class CascadeDetector {
public:
    // The turns (degrees, counter-clockwise on the screen) the frame is looked
    // at again in, in order, when upright it shows no face with both eyes.
    static constexpr double kRollSteps[2] = {15.0, -15.0};

    bool Load(const char* facePath, const char* eyePath);
    // Face box and eye centres of the widest supported face; false (and an
    // empty box) when no face. Eye centres are in frame pixels also when the
    // face was found in a turned frame (the box is then the turned frame's box
    // size about the face's centre).
    bool Detect(const cv::Mat& colour, const cv::Mat& gray);

    cv::Rect faceBox() const { return m_face; }
    cv::Point eyeA() const { return m_eyeA; }
    cv::Point eyeB() const { return m_eyeB; }
    FaceCascade& cascade() { return m_cascade; }
    EyeClassifier& eyeClassifier() { return m_eyes; }
    // Windows a merged box needs to count as a face (kMinFaceSupport; the
    // evaluation tool tries others).
    void setMinFaceSupport(int n) { m_minFaceSupport = n; }
    // Eye lines turned more than this (degrees) are looked at again level
    // (kLevelEyesDegrees; the evaluation tool tries others).
    void setLevelEyesDegrees(double d) { m_levelEyesDegrees = d; }
    // The last face's eyes are the centres of dark glasses' lenses.
    bool eyesFromLenses() const { return m_eyesFromLenses; }

private:
    // The widest supported face box of the colour image (eyes cleared).
    bool FindFaceBox(const cv::Mat& colour);
    // The eyes of the face box: the centres of dark glasses' lenses where
    // FindLenses sees them, else the eye finder's.
    void FindEyesInFaceBox(const cv::Mat& gray);
    bool FindLenses(const cv::Mat& gray);
    bool DetectRolled(const cv::Mat& colour, const cv::Mat& gray, double degrees);
    // The widest lone-window box of the looks (upright first) that shows a
    // pair of lenses: box, eyes and flags set, in frame pixels.
    bool FindLoneFaceWithLenses(const cv::Mat& gray);
    // Eyes and box found in the frame turned by `turn` back into the frame.
    void TurnBack(const cv::Mat& turn);
    void LevelEyes(const cv::Mat& gray);

    FaceCascade m_cascade;
    EyeFinder m_finder;
    EyeClassifier m_eyes;
    cv::Rect m_face;
    cv::Point m_eyeA, m_eyeB;
    bool m_bothEyes = false;
    bool m_eyesFromLenses = false;
    cv::Mat m_lensMask, m_lensDepth;
    cv::Mat m_turnedColour, m_turnedGray;
    // Boxes of fewer windows than the minimum support, per look (upright,
    // then each roll step), of the frame being looked at.
    int m_look = 0;
    std::array<std::vector<CandidateBox>, 1 + std::size(kRollSteps)> m_loneBoxes;
    int m_minFaceSupport = kMinFaceSupport;
    double m_levelEyesDegrees = kLevelEyesDegrees;
};

}  // namespace tracker
