// Real photos for the detector tests, fetched by scripts/install-deps.sh into
// a cache folder (see fetch_test_images there).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/TestData.h"

namespace trackertest {

inline std::string TestImageDir() {
    return dova::test::imageCacheFolder();
}

// The image (BGR), or empty when it is not there.
inline cv::Mat LoadTestImage(const std::string& name) {
    const std::string path = TestImageDir() + "/" + name;
    if (!std::filesystem::exists(path)) return cv::Mat();
    return cv::imread(path, cv::IMREAD_COLOR);
}

// A 320 x 240 BGR frame: the image scaled, optionally mirrored, then cropped.
inline cv::Mat MakeFrame(const cv::Mat& img, double scale, int x, int y, bool mirror = false) {
    cv::Mat s;
    cv::resize(img, s, cv::Size(), scale, scale, cv::INTER_AREA);
    if (mirror) cv::flip(s, s, 1);
    return s(cv::Rect(x, y, 320, 240)).clone();
}

// The library's frame layout: RGB bytes, rows bottom-up.
inline cv::Mat ToTrackerFrame(const cv::Mat& bgr) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    cv::flip(rgb, rgb, 0);
    return rgb;
}

inline std::string ContentPath(const std::string& name) {
    return std::string(DOVA_SOURCE_ROOT) + "/content/tracker/" + name;
}

}  // namespace trackertest

#define REQUIRE_TEST_IMAGE(var, name)                                       \
    cv::Mat var = trackertest::LoadTestImage(name);                         \
    if (var.empty())                                                        \
    GTEST_FAIL() << name << " not found in " << trackertest::TestImageDir() \
                 << " (scripts/install-deps.sh fetches it)"
