// CFacialTracking with its built-in engine (the tracker library) on a real photo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "vistrack/FacialTracking.h"

namespace {

std::string ImageDir() {
    if (const char* d = std::getenv("DOVA_TEST_IMAGES")) return d;
    const char* x = std::getenv("XDG_CACHE_HOME");
    const char* h = std::getenv("HOME");
    const std::string base = x != nullptr && *x != 0 ? x : std::string(h != nullptr ? h : "") + "/.cache";
    return base + "/dova-test-data/skimage";
}

}  // namespace

TEST(FacialTrackingRealEngine, FollowsAStillFaceAndGivesPlacement) {
    const std::string path = ImageDir() + "/astronaut.png";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << path << " not found (scripts/install-deps.sh fetches it)";
    cv::Mat img = cv::imread(path, cv::IMREAD_COLOR), small, rgb;
    cv::resize(img, small, cv::Size(), 0.75, 0.75, cv::INTER_AREA);
    cv::cvtColor(small(cv::Rect(40, 0, 320, 240)), rgb, cv::COLOR_BGR2RGB);
    cv::flip(rgb, rgb, 0);  // rows bottom-up
    ASSERT_TRUE(rgb.isContinuous());

    CFacialTracking t(320, 240);
    ASSERT_TRUE(t.Initialize());
    int followed = 0;
    for (int i = 0; i < 10; ++i) {
        t.ProcessFrame(rgb.data);
        if (t.IsResultValid() == 0) ++followed;
    }
    EXPECT_EQ(followed, 10);
    const POINT* p = t.GetTrackingPoints();
    EXPECT_LT(p[0].x, p[1].x);
    EXPECT_GT(p[0].x, 0);
    EXPECT_LT(p[1].x, 320);
    EXPECT_LT(p[0].y, p[24].y);  // eyes above the mouth
    const float* m = t.GetMapping();
    for (int i = 0; i < 18; ++i) {
        EXPECT_GE(m[i], 0.f);
        EXPECT_LE(m[i], 1.f);
    }
    EXPECT_NEAR(m[18], (p[0].x + p[1].x) / 2.0f, 1.0f);  // placement follows the mapping
    EXPECT_GT(t.GetTrackingProperties()[2], 0.f);
}
