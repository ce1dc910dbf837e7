/*
 * Checks the device listing against fake V4L2 nodes: which devices are kept, which index each
 * entry carries, and when the list pointer is null. The fixture's list() makes the call and stores
 * both the list and the printed text for the test to inspect.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/FakeV4l2.h"
#include "videoinput/PVideoInput.h"

using dova::test::ScopedFakeV4l2;

namespace {

class DeviceListing : public testing::Test {
protected:
    // The device list is process-wide, so it is emptied after each test; a leftover driver key
    // would break the empty-key check in the by-name test.
    void TearDown() override { PVideoInput::releaseVideoInputInfoList(); }
    // A null name is passed on as null, so the tests can use both null and empty text to ask for
    // the full listing. printed holds the output of the latest call only.
    int list(int type, const char* name) {
        std::string n = name ? name : "";
        testing::internal::CaptureStdout();
        int r = PVideoInput::getVideoInputInfoList(result, type, name ? n.data() : nullptr);
        printed = testing::internal::GetCapturedStdout();
        return r;
    }
    ScopedFakeV4l2 fake;
    PVideoInput::InfoList* result = nullptr;
    std::string printed;
};

}  // namespace

TEST_F(DeviceListing, OwnVirtualCameraIsSkippedButCountedInTheIndex) {
    fake->addNode("video0", 0, "Camera A").busId = "1-1:1.0";
    fake->addNode("video1", 1, "Dova Live Cam");
    fake->addNode("video2", 2, "Camera B").busId = "1-2:1.0";
    ASSERT_EQ(list(1, ""), 2);
    ASSERT_NE(result, nullptr);
    PVideoInputInfo* a = (*result)[0];
    PVideoInputInfo* b = (*result)[1];
    EXPECT_STREQ(a->getLocation(), "Camera A");
    EXPECT_EQ(a->getIndex(), 0);
    EXPECT_EQ(a->getType(), 1);
    EXPECT_STREQ(a->getDevicePath(), "/dev/video0");
    EXPECT_STREQ(a->getDriverKeyName(), "uvcvideo\\1-1:1.0");
    EXPECT_STREQ(b->getLocation(), "Camera B");
    // Position 1 belongs to the skipped camera, so the second entry carries index 2.
    EXPECT_EQ(b->getIndex(), 2);
    EXPECT_STREQ(b->getDriverKeyName(), "uvcvideo\\1-2:1.0");
    EXPECT_EQ(b->getFrameRate(), 30);
}

TEST_F(DeviceListing, OnlyOurCameraGivesZeroWithAList) {
    fake->addNode("video0", 0, "quandel virtual");
    EXPECT_EQ(list(1, nullptr), 0);
    // The list is set even though no device was kept, unlike the case with no devices at all.
    EXPECT_NE(result, nullptr);
}

TEST_F(DeviceListing, NoDevicesOrAnotherTypeGiveZeroAndNoList) {
    EXPECT_EQ(list(1, ""), 0);
    EXPECT_EQ(result, nullptr);
    fake->addNode("video0", 0, "Camera A");
    EXPECT_EQ(list(2, ""), 0);
    EXPECT_EQ(result, nullptr);
}

TEST_F(DeviceListing, ByNameSelectsTheFirstDeviceWhoseNameOccursInIt) {
    fake->addNode("video0", 0, "Camera A");
    fake->addNode("video1", 1, "Camera B");
    fake->addNode("video2", 2, "Dova Live Cam");
    ASSERT_EQ(list(1, "USB Camera B (046d)"), 1);
    EXPECT_EQ((*result)[0]->getIndex(), 1);
    EXPECT_STREQ((*result)[0]->getLocation(), "Camera B");
    EXPECT_STREQ((*result)[0]->getDriverKeyName(), "");  // not read in this mode
    ASSERT_EQ(list(1, "Dova Live Cam"), 1);              // no own-camera test here
    EXPECT_EQ((*result)[0]->getIndex(), 2);
    EXPECT_EQ(list(1, "camera b"), 0);  // case matters
    EXPECT_EQ(result, nullptr);
}

TEST_F(DeviceListing, EntriesAreReusedAndADriverFailureKeepsTheOldKey) {
    fake->addNode("video0", 0, "Camera A");
    ASSERT_EQ(list(1, ""), 1);
    PVideoInputInfo* first = (*result)[0];
    first->setWidth(640);
    // Makes the driver key lookup fail, so the second listing prints the message and leaves the
    // key from the first. The width survives because a listing does not write it.
    fake->node("video0").driverLink = false;
    ASSERT_EQ(list(1, ""), 1);
    EXPECT_EQ((*result)[0], first);
    EXPECT_EQ(first->getWidth(), 640);
    EXPECT_STREQ(first->getDriverKeyName(), "uvcvideo\\1-1:1.0");
    EXPECT_NE(printed.find("PVideoInput*getVideoInputInfoList get regvalue [/dev/video0] error[2]\n"),
              std::string::npos);
}
