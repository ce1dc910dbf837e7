#include "tracker/ExpressionMapper.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace tracker;

namespace {
std::vector<float> Neutral() {
    return std::vector<float>(std::begin(ExpressionMapper::kNeutralFace),
                              std::end(ExpressionMapper::kNeutralFace));
}
void ExpectAllInRange(const float* out) {
    for (int i = 0; i < kExpressionCount; ++i) {
        EXPECT_TRUE(out[i] >= 0.0f && out[i] <= 1.0f) << "output " << i << " = " << out[i];
    }
}
}  // namespace

TEST(ExpressionMapper, NeutralFaceMapsToZero) {
    ExpressionMapper m;
    ASSERT_TRUE(m.LoadNeutral(nullptr, 26));
    std::vector<float> p = Neutral();
    float out[18];
    TrackingPoint off[26];
    for (auto& o : off) o = {9, 9, 9, 7, 7};
    ASSERT_TRUE(m.Map(p.data(), out, off, 18));
    for (float v : out) EXPECT_EQ(v, 0.0f);
    for (auto& o : off) {
        EXPECT_EQ(o.x, 0.0f);
        EXPECT_EQ(o.y, 0.0f);
        EXPECT_EQ(o.z, 0.0f);
        EXPECT_EQ(o.u, 7.0f);  // the caller's floats stay
    }
}

TEST(ExpressionMapper, WrongCountsAreRefused) {
    ExpressionMapper m;
    EXPECT_FALSE(m.LoadNeutral(nullptr, 25));
    ASSERT_TRUE(m.LoadNeutral(nullptr, 26));
    std::vector<float> p = Neutral();
    float out[18];
    EXPECT_FALSE(m.Map(p.data(), out, nullptr, 17));
    EXPECT_FALSE(m.Calibrate(p.data(), 25));
}

TEST(ExpressionMapper, EyeClosingTable) {
    // Lid closing of the right-hand output r: (u6 - u7) / 512 with the lid
    // gap of the built-in face; move the upper lids down by a fraction of it.
    ExpressionMapper m;
    m.LoadNeutral(nullptr, 26);
    const std::vector<float> n = Neutral();
    const float gapA = n[2 * 7 + 1] - n[2 * 6 + 1];
    const float gapB = n[2 * 18 + 1] - n[2 * 17 + 1];
    const float half = (gapA + gapB) / 4.0f;  // r = closing / half
    struct Case {
        float r, l;
        float outR, outL;
    };
    const Case cases[] = {{0.2f, 0.9f, 0, 1}, {0.7f, 0.7f, 1, 1}, {0.5f, 0.5f, 0, 0}, {0.9f, 0.1f, 1, 0}};
    for (const Case& c : cases) {
        std::vector<float> p = n;
        p[2 * 6 + 1] += c.r * half;
        p[2 * 17 + 1] += c.l * half;
        float out[18];
        ASSERT_TRUE(m.Map(p.data(), out, nullptr, 18));
        EXPECT_EQ(out[kExprRightEyeClose], c.outR) << c.r << " " << c.l;
        EXPECT_EQ(out[kExprLeftEyeClose], c.outL) << c.r << " " << c.l;
    }
}

TEST(ExpressionMapper, MouthAndBrowTable) {
    ExpressionMapper m;
    m.LoadNeutral(nullptr, 26);
    const std::vector<float> n = Neutral();
    float out[18];

    // 10 per cent wider mouth, corners moved out symmetrically.
    std::vector<float> wide = n;
    const float w = n[2 * 21] - n[2 * 10];
    wide[2 * 10] -= 0.05f * w;
    wide[2 * 21] += 0.05f * w;
    ASSERT_TRUE(m.Map(wide.data(), out, nullptr, 18));
    EXPECT_NEAR(out[kExprMouthEh], 0.3f, 0.01f);
    EXPECT_EQ(out[kExprMouthOh], 0.0f);

    // Narrower mouth: Oh, and Eh/Smile stay 0.
    std::vector<float> narrow = n;
    narrow[2 * 10] += 0.1f * w;
    narrow[2 * 21] -= 0.1f * w;
    m.Map(narrow.data(), out, nullptr, 18);
    EXPECT_NEAR(out[kExprMouthOh], 0.4f, 0.02f);
    EXPECT_EQ(out[kExprMouthEh], 0.0f);
    EXPECT_EQ(out[kExprMouthSmile], 0.0f);

    // Wide open mouth and raised brows saturate at 1, never beyond.
    std::vector<float> open = n;
    open[2 * 25 + 1] += 40;
    open[2 * 3 + 1] -= 30;
    open[2 * 14 + 1] += 30;  // the other brow down: both outputs still follow the larger
    m.Map(open.data(), out, nullptr, 18);
    EXPECT_EQ(out[kExprMouthAh], 1.0f);
    EXPECT_EQ(out[kExprLeftEyebrowRaise], 1.0f);
    EXPECT_EQ(out[kExprRightEyebrowRaise], 1.0f);
    ExpectAllInRange(out);

    // Brows pulled down and apart: raise and furrow would be negative; kept at 0.
    std::vector<float> down = n;
    for (int k : {2, 3, 13, 14}) down[2 * k + 1] += 3;
    down[2 * 3] -= 4;
    down[2 * 14] += 4;
    m.Map(down.data(), out, nullptr, 18);
    EXPECT_EQ(out[kExprLeftEyebrowRaise], 0.0f);
    EXPECT_EQ(out[kExprEyebrowFurrow], 0.0f);
    ExpectAllInRange(out);
}

TEST(ExpressionMapper, CalibrationAndDegenerateFaces) {
    ExpressionMapper m;
    m.LoadNeutral(nullptr, 26);
    float out[18];
    // First mapping fixes the smile reference from the built-in face.
    std::vector<float> n = Neutral();
    m.Map(n.data(), out, nullptr, 18);

    std::vector<float> user = n;
    for (size_t i = 0; i < user.size(); i += 2) user[i] *= 1.05f;
    ASSERT_TRUE(m.Calibrate(user.data(), 26));
    m.Map(user.data(), out, nullptr, 18);
    for (int i = 0; i < 18; ++i) {
        if (i != kExprMouthSmile) {
            EXPECT_EQ(out[i], 0.0f) << i;
        }
    }

    // A calibration face with every point on one spot: no NaN, no infinity.
    std::vector<float> flat(52, 30.0f);
    ASSERT_TRUE(m.Calibrate(flat.data(), 26));
    for (const std::vector<float>* p : {&n, &flat, &user}) {
        ASSERT_TRUE(m.Map(p->data(), out, nullptr, 18));
        ExpectAllInRange(out);
    }
    std::vector<float> nan(52, NAN);
    ASSERT_TRUE(m.Map(nan.data(), out, nullptr, 18));
    ExpectAllInRange(out);
}

// Mappers of two trackers on two threads share the process's smile reference:
// each maps a smiling face as one mapper alone does afterwards. (Run on its
// own, the two threads are the first to map and take the reference.)
TEST(ExpressionMapper, MappersOnTwoThreadsAgree) {
    std::vector<float> smile = Neutral();
    for (int k : {10, 21}) {
        smile[2 * k] += (k == 10 ? -1.5f : 1.5f);  // wider
        smile[2 * k + 1] -= 1.0f;                  // corners up
    }
    std::vector<std::vector<float>> results(2);
    auto run = [&](int id) {
        ExpressionMapper m;
        if (!m.LoadNeutral(nullptr, 26)) return;
        for (int i = 0; i < 200; ++i) {
            float out[18];
            m.Map(smile.data(), out, nullptr, 18);
            results[static_cast<size_t>(id)].insert(results[static_cast<size_t>(id)].end(), out, out + 18);
        }
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    ExpressionMapper m;
    ASSERT_TRUE(m.LoadNeutral(nullptr, 26));
    float expected[18];
    ASSERT_TRUE(m.Map(smile.data(), expected, nullptr, 18));
    ASSERT_GT(expected[13], 0.0f);
    for (const std::vector<float>& r : results) {
        ASSERT_EQ(r.size(), 200u * 18u);
        for (size_t i = 0; i < r.size(); ++i) ASSERT_EQ(r[i], expected[i % 18]) << i;
    }
}
