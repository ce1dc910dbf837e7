/*
 * Tests the file and loopback backends and the event table through the public functions, with fake
 * V4L2 nodes in place of devices. The helpers build raw request bytes, which go to control() just
 * as a client would send them. The frame is red above and blue below, so a picture that came out
 * upside down or with red and blue swapped fails the chroma checks. The event shows the stream
 * state: unset after a stream request, set after a stop or release.
 */
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/FakeV4l2.h"
#include "vcamdriver/VirtualCamDriver.h"

namespace vcam = dova::vcam;
using dova::test::ScopedFakeV4l2;

namespace {

// A frame request: bottom-up BGR rows, the top half red and the bottom half blue.
std::vector<std::uint8_t> frameRequest() {
    // The buffer is the 24-byte header followed by the pixels, so every pixel offset below counts
    // from kHeaderBytes.
    std::vector<std::uint8_t> r(vcam::kFrameRequestBytes, 0);
    vcam::writeHeader(r.data(), vcam::kRequestFrame);
    std::uint8_t* px = r.data() + vcam::kHeaderBytes;
    for (int row = 0; row < vcam::kFrameHeight; ++row) {
        const bool bottomHalf = row < vcam::kFrameHeight / 2;  // rows in memory start at the bottom
        for (int x = 0; x < vcam::kFrameWidth; ++x) {
            std::uint8_t* p = px + (row * vcam::kFrameWidth + x) * 3;
            p[0] = bottomHalf ? 255 : 0;  // B
            p[1] = 0;
            p[2] = bottomHalf ? 0 : 255;  // R
        }
    }
    return r;
}

std::vector<std::uint8_t> eventRequest(std::uint32_t id) {
    std::vector<std::uint8_t> r(vcam::kEventRequestBytes, 0);
    vcam::writeHeader(r.data(), vcam::kRequestStreamEvent);
    std::memcpy(r.data() + vcam::kHeaderBytes, &id, 4);
    return r;
}

// Red in limited-range YUV has V well above 128, blue has U well above 128.
void expectRedTopBlueBottom(int topU, int topV, int bottomU, int bottomV) {
    EXPECT_GT(topV, 200);
    EXPECT_LT(topU, 128);
    EXPECT_GT(bottomU, 200);
    EXPECT_LT(bottomV, 128);
}

TEST(FileDriver, AppendsY4mFramesAndCountsTheStreamOpen) {
    // The process id keeps parallel runs apart. A leftover file has to go first, since the driver
    // would append to it and the size check at the end would be off.
    const std::string path =
        std::filesystem::temp_directory_path() / ("dova_vcam_" + std::to_string(::getpid()) + ".y4m");
    std::filesystem::remove(path);
    auto driver = vcam::makeFileDriver(path);
    EXPECT_EQ(driver->devices(), (std::vector<std::string>{"Dova Live Cam"}));
    EXPECT_FALSE(driver->takesRequests());
    // The file backend has a single device, so index 1 is refused.
    EXPECT_FALSE(driver->bind(1));
    ASSERT_TRUE(driver->bind(0));
    EXPECT_TRUE(driver->takesRequests());

    auto event = std::make_shared<dova::Event>(true, true);
    std::uint32_t id = vcam::registerStreamEvent(event);
    auto ev = eventRequest(id);
    EXPECT_EQ(driver->control(ev.data(), static_cast<DWORD>(ev.size())), S_OK);
    EXPECT_FALSE(event->isSet());

    auto frame = frameRequest();
    EXPECT_EQ(driver->control(frame.data(), static_cast<DWORD>(frame.size())), S_OK);
    EXPECT_EQ(driver->control(frame.data(), static_cast<DWORD>(frame.size())), S_OK);
    // Wrong length, foreign set, unknown id.
    EXPECT_NE(driver->control(frame.data(), static_cast<DWORD>(frame.size() - 1)), S_OK);
    auto foreign = frame;
    // One flipped bit in the property set is enough to make the request foreign, while id, flags
    // and length stay valid.
    foreign[0] ^= 1;
    EXPECT_NE(driver->control(foreign.data(), static_cast<DWORD>(foreign.size())), S_OK);
    std::vector<std::uint8_t> unknown(24);
    vcam::writeHeader(unknown.data(), 9);
    EXPECT_NE(driver->control(unknown.data(), 24), S_OK);

    std::vector<std::uint8_t> stop(24);
    vcam::writeHeader(stop.data(), vcam::kRequestStop);
    EXPECT_EQ(driver->control(stop.data(), 24), S_OK);
    EXPECT_TRUE(event->isSet());
    driver->release();
    vcam::unregisterStreamEvent(id);

    // A second binding appends without a second header.
    ASSERT_TRUE(driver->bind(0));
    EXPECT_EQ(driver->control(frame.data(), static_cast<DWORD>(frame.size())), S_OK);
    driver->release();

    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string data = s.str();
    const std::string header = "YUV4MPEG2 W320 H240 F10:1 Ip A1:1 C420jpeg\n";
    // Each frame is the 6-byte "FRAME\n" marker plus 115200 bytes of I420, 115206 in all. Two
    // frames come from the first binding and one from the second, so the exact size also proves
    // that the rejected requests wrote nothing.
    const std::size_t frameBytes = 6 + 320 * 240 * 3 / 2;
    ASSERT_EQ(data.size(), header.size() + 3 * frameBytes);
    EXPECT_EQ(data.compare(0, header.size(), header), 0);
    const std::uint8_t* f = reinterpret_cast<const std::uint8_t*>(data.data()) + header.size() + 6;
    EXPECT_EQ(data.compare(header.size(), 6, "FRAME\n"), 0);
    // The planes follow each other: 76800 bytes of Y, then U and V with 160 * 120 = 19200 bytes
    // each.
    const std::uint8_t* u = f + 320 * 240;
    const std::uint8_t* v = u + 160 * 120;
    // Chroma has 120 rows of 160, so row 10 lies in the red upper half and row 110 in the blue
    // lower half, with column 80 in the middle.
    expectRedTopBlueBottom(u[10 * 160 + 80], v[10 * 160 + 80], u[110 * 160 + 80], v[110 * 160 + 80]);
    std::filesystem::remove(path);
}

class LoopbackDriverTest : public ::testing::Test {
protected:
    // The nodes are added as 0, 12, 2, so neither the order of adding nor a text sort gives the
    // expected list. In minor order the output node video12 comes last, at index 2.
    void SetUp() override {
        fake->addNode("video0", 0, "Integrated Webcam");
        auto& out = fake->addNode("video12", 12, "Dova Live Cam");
        out.capture = false;
        out.output = true;
        out.formats = {V4L2_PIX_FMT_YUYV};
        out.sizes = {{320, 240}};
        auto& meta = fake->addNode("video2", 2, "Integrated Webcam");
        meta.capture = false;
    }
    ScopedFakeV4l2 fake;
};

TEST_F(LoopbackDriverTest, ListsNodesInMinorOrderAndWritesYuyvFrames) {
    auto driver = vcam::makeLoopbackDriver();
    // This call also fills the node list that bind(2) picks from. Two nodes share a name, so only
    // the position tells them apart.
    EXPECT_EQ(driver->devices(),
              (std::vector<std::string>{"Integrated Webcam", "Integrated Webcam", "Dova Live Cam"}));
    ASSERT_TRUE(driver->bind(2));
    EXPECT_TRUE(driver->takesRequests());

    auto event = std::make_shared<dova::Event>(true, true);
    std::uint32_t id = vcam::registerStreamEvent(event);
    auto ev = eventRequest(id);
    EXPECT_EQ(driver->control(ev.data(), static_cast<DWORD>(ev.size())), S_OK);
    EXPECT_FALSE(event->isSet());  // counted as streamed while bound

    auto frame = frameRequest();
    ASSERT_EQ(driver->control(frame.data(), static_cast<DWORD>(frame.size())), S_OK);
    auto written = fake->written("video12");
    // A single entry means the frame went out in one write, not row by row.
    ASSERT_EQ(written.size(), 1u);
    ASSERT_EQ(written[0].size(), 320u * 240 * 2);
    // YUYV: Y0 U Y1 V per pixel pair; row 10 is near the top (red), row 230 near the bottom (blue).
    const auto* top = written[0].data() + (10 * 320 + 100) * 2;
    // Two bytes a pixel: (230 * 320 + 100) * 2 = 147400. Column 100 is even, so the offset is the
    // start of a pixel pair, with U at index 1 and V at index 3.
    const auto* bottom = written[0].data() + (230 * 320 + 100) * 2;
    expectRedTopBlueBottom(top[1], top[3], bottom[1], bottom[3]);

    EXPECT_EQ(fake->openFds(), 1);
    driver->release();
    // No stop request was sent here; release() alone has to set the event and close the
    // descriptor.
    EXPECT_TRUE(event->isSet());
    EXPECT_EQ(fake->openFds(), 0);
    vcam::unregisterStreamEvent(id);
}

// Each row spoils one thing on a node that would otherwise work. Binding succeeds in every case;
// the difference shows in takesRequests() and in the result of a frame.
TEST_F(LoopbackDriverTest, RefusesNodesThatCannotTakeTheFrames) {
    struct Row {
        const char* what;
        std::function<void(dova::test::FakeV4l2Node&)> change;
        bool takes;
        HRESULT frameResult;
    } rows[] = {
        {"capture node", [](auto& n) { n.output = false, n.capture = true; }, false, E_UNEXPECTED},
        {"altered size",
         [](auto& n) {
             // Whether the node refuses 320x240 or changes it to its own size, setUp() has to turn
             // it down.
             n.sizes = {{640, 480}};
         },
         false, E_UNEXPECTED},
        {"altered format", [](auto& n) { n.formats = {V4L2_PIX_FMT_MJPEG}; }, false, E_UNEXPECTED},
        {"short write", [](auto& n) { n.shortWriteBy = 2; }, true, E_FAIL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh fake for each row keeps nodes from piling up; the single entry expected from
        // devices() also shows that the fixture's three nodes are out of sight.
        ScopedFakeV4l2 local;
        auto& node = local->addNode("video5", 5, "Dova Live Cam");
        node.capture = false;
        node.output = true;
        node.formats = {V4L2_PIX_FMT_YUYV};
        node.sizes = {{320, 240}};
        row.change(node);
        auto driver = vcam::makeLoopbackDriver();
        ASSERT_EQ(driver->devices().size(), 1u);
        EXPECT_TRUE(driver->bind(0));
        EXPECT_EQ(driver->takesRequests(), row.takes);
        auto frame = frameRequest();
        // The first three rows fail before the header is even read. In the last one the write
        // comes back 2 bytes short of 153600, which is an E_FAIL although the node takes requests.
        EXPECT_EQ(driver->control(frame.data(), static_cast<DWORD>(frame.size())), row.frameResult);
        // A node that was turned down is still open after bind(), so the descriptor must be given
        // back here as well.
        driver->release();
        EXPECT_EQ(local->openFds(), 0);
    }
}

TEST(EventTable, IdsAreNonZeroAndForgotten) {
    auto e1 = std::make_shared<dova::Event>(true, false);
    auto e2 = std::make_shared<dova::Event>(true, false);
    std::uint32_t a = vcam::registerStreamEvent(e1), b = vcam::registerStreamEvent(e2);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(vcam::streamEvent(a), e1);
    vcam::unregisterStreamEvent(a);
    EXPECT_EQ(vcam::streamEvent(a), nullptr);
    // Id 0 is never handed out, so looking it up finds nothing.
    EXPECT_EQ(vcam::streamEvent(0), nullptr);
    vcam::unregisterStreamEvent(b);
}

}  // namespace
