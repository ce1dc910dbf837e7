// View backgrounds on the real engine: a numbered clip through PVideoInput shows
// upright behind the objects, a protected picture comes back after the video, and a
// movie background that does not open is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GraphicsTestSupport.h"
#include "d3d9/D3D9Test.h"
#include "dvcrypt/DVCrypto.h"
#include "engine/DeviceManage.h"
#include "graphics/GFXAccessory.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"
#include "support/RgbClip.h"
#include "support/TestClip.h"
#include "support/TimeScale.h"
#include "ui/WindowFrame.h"
#include "videoinput/PVideoInput.h"

namespace fs = std::filesystem;

namespace {

const char* kKey = "background key";

class VideoBackgroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        dova::d3d9test::resetAll();
        CDeviceManage::setDesktopClientSize(1024, 768);
        manager = std::make_unique<GFXViewManager>();
        ASSERT_TRUE(manager->initialize());
        root = gfxtest::makeTempDir("videobg");
        window = dova::ui::createHeadlessWindow(320, 240);
        view = manager->createView(&scene, "main", 25, window);
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override {
        if (view) manager->releaseView(view);
        manager.reset();
        dova::ui::destroyWindow(window);
        gfxtest::removeTree(root);
        dova::d3d9test::resetAll();
    }

    // The window after one render, as a bottom-up BGR picture.
    std::vector<std::uint8_t> renderedBottomUpBgr() {
        if (!view->isRunning()) view->render();
        std::vector<std::uint32_t> shown;
        int w = 0, h = 0;
        if (!dova::ui::readWindowPixels(window, shown, w, h) || w != 320 || h != 240) return {};
        std::vector<std::uint8_t> bgr(static_cast<std::size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = shown[static_cast<std::size_t>(y) * w + x];
                std::uint8_t* out = &bgr[(static_cast<std::size_t>(h - 1 - y) * w + x) * 3];
                out[0] = p & 0xFF;
                out[1] = (p >> 8) & 0xFF;
                out[2] = (p >> 16) & 0xFF;
            }
        return bgr;
    }
    // Frame number the window shows (-1: not a clip frame the right way up), rendering until
    // a clip frame shows or five seconds passed.
    int shownFrameNumber() {
        int n = -1;
        for (int i = 0; i < 250 && n < 0; ++i) {
            auto bgr = renderedBottomUpBgr();
            if (!bgr.empty()) n = dova::test::frameNumberOfBottomUpBgr(bgr.data(), 320, 240);
            if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return n;
    }
    std::uint32_t centre() {
        view->render();
        std::vector<std::uint32_t> shown;
        int w = 0, h = 0;
        dova::ui::readWindowPixels(window, shown, w, h);
        return shown.empty() ? 0 : shown[static_cast<std::size_t>(h / 2) * w + w / 2] & 0xFFFFFF;
    }
    // A protected JPEG of one colour.
    void writeProtectedPicture(const std::string& path, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::vector<std::uint8_t> rgb(320 * 240 * 3);
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            rgb[i] = r;
            rgb[i + 1] = g;
            rgb[i + 2] = b;
        }
        auto jpeg = dova::test::encodeJpeg(rgb, 320, 240);
        ASSERT_FALSE(jpeg.empty());
        const std::string plain = path + ".jpg";
        gfxtest::writeBytes(plain, std::string(jpeg.begin(), jpeg.end()));
        CDVCrypto crypto;
        ASSERT_TRUE(
            crypto.DoEncryptFile(plain.c_str(), path.c_str(), reinterpret_cast<const unsigned char*>(kKey)));
    }

    std::unique_ptr<GFXViewManager> manager;
    PScene scene;
    HWND window = nullptr;
    GFXView* view = nullptr;
    std::string root;
};

bool near(std::uint32_t rgb, int r, int g, int b) {
    auto close = [](int a, int e) { return a > e - 40 && a < e + 40; };
    return close((rgb >> 16) & 0xFF, r) && close((rgb >> 8) & 0xFF, g) && close(rgb & 0xFF, b);
}

}  // namespace

TEST_F(VideoBackgroundTest, ClipShowsUprightAndTheProtectedPictureComesBack) {
    const std::string picture = root + "/bg.djv";
    writeProtectedPicture(picture, 0, 200, 0);
    ASSERT_TRUE(view->setEncryptedBackgroundImage(picture.c_str(), kKey, true));
    EXPECT_TRUE(near(centre(), 0, 200, 0));

    std::string clip = root + "/clip.mkv";
    ASSERT_TRUE(dova::test::writeNumberedClip(clip, 320, 240, 60, 25));
    PVideoInputInfo info(2, clip.data());
    PVideoInput input(&info);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(input.start());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(info.getWidth(), 320);

    ASSERT_TRUE(view->setBackgroundVideoInput(&input));
    ASSERT_TRUE(view->enableVideoBackground(true));
    ASSERT_TRUE(view->enableVideoBackground(true));
    const GFXSprite* sprite = GFXViewTestAccess::videoSprite(view);
    ASSERT_NE(sprite, nullptr);
    EXPECT_GE(shownFrameNumber(), 0);  // red on top, blue at the bottom

    // Off: the picture is decrypted again from where it was stored.
    writeProtectedPicture(picture, 200, 200, 0);
    ASSERT_TRUE(view->enableVideoBackground(false));
    EXPECT_TRUE(near(centre(), 200, 200, 0));

    // On again with the same size keeps the sprite.
    ASSERT_TRUE(view->enableVideoBackground(true));
    EXPECT_EQ(GFXViewTestAccess::videoSprite(view), sprite);
    EXPECT_GE(shownFrameNumber(), 0);
    testing::internal::CaptureStdout();
    input.stop();
    testing::internal::GetCapturedStdout();

    // A source of another size gets a sprite of its size, still full view and upright.
    std::string small = root + "/small.mkv";
    ASSERT_TRUE(dova::test::writeNumberedClip(small, 160, 120, 60, 25));
    PVideoInputInfo smallInfo(2, small.data());
    PVideoInput smallInput(&smallInfo);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(smallInput.start());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(view->setBackgroundVideoInput(&smallInput));
    ASSERT_TRUE(view->enableVideoBackground(true));
    unsigned char* pixels = nullptr;
    int size = 0;
    ASSERT_NE(GFXViewTestAccess::videoSprite(view), nullptr);
    GFXViewTestAccess::videoSprite(view)->getBuffer(pixels, size);
    EXPECT_EQ(size, 160 * 120 * 3);
    EXPECT_GE(shownFrameNumber(), 0);
    ASSERT_TRUE(view->enableVideoBackground(false));
    testing::internal::CaptureStdout();
    smallInput.stop();
    testing::internal::GetCapturedStdout();
    view->setBackgroundVideoInput(nullptr);
}

TEST_F(VideoBackgroundTest, MovieBackgroundThatDoesNotOpen) {
    const std::string bad = root + "/bad.swf";
    gfxtest::writeBytes(bad, "this is not a movie at all");
    // Its open fails on the accessory's own thread; the view shows no sprite for it.
    EXPECT_TRUE(view->setBackgroundFlash(bad.c_str()));
    GFXAccessory* movie = GFXViewTestAccess::backgroundMovie(view);
    ASSERT_NE(movie, nullptr);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(dova::test::scaledMs(5000));
    while (!movie->openFailed() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(movie->openFailed());
    EXPECT_EQ(movie->getSprite(), nullptr);
    EXPECT_TRUE(view->removeBackgroundFlash());
    EXPECT_FALSE(view->removeBackgroundFlash());
}

TEST_F(VideoBackgroundTest, MovieBackgroundPlaysUpright) {
    std::string clip = root + "/movie.mkv";
    ASSERT_TRUE(dova::test::writeNumberedClip(clip, 160, 120, 30, 25));
    ASSERT_TRUE(view->startRender());
    ASSERT_TRUE(view->setBackgroundFlash(clip.c_str()));
    // It shows once it is open (on the accessory's own thread).
    int first = shownFrameNumber();
    for (int i = 0; i < 250 && first < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        first = shownFrameNumber();
    }
    EXPECT_GE(first, 0);
    // It plays by itself: later frames follow.
    int later = first;
    for (int i = 0; i < 250 && later == first; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        later = shownFrameNumber();
    }
    EXPECT_NE(later, first);
    EXPECT_TRUE(view->stopRender());
    EXPECT_TRUE(view->removeBackgroundFlash());
}

TEST_F(VideoBackgroundTest, KeyedMovieThroughTheRealPlayer) {
    const std::string content = root + "/content", decrypt = root + "/decrypt";
    fs::create_directories(content);
    fs::create_directories(decrypt);
    const std::string clip = root + "/hat.mkv";
    ASSERT_TRUE(dova::test::writeNumberedClip(clip, 160, 120, 10, 25));
    CDVCrypto crypto;
    ASSERT_TRUE(crypto.DoEncryptFile(clip.c_str(), (content + "/hat.dxv").c_str(),
                                     reinterpret_cast<const unsigned char*>(kKey)));
    const std::string packaged = gfxtest::readBytes(content + "/hat.dxv");

    GFXAccessory::PAccessory def;
    def.setType("FLASH");
    def.setSource("hat.swf");
    def.getSize()->setWidth(160);
    def.getSize()->setHeight(120);
    def.getMode()->setLayer("FOREGROUND");
    GFXAccessory hat(kKey, decrypt.c_str(), content.c_str(), &def, GFXAccessory::PLAY_MANUAL);
    ASSERT_TRUE(hat.initialize());
    const auto opened =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(dova::test::scaledMs(5000));
    while (hat.isOpening() && std::chrono::steady_clock::now() < opened)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(hat.isOpening());
    // 10 frames at 25 fps last 400 ms: 14 steps of 30 ms.
    EXPECT_EQ(hat.getTotalFrame(), 14);
    EXPECT_TRUE(fs::is_empty(decrypt));
    EXPECT_EQ(gfxtest::readBytes(content + "/hat.dxv"), packaged);
    ASSERT_TRUE(view->addGFXAccessory(&hat));
    ASSERT_TRUE(view->startRender());
    // The movie decodes on a thread of its own and a draw never waits long for it: the frame is
    // asked again until its picture has come (a slow sanitizer build needs more than one ask).
    unsigned char* pixels = nullptr;
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(dova::test::scaledMs(5000));
    do {
        EXPECT_TRUE(hat.draw(13));
        ASSERT_EQ(hat.getBuffer(pixels), 160 * 120 * 4);
        if (pixels[80 * 4] > 180) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    // BGRA, bottom-up: the first row is the clip's blue bottom.
    EXPECT_GT(pixels[80 * 4], 180);
    EXPECT_LT(pixels[80 * 4 + 2], 70);
    EXPECT_TRUE(view->stopRender());
    EXPECT_TRUE(view->removeGFXAccessory(&hat));
    EXPECT_TRUE(hat.uninitialize());
}

// A camera of any width shows: frames whose rows are no multiple of 4 bytes (162 and 426 pixels
// wide) reach the live video upright, cut to the view's shape.
TEST_F(VideoBackgroundTest, LiveVideoOfAnyWidthShows) {
    for (auto [w, h] : {std::pair{162, 122}, {426, 240}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::string clip = root + "/odd" + std::to_string(w) + ".mkv";
        ASSERT_TRUE(dova::test::writeNumberedClip(clip, w, h, 60, 25));
        PVideoInputInfo info(2, const_cast<char*>(clip.c_str()));
        PVideoInput input(&info);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(input.start());
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(info.getWidth(), w);
        ASSERT_TRUE(view->setBackgroundVideoInput(&input));
        ASSERT_TRUE(view->enableVideoBackground(true));
        EXPECT_GE(shownFrameNumber(), 0);
        ASSERT_TRUE(view->enableVideoBackground(false));
        testing::internal::CaptureStdout();
        input.stop();
        testing::internal::GetCapturedStdout();
        view->setBackgroundVideoInput(nullptr);
    }
}

// A 4:3 background movie in a 16:10 view keeps its shape: a disk in it stays round, and the movie
// fills the view.
TEST_F(VideoBackgroundTest, MovieBackgroundKeepsItsShape) {
    HWND wide = dova::ui::createHeadlessWindow(640, 400);
    GFXView* wideView = manager->createView(&scene, "wide", 25, wide);
    ASSERT_NE(wideView, nullptr);
    const std::string clip = root + "/disk.mkv";
    std::vector<std::uint8_t> disk(320 * 240 * 3);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const double dx = x + 0.5 - 160, dy = y + 0.5 - 120;
            const bool in = dx * dx + dy * dy <= 80.0 * 80.0;
            std::uint8_t* p = &disk[(static_cast<std::size_t>(y) * 320 + x) * 3];
            p[0] = in ? 230 : 128;
            p[1] = in ? 20 : 128;
            p[2] = in ? 20 : 128;
        }
    ASSERT_TRUE(dova::test::writeRgbClip(clip, 320, 240, 10, 25, [&](int) { return disk; }));
    ASSERT_TRUE(wideView->startRender());
    ASSERT_TRUE(wideView->setBackgroundFlash(clip.c_str()));
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    std::vector<std::uint32_t> shown;
    for (int i = 0; i < 250 && x1 < 0; ++i) {
        int w = 0, h = 0;
        ASSERT_TRUE(dova::ui::readWindowPixels(wide, shown, w, h));
        ASSERT_EQ(w, 640);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = shown[static_cast<std::size_t>(y) * w + x];
                if (((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) < 90 && (p & 0xFF) < 90) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
            }
        if (x1 < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(wideView->stopRender());
    ASSERT_GE(x1, 0) << "the movie does not show";
    EXPECT_NEAR(double(x1 - x0 + 1) / double(y1 - y0 + 1), 1.0, 0.04)
        << "disk " << x1 - x0 + 1 << " x " << y1 - y0 + 1;
    // The grey around it reaches the view's sides.
    for (std::size_t at : {std::size_t{200 * 640 + 1}, std::size_t{200 * 640 + 638},
                           std::size_t{1 * 640 + 320}, std::size_t{398 * 640 + 320}})
        EXPECT_TRUE(near(shown[at], 128, 128, 128)) << std::hex << shown[at];
    EXPECT_TRUE(wideView->removeBackgroundFlash());
    manager->releaseView(wideView);
    dova::ui::destroyWindow(wide);
}
