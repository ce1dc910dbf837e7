// The loopback backend on a real v4l2loopback device labelled "Dova Live Cam"
// (modprobe v4l2loopback card_label="Dova Live Cam" exclusive_caps=1); skipped
// when the machine has none.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vcamdriver/VirtualCamDriver.h"

namespace vcam = dova::vcam;

TEST(LoopbackDevice, TakesFrames) {
    auto driver = vcam::makeLoopbackDriver();
    auto names = driver->devices();
    std::size_t index = names.size();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == vcam::kDeviceName) index = i;
    if (index == names.size()) GTEST_SKIP() << "no v4l2loopback device labelled " << vcam::kDeviceName;
    ASSERT_TRUE(driver->bind(index));
    ASSERT_TRUE(driver->takesRequests());
    std::vector<std::uint8_t> frame(vcam::kFrameRequestBytes, 128);
    vcam::writeHeader(frame.data(), vcam::kRequestFrame);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(driver->control(frame.data(), static_cast<DWORD>(frame.size())), S_OK);
    driver->release();
}
