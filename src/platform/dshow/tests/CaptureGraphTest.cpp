/*
 * Runs the capture graph against a fake V4L2 device and checks what reaches the sample callback,
 * what the grab calls return and what the driver was asked for. The fixture offers one camera; a
 * test selects it by index, builds the graph with a recorder as callback and starts the preview,
 * in that order. Frames then arrive while the test runs, so tests wait on the recorder's count
 * instead of assuming a frame is there. Tests that need a differently set up device change the
 * fake's node first and build a graph of their own.
 */
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <string>

#include "support/FakeV4l2.h"
#include "GrabberRecorder.h"
#include "support/TestClip.h"
#include "dshow/Quandel_DirectShow.h"
#include "V4l2Camera.h"

using dova::test::ScopedFakeV4l2;

namespace {

// The fake's YUYV frame n has luma n*8: a gray frame whose level grows with n.
int grayOf(const std::uint8_t* bgr, long) {
    // In a gray frame one channel is enough. The level does not rise at once: studio-range
    // conversion takes luma 16 and below to 0, so frames 1 and 2 (luma 8 and 16) both read 0,
    // while frame 4 (luma 32) reads 19.
    return bgr[0];
}

class CaptureGraph : public testing::Test {
protected:
    void SetUp() override {
        fake->addNode("video0", 0, "Camera A");
        recorder.decode = grayOf;
    }
    bool buildAndRun() {
        // The && chain stops at the first step that fails, so the preview is not started on a
        // graph that was not built.
        return graph.AddSrcFilterToGraph(0) && graph.BuildPreviewGraph2(nullptr, &recorder) &&
               graph.StartPreview(0);
    }
    // Members are destroyed in reverse order: the graph goes first, while the recorder it calls
    // and the fake device it reads still exist.
    ScopedFakeV4l2 fake;
    GrabberRecorder recorder;
    CQuandel_DirectShow graph;
};

}  // namespace

TEST_F(CaptureGraph, YuyvFramesReachTheCallbackAsRgb24AndCanBeGrabbed) {
    unsigned char* out = nullptr;
    EXPECT_EQ(graph.GrabFrameFromWC(), 0u);  // no graph yet
    ASSERT_TRUE(buildAndRun());
    ASSERT_TRUE(recorder.waitFor(5));
    auto samples = recorder.samples();
    EXPECT_EQ(samples[0].length, 320 * 240 * 3);
    // Luma rises by 8 a frame: later frames are brighter.
    EXPECT_LT(samples[1].frameNumber, samples[4].frameNumber);
    // 230400 is 320 * 240 * 3, the bytes of one 24-bit frame.
    EXPECT_EQ(graph.GrabFrameFromWC(), 230400u);
    EXPECT_EQ(graph.GetFrameWidthFromWC(), 320);
    EXPECT_EQ(graph.GetFrameHeightFromWC(), 240);
    EXPECT_EQ(graph.GetFrameBitsFromWC(), 24);
    EXPECT_EQ(graph.GetFrameFromWC(&out), 230400u);
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(graph.StopPreview(), 1);
    // The count is read after StopPreview has returned, so a frame delivered during the stop does
    // not fail the check; the pause below gives a stream that was still running time to show
    // itself.
    std::size_t after = recorder.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(recorder.count(), after);   // stopped: no more samples
    EXPECT_EQ(graph.StartPreview(0), 1);  // runs again
    // Counting on from after keeps frames of the first run from satisfying the wait.
    EXPECT_TRUE(recorder.waitFor(after + 2));
    graph.TearDownGraph();
    EXPECT_EQ(graph.GrabFrameFromWC(), 0u);
}

TEST_F(CaptureGraph, IndexBeyondTheDevicesFails) {
    // The fixture's one camera has index 0, so index 1 is the first that is out of range. The
    // build must then fail too, having no source.
    EXPECT_EQ(graph.AddSrcFilterToGraph(1), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(graph.BuildPreviewGraph2(nullptr, &recorder), 0);
    testing::internal::GetCapturedStdout();
}

TEST_F(CaptureGraph, BusyOrUnusableDeviceFailsTheBuildWithItsMessage) {
    struct Case {
        const char* what;
        bool busy;
        std::vector<std::uint32_t> formats;
    };
    // The two causes end in the same message: a node that is in use, and one that offers no format
    // the capture decodes.
    for (const Case& c :
         {Case{"busy", true, {V4L2_PIX_FMT_YUYV}}, Case{"only H.264", false, {V4L2_PIX_FMT_H264}}}) {
        SCOPED_TRACE(c.what);
        auto& node = fake->node("video0");
        node.busy = c.busy;
        node.formats = c.formats;
        node.fourcc = c.formats[0];
        // A fresh graph for each case, so nothing from the failed build before it carries over.
        CQuandel_DirectShow g;
        // Adding the source succeeds even for these devices; the failure shows up when the graph
        // is built.
        ASSERT_EQ(g.AddSrcFilterToGraph(0), 1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(g.BuildPreviewGraph2(nullptr, &recorder), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "\n[Quandel_DirectShow] Cannot connect to this webcam.\r\nIt seems to be in use by another "
                  "application.");
        EXPECT_EQ(g.StartPreview(0), 0);
    }
}

TEST_F(CaptureGraph, FrameRateIsSetAsTimePerFrameAndTheAnswerChecked) {
    ASSERT_TRUE(buildAndRun());
    fake->node("video0").rates = {30, 15, 14};
    EXPECT_EQ(graph.SetFrameRateFromWC(30), 1);
    // The interval is in units of 100 ns and its fraction is dropped: 10000000 / 30 gives 333333,
    // and below 10000000 / 14 = 714285.7 gives 714285, not 714286.
    EXPECT_EQ(fake->lastTimePerFrame("video0"), (std::vector<std::uint32_t>{333333, 10000000}));
    EXPECT_EQ(graph.SetFrameRateFromWC(14.0), 1);
    EXPECT_EQ(fake->lastTimePerFrame("video0"), (std::vector<std::uint32_t>{714285, 10000000}));
    testing::internal::CaptureStdout();
    EXPECT_EQ(graph.SetFrameRateFromWC(0), 0);  // refused, nothing asked of the driver
    // The last request is still the one for 14 frames a second, which shows that the zero rate
    // never reached the driver.
    EXPECT_EQ(fake->lastTimePerFrame("video0"), (std::vector<std::uint32_t>{714285, 10000000}));
    EXPECT_EQ(graph.SetFrameRateFromWC(60), 0);  // the driver settles on 30
    testing::internal::GetCapturedStdout();
    // The preview was restarted each time.
    std::size_t n = recorder.count();
    EXPECT_TRUE(recorder.waitFor(n + 2));
}

TEST_F(CaptureGraph, ResolutionChangeKeepsTwentyFourBitsAndChecksTheDriversAnswer) {
    ASSERT_TRUE(buildAndRun());
    ASSERT_TRUE(recorder.waitFor(1));
    // A depth of 8 is asked for, yet the call succeeds and the frames stay at 24 bits.
    EXPECT_EQ(graph.SetFrameResolutionFromWC(640, 480, 8), 1);
    EXPECT_EQ(graph.GetFrameWidthFromWC(), 640);
    EXPECT_EQ(graph.GetFrameBitsFromWC(), 24);
    // Taken after the change, so the last sample looked at below was recorded at the new size.
    std::size_t n = recorder.count();
    ASSERT_TRUE(recorder.waitFor(n + 2));
    EXPECT_EQ(recorder.samples().back().length, 640 * 480 * 3);

    testing::internal::CaptureStdout();
    EXPECT_EQ(graph.SetFrameResolutionFromWC(800, 600, 24), 0);  // driver would give 640x480
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("This media type is not valid\n"), std::string::npos);
    // The refused size must leave the device at 640x480, and the preview must go on delivering
    // frames of that size.
    EXPECT_EQ(fake->node("video0").width, 640);
    n = recorder.count();
    ASSERT_TRUE(recorder.waitFor(n + 2));
    EXPECT_EQ(graph.GrabFrameFromWC(), 640u * 480 * 3);
}

TEST_F(CaptureGraph, MjpegAndBgr24CamerasDeliverBottomUpFrames) {
    for (std::uint32_t fourcc : {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_BGR24}) {
        SCOPED_TRACE(fourcc == V4L2_PIX_FMT_MJPEG ? "MJPEG" : "BGR24");
        auto& node = fake->node("video0");
        node.formats = {V4L2_PIX_FMT_H264, fourcc};
        node.fourcc = V4L2_PIX_FMT_H264;  // not ours: the graph picks the decodable one
        // Each frame carries its number in the picture, so order can be checked after decoding.
        // The picture is made as RGB: MJPEG encodes it as it is, while BGR24 needs red and blue
        // swapped in each pixel.
        fake->setFrameSource([](int n, std::uint32_t f, int w, int h) {
            auto rgb = dova::test::numberedFrameRgb(n, w, h);
            if (f == V4L2_PIX_FMT_MJPEG) return dova::test::encodeJpeg(rgb, w, h);
            for (std::size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
            return rgb;
        });
        GrabberRecorder rec;
        // The number is read from the rows taken as bottom-up BGR at 320x240, which ties the check
        // to the row order and to the fake's frame size.
        rec.decode = [](const std::uint8_t* p, long) {
            return dova::test::frameNumberOfBottomUpBgr(p, 320, 240);
        };
        CQuandel_DirectShow g;
        ASSERT_TRUE(g.AddSrcFilterToGraph(0) && g.BuildPreviewGraph2(nullptr, &rec) && g.StartPreview(0));
        ASSERT_TRUE(rec.waitFor(4));
        g.StopPreview();
        auto s = rec.samples();
        for (std::size_t i = 1; i < s.size(); ++i) {
            ASSERT_GE(s[i].frameNumber, 0);
            // Numbers must rise strictly: a skipped frame is accepted, a repeated or reordered one
            // is not.
            EXPECT_GT(s[i].frameNumber, s[i - 1].frameNumber);
        }
    }
}

TEST_F(CaptureGraph, AudioSourceNeedsAnAudioCaptureDevice) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(graph.AddAudioSrcFilterToGraph(0), 0);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "\n[Quandel_DirectShow] Sorry, you have no audio capture hardware.\r\n\r\nAudio capture will not "
        "function properly.");
    // The last letter of an ALSA PCM name gives its direction, c for capture and p for playback,
    // so the first of these is the device that makes index 0 valid.
    fake->addAudioCapture("pcmC0D0c");
    fake->addAudioCapture("pcmC0D0p");
    EXPECT_EQ(graph.AddAudioSrcFilterToGraph(0), 1);
}

// A frame size a device claims sizes the capture's buffers: past the bound (DCI 4K) the device is
// asked for the program's 320x240, and refused when it keeps a larger size, each with a log line.
TEST_F(CaptureGraph, ADeviceClaimingAFramePastTheBoundIsAskedForTheProgramsSizeOrRefused) {
    using dova::dshow::captureSizeUsable;
    // Both limits are inclusive: 4096 * 2160 = 8847360 pixels is exactly the bound.
    EXPECT_TRUE(captureSizeUsable(4096, 2160));
    // The side limit holds for height as well, so a height above 2160 is fine while the pixel
    // count fits.
    EXPECT_TRUE(captureSizeUsable(1, 4096));
    EXPECT_FALSE(captureSizeUsable(10257, 14130));
    // Few pixels do not help when one side is too long; in the next line both sides fit, but one
    // row more exceeds the pixel bound.
    EXPECT_FALSE(captureSizeUsable(4097, 1));
    EXPECT_FALSE(captureSizeUsable(4096, 2161));
    EXPECT_FALSE(captureSizeUsable(0, 240));

    struct Case {
        const char* what;
        std::pair<int, int> claimed;
        std::vector<std::pair<int, int>> taken;  // the sizes the driver takes
        int width, height;                       // the frames delivered; 0: refused
        const char* said;                        // in the log
    };
    // The two limits are tried apart: 4000x2400 has sides that fit but 9600000 pixels, while
    // 16000x100 has just 1600000 pixels but too long a side. In the second case the driver answers
    // 640x480 instead of the 320x240 asked for, which is accepted because it is within the bound.
    const Case cases[] = {
        {"past the pixels, takes 320x240 when asked",
         {4000, 2400},
         {{4000, 2400}, {320, 240}},
         320,
         240,
         "claims frames of 4000x2400, more than the capture takes (4096x2160 at most): asking for 320x240"},
        {"a strip past the side, answers 640x480 when asked",
         {16000, 100},
         {{16000, 100}, {640, 480}},
         640,
         480,
         "claims frames of 16000x100"},
        {"past the pixels and keeps it",
         {4000, 2400},
         {{4000, 2400}},
         0,
         0,
         "keeps frames of 4000x2400: not used"},
        {"a strip that keeps its size",
         {16000, 100},
         {{16000, 100}},
         0,
         0,
         "keeps frames of 16000x100: not used"},
        {"1920x1080 as it is", {1920, 1080}, {{1920, 1080}, {320, 240}}, 1920, 1080, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A reference into the fake, so the size the driver ends up with can be read back from it
        // at the end of the case.
        auto& node = fake->node("video0");
        node.formats = {V4L2_PIX_FMT_YUYV};
        node.fourcc = V4L2_PIX_FMT_YUYV;
        node.width = c.claimed.first;
        node.height = c.claimed.second;
        node.sizes = c.taken;
        GrabberRecorder rec;
        CQuandel_DirectShow g;
        ASSERT_EQ(g.AddSrcFilterToGraph(0), 1);
        testing::internal::CaptureStdout();
        const bool built = g.BuildPreviewGraph2(nullptr, &rec) == 1;
        const std::string said = testing::internal::GetCapturedStdout();
        // A case with no expected text must log no camera line at all, so an ordinary size passes
        // silently.
        if (*c.said)
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        else
            EXPECT_EQ(said.find("[V4l2Camera]"), std::string::npos) << said;
        // Width 0 marks a case whose build must be refused; such a case ends here, as there is no
        // preview to start.
        ASSERT_EQ(built, c.width > 0) << said;
        if (!built) continue;
        ASSERT_EQ(g.StartPreview(0), 1);
        ASSERT_TRUE(rec.waitFor(2, 30000));
        g.StopPreview();
        // The delivered length follows the size settled on, not the one claimed: 320 * 240 * 3 =
        // 230400 bytes in the first case.
        EXPECT_EQ(rec.samples().back().length, static_cast<long>(c.width) * c.height * 3);
        EXPECT_EQ(node.width, c.width);
    }
}
