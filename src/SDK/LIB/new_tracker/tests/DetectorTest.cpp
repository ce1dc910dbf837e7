#include "tracker/ZamoFD.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "TestImages.h"
#include "TrackerFixture.h"

using namespace tracker;
using trackertest::ContentPath;

namespace {

template <typename T>
void Put(std::vector<uint8_t>& out, T v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

// One stage with one classifier over the given rectangle, then the end marker.
std::vector<uint8_t> OneStageCascade(int row, int col, int rows, int cols, float threshold, float alpha,
                                     float stageThreshold, bool endMarker = true) {
    std::vector<uint8_t> b;
    Put<int32_t>(b, 2);
    Put<int32_t>(b, 1);
    for (int k = 0; k < 3; ++k) {
        Put<int32_t>(b, k == 0 ? row : 0);
        Put<int32_t>(b, k == 0 ? col : 0);
        Put<int32_t>(b, k == 0 ? rows : 0);
        Put<int32_t>(b, k == 0 ? cols : 0);
        Put<int32_t>(b, k == 0 ? 1 : 0);
    }
    Put<int32_t>(b, 1);
    Put<float>(b, threshold);
    Put<float>(b, alpha);
    Put<int32_t>(b, endMarker ? 999 : 5);
    Put<float>(b, stageThreshold);
    return b;
}

std::vector<uint8_t> OneLearnerEyeFile(int kind) {
    std::vector<uint8_t> b;
    Put<int32_t>(b, 1);
    Put<int32_t>(b, kind);
    Put<int32_t>(b, 0);
    Put<int32_t>(b, 0);
    for (float f : {0.0f, 0.0f, 0.0f, -1.0f, 1.0f, 1.0f}) Put<float>(b, f);
    Put<int32_t>(b, 3);
    for (int i = 0; i < kEyeFeatureCount; ++i) Put<float>(b, i == 0 ? 0.01f : 0.0f);
    for (float t : {-5.0f, 0.5f, 2.0f}) Put<float>(b, t);
    return b;
}

struct Detection {
    bool ok;
    FaceDetection d;
};

Detection Detect(ZamoFD& fd, const cv::Mat& bgr) {
    cv::Mat frame = trackertest::ToTrackerFrame(bgr);
    Detection r{};
    r.ok = fd.Detect(frame.data, frame.rows, frame.cols, r.d);
    return r;
}

double IoU(cv::Rect a, cv::Rect b) {
    const double i = (a & b).area();
    return i / (a.area() + b.area() - i);
}

// Both found eyes within `within` pixels of where the 2x3 `turn` puts the
// upright frame's `eyes`.
void ExpectEyesWhereTurned(const Detection& r, const cv::Mat& turn, const cv::Point2d (&eyes)[2],
                           double within) {
    const Point2D32 found[2] = {r.d.eyeA, r.d.eyeB};
    const double* r0 = turn.ptr<double>(0);
    const double* r1 = turn.ptr<double>(1);
    for (int k = 0; k < 2; ++k) {
        const cv::Point2d want(r0[0] * eyes[k].x + r0[1] * eyes[k].y + r0[2],
                               r1[0] * eyes[k].x + r1[1] * eyes[k].y + r1[2]);
        EXPECT_LT(cv::norm(cv::Point2d(found[k].x, found[k].y) - want), within)
            << "eye " << k << " at " << found[k].x << "," << found[k].y << ", want " << want;
    }
}

}  // namespace

TEST(FaceCascade, PyramidLayoutOf320x240) {
    FaceCascade c;
    ASSERT_TRUE(c.ReadCascadeFile(ContentPath("face_cascade.dat").c_str()));
    c.ScanPyramid(cv::Mat(240, 320, CV_8UC3, cv::Scalar(0, 0, 0)), 6, 15);
    EXPECT_EQ(c.levelCount(), 14);
    ASSERT_EQ(c.levelSizes().size(), 14u);
    EXPECT_EQ(c.levelSizes()[6], cv::Size(105, 79));
    EXPECT_EQ(c.levelSizes()[13], cv::Size(28, 20));
    EXPECT_TRUE(c.candidates().empty());  // a black frame has no contrast
}

TEST(FaceCascade, SmallestFaceSearchedIsAbout57Pixels) {
    // A cascade that passes every textured window: the boxes of the first
    // scanned level are the smallest faces the detector can report.
    FaceCascade c;
    const std::vector<uint8_t> bytes = OneStageCascade(0, 0, 19, 19, 1e9f, 10.0f, 1.0f);
    ASSERT_TRUE(c.ParseCascade(bytes.data(), bytes.size()));
    cv::Mat noise(240, 320, CV_8UC3);
    cv::randu(noise, 0, 256);
    c.ScanPyramid(noise, 6, 15);
    ASSERT_FALSE(c.candidates().empty());
    int smallest = 1 << 30;
    for (const CandidateBox& b : c.candidates()) smallest = std::min(smallest, b.x2 - b.x1);
    EXPECT_GE(smallest, 57);
    EXPECT_LE(smallest, 58);
}

TEST(FaceCascade, MergeTable) {
    // IoU exactly 0.4 merges, 0.39 stays apart.
    EXPECT_TRUE(OverlapAtLeast({0, 0, 10, 10}, {0, 0, 10, 4}, 0.4));
    EXPECT_FALSE(OverlapAtLeast({0, 0, 100, 1}, {0, 0, 39, 1}, 0.4));
    EXPECT_FALSE(OverlapAtLeast({0, 0, 10, 10}, {20, 20, 30, 30}, 0.4));
    std::vector<CandidateBox> boxes{{0, 0, 10, 10}, {50, 50, 60, 60}, {1, 1, 11, 11}, {51, 50, 61, 60}};
    MergeCandidates(boxes, 0.4);
    ASSERT_EQ(boxes.size(), 2u);
    // Groups are replaced by their truncated mean, appended at the end.
    EXPECT_EQ(boxes[0].x1, 0);
    EXPECT_EQ(boxes[0].x2, 10);
    EXPECT_EQ(boxes[1].x1, 50);
    EXPECT_EQ(boxes[1].x2, 60);
    std::vector<CandidateBox> none;
    MergeCandidates(none, 0.4);
    EXPECT_TRUE(none.empty());
}

// Raw windows: n copies of a box, each shifted by one pixel (they all merge).
std::vector<CandidateBox> Windows(CandidateBox box, int n) {
    std::vector<CandidateBox> out;
    for (int i = 0; i < n; ++i) out.push_back({box.x1 + i, box.y1, box.x2 + i, box.y2});
    return out;
}

TEST(FaceCascade, OnlySupportedBoxesCountAsFaces) {
    struct Case {
        const char* what;
        std::vector<std::pair<CandidateBox, int>> groups;  // box and its raw window count
        int winner;                                        // index into groups; -1: no face
    };
    const Case cases[] = {
        {"a lone wide background window loses to a supported face",
         {{{0, 0, 120, 120}, 1}, {{150, 60, 230, 140}, 5}},
         1},
        {"two weak boxes give no face",
         {{{0, 0, 100, 100}, kMinFaceSupport - 1}, {{150, 60, 230, 140}, kMinFaceSupport - 1}},
         -1},
        {"exactly the minimum support counts", {{{150, 60, 230, 140}, kMinFaceSupport}}, 0},
        {"the widest supported box wins",
         {{{0, 0, 60, 60}, 9}, {{100, 20, 190, 110}, 3}, {{200, 0, 320, 120}, 1}},
         1},
        {"of equal supported widths the first merged wins",
         {{{0, 0, 80, 80}, 4}, {{150, 60, 230, 140}, 4}},
         0},
        {"nothing passed", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CandidateBox> raw;
        for (const auto& [box, n] : c.groups) {
            const std::vector<CandidateBox> w = Windows(box, n);
            raw.insert(raw.end(), w.begin(), w.end());
        }
        MergeCandidates(raw, 0.4);
        // Each group merged into one box that counts its raw windows.
        ASSERT_EQ(raw.size(), c.groups.size());
        for (size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(raw[i].support, c.groups[i].second);
        const CandidateBox* best = WidestSupportedBox(raw, kMinFaceSupport);
        if (c.winner < 0) {
            EXPECT_EQ(best, nullptr);
            continue;
        }
        ASSERT_NE(best, nullptr);
        const auto& [box, n] = c.groups[static_cast<size_t>(c.winner)];
        EXPECT_EQ(best->support, n);
        EXPECT_EQ(best->x1, box.x1 + (n - 1) / 2);  // the mean of the shifted windows
    }
}

TEST(FaceCascade, FlatWindowsNeverPass) {
    // A classifier that always fires with a large vote.
    FaceCascade c;
    const std::vector<uint8_t> bytes = OneStageCascade(0, 0, 19, 19, 1e9f, 10.0f, 1.0f);
    ASSERT_TRUE(c.ParseCascade(bytes.data(), bytes.size()));
    cv::Mat flat(60, 60, CV_8UC1, cv::Scalar(128)), sum, sq;
    cv::integral(flat, sum, sq, CV_64F, CV_64F);
    EXPECT_FALSE(c.EvaluateWindow(sum, sq, 5, 5));
    cv::Mat tex(60, 60, CV_8UC1);
    cv::randu(tex, 0, 256);
    cv::integral(tex, sum, sq, CV_64F, CV_64F);
    EXPECT_TRUE(c.EvaluateWindow(sum, sq, 5, 5));
}

TEST(FaceCascade, CandidateListStopsAt4000) {
    FaceCascade c;
    const std::vector<uint8_t> bytes = OneStageCascade(0, 0, 19, 19, 1e9f, 10.0f, 1.0f);
    ASSERT_TRUE(c.ParseCascade(bytes.data(), bytes.size()));
    cv::Mat noise(240, 320, CV_8UC3);
    cv::randu(noise, 0, 256);
    c.ScanPyramid(noise, 0, 15);  // every window of every level passes
    EXPECT_EQ(c.candidates().size(), static_cast<size_t>(FaceCascade::kMaxCandidates));
    MergeCandidates(c.candidates(), 0.4);
    EXPECT_FALSE(c.candidates().empty());
}

TEST(FaceCascade, MalformedFilesAreRefused) {
    FaceCascade c;
    EXPECT_FALSE(c.ReadCascadeFile("/nonexistent/face.dat"));
    EXPECT_FALSE(c.ReadCascadeFile(nullptr));
    const std::vector<uint8_t> good = OneStageCascade(0, 0, 19, 19, 0.5f, 1.0f, 0.5f);
    ASSERT_TRUE(c.ParseCascade(good.data(), good.size()));
    // A stage without its end marker, a rectangle leaving the window, a cut file.
    const std::vector<uint8_t> noEnd = OneStageCascade(0, 0, 19, 19, 0.5f, 1.0f, 0.5f, false);
    EXPECT_FALSE(c.ParseCascade(noEnd.data(), noEnd.size()));
    const std::vector<uint8_t> outside = OneStageCascade(5, 5, 19, 2, 0.5f, 1.0f, 0.5f);
    EXPECT_FALSE(c.ParseCascade(outside.data(), outside.size()));
    EXPECT_FALSE(c.ParseCascade(good.data(), good.size() - 3));
    EXPECT_FALSE(c.ParseCascade(good.data(), 0));
    // Refused files leave the loaded cascade in place.
    EXPECT_EQ(c.stages().size(), 1u);
}

// A cascade of several stages whose classifiers reach rows above the window,
// use three rectangles or skip a zero-weight one, and fire often enough that
// windows get through several stages.
std::vector<uint8_t> DenseCascade(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> b;
    for (int stage = 0; stage < 5; ++stage) {
        const int n = 4 + stage * 3;
        Put<int32_t>(b, n + 1);
        for (int i = 0; i < n; ++i) {
            Put<int32_t>(b, 1);
            for (int k = 0; k < 3; ++k) {
                const bool used = k < 2 ? !(k == 1 && i % 7 == 3) : i % 3 == 0;
                const int row = static_cast<int>(rng() % 22) - 2, col = static_cast<int>(rng() % 20);
                Put<int32_t>(b, used ? row : 0);
                Put<int32_t>(b, used ? col : 0);
                Put<int32_t>(b, used ? 1 + static_cast<int>(rng() % static_cast<unsigned>(20 - row)) : 0);
                Put<int32_t>(b, used ? 1 + static_cast<int>(rng() % static_cast<unsigned>(20 - col)) : 0);
                Put<int32_t>(b, used ? (k == 0 ? -1 : 2) : 0);
            }
            Put<int32_t>(b, i % 2 == 0 ? 1 : -1);
            Put<float>(b, static_cast<float>(static_cast<int>(rng() % 41) - 20) / 40.0f);
            Put<float>(b, 0.5f + static_cast<float>(rng() % 8) / 8.0f);
        }
        Put<int32_t>(b, 999);
        Put<float>(b, static_cast<float>(n) * 0.85f);
    }
    return b;
}

// The scan evaluates windows several at a time over its own integral images;
// it must pass exactly the windows that EvaluateWindow passes, one at a time,
// over the double integral images of each level.
TEST(FaceCascade, ScanPassesExactlyTheWindowsEvaluateWindowPasses) {
    std::vector<std::pair<const char*, cv::Mat>> frames;
    const cv::Mat astronaut = trackertest::LoadTestImage("astronaut.png");
    if (!astronaut.empty()) frames.push_back({"astronaut", trackertest::MakeFrame(astronaut, 0.75, 40, 0)});
    cv::Mat noise(240, 320, CV_8UC3), blurred;
    cv::randu(noise, 0, 256);
    cv::GaussianBlur(noise, blurred, cv::Size(0, 0), 1.2);
    frames.push_back({"noise", noise});
    frames.push_back({"blurred noise", blurred});
    frames.push_back({"odd size", blurred(cv::Rect(3, 5, 211, 173)).clone()});

    std::vector<std::pair<std::string, std::vector<uint8_t>>> cascades;
    std::vector<uint8_t> shipped;
    if (ReadModelFileBytes(ContentPath("face_cascade.dat").c_str(), shipped))
        cascades.push_back({"shipped", shipped});
    for (unsigned seed : {1u, 2u, 3u})
        cascades.push_back({"dense " + std::to_string(seed), DenseCascade(seed)});

    size_t passed = 0, scanned = 0;
    for (const auto& [cascadeName, bytes] : cascades) {
        FaceCascade c;
        ASSERT_TRUE(c.ParseCascade(bytes.data(), bytes.size())) << cascadeName;
        int firstRow = 1;
        for (const CascadeStage& st : c.stages())
            for (const CascadeClassifier& cl : st.classifiers)
                for (int k = 0; k < 3; ++k)
                    if (cl.weight[k] != 0) firstRow = std::max(firstRow, -cl.rect[k].row);
        for (const auto& [frameName, frame] : frames) {
            for (const auto& [first, last] : {std::pair{6, 15}, std::pair{0, 4}}) {
                SCOPED_TRACE(cascadeName + " on " + frameName + " from level " + std::to_string(first));
                c.ScanPyramid(frame, first, last);
                cv::Mat level0;
                cv::cvtColor(frame, level0, cv::COLOR_BGR2GRAY);
                std::vector<CandidateBox> expected;
                const float fmin = static_cast<float>(std::min(frame.cols, frame.rows));
                for (int k = first; k < std::min(c.levelCount(), last); ++k) {
                    cv::Mat level = level0;
                    if (k > 0) cv::resize(level0, level, c.levelSizes()[k], 0, 0, cv::INTER_LINEAR);
                    const float r = static_cast<float>(std::min(level.cols, level.rows)) / fmin;
                    const int aw = std::min(level.cols, static_cast<int>(frame.cols * r));
                    const int ah = std::min(level.rows, static_cast<int>(frame.rows * r));
                    if (aw <= FaceCascade::kRectLimit || ah <= FaceCascade::kRectLimit) continue;
                    cv::Mat sum, sq;
                    cv::integral(level(cv::Rect(0, 0, aw, ah)), sum, sq, CV_64F, CV_64F);
                    for (int x = 1; x < aw - FaceCascade::kWindow; ++x) {
                        for (int y = firstRow; y < ah - FaceCascade::kWindow; y += 2) {
                            ++scanned;
                            if (!c.EvaluateWindow(sum, sq, x, y)) continue;
                            expected.push_back({static_cast<int>(x / r), static_cast<int>(y / r),
                                                static_cast<int>((x + FaceCascade::kWindow) / r),
                                                static_cast<int>((y + FaceCascade::kWindow) / r)});
                        }
                    }
                }
                // The scan keeps the first kMaxCandidates passing windows.
                if (expected.size() > static_cast<size_t>(FaceCascade::kMaxCandidates))
                    expected.resize(static_cast<size_t>(FaceCascade::kMaxCandidates));
                const std::vector<CandidateBox>& got = c.candidates();
                ASSERT_EQ(got.size(), expected.size());
                for (size_t i = 0; i < got.size(); ++i) {
                    ASSERT_EQ(std::tie(got[i].x1, got[i].y1, got[i].x2, got[i].y2),
                              std::tie(expected[i].x1, expected[i].y1, expected[i].x2, expected[i].y2))
                        << "window " << i;
                }
                passed += got.size();
            }
        }
    }
    // Both outcomes occurred, so the comparison covered passing and failing windows.
    EXPECT_GT(passed, 0u);
    EXPECT_LT(passed, scanned);
}

TEST(EyeClassifier, KindFlagTableFloorAndEvaluation) {
    EyeClassifier e;
    const std::vector<uint8_t> bad = OneLearnerEyeFile(0);
    EXPECT_FALSE(e.Parse(bad.data(), bad.size()));
    const std::vector<uint8_t> good = OneLearnerEyeFile(1);
    ASSERT_TRUE(e.Parse(good.data(), good.size()));
    ASSERT_EQ(e.stages().size(), 1u);
    const EyeLearner& l = e.stages()[0].learners[0];
    // -5 lies below the floor -3.9: raised to the smallest value above it.
    EXPECT_EQ(l.table[0], 0.5);
    ASSERT_EQ(l.nonZero.size(), 1u);
    EXPECT_EQ(l.nonZero[0], 0);
    // P = 0.01 f0 clamped to [-1, 1]; index = trunc(P + 1 + 0.5).
    std::vector<double> f(kEyeFeatureCount, 0.0);
    f[0] = 100;  // P = 1 -> index 2 -> Q = 1.0 -> g = 1.0 - 0.1
    EXPECT_NEAR(e.Evaluate(f.data()), 0.9, 1e-6);
    f[0] = -100;  // P = -1 -> index 0 -> Q = 0.25
    EXPECT_NEAR(e.Evaluate(f.data()), 0.15, 1e-6);
    // A table too short for the projection range is refused.
    std::vector<uint8_t> shortTable = good;
    const size_t kOff = 4 * 4 + 6 * 4;
    int32_t two = 2;
    std::memcpy(shortTable.data() + kOff, &two, 4);
    EXPECT_FALSE(e.Parse(shortTable.data(), shortTable.size() - 4));
}

// Stages of learners with differently sized non-zero weight lists, chained or
// restarting, more learners than the evaluation takes at once.
std::vector<uint8_t> RandomEyeFile(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<uint8_t> b;
    for (int stage = 0; stage < 4; ++stage) {
        const int n = stage == 2 ? 0 : 3 + stage * 3;
        Put<int32_t>(b, n);
        Put<int32_t>(b, 1);
        Put<int32_t>(b, stage % 2);  // chain flag
        Put<int32_t>(b, 0);
        for (int l = 0; l < n; ++l) {
            const float lower = -30.0f + 10.0f * u(rng), upper = 30.0f + 10.0f * u(rng), bins = 0.3f;
            const int32_t size = static_cast<int32_t>((upper - lower) * bins + 0.5f) + 2;
            for (float f : {0.2f * u(rng), 0.0f, 0.0f, lower, upper, bins}) Put<float>(b, f);
            Put<int32_t>(b, size);
            const unsigned every = 1 + rng() % 9;
            for (int i = 0; i < kEyeFeatureCount; ++i)
                Put<float>(b, rng() % every == 0 ? 0.01f * u(rng) : 0.0f);
            for (int t = 0; t < size; ++t) Put<float>(b, u(rng));
        }
    }
    return b;
}

// The classifier's margin term by term as its stages define it.
double ReferenceMargin(const EyeClassifier& e, const double* f) {
    double g = 0.01, R = 0;
    for (const EyeStage& st : e.stages()) {
        if (!(g > 0)) break;
        double Q = 0;
        for (const EyeLearner& l : st.learners) {
            double P = 0;
            for (int i : l.nonZero) P += f[i] * l.weights[static_cast<size_t>(i)];
            P = std::clamp(P, static_cast<double>(l.lower), static_cast<double>(l.upper));
            const int idx = static_cast<int>((P - l.lower) * l.bins + 0.5);
            Q += 0.5 * (l.table[static_cast<size_t>(std::clamp(idx, 0, l.tableSize - 1))] - l.c);
        }
        R = st.chain == 1 ? R + Q : Q;
        g = R - std::max(std::fabs(st.factor * st.sumC), static_cast<double>(st.floor));
    }
    return g;
}

TEST(EyeClassifier, MarginIsTheStagesSumToTheLastBit) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::vector<uint8_t> shipped;
    if (ReadModelFileBytes(ContentPath("eye_classifier.dat").c_str(), shipped))
        files.push_back({"shipped", shipped});
    for (unsigned seed : {7u, 8u}) files.push_back({"random " + std::to_string(seed), RandomEyeFile(seed)});
    std::mt19937 rng(99);
    std::normal_distribution<double> feature(0.0, 90.0);
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        EyeClassifier e;
        ASSERT_TRUE(e.Parse(bytes.data(), bytes.size()));
        std::vector<double> f(kEyeFeatureCount, -1000.0);
        EXPECT_EQ(e.flatWindowMargin(), ReferenceMargin(e, f.data()));
        std::vector<double> previous(kEyeFeatureCount, -1000.0), pair(2 * kEyeFeatureCount);
        double previousMargin = ReferenceMargin(e, previous.data());
        for (int trial = 0; trial < 200; ++trial) {
            for (double& v : f) v = feature(rng);
            const double want = ReferenceMargin(e, f.data());
            ASSERT_EQ(e.Evaluate(f.data()), want) << "trial " << trial;
            // Two vectors at once, which may stop after different stages.
            for (int i = 0; i < kEyeFeatureCount; ++i) {
                pair[2 * static_cast<size_t>(i)] = previous[static_cast<size_t>(i)];
                pair[2 * static_cast<size_t>(i) + 1] = f[static_cast<size_t>(i)];
            }
            double margins[2];
            e.EvaluatePair(pair.data(), margins);
            ASSERT_EQ(margins[0], previousMargin) << "trial " << trial;
            ASSERT_EQ(margins[1], want) << "trial " << trial;
            previous = f;
            previousMargin = want;
        }
    }
}

TEST(EyeClassifier, OverflowingLearnerValuesAreRefused) {
    // Found by fuzzing: a table value of 4.25e37 made the confidence NaN.
    EyeClassifier e;
    EXPECT_FALSE(e.ReadEyeClassifierFile(
        (std::string(DOVA_SOURCE_ROOT) + "/src/SDK/LIB/new_tracker/tests/fixtures/eye-classifier-nan.dat")
            .c_str()));
    std::vector<uint8_t> nan = OneLearnerEyeFile(1);
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(nan.data() + nan.size() - 4, &notANumber, 4);
    EXPECT_FALSE(e.Parse(nan.data(), nan.size()));
    EXPECT_TRUE(e.stages().empty());
}

TEST(EyeFinder, CandidatesWithoutAFiniteConfidenceAreIgnored) {
    // Face box (0, 0, 100, 100): the expected first eye sits at (30, 30).
    auto eye = [](int x, double q) { return EyeCandidate{x, 18, 25, 25, false, q}; };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ScoreEyeCandidates({eye(18, nan)}, 0, 0, 100, 100, 0.3, false), cv::Rect());
    EXPECT_EQ(ScoreEyeCandidates({eye(18, inf), eye(16, nan)}, 0, 0, 100, 100, 0.3, false), cv::Rect());
    EXPECT_EQ(ScoreEyeCandidates({eye(18, nan), eye(16, 0.9)}, 0, 0, 100, 100, 0.3, false),
              cv::Rect(16, 18, 25, 25));

    // A learner within the readers' limits whose margin still overflows the
    // logistic: every window "passes" with a NaN confidence, and no eye results.
    std::vector<uint8_t> huge = OneLearnerEyeFile(1);
    const float big = 1e9f;
    for (size_t k = 1; k <= 3; ++k) std::memcpy(huge.data() + huge.size() - 4 * k, &big, 4);
    EyeClassifier e;
    ASSERT_TRUE(e.Parse(huge.data(), huge.size()));
    cv::Mat tex(240, 320, CV_8UC1);
    cv::randu(tex, 0, 256);
    EyeFinder finder;
    cv::Rect a, b;
    finder.FindEyes(tex, 60, 40, 120, 120, e, a, b);
    EXPECT_EQ(a, cv::Rect());
    EXPECT_EQ(b, cv::Rect());
}

TEST(Detector, ConvertedModelsLoad) {
    ZamoFD fd;
    EXPECT_FALSE(fd.Initialize("/nonexistent", ContentPath("eye_classifier.dat").c_str()));
    ASSERT_TRUE(
        fd.Initialize(ContentPath("face_cascade.dat").c_str(), ContentPath("eye_classifier.dat").c_str()));
    EXPECT_EQ(fd.detector().cascade().stages().size(), 22u);
    EXPECT_EQ(fd.detector().eyeClassifier().stages().size(), 8u);
    FaceDetection d;
    EXPECT_FALSE(fd.Detect(nullptr, 240, 320, d));
}

// The converted detectors against OpenCV's own cascades on the same frames.
TEST(Detector, FindsTheFaceAndBothEyesOnRealFrames) {
    REQUIRE_TEST_IMAGE(astronaut, "astronaut.png");
    ZamoFD fd;
    ASSERT_TRUE(
        fd.Initialize(ContentPath("face_cascade.dat").c_str(), ContentPath("eye_classifier.dat").c_str()));
    cv::CascadeClassifier cvFace("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml");
    cv::CascadeClassifier cvEye("/usr/share/opencv4/haarcascades/haarcascade_eye.xml");
    struct Framing {
        double scale;
        int x, y;
        bool mirror;
    };
    for (const Framing f : {Framing{0.75, 40, 0, false}, Framing{0.9, 80, 20, false},
                            Framing{0.625, 0, 0, true}, Framing{0.75, 40, 0, true}}) {
        SCOPED_TRACE(testing::Message()
                     << "scale " << f.scale << " at " << f.x << "," << f.y << " mirror " << f.mirror);
        const cv::Mat frame = trackertest::MakeFrame(astronaut, f.scale, f.x, f.y, f.mirror);
        const Detection r = Detect(fd, frame);
        ASSERT_TRUE(r.ok);
        const cv::Rect ours(r.d.left, r.d.top, r.d.right - r.d.left, r.d.bottom - r.d.top);
        EXPECT_LT(r.d.eyeA.x, r.d.eyeB.x);

        // OpenCV's cascades come with opencv-data (scripts/install-deps.sh installs it).
        ASSERT_FALSE(cvFace.empty() || cvEye.empty()) << "OpenCV's Haar cascades are missing";
        cv::Mat gray;
        cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
        std::vector<cv::Rect> faces;
        cvFace.detectMultiScale(gray, faces, 1.2, 3, 0, cv::Size(57, 57));
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_GT(IoU(ours, faces[0]), 0.6);
        std::vector<cv::Rect> eyes;
        cvEye.detectMultiScale(gray(faces[0]), eyes);
        ASSERT_GE(eyes.size(), 2u);
        for (const Point2D32 e : {r.d.eyeA, r.d.eyeB}) {
            double best = 1e9;
            for (const cv::Rect& q : eyes) {
                const double dx = e.x - (faces[0].x + q.x + q.width / 2.0);
                const double dy = e.y - (faces[0].y + q.y + q.height / 2.0);
                best = std::min(best, std::sqrt(dx * dx + dy * dy));
            }
            EXPECT_LT(best, 0.12 * faces[0].width) << e.x << "," << e.y;
        }
    }
}

// Every scale that found the first eye is recorded, in order, and searched again for the second,
// also when a smaller scale found nothing. A dim face (a dark room: the frame's contrast cut to a
// fifth or a quarter about mid grey) shows it: the smallest scales see windows too flat to weigh and
// find no eye, the larger ones do. Recorded only while every smaller scale had found one, the
// mirrored pass had no scale left and the dim face was not found.
TEST(Detector, EveryScaleThatFoundAnEyeIsRecorded) {
    REQUIRE_TEST_IMAGE(astronaut, "astronaut.png");
    EyeClassifier eyes;
    ASSERT_TRUE(eyes.ReadEyeClassifierFile(ContentPath("eye_classifier.dat").c_str()));
    const cv::Mat plain = trackertest::MakeFrame(astronaut, 0.75, 40, 0);
    const auto dimmed = [&](double contrast, double blur) {
        cv::Mat frame;
        plain.convertTo(frame, -1, contrast, 128 * (1 - contrast));
        if (blur > 0) cv::GaussianBlur(frame, frame, cv::Size(0, 0), blur);
        return frame;
    };
    struct Case {
        double contrast, blur;
        cv::Rect face;
        const char* what;
    };
    for (const Case c : {Case{1.0, 0, {75, 47, 85, 85}, "every scale finds an eye"},
                         Case{1.0, 0, {90, 57, 69, 69}, "every scale finds an eye"},
                         Case{0.2, 0, {90, 57, 69, 69}, "the three smallest scales find none"},
                         Case{0.25, 1.0, {90, 57, 69, 69}, "two middle scales find none"}}) {
        SCOPED_TRACE(testing::Message()
                     << "contrast " << c.contrast << ", blur " << c.blur << ": " << c.what);
        cv::Mat gray;
        cv::cvtColor(dimmed(c.contrast, c.blur), gray, cv::COLOR_BGR2GRAY);
        const cv::Rect region(c.face.x, static_cast<int>(c.face.y + 0.05 * c.face.height),
                              static_cast<int>(0.9 * c.face.width), static_cast<int>(0.65 * c.face.height));
        const int base = c.face.width / 4;
        EyeFinder finder;
        const std::vector<EyeCandidate> found = finder.SearchEyeCandidates(gray, region, base, eyes);
        // The scales (as window / size) whose size some candidate has, smallest first.
        std::vector<double> expected;
        std::string hits;
        for (int i = 0; i < finder.scaleCount; ++i) {
            const double size = std::pow(finder.scaleBase, i - 1) * base;
            const bool hit = std::any_of(found.begin(), found.end(), [&](const EyeCandidate& e) {
                return e.width == static_cast<int>(size);
            });
            if (hit) expected.push_back(finder.window / size);
            hits += hit ? '+' : '-';
        }
        // The case still is what it says (the classifier's hits per scale, smallest first).
        EXPECT_EQ(hits, std::string(c.contrast == 1.0 ? "+++++" : c.blur == 0 ? "---++" : "++--+"));
        const std::vector<double>& recorded = finder.recordedScales();
        EXPECT_EQ(recorded.size(), expected.size()) << hits;
        for (size_t i = 0; i < std::min(expected.size(), recorded.size()); ++i)
            EXPECT_DOUBLE_EQ(recorded[i], expected[i]);
    }

    // The whole detector on a dim, slightly soft face: found, with both eyes where the plain frame
    // has them.
    ZamoFD fd;
    ASSERT_TRUE(
        fd.Initialize(ContentPath("face_cascade.dat").c_str(), ContentPath("eye_classifier.dat").c_str()));
    const Detection clear = Detect(fd, plain);
    ASSERT_TRUE(clear.ok);
    const double ed = std::hypot(clear.d.eyeB.x - clear.d.eyeA.x, clear.d.eyeB.y - clear.d.eyeA.y);
    const Detection dim = Detect(fd, dimmed(0.29, 1.2));
    ASSERT_TRUE(dim.ok) << "the dim face was not found";
    EXPECT_LT(std::hypot(dim.d.eyeA.x - clear.d.eyeA.x, dim.d.eyeA.y - clear.d.eyeA.y), 0.2 * ed);
    EXPECT_LT(std::hypot(dim.d.eyeB.x - clear.d.eyeB.x, dim.d.eyeB.y - clear.d.eyeB.y), 0.2 * ed);
}

// The face of tests/fixtures/astronaut-face.jpg (a 320 x 240 frame) turned in
// the picture plane about its eye midpoint: both cascades were made from
// upright faces, and beyond about 15 degrees the upright look finds no face
// or misplaces an eye. Each eye must be found within a fifth of the eye
// distance of where the turn puts it.
TEST(Detector, FindsRolledFaces) {
    const cv::Mat upright = cv::imread(std::string(DOVA_SOURCE_ROOT) +
                                       "/src/SDK/LIB/new_tracker/tests/fixtures/astronaut-face.jpg");
    ASSERT_FALSE(upright.empty());
    const cv::Point2d eyes[2] = {{138.5, 102.5}, {182.0, 105.0}};
    const double ed = cv::norm(eyes[1] - eyes[0]);
    ZamoFD fd;
    ASSERT_TRUE(
        fd.Initialize(ContentPath("face_cascade.dat").c_str(), ContentPath("eye_classifier.dat").c_str()));
    for (const double roll : {-22.0, -18.0, -12.0, 0.0, 12.0, 18.0, 22.0}) {
        SCOPED_TRACE(testing::Message() << "roll " << roll);
        const cv::Mat turn = cv::getRotationMatrix2D((eyes[0] + eyes[1]) / 2, roll, 1.0);
        cv::Mat frame;
        cv::warpAffine(upright, frame, turn, upright.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        const Detection r = Detect(fd, frame);
        ASSERT_TRUE(r.ok);
        ExpectEyesWhereTurned(r, turn, eyes, 0.2 * ed);
    }
}

// Dark glasses over the eyes of the same face: the eye classifier sees no eye
// behind a near-black lens and fired on the lens rims instead (a third of an
// eye distance beside the eyes). The lens centres stand for the eyes; a face
// without glasses keeps the eye finder's eyes. With glasses the face cascade
// passes few windows: turned 12 or 20 degrees this face gets lone windows
// only, in every look, and is found by its lenses.
TEST(Detector, TakesTheLensCentresOfDarkGlassesAsTheEyes) {
    const cv::Mat upright = cv::imread(std::string(DOVA_SOURCE_ROOT) +
                                       "/src/SDK/LIB/new_tracker/tests/fixtures/astronaut-face.jpg");
    ASSERT_FALSE(upright.empty());
    const cv::Point2d eyes[2] = {{138.5, 102.5}, {182.0, 105.0}};
    const double ed = cv::norm(eyes[1] - eyes[0]);
    ZamoFD fd;
    ASSERT_TRUE(
        fd.Initialize(ContentPath("face_cascade.dat").c_str(), ContentPath("eye_classifier.dat").c_str()));
    struct Case {
        double roll;
        double top, bottom;  // lens gray at its top and bottom
    };
    for (const Case c : {Case{0, 15, 45}, Case{0, 35, 65}, Case{8, 15, 45}, Case{-8, 15, 45},
                         Case{12, 15, 45}, Case{-12, 15, 45}, Case{20, 15, 45}, Case{-20, 15, 45}}) {
        SCOPED_TRACE(testing::Message() << "roll " << c.roll << ", lens " << c.top << ".." << c.bottom);
        // Lenses darker at the top.
        const cv::Mat glasses = trackertest::PaintDarkGlasses(upright, eyes[0], eyes[1], c.top, c.bottom);
        const cv::Mat turn = cv::getRotationMatrix2D((eyes[0] + eyes[1]) / 2, c.roll, 1.0);
        cv::Mat frame;
        cv::warpAffine(glasses, frame, turn, glasses.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        const Detection r = Detect(fd, frame);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(fd.detector().eyesFromLenses());
        ExpectEyesWhereTurned(r, turn, eyes, 0.12 * ed);
    }
    ASSERT_TRUE(Detect(fd, upright).ok);
    EXPECT_FALSE(fd.detector().eyesFromLenses());
}

TEST(Detector, FindsNothingWithoutAFace) {
    REQUIRE_TEST_IMAGE(coffee, "coffee.png");
    ZamoFD fd;
    ASSERT_TRUE(
        fd.Initialize(ContentPath("face_cascade.dat").c_str(), ContentPath("eye_classifier.dat").c_str()));
    for (auto [scale, x, y] : {std::tuple{0.6, 0, 0}, std::tuple{0.8, 100, 50}, std::tuple{1.0, 200, 100}}) {
        const cv::Mat frame = trackertest::MakeFrame(coffee, scale, x, y);
        EXPECT_FALSE(Detect(fd, frame).ok) << scale;
    }
    // A flat grey frame, and a frame of noise.
    cv::Mat grey(240, 320, CV_8UC3, cv::Scalar(90, 90, 90));
    EXPECT_FALSE(Detect(fd, grey).ok);
}
