#include "tracker/GaborBank.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace tracker;

namespace {

GaborBank& Bank() {
    static GaborBank bank;
    static bool built = false;
    if (!built) {
        bank.Setup(10, 8, 6.2831855f);
        bank.BuildKernels();
        built = true;
    }
    return bank;
}

// A smooth random texture, the same every run.
cv::Mat Texture(int size, double blur) {
    cv::Mat noise(size, size, CV_32F);
    cv::RNG rng(1234);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), blur);
    cv::normalize(noise, noise, 20, 235, cv::NORM_MINMAX);
    cv::Mat out;
    noise.convertTo(out, CV_8U);
    return out;
}

// The same texture as seen from a point moved by (dx, dy): shifted by -d.
FacePyramid Pyramid(const cv::Mat& img, double dx = 0, double dy = 0) {
    cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, -dx, 0, 1, -dy);
    cv::Mat shifted;
    cv::warpAffine(img, shifted, m, img.size(), cv::INTER_CUBIC, cv::BORDER_REFLECT);
    FacePyramid p;
    BuildFacePyramid(shifted, p);
    return p;
}

}  // namespace

TEST(GaborBank, LevelAndSizeTable) {
    const GaborBank& b = Bank();
    ASSERT_EQ(b.kernelCount(), 80);
    const double kf[10] = {3.14159265, 2.2214415, 1.5707963, 1.1107207, 0.7853982,
                           0.5553604,  0.3926991, 0.2776802, 0.1963495, 0.1388401};
    const int level[10] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3};
    const int radius[10] = {6, 8, 12, 17, 12, 17, 12, 17, 12, 15};
    for (int f = 0; f < 10; ++f) {
        for (int o = 0; o < 8; ++o) {
            const int k = 8 * f + o;
            EXPECT_NEAR(b.frequency(k), kf[f], 5e-8) << f;
            EXPECT_EQ(b.kernelLevel(k), level[f]) << f;
            EXPECT_EQ(b.kernelRadius(k), radius[f]) << f;
            EXPECT_EQ(b.kernel(k).size(), static_cast<size_t>((2 * radius[f] + 1) * (2 * radius[f] + 1)));
            const double angle = o * 3.14159265 / 8;
            EXPECT_FLOAT_EQ(b.waveVector(k).x, static_cast<float>(kf[f] * std::cos(angle)));
        }
    }
    EXPECT_NEAR(b.dcTerm(), 2.675e-9, 0.001e-9);
}

TEST(GaborBank, PhaseWrapTable) {
    EXPECT_FLOAT_EQ(GaborBank::WrapPhase(4.0f), 4.0f - 6.2831855f);
    EXPECT_FLOAT_EQ(GaborBank::WrapPhase(-4.0f), -4.0f + 6.2831855f);
    EXPECT_FLOAT_EQ(GaborBank::WrapPhase(3.0f), 3.0f);
    EXPECT_NEAR(GaborBank::WrapPhase(3.0f + 4 * 6.283185f), 3.0f, 1e-5);
}

TEST(GaborBank, PhaseDisplacementRecoversAKnownShift) {
    GaborBank& b = Bank();
    const cv::Mat tex = Texture(256, 3.0);
    const FacePyramid base = Pyramid(tex);
    struct Shift {
        double dx, dy;
    };
    for (const Shift s : {Shift{2.0, -1.5}, Shift{0.5, 0.25}, Shift{-3.0, 2.0}}) {
        const FacePyramid moved = Pyramid(tex, s.dx, s.dy);
        GaborJet a, j;
        a.Allocate(80);
        j.Allocate(80);
        b.ComputeJet(base, 128, 128, 16, 63, a);
        b.ComputeJet(moved, 128, 128, 16, 63, j);
        Point2D32 d;
        b.PhaseDisplacement(a, j, 16, 63, b.matchScratch, d);
        // The point moved by s: the feature now sits at -s from the sampling point.
        EXPECT_NEAR(d.x, s.dx, 0.35) << s.dx << "," << s.dy;
        EXPECT_NEAR(d.y, s.dy, 0.35) << s.dx << "," << s.dy;
    }
    // Identical jets: no displacement.
    GaborJet a;
    a.Allocate(80);
    b.ComputeJet(base, 100, 90, 16, 63, a);
    Point2D32 d;
    b.PhaseDisplacement(a, a, 16, 63, b.matchScratch, d);
    EXPECT_NEAR(d.x, 0, 1e-4);
    EXPECT_NEAR(d.y, 0, 1e-4);
}

TEST(GaborBank, EstimateDisplacementFindsTheModelFeature) {
    GaborBank& b = Bank();
    const cv::Mat tex = Texture(256, 3.0);
    const FacePyramid pyr = Pyramid(tex);
    GaborJet model;
    model.Allocate(80);
    b.ComputeJet(pyr, 120, 130, 16, 63, model);
    double n2 = 0;
    for (int k = 16; k <= 63; ++k) n2 += model.coefficients[k].magnitude * model.coefficients[k].magnitude;
    model.norm = static_cast<float>(std::sqrt(n2));

    GaborJet image;
    image.Allocate(80);
    b.ComputeJet(pyr, 122.0f, 128.5f, 16, 63, image);
    const JetMatch m = b.EstimateDisplacement(image, 1, &model, 16, 63);
    EXPECT_NEAR(m.dx, -2.0, 0.4);
    EXPECT_NEAR(m.dy, 1.5, 0.4);
    EXPECT_GT(m.similarity, 0.8f);
    EXPECT_LE(m.similarity, 1.0001f);

    // Several alternatives: an unrelated jet first, the true one later.
    GaborJet other = model;
    b.ComputeJet(pyr, 40, 200, 16, 63, other);
    GaborJet models[3] = {other, other, model};
    const JetMatch m3 = b.EstimateDisplacement(image, 3, models, 16, 63);
    EXPECT_GT(m3.similarity, 0.0f);

    const JetMatch none = b.EstimateDisplacement(image, 0, nullptr, 16, 63);
    EXPECT_EQ(none.dx, 0.0f);
    EXPECT_EQ(none.dy, 0.0f);
    EXPECT_EQ(none.similarity, 0.0f);

    // A model jet with zero norm never divides by zero.
    GaborJet flat = model;
    flat.norm = 0;
    const JetMatch z = b.EstimateDisplacement(image, 1, &flat, 16, 63);
    EXPECT_TRUE(std::isfinite(z.dx) && std::isfinite(z.similarity));
}

// Set to average three, the match's displacement is the similarity-weighted
// mean of the three candidates with the greatest phase similarity, so one
// model jet fitting an unseen face best at a wrong place does not decide
// alone; by default it is the best one's. Each row: model jets taken around
// the feature (the rest flat, never candidates); the expected mean comes from
// each model jet matched alone.
TEST(GaborBank, EstimateDisplacementCanAverageTheBestThreeCandidates) {
    GaborBank& b = Bank();
    ASSERT_EQ(b.averagedCandidates(), 1);
    const FacePyramid pyr = Pyramid(Texture(256, 3.0));
    auto jetAt = [&](float x, float y) {
        GaborJet j;
        j.Allocate(80);
        b.ComputeJet(pyr, x, y, 16, 63, j);
        double n2 = 0;
        for (int k = 16; k <= 63; ++k) n2 += j.coefficients[k].magnitude * j.coefficients[k].magnitude;
        j.norm = static_cast<float>(std::sqrt(n2));
        return j;
    };
    GaborJet image;
    image.Allocate(80);
    b.ComputeJet(pyr, 122.0f, 128.5f, 16, 63, image);
    struct Place {
        float x, y;
    };
    struct Case {
        const char* what;
        std::vector<Place> models;
        int averaged;  // how many of them the mean takes
    };
    const Case cases[] = {
        {"one candidate: its own displacement", {{120, 130}}, 1},
        {"two candidates: both", {{120, 130}, {121.5f, 131}}, 2},
        {"three candidates: all three", {{120, 130}, {121.5f, 131}, {119, 128}}, 3},
        {"five candidates: the best three",
         {{120, 130}, {121.5f, 131}, {119, 128}, {126, 124}, {113, 136}},
         3},
    };
    for (const Case& c : cases) {
        // Ten model jets a candidate (the candidates are the best tenth).
        GaborJet flat = jetAt(120, 130);
        for (GaborCoefficient& k : flat.coefficients) k.magnitude = 0;
        flat.norm = 0;
        std::vector<GaborJet> models(10 * c.models.size(), flat);
        struct Alone {
            JetMatch m;
            int index;
        };
        std::vector<Alone> alone;
        for (size_t i = 0; i < c.models.size(); ++i) {
            const size_t at = 7 * i % models.size();
            models[at] = jetAt(c.models[i].x, c.models[i].y);
            alone.push_back({b.EstimateDisplacement(image, 1, &models[at], 16, 63), static_cast<int>(at)});
            ASSERT_GT(alone.back().m.similarity, 0.0f) << c.what;
        }
        std::stable_sort(alone.begin(), alone.end(), [](const Alone& x, const Alone& y) {
            return x.m.similarity > y.m.similarity || (x.m.similarity == y.m.similarity && x.index < y.index);
        });
        double w = 0, x = 0, y = 0;
        for (int i = 0; i < c.averaged; ++i) {
            w += alone[i].m.similarity;
            x += static_cast<double>(alone[i].m.similarity) * alone[i].m.dx;
            y += static_cast<double>(alone[i].m.similarity) * alone[i].m.dy;
        }
        const JetMatch single =
            b.EstimateDisplacement(image, static_cast<int>(models.size()), models.data(), 16, 63);
        EXPECT_EQ(single.dx, alone[0].m.dx) << c.what;
        EXPECT_EQ(single.dy, alone[0].m.dy) << c.what;
        b.SetAveragedCandidates(3);
        const JetMatch m =
            b.EstimateDisplacement(image, static_cast<int>(models.size()), models.data(), 16, 63);
        b.SetAveragedCandidates(1);
        EXPECT_EQ(m.similarity, alone[0].m.similarity) << c.what;  // the best one's, as before
        EXPECT_NEAR(m.dx, x / w, 1e-5) << c.what;
        EXPECT_NEAR(m.dy, y / w, 1e-5) << c.what;
        if (c.averaged > 1) {  // not the best one's displacement alone
            EXPECT_GT(std::hypot(m.dx - alone[0].m.dx, m.dy - alone[0].m.dy), 0.2) << c.what;
        }
    }
}

// A patch without texture answers only with the kernels' small flat-field
// pattern, the same at every brightness: it must match nothing, not even a
// model jet taken on a flat patch, while a textured patch still matches.
TEST(GaborBank, FlatPatchesMatchNothing) {
    GaborBank& b = Bank();
    auto jetOf = [&b](const cv::Mat& img) {
        GaborJet j;
        j.Allocate(80);
        b.ComputeJet(Pyramid(img), 120, 130, 16, 63, j);
        double n2 = 0;
        for (int k = 16; k <= 63; ++k) n2 += j.coefficients[k].magnitude * j.coefficients[k].magnitude;
        j.norm = static_cast<float>(std::sqrt(n2));
        return j;
    };
    const cv::Mat tex = Texture(256, 3.0);
    const GaborJet models[2] = {jetOf(cv::Mat(256, 256, CV_8UC1, cv::Scalar(128))), jetOf(tex)};
    for (int grey : {1, 60, 128, 200, 255}) {
        const GaborJet image = jetOf(cv::Mat(256, 256, CV_8UC1, cv::Scalar(grey)));
        const JetMatch m = b.EstimateDisplacement(image, 2, models, 16, 63);
        EXPECT_EQ(m.similarity, 0.0f) << "grey " << grey;
        EXPECT_EQ(m.dx, 0.0f) << "grey " << grey;
        EXPECT_EQ(m.dy, 0.0f) << "grey " << grey;
    }
    cv::Mat faint = tex.clone();
    faint.convertTo(faint, CV_8U, 0.1, 115);  // a tenth of the contrast
    EXPECT_GT(b.EstimateDisplacement(jetOf(tex), 2, models, 16, 63).similarity, 0.99f);
    EXPECT_GT(b.EstimateDisplacement(jetOf(faint), 2, models, 16, 63).similarity, 0.9f);
}

TEST(GaborBank, JetsAtTheBorderReadOnlyInsideTheLevel) {
    GaborBank& b = Bank();
    const FacePyramid pyr = Pyramid(Texture(256, 2.0));
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, std::pair{255.4f, 255.4f}, std::pair{3.0f, 250.0f},
                        std::pair{-30.0f, 400.0f}}) {
        GaborJet j;
        j.Allocate(80);
        b.ComputeJet(pyr, x, y, 0, 79, j);
        for (int k = 0; k < 80; ++k) {
            EXPECT_TRUE(std::isfinite(j.coefficients[k].magnitude));
            EXPECT_TRUE(std::isfinite(j.coefficients[k].phase));
        }
    }
    // Out-of-range kernel numbers write nothing.
    GaborJet j;
    j.Allocate(80);
    b.ComputeJet(pyr, 128, 128, 70, 90, j);
    EXPECT_EQ(j.coefficients[75].magnitude, 0.0f);
}
