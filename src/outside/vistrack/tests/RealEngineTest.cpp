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
        GTEST_FAIL() << path << " not found (scripts/install-deps.sh fetches it)";
    cv::Mat img = cv::imread(path, cv::IMREAD_COLOR), small, rgb;
    cv::resize(img, small, cv::Size(), 0.75, 0.75, cv::INTER_AREA);
    cv::cvtColor(small(cv::Rect(40, 0, 320, 240)), rgb, cv::COLOR_BGR2RGB);
    cv::flip(rgb, rgb, 0);  // rows bottom-up
    ASSERT_TRUE(rgb.isContinuous());

    CFacialTracking t(320, 240);
    ASSERT_TRUE(t.Initialize());
    // The tracker's small OpenCV calls run on its own thread: no worker pool that spins.
    EXPECT_EQ(cv::getNumThreads(), 1);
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

// Frames larger than the models' 320 x 240 are tracked at that size and answered in their own
// pixels: the same scene at twice, three and four times the size (the last cut to 16:9), and at
// sizes that are no whole multiple (2.5 times; 4.5 times cut to 16:9; 3 times with a row and a
// column more) is followed on every frame, with points and placement where the 320 x 240 frame
// puts them, scaled.
TEST(FacialTrackingRealEngine, LargerFramesAreFollowedAndAnsweredInTheirOwnPixels) {
    const std::string path = ImageDir() + "/astronaut.png";
    if (!std::filesystem::exists(path))
        GTEST_FAIL() << path << " not found (scripts/install-deps.sh fetches it)";
    cv::Mat img = cv::imread(path, cv::IMREAD_COLOR), small, base;
    cv::resize(img, small, cv::Size(), 0.75, 0.75, cv::INTER_AREA);
    cv::cvtColor(small(cv::Rect(40, 0, 320, 240)), base, cv::COLOR_BGR2RGB);

    struct Result {
        POINT points[26];
        float placement[3];
        int followed = 0;
    };
    // Tracks ten copies of a frame (rows bottom-up, as the camera gives them).
    auto track = [](const cv::Mat& topDown) {
        cv::Mat frame;
        cv::flip(topDown, frame, 0);
        Result r;
        CFacialTracking t(frame.cols, frame.rows);
        if (!t.Initialize()) return r;
        for (int i = 0; i < 10; ++i) {
            t.ProcessFrame(frame.data);
            if (t.IsResultValid() == 0) ++r.followed;
        }
        std::copy(t.GetTrackingPoints(), t.GetTrackingPoints() + 26, r.points);
        std::copy(t.GetTrackingProperties(), t.GetTrackingProperties() + 3, r.placement);
        return r;
    };
    const Result reference = track(base);
    ASSERT_EQ(reference.followed, 10);

    struct Case {
        double factor;
        int cutRows;  // rows cut from the top (and as many from the bottom) after scaling
        int extra;    // a column on the right and a row at the bottom of this many pixels added
    } cases[] = {{2, 0, 0}, {3, 0, 0}, {4, 120, 0}, {2.5, 0, 0}, {4.5, 135, 0}, {3, 0, 1}};
    for (const Case& c : cases) {
        cv::Mat big;
        cv::resize(base, big, cv::Size(), c.factor, c.factor, cv::INTER_CUBIC);
        big = big(cv::Rect(0, c.cutRows, big.cols, big.rows - 2 * c.cutRows)).clone();
        if (c.extra > 0) cv::copyMakeBorder(big, big, 0, c.extra, 0, c.extra, cv::BORDER_REPLICATE);
        const Result r = track(big);
        SCOPED_TRACE(std::to_string(big.cols) + "x" + std::to_string(big.rows));
        EXPECT_EQ(r.followed, 10);
        // The eye centres and the mouth: within a few of the reference frame's pixels.
        for (int k : {0, 1, 24}) {
            EXPECT_NEAR(r.points[k].x, reference.points[k].x * c.factor, 3.0 * c.factor) << k;
            EXPECT_NEAR(r.points[k].y, reference.points[k].y * c.factor - c.cutRows, 3.0 * c.factor) << k;
        }
        EXPECT_NEAR(r.placement[0], reference.placement[0] * c.factor, 3.0 * c.factor);
        EXPECT_NEAR(r.placement[2] / reference.placement[2], c.factor, 0.15 * c.factor);
    }
}
