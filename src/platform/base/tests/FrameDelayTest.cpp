// The source-to-virtual-camera delay probe: off by default, and when on one
// line per fed frame naming the newest frame that reached the view's buffer.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "base/FrameDelay.h"

namespace fd = dova::framedelay;

namespace {
std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}
}  // namespace

TEST(FrameDelay, OffUntilStartedThenOneLinePerFedFrame) {
    fd::startForTest("");
    EXPECT_FALSE(fd::enabled());
    EXPECT_EQ(fd::sourceArrived(), 0u);

    TempDir dir;
    const std::string path = dir.path() + "/delay.txt";
    fd::startForTest(path);
    ASSERT_TRUE(fd::enabled());
    fd::fed();  // nothing rendered yet: no line
    EXPECT_EQ(fd::sourceArrived(), 1u);
    EXPECT_EQ(fd::sourceArrived(), 2u);
    fd::tracked(2);
    EXPECT_EQ(fd::newestTracked(), 2u);
    EXPECT_EQ(fd::sourceArrived(), 3u);
    fd::rendered(fd::newestTracked());
    fd::fed();
    fd::tracked(1);  // late results never move the newest back
    EXPECT_EQ(fd::newestTracked(), 2u);
    fd::fed();
    fd::startForTest("");

    const auto got = lines(path);
    ASSERT_EQ(got.size(), 2u);
    for (const std::string& l : got) {
        std::istringstream in(l);
        double fedMs = 0, arrived = 0, trackedMs = 0, renderedMs = 0;
        unsigned long long frame = 0, newest = 0;
        ASSERT_TRUE(in >> fedMs >> frame >> arrived >> trackedMs >> renderedMs >> newest) << l;
        EXPECT_EQ(frame, 2u);
        EXPECT_EQ(newest, 3u);
        EXPECT_GT(arrived, 0);
        EXPECT_LE(arrived, trackedMs);
        EXPECT_LE(trackedMs, renderedMs);
        EXPECT_LE(renderedMs, fedMs);
    }
}
