// GFXVirtualWebcam on the scripted virtual-camera driver: device choice, the
// property requests byte for byte, the stream-open event and the frame rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/FakeVirtualCam.h"
#include "base/LastError.h"
#include "graphics/GFXVirtualWebcam.h"

using dova::test::FakeCamDevice;
using dova::test::ScopedFakeVirtualCam;

namespace {

// The sixteen bytes that expectHeader requires at the start of a request.
const std::vector<std::uint8_t> kSet = {0x81, 0x20, 0x66, 0xEB, 0xD7, 0x17, 0x66, 0x4B,
                                        0x81, 0x84, 0x06, 0x89, 0x0F, 0xED, 0xF6, 0xE5};

// Reads four bytes in the host's byte order; memcpy makes any offset fine for alignment. The
// caller must make sure that at + 4 does not pass the end.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A request starts with 24 bytes: the set, the request id at 16 and the value 2 at 20. The length
// is asserted first so that the reads stay inside. A failed ASSERT leaves only this helper, and
// the calling test goes on.
void expectHeader(const std::vector<std::uint8_t>& b, std::uint32_t id, std::size_t length) {
    ASSERT_EQ(b.size(), length);
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 16), kSet);
    EXPECT_EQ(u32(b, 16), id);
    EXPECT_EQ(u32(b, 20), 2u);
}

// The wanted device is added second, so code that simply takes the first one fails the tests that
// ask for it by name.
class WebcamTest : public ::testing::Test {
protected:
    void SetUp() override {
        cam->addDevice({"Integrated Webcam"});
        cam->addDevice({"Dova Live Cam"});
    }
    ScopedFakeVirtualCam cam;
};

// Walks through one whole life of the webcam: unused, initialised, client opening and closing,
// refused second initialise, and shutdown, with the driver's requests checked at each stage.
TEST_F(WebcamTest, InitializeFindsTheDeviceAndRegistersTheEvent) {
    GFXVirtualWebcam webcam;
    EXPECT_FALSE(webcam.IsStreamOpen());
    // Before initialize a frame is refused and nothing is sent to the driver.
    EXPECT_FALSE(webcam.fillBuffer(nullptr, 0));
    EXPECT_TRUE(cam->requests().empty());

    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(webcam.initialize("Dova Live Cam"));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Debug] Initing KSProxyPlugin name=[Dova Live Cam]...."), std::string::npos);
    EXPECT_NE(out.find("[Debug] Got filter successful\n"), std::string::npos);
    EXPECT_EQ(cam->bound(), "Dova Live Cam");
    EXPECT_TRUE(webcam.isInitialized());

    auto requests = cam->requests();
    ASSERT_EQ(requests.size(), 1u);
    // Registration is request 1, with 24 + 4 + 4 = 32 bytes: the header, the event's id and a
    // zero.
    expectHeader(requests[0].bytes, 1, 32);
    const std::uint32_t eventId = u32(requests[0].bytes, 24);
    EXPECT_NE(eventId, 0u);
    EXPECT_EQ(u32(requests[0].bytes, 28), 0u);
    ASSERT_NE(cam->clientEvent(), nullptr);

    // The event starts signalled: no client yet.
    EXPECT_FALSE(webcam.IsStreamOpen());
    // The event's sense is inverted: signalled means closed, so a client opening makes
    // IsStreamOpen true.
    cam->clientOpens();
    EXPECT_TRUE(webcam.IsStreamOpen());
    cam->clientCloses();
    EXPECT_FALSE(webcam.IsStreamOpen());

    // A second initialize, also through a second object, fails while initialised.
    EXPECT_FALSE(webcam.initialize("Dova Live Cam"));
    GFXVirtualWebcam second;
    // A fresh object reports itself initialised, so this state is shared by all objects of the
    // class.
    EXPECT_TRUE(second.isInitialized());
    EXPECT_FALSE(second.initialize(""));
    EXPECT_EQ(cam->binds(), 1);

    ::testing::internal::CaptureStdout();
    // The result is false even when the log reports success, so it does not tell whether the
    // shutdown worked.
    EXPECT_FALSE(webcam.uninitialize());
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "[Debug] GFXVirtualWebcam::uninitializing .... \n"
              "[Debug] GFXVirtualWebcam::uninitialized success \n"
              "[Debug] GFXVirtualWebcam::uninitialized .... \n");
    // The stop is request 2, the bare header without data.
    expectHeader(cam->requests().back().bytes, 2, 24);
    EXPECT_EQ(cam->releases(), 1);
    EXPECT_EQ(cam->bound(), "");
    EXPECT_FALSE(webcam.isInitialized());
    // The id no longer leads to an event once the webcam has shut down.
    EXPECT_EQ(dova::vcam::streamEvent(eventId), nullptr);

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(webcam.uninitialize());
    EXPECT_EQ(
        ::testing::internal::GetCapturedStdout(),
        "[Debug] GFXVirtualWebcam::uninitializing .... \n[Debug] GFXVirtualWebcam::uninitialized .... \n");
    // The count is still two, registration and stop: uninitialising again sends nothing, and its
    // log lacks the success line.
    EXPECT_EQ(cam->requests().size(), 2u);
}

// A name must match exactly, case included. An empty or null name takes the first device that
// binds, passing over one that does not.
TEST_F(WebcamTest, DeviceChoice) {
    struct Row {
        const char* name;
        std::vector<FakeCamDevice> devices;
        bool ok;
        std::string bound;
        int releases;
    } rows[] = {
        {"Dova Live Cam", {{"Integrated Webcam"}, {"Dova Live Cam"}}, true, "Dova Live Cam", 0},
        {"Nobody's Cam", {{"Integrated Webcam"}, {"Dova Live Cam"}}, false, "", 0},
        {"dova live cam", {{"Dova Live Cam"}}, false, "", 0},
        {"", {{"Broken", false}, {"Second"}}, true, "Second", 0},
        {nullptr, {{"First"}, {"Second"}}, true, "First", 0},
        // Binds, but takes no requests: the search ends there and the device is let go.
        {"", {{"No Requests", true, false}, {"Dova Live Cam"}}, false, "", 1},
        {"Dova Live Cam", {}, false, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name ? row.name : "(null)");
        // Each row gets its own driver, so its devices and counts do not mix with the fixture's or
        // another row's.
        ScopedFakeVirtualCam fresh;
        for (const auto& d : row.devices) fresh->addDevice(d);
        GFXVirtualWebcam webcam;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(webcam.initialize(row.name), row.ok);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(fresh->bound(), row.bound);
        EXPECT_EQ(fresh->releases(), row.releases);
        EXPECT_EQ(webcam.IsStreamOpen(), false);
        if (!row.ok) {
            EXPECT_TRUE(fresh->requests().empty());
        }
        ::testing::internal::CaptureStdout();
        // Needed after every row: the initialised state outlives the object, and the next row's
        // initialize would be refused.
        webcam.uninitialize();
        ::testing::internal::GetCapturedStdout();
    }
}

TEST_F(WebcamTest, FramesAreSentWholeAndOversizeIsRefused) {
    GFXVirtualWebcam webcam;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(webcam.initialize("Dova Live Cam"));
    // 320 x 240 pixels of 3 bytes; each frame request adds the 24-byte header, giving 230424.
    std::vector<unsigned char> frame(230400);
    // Since 7 is odd, the pattern runs through all 256 byte values before repeating, so data
    // shifted by a few bytes does not compare equal.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(i * 7);

    EXPECT_TRUE(webcam.fillBuffer(frame.data(), 230400));
    auto sent = cam->requests().back().bytes;
    expectHeader(sent, 0, 230424);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), sent.begin() + 24));

    EXPECT_TRUE(webcam.fillBuffer(frame.data(), 100));
    sent = cam->requests().back().bytes;
    expectHeader(sent, 0, 230424);
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 100, sent.begin() + 24));
    // A short frame still goes out at full length. Its 100 bytes end at 24 + 100 = 124, and the
    // rest must be zero, not the remains of the previous frame.
    EXPECT_TRUE(std::all_of(sent.begin() + 124, sent.end(), [](std::uint8_t b) { return b == 0; }));

    // One byte too many, a negative size and a null pointer are all refused without a request,
    // which the unchanged count shows.
    const std::size_t before = cam->requests().size();
    EXPECT_FALSE(webcam.fillBuffer(frame.data(), 230401));
    EXPECT_FALSE(webcam.fillBuffer(frame.data(), -1));
    EXPECT_FALSE(webcam.fillBuffer(nullptr, 10));
    EXPECT_EQ(cam->requests().size(), before);

    // The first argument picks the request id, here 0 for frames. The driver's failure comes back
    // as false.
    cam->setResult(0, E_FAIL);
    EXPECT_FALSE(webcam.fillBuffer(frame.data(), 230400));
    webcam.uninitialize();
    ::testing::internal::GetCapturedStdout();
}

TEST_F(WebcamTest, RequestFailures) {
    cam->setResult(1, static_cast<HRESULT>(0x8007001Fu));
    GFXVirtualWebcam webcam;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(webcam.initialize("Dova Live Cam"));  // the registration's result is not used
    // Cleared so that the value read below can only come from this call. The driver's result is
    // stored whole, not reduced to its low 16 bits.
    SetLastError(0);
    EXPECT_FALSE(webcam.ListenStreamOpenEvent());
    EXPECT_EQ(GetLastError(), 0x8007001Fu);

    // A failed stop keeps the event; the device still goes.
    cam->setResult(2, E_FAIL);
    EXPECT_FALSE(webcam.uninitialize());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(cam->releases(), 1);
    EXPECT_FALSE(webcam.isInitialized());
}

}  // namespace
