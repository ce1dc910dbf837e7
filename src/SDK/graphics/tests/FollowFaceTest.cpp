// End to end: a clip of a real photographed face sliding left and right plays through
// the video input and the tracker with the real tracking engine into the xgen head, an
// avatar over the live video on a real view. On every tracked frame the head is rendered
// into the view's second off-screen buffer; its pixel centroid must follow the face.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "GraphicsTestSupport.h"
#include "d3d9/D3D9Test.h"
#include "engine/DeviceManage.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXCamera.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"
#include "support/HangGuard.h"
#include "support/RgbClip.h"
#include "support/TestData.h"
#include "ui/WindowFrame.h"
#include "videoinput/PTracker.h"
#include "videoinput/PVideoInput.h"
#include "support/FrameCount.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 320, kHeight = 240, kFrames = 120, kFps = 15;
// How often the clip may be played for the tracker to follow a third of a clip's frames.
constexpr int kMostPasses = 8;

// Where clip frame n puts the midpoint of the eyes.
float faceX(int n) {
    return 160.0f + 55.0f * std::sin(float(n) / 9.0f);
}

// Pairs of (face x of the frame, head centroid x in the rendered buffer).
std::mutex g_mutex;
std::vector<std::pair<float, float>> g_pairs;
int g_frame = -1;

// Buffer 2 (RGB) after each render: the centroid of the pixels unlike the corner's colour.
void onBuffer(unsigned char* pixels, LONG size) {
    if (size != kWidth * kHeight * 3) return;
    const unsigned char* bg = pixels;
    double sum = 0;
    long count = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const unsigned char* p = pixels + (std::size_t(y) * kWidth + x) * 3;
            if (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 30) {
                sum += x;
                ++count;
            }
        }
    std::lock_guard lk(g_mutex);
    if (count > 20 && g_frame >= 0) g_pairs.emplace_back(faceX(g_frame), float(sum / double(count)));
}

// Attached to the head, so it hears each event after the head has placed itself: renders
// the view on tracked frames. The frame number is written into the clip's corners.
struct RenderProbe : PTrackingEventListener {
    GFXView* view = nullptr;
    int tracked = 0;
    void trackingStatusEvent(unsigned char*, int, int, int, int, int) override {}
    void trackingEvent(unsigned char* frame, int size, int, int, int, float*, int expressionCount, float*,
                       int, float*, int, POINT*, int) override {
        if (expressionCount != 18 || !frame || size < 3) return;
        {
            std::lock_guard lk(g_mutex);
            g_frame = frame[0];
        }
        ++tracked;
        view->render();
    }
};

TEST(FollowFace, HeadOverLiveVideoFollowsTheTrackedFace) {
    const std::string photo = dova::test::imageCacheFolder() + "/astronaut.png";
    ASSERT_TRUE(fs::exists(photo)) << photo << " missing: scripts/install-deps.sh fetches it";
    const cv::Mat image = cv::imread(photo, cv::IMREAD_COLOR);
    ASSERT_FALSE(image.empty());
    const cv::Point2f eyes(225.0f, 103.5f);  // midpoint of the eye centres in the photo
    auto frameRgb = [&](int n) {
        cv::Mat a = cv::getRotationMatrix2D(eyes, 0.0, 0.75);
        a.at<double>(0, 2) += faceX(n) - eyes.x;
        a.at<double>(1, 2) += 100 - eyes.y;
        cv::Mat out, rgb;
        cv::warpAffine(image, out, a, cv::Size(kWidth, kHeight), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        cv::cvtColor(out, rgb, cv::COLOR_BGR2RGB);
        // The frame number in the four corners, whichever way up the frame travels.
        for (int y : {0, 1, kHeight - 2, kHeight - 1})
            for (int x : {0, 1, kWidth - 2, kWidth - 1}) rgb.at<cv::Vec3b>(y, x) = cv::Vec3b(n, n, n);
        return std::vector<std::uint8_t>(rgb.data, rgb.data + rgb.total() * 3);
    };
    const std::string root = gfxtest::makeTempDir("follow");
    const std::string clip = root + "/face.mkv";
    // The clip plays in real time and the tracker skips frames while busy: a sanitizer build
    // plays it slower so that the same share of frames can be tracked.
    const int fps = std::max(1, kFps / dova::test::sanitizerSlowdown());
    ASSERT_TRUE(dova::test::writeRgbClip(clip, kWidth, kHeight, kFrames, fps, frameRgb));

    dova::d3d9test::resetAll();
    CDeviceManage::setDesktopClientSize(1024, 768);
    {
        GFXViewManager manager;
        ASSERT_TRUE(manager.initialize());
        const std::string model = root + "/head";
        fs::create_directories(model);
        fs::copy_file(std::string(DOVA_XFIXTURES) + "/head.x", model + "/Neutral.x");
        fs::copy_file(std::string(DOVA_XFIXTURES) + "/head.png", model + "/head.png");
        P3DO def;
        def.setFolderPath(model.c_str());
        def.setType("SKINNING");
        ASSERT_TRUE(manager.loadObject(&def));

        HWND window = dova::ui::createHeadlessWindow(kWidth, kHeight);
        PScene scene;
        GFXView* view = manager.createView(&scene, "main", 0.0f, window);
        ASSERT_NE(view, nullptr);
        PScene::PComponents::PCamera cameraDef;
        cameraDef.getDefaultPosition()->setZ(-150.0f);
        GFXCamera* camera = view->loadCamera(&cameraDef);
        ASSERT_NE(camera, nullptr);
        camera->setAspectRatio(float(kWidth) / float(kHeight));
        camera->setPosition(0.0f, 0.0f, -150.0f);
        ASSERT_TRUE(view->setCamera(camera));
        manager.getEngine()->setViewBackgroundColor(view->getViewHandle(), 0x00FFFFFF);
        ASSERT_EQ(view->initOffScreenBuffer(kWidth, kHeight, true, 2, 1), kWidth * kHeight * 3);
        view->setGetOffScreenBufferCallBack(2, onBuffer);

        GFX3DObject* head = manager.createGFX3DObjectInstance("head", &def, nullptr);
        ASSERT_NE(head, nullptr);
        head->set3DObjectStatus(GFX3DObject::STATUS_AVATAR_OVER_VIDEO);
        head->setPositioningOffset(0.0f, 0.0f, 0.0f, 40.0f);
        ASSERT_TRUE(view->addGFX3DObject(head, 0));
        RenderProbe probe;
        probe.view = view;
        head->addTrackingEventListener(&probe);

        std::string path = clip;
        PVideoInputInfo info(2, path.data());
        PTracker tracker;
        ASSERT_TRUE(tracker.initialize(kWidth, kHeight, 24, true));
        tracker.addTrackingEventListener(head);
        // The clip plays again until the tracker has followed enough of its frames: on a busy
        // machine it skips more of them, as it would a live camera's.
        const auto renderedPairs = [] {
            std::lock_guard lk(g_mutex);
            return g_pairs.size();
        };
        int frames = 0;
        for (int pass = 0; pass < kMostPasses && renderedPairs() < std::size_t(kFrames / 3); ++pass) {
            PVideoInput input(&info);
            dova::test::FrameCount delivered;
            input.addVideoInputEventListener(&delivered);
            input.addVideoInputEventListener(&tracker);
            ASSERT_TRUE(input.start());
            const int played = delivered.waitForEnd(2000, 120000);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            input.removeAllVideoInputEventListener();
            EXPECT_TRUE(input.stop());
            EXPECT_GT(played, kFrames / 2);
            frames += played;
        }
        tracker.uninitialize();

        view->removeGFX3DObject(head);
        EXPECT_TRUE(manager.releaseGFX3DObjectInstance(head));
        view->removeCamera(camera);
        view->unloadCamera(camera);
        manager.releaseView(view);
        manager.unloadObject(&def);
        dova::ui::destroyWindow(window);

        std::lock_guard lk(g_mutex);
        const std::size_t n = g_pairs.size();
        std::printf("%d frames delivered, %d tracked, %zu rendered with the head\n", frames, probe.tracked,
                    n);
        ASSERT_GE(n, std::size_t(kFrames / 3)) << "too few tracked frames";
        double mx = 0, my = 0;
        for (auto [x, y] : g_pairs) mx += x, my += y;
        mx /= double(n);
        my /= double(n);
        double sxx = 0, syy = 0, sxy = 0;
        for (auto [x, y] : g_pairs) {
            sxx += (x - mx) * (x - mx);
            syy += (y - my) * (y - my);
            sxy += (x - mx) * (y - my);
        }
        const double r = sxy / std::sqrt(sxx * syy), slope = sxy / sxx;
        std::printf("centroid against face x: correlation %.3f, slope %.3f, mean offset %.1f px\n", r, slope,
                    my - mx);
        EXPECT_GE(r, 0.9);
        EXPECT_NEAR(slope, 1.0, 0.25);
    }
    dova::d3d9test::resetAll();
    gfxtest::removeTree(root);
}

}  // namespace
