// The bank's vector code (grouped jet sums, packed model jets, selection of
// the candidates, the phase wrap) against the straightforward reference: the
// results must be the same bits, not merely close.
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "GaborReference.h"
#include "TestImages.h"
#include "tracker/TrackerModels.h"

using namespace tracker;

namespace {

uint32_t Bits(float v) {
    return std::bit_cast<uint32_t>(v);
}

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

// A face when the test image is there, else a smooth random texture.
FacePyramid FacePicture() {
    cv::Mat face;
    const cv::Mat img = trackertest::LoadTestImage("astronaut.png");
    if (!img.empty()) {
        cv::Mat gray;
        cv::cvtColor(img(cv::Rect(140, 30, 200, 200)), gray, cv::COLOR_BGR2GRAY);
        cv::resize(gray, face, cv::Size(256, 256), 0, 0, cv::INTER_AREA);
    } else {
        cv::Mat noise(256, 256, CV_32F);
        cv::RNG rng(99);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 255);
        cv::GaussianBlur(noise, noise, cv::Size(0, 0), 2.5);
        noise.convertTo(face, CV_8U);
    }
    FacePyramid p;
    BuildFacePyramid(face, p);
    return p;
}

void ExpectSameMatch(const JetMatch& fast, const JetMatch& ref, const std::string& what) {
    EXPECT_EQ(Bits(fast.dx), Bits(ref.dx)) << what << " dx " << fast.dx << " vs " << ref.dx;
    EXPECT_EQ(Bits(fast.dy), Bits(ref.dy)) << what << " dy " << fast.dy << " vs " << ref.dy;
    EXPECT_EQ(Bits(fast.similarity), Bits(ref.similarity)) << what << " s " << fast.similarity;
}

// Runs check with the AVX-512 loops allowed (where the processor has them)
// and without, so the AVX2 ones are checked on such processors too.
void WithAndWithoutAvx512(const std::function<void()>& check) {
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "AVX-512 allowed" : "AVX2 only");
        GaborBank::AllowAvx512(wide);
        check();
    }
    GaborBank::AllowAvx512(true);
}

}  // namespace

TEST(GaborFastPath, PhaseWrapIsFmodsExactly) {
    std::vector<float> values{0.0f,
                              -0.0f,
                              3.0f,
                              4.0f,
                              -4.0f,
                              3.14159265f,
                              -3.14159265f,
                              6.2831855f,
                              -6.2831855f,
                              1e6f,
                              -3e7f,
                              std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::denorm_min()};
    // Multiples of the modulus and their neighbours: where a rounded quotient would slip.
    for (int q = -300; q <= 300; ++q) {
        const float m = static_cast<float>(q) * 6.283185005187988f;
        values.push_back(m);
        values.push_back(std::nextafter(m, 1e9f));
        values.push_back(std::nextafter(m, -1e9f));
    }
    std::mt19937 rng(7);
    for (float range : {7.0f, 40.0f, 2000.0f, 2e6f}) {
        std::uniform_real_distribution<float> u(-range, range);
        for (int i = 0; i < 200000; ++i) values.push_back(u(rng));
    }
    for (float v : values) {
        const float fast = GaborBank::WrapPhase(v), ref = gaborref::WrapPhase(v);
        if (std::isnan(ref)) {
            EXPECT_TRUE(std::isnan(fast)) << v;
        } else {
            ASSERT_EQ(Bits(fast), Bits(ref)) << v;
        }
    }
}

// The phase comparison's cos, 8 lanes at a time: std::cos's bits on every
// path (near 0, each quarter turn and its neighbours, the reduction's
// boundaries, far and odd values) and over a sweep of the phases' range.
TEST(GaborFastPath, PhaseCosIsTheLibrarysBits) {
    std::vector<float> values{0.0f,
                              -0.0f,
                              0x1p-12f,
                              0x1.fffffep-13f,
                              0x1p-30f,
                              0.75f,
                              0x1.7ffffep-1f,
                              119.99999f,
                              120.0f,
                              -120.0f,
                              1e6f,
                              -3e9f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::denorm_min()};
    for (int q = -80; q <= 80; ++q) {
        float up = static_cast<float>(q * 1.5707963267948966), down = up;
        for (int i = 0; i < 20; ++i) {
            values.push_back(up);
            values.push_back(down);
            up = std::nextafter(up, 1e9f);
            down = std::nextafter(down, -1e9f);
        }
    }
    // Every 1009th float up to 4 in size, both signs: the wrapped phases.
    for (uint32_t b = 0; b < std::bit_cast<uint32_t>(4.0f); b += 1009) {
        values.push_back(std::bit_cast<float>(b));
        values.push_back(-std::bit_cast<float>(b));
    }
    WithAndWithoutAvx512([&] {
        std::vector<float> out(values.size());
        GaborBank::PhaseCos(values.data(), out.data(), values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            const float ref = std::cos(values[i]);
            if (std::isnan(ref)) {
                EXPECT_TRUE(std::isnan(out[i])) << values[i];
            } else {
                ASSERT_EQ(Bits(out[i]), Bits(ref)) << std::hexfloat << values[i];
            }
        }
    });
}

TEST(GaborFastPath, JetsAreTheReferenceBits) {
    const GaborBank& bank = Bank();
    const FacePyramid pyr = FacePicture();
    struct Range {
        int first, last;
    };
    // Whole groups as the searches ask, a part of a group, every kernel.
    const Range ranges[] = {{16, 71}, {32, 55}, {13, 50}, {0, 79}};
    // Inside, sub-pixel, at and over the borders (cut windows, off a level).
    const float points[][2] = {{128.3f, 100.7f}, {60.5f, 200.25f}, {0, 0},        {255.4f, 255.4f},
                               {3.0f, 250.0f},   {250.0f, 3.0f},   {-30, 400.0f}, {129.9f, 254.6f}};
    for (const Range r : ranges) {
        for (const auto& p : points) {
            GaborJet fast, ref;
            fast.Allocate(80);
            ref.Allocate(80);
            bank.ComputeJet(pyr, p[0], p[1], r.first, r.last, fast);
            gaborref::ComputeJet(bank, pyr, p[0], p[1], r.first, r.last, ref);
            for (int k = r.first; k <= r.last; ++k) {
                ASSERT_EQ(Bits(fast.coefficients[k].magnitude), Bits(ref.coefficients[k].magnitude))
                    << p[0] << "," << p[1] << " k " << k;
                ASSERT_EQ(Bits(fast.coefficients[k].phase), Bits(ref.coefficients[k].phase))
                    << p[0] << "," << p[1] << " k " << k;
            }
        }
    }
}

// The tracker's own model jets, matched from many places of a face: both entry
// points (packed set, plain array) give the reference's bits.
TEST(GaborFastPath, ModelJetMatchesAreTheReferenceBits) {
    TrackerCore core;
    if (!core.LoadTrackerModels(trackertest::ContentPath("gabor_jets.dat").c_str(),
                                trackertest::ContentPath("shape_models.dat").c_str())) {
        GTEST_FAIL() << "the model files of content/tracker did not load";
    }
    const FacePyramid pyr = FacePicture();
    GaborJet jet;
    jet.Allocate(80);
    WithAndWithoutAvx512([&] {
        int compared = 0;
        for (int p = 2; p < kTrackedPointCount; p += 3) {
            const FeatureWindow& fw = core.featureWindows.rows[static_cast<size_t>(p)];
            const PointJetSet& set = core.modelJets[static_cast<size_t>(p)];
            for (float y = 70; y < 220; y += 37.5f) {
                for (float x = 60; x < 200; x += 41.25f) {
                    core.ComputeJet(pyr, x, y, fw.firstKernel, fw.lastKernel, jet);
                    const JetMatch ref = gaborref::EstimateDisplacement(core, jet, set.count, set.jets.data(),
                                                                        fw.firstKernel, fw.lastKernel);
                    const std::string what =
                        "point " + std::to_string(p) + " at " + std::to_string(x) + "," + std::to_string(y);
                    ExpectSameMatch(core.EstimateDisplacement(jet, set, fw.firstKernel, fw.lastKernel), ref,
                                    what);
                    ExpectSameMatch(core.EstimateDisplacement(jet, set.count, set.jets.data(), fw.firstKernel,
                                                              fw.lastKernel),
                                    ref, what + " (array)");
                    ++compared;
                }
            }
        }
        EXPECT_GT(compared, 0);
    });
}

// Hand-made sets where the candidate order matters: equal similarities (the
// first index must win), few jets, short jets, zero norms, negative
// magnitudes (the plain scans), an image jet of zeros.
TEST(GaborFastPath, OddSetsMatchTheReference) {
    GaborBank& bank = Bank();
    const FacePyramid pyr = FacePicture();
    const int first = 24, last = 63;
    std::vector<GaborJet> pool;
    for (int i = 0; i < 12; ++i) {
        GaborJet j;
        j.Allocate(80);
        bank.ComputeJet(pyr, 90.0f + 9.5f * static_cast<float>(i % 4),
                        110.0f + 7.25f * static_cast<float>(i / 4), first, last, j);
        double n2 = 0;
        for (int k = first; k <= last; ++k)
            n2 += static_cast<double>(j.coefficients[k].magnitude) * j.coefficients[k].magnitude;
        j.norm = static_cast<float>(std::sqrt(n2));
        pool.push_back(j);
    }
    GaborJet image;
    image.Allocate(80);
    bank.ComputeJet(pyr, 101.3f, 118.8f, first, last, image);

    struct Case {
        const char* what;
        std::vector<int> pick;  // pool entries, -1 for a short jet
        void (*edit)(std::vector<GaborJet>&);
    };
    const Case cases[] = {
        {"one jet", {3}, nullptr},
        {"two jets", {5, 2}, nullptr},
        // Equal magnitudes, different phases: which equal candidate is taken shows.
        {"ties",
         {4, 4, 4, 1, 4, 1, 4, 4, 1, 4, 7, 7, 4, 4, 1, 1, 4, 4, 4, 4, 7, 4},
         [](std::vector<GaborJet>& s) {
             for (size_t i = 0; i < s.size(); ++i)
                 for (size_t k = 0; k < s[i].coefficients.size(); ++k)
                     s[i].coefficients[k].phase += 0.15f * static_cast<float>(i) * static_cast<float>(k % 3);
         }},
        {"many",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 5, 6, 7, 8, 9, 10},
         nullptr},
        {"short jets", {-1, 2, -1, 3, 4, -1, 5, 6, 7, 8, 9, -1, 10, 11, 0, 1, -1, -1, 3, 2}, nullptr},
        {"zero norms",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         [](std::vector<GaborJet>& s) {
             for (size_t i = 0; i < s.size(); i += 3) s[i].norm = 0;
         }},
        // Phases far outside one turn (both remainder paths of the wrap) and
        // a phase that is not a number, spread over jets matched side by side.
        {"phases far off",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 4, 5, 6, 7, 4, 5},
         [](std::vector<GaborJet>& s) {
             for (size_t i = 0; i < s.size(); ++i)
                 for (size_t k = 0; k < s[i].coefficients.size(); ++k)
                     s[i].coefficients[k].phase += i % 3 == 0   ? 40.0f * static_cast<float>(k % 4)
                                                   : i % 3 == 1 ? (k % 5 == 0 ? 3.0e6f : 0.0f)
                                                                : 0.0f;
             s[2].coefficients[50].phase = std::nanf("");
         }},
        // Hundreds of jets in groups of equal magnitudes: the tenth taken
        // ends inside a group (the long list's search), phases tell them apart.
        {"hundreds, in equal groups",
         [] {
             std::vector<int> v(300);
             for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int>((i * 7) % 12);
             return v;
         }(),
         [](std::vector<GaborJet>& s) {
             for (size_t i = 0; i < s.size(); ++i)
                 for (size_t k = 0; k < s[i].coefficients.size(); ++k)
                     s[i].coefficients[k].phase +=
                         0.01f * static_cast<float>(i % 37) * static_cast<float>(k % 3);
         }},
        // Hundreds of jets a few float steps apart on some kernels: their
        // float sums tie or swap where their exact sums do not, about the
        // tenth taken from the float bounds.
        {"hundreds, a few float steps apart",
         [] {
             std::vector<int> v(400);
             for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int>((i * 5) % 12);
             return v;
         }(),
         [](std::vector<GaborJet>& s) {
             for (size_t i = 0; i < s.size(); ++i) {
                 for (int k : {27, 40, 58}) {
                     float& m = s[i].coefficients[static_cast<size_t>(k)].magnitude;
                     for (size_t step = 0; step < (i * 7 + static_cast<size_t>(k)) % 6; ++step)
                         m = std::nextafter(m, (i + static_cast<size_t>(k)) % 2 == 0 ? 1e9f : 0.0f);
                 }
                 for (size_t k = 0; k < s[i].coefficients.size(); ++k)
                     s[i].coefficients[k].phase +=
                         0.02f * static_cast<float>(i % 29) * static_cast<float>(k % 2);
             }
         }},
        // Hundreds of jets, every 16th the second image's own: a guess from
        // every 8th value lies above the tenth taken.
        {"hundreds, an exact match at every 16th",
         [] {
             std::vector<int> v(480);
             for (size_t i = 0; i < v.size(); ++i) v[i] = i % 16 == 0 ? 4 : static_cast<int>(i % 3) * 5 + 1;
             return v;
         }(),
         nullptr},
        // Hundreds of jets, few of them with a norm: fewer positive values
        // than the tenth taken.
        {"hundreds, few with a norm",
         [] {
             std::vector<int> v(300);
             for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int>(i % 12);
             return v;
         }(),
         [](std::vector<GaborJet>& s) {
             for (size_t i = 0; i < s.size(); ++i)
                 if (i % 16 != 3) s[i].norm = 0;
         }},
        {"negative magnitudes",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 2, 3, 4, 5, 6, 7, 8},
         [](std::vector<GaborJet>& s) {
             for (size_t i = 0; i < s.size(); i += 2)
                 for (GaborCoefficient& c : s[i].coefficients) c.magnitude = -c.magnitude;
         }},
    };
    WithAndWithoutAvx512([&] {
        for (const Case& c : cases) {
            std::vector<GaborJet> set;
            for (int i : c.pick) {
                if (i < 0) {
                    GaborJet s;
                    s.Allocate(40);
                    s.norm = 1;
                    set.push_back(s);
                } else {
                    set.push_back(pool[static_cast<size_t>(i)]);
                }
            }
            if (c.edit != nullptr) c.edit(set);
            PointJetSet packed;
            packed.count = static_cast<int32_t>(set.size());
            packed.jets = set;
            packed.matrix.Pack(set.data(), packed.count, 16, 71);
            const int n = static_cast<int>(set.size());
            for (const GaborJet* img : {&image, &pool[4]}) {
                const JetMatch ref = gaborref::EstimateDisplacement(bank, *img, n, set.data(), first, last);
                ExpectSameMatch(bank.EstimateDisplacement(*img, n, set.data(), first, last), ref, c.what);
                ExpectSameMatch(bank.EstimateDisplacement(*img, packed, first, last), ref,
                                std::string(c.what) + " (packed)");
            }
            GaborJet zero;
            zero.Allocate(80);
            ExpectSameMatch(bank.EstimateDisplacement(zero, packed, first, last),
                            gaborref::EstimateDisplacement(bank, zero, n, set.data(), first, last),
                            std::string(c.what) + " (zero image)");
        }
    });
}
