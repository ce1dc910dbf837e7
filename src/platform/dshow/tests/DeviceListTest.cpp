/*
 * Checks how the static device queries of CQuandel_DirectShow count, list and look up cameras,
 * against a faked set of V4L2 nodes in place of real hardware. A test first adds its nodes to a
 * ScopedFakeV4l2, then makes the queries. Listing writes into buffers the caller owns, supplied
 * here by Names, and reports on stdout, which is captured around the call.
 */
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <string>
#include <vector>

#include "support/FakeV4l2.h"
#include "dshow/Quandel_DirectShow.h"

using dova::test::ScopedFakeV4l2;

namespace {

// np and pp point into the strings' own storage, so the vectors must not be resized, and a copied
// Names would still point into the original's buffers.
struct Names {
    explicit Names(int n) : names(n, std::string(2048, '\0')), paths(n, std::string(2048, '\0')) {
        for (int i = 0; i < n; ++i) {
            np.push_back(names[i].data());
            pp.push_back(paths[i].data());
        }
    }
    // Going through c_str() ends the text at the first zero byte, dropping the rest of the
    // 2048-byte buffer.
    std::string name(int i) const { return names[i].c_str(); }
    std::string path(int i) const { return paths[i].c_str(); }
    std::vector<std::string> names, paths;
    std::vector<char*> np, pp;
};

}  // namespace

TEST(DeviceList, CaptureNodesInMinorOrderWithNamesAndPaths) {
    ScopedFakeV4l2 fake;
    fake->addNode("video3", 3, "Camera B");
    fake->addNode("video0", 0, "Camera A");
    fake->addNode("video1", 1, "Camera A").capture = false;  // its metadata node
    fake->addNode("video2", 2, "Dova Live Cam");
    fake->addNode("video7", 7, "Locked").openable = false;

    // Five nodes less video1 (no capture) and video7 (cannot be opened) leave 3, listed as video0,
    // video2, video3 although video3 was added first.
    ASSERT_EQ(CQuandel_DirectShow::GetDeviceCount(), 3);
    Names n(3);
    testing::internal::CaptureStdout();
    CQuandel_DirectShow::GetDeviceNamesToStringList(n.np.data(), n.pp.data(), 3);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(n.name(0), "Camera A");
    EXPECT_EQ(n.name(1), "Dova Live Cam");
    EXPECT_EQ(n.name(2), "Camera B");
    EXPECT_EQ(n.path(0), "/dev/video0");
    EXPECT_EQ(n.path(2), "/dev/video3");
    EXPECT_NE(out.find("CQuandel_DirectShow*GetDeviceNamesToStringList: friendly device: [Camera B]\n"),
              std::string::npos);
    EXPECT_NE(out.find("CQuandel_DirectShow*GetDeviceNamesToStringList: driver: [uvcvideo]\n"),
              std::string::npos);
    EXPECT_NE(out.find("\n===== Start Device Index 2:=======\n"), std::string::npos);
    EXPECT_EQ(fake->openFds(), 0);
}

TEST(DeviceList, NoDeviceGivesZeroAndTheNoHardwareMessage) {
    ScopedFakeV4l2 fake;
    EXPECT_EQ(CQuandel_DirectShow::GetDeviceCount(), 0);
    Names n(1);
    testing::internal::CaptureStdout();
    CQuandel_DirectShow::GetDeviceNamesToStringList(n.np.data(), n.pp.data(), 1);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "\n[Quandel_DirectShow] Sorry, you have no video capture hardware.\r\n\r\nVideo capture will not "
        "function properly.");
}

TEST(DeviceList, LongFriendlyNameIsCutToTheBuffer) {
    ScopedFakeV4l2 fake;
    fake->addNode("video0", 0, std::string(3000, 'x'));
    Names n(1);
    testing::internal::CaptureStdout();
    CQuandel_DirectShow::GetDeviceNamesToStringList(n.np.data(), nullptr, 1);
    testing::internal::GetCapturedStdout();
    // A 2048-byte buffer holds 2047 characters and the closing zero.
    EXPECT_EQ(n.name(0).size(), 2047u);
}

TEST(DeviceList, DriverKeyComesFromSysfs) {
    ScopedFakeV4l2 fake;
    fake->addNode("video0", 0, "Camera A").busId = "3-2:1.0";
    fake->addNode("video1", 1, "Camera B").driverLink = false;
    char key[260] = "old";
    int stage = -1;
    EXPECT_EQ(CQuandel_DirectShow::GetDeviceDriverKey("/dev/video0", key, sizeof key, stage), 0);
    EXPECT_STREQ(key, "uvcvideo\\3-2:1.0");
    // The stage tells how far a failed lookup got: 2 for a node without a driver link, 1 for a
    // node that does not exist.
    EXPECT_NE(CQuandel_DirectShow::GetDeviceDriverKey("/dev/video1", key, sizeof key, stage), 0);
    EXPECT_EQ(stage, 2);
    EXPECT_NE(CQuandel_DirectShow::GetDeviceDriverKey("/dev/video9", key, sizeof key, stage), 0);
    EXPECT_EQ(stage, 1);
    EXPECT_NE(CQuandel_DirectShow::GetDeviceDriverKey("/dev/../etc/passwd", key, sizeof key, stage), 0);
    // The three failed lookups left the first key in place.
    EXPECT_STREQ(key, "uvcvideo\\3-2:1.0");
}
