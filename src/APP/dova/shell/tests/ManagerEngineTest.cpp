// The fixture scene through the real engine into a headless window: the avatar
// and the watermark reach the picture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "ManagerTestSupport.h"
#include "d3d9/D3D9Test.h"
#include "engine/DeviceManage.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXView.h"
#include "support/ContentFixture.h"
#include "image/Image.h"
#include "image/ImageIO.h"
#include "ui/WindowFrame.h"

using dova::test::FixtureScene;
using managertest::ManagerTest;

namespace {

// Window size in pixels. The sample points, the middle region and the watermark box further down
// are all worked out from the width and height read back, which must equal these.
constexpr int kWidth = 400, kHeight = 300;
// The fixture background (0x285A1E) and the watermark's letters (255, 200, 40).
bool isBackground(std::uint32_t p) {
    return ((p >> 16) & 0xFF) == 0x28 && ((p >> 8) & 0xFF) == 0x5A && (p & 0xFF) == 0x1E;
}
bool isWatermarkLetter(std::uint32_t p) {
    // Ranges instead of exact values also accept shades near the letter colour. (255, 200, 40)
    // passes all four tests, while the background, (40, 90, 30) in decimal, already fails on red.
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r > 230 && g > 170 && g < 230 && b < 90;
}

}  // namespace

TEST_F(ManagerTest, TheFixtureSceneRendersTheAvatarAndTheWatermark) {
    dova::d3d9test::resetAll();
    CDeviceManage::setDesktopClientSize(1024, 768);
    GFXViewManager::ST_GRAPHIC_PATHS paths{};
    std::snprintf(paths.szRootPath, sizeof paths.szRootPath, "%s", root.path().c_str());
    std::snprintf(paths.szAvatarsPath, sizeof paths.szAvatarsPath, "Avatars");
    ASSERT_TRUE(dova::test::writeAvatarFolder(root.file("Avatars/Head"), DOVA_XFIXTURES));
    FixtureScene spec;
    // "Head" is the folder written above under Avatars, and the name "Avatar" ties this object to
    // its entry in viewObjects.
    spec.objects = {{"Avatar", "Head", true}};
    spec.viewObjects = {{"Avatar", "Front"}};
    spec.cameraZ = 0;
    spec.positionZ = 3.9f;
    ASSERT_TRUE(dova::test::writeSceneFolder(root.file("Scenes/Real"), spec));
    const std::string file = root.file("Scenes/Real/Scene.xml");

    HWND window = dova::ui::createHeadlessWindow(kWidth, kHeight);
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    testing::internal::CaptureStdout();
    {
        CTessimondManager manager;
        ASSERT_TRUE(manager.initialize());
        ASSERT_TRUE(manager.loadScene(std::wstring(file.begin(), file.end()), window, &paths));
        // Must stop the test on failure, since the loop below indexes instance 0.
        ASSERT_EQ(manager.getInstances().size(), 1u);
        // A face in the middle of the frame's eye line places the head (smoothing settles first).
        float expressions[18] = {};
        float mapping[6] = {160.0f, 100.0f, 1.0f, 0.0f, 0.0f, 0.0f};
        float tracking[6] = {160.0f, 100.0f, 60.0f, 0.0f, 0.0f, 0.0f};
        POINT points[22] = {};
        for (auto& p : points) p = POINT{160, 100};
        for (int n = 0; n < 8; ++n)
            manager.getInstances()[0]->trackingEvent(nullptr, 0, 320, 240, 24, expressions, 18, mapping, 6,
                                                     tracking, 6, points, 22);
        // Frames come from the view's render thread: wait (bounded) for one with the background.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The width test comes before the indexing, so an empty or wrongly sized read is never
        // sampled. At 400x300 the two samples are index 2005, near the top left corner, which must
        // show background, and index 60200, the centre, which must not. On timeout the loop just
        // ends and the assertions below judge the last pixels read.
        while (std::chrono::steady_clock::now() < deadline) {
            if (dova::ui::readWindowPixels(window, pixels, width, height) && width == kWidth &&
                isBackground(pixels[static_cast<std::size_t>(5 * width + 5)]) &&
                !isBackground(pixels[static_cast<std::size_t>(height / 2 * width + width / 2)]))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Shut down while the window still exists; the pixels checked later are already in the
        // test's own vector.
        manager.uninitialize();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    dova::ui::destroyWindow(window);
    // If no frame was ever read, width is still 0 and the test ends here, before pixels is
    // indexed.
    ASSERT_EQ(width, kWidth) << out;
    ASSERT_EQ(height, kHeight);
    ASSERT_TRUE(isBackground(pixels[static_cast<std::size_t>(5 * width + 5)]))
        << std::hex << pixels[5 * width + 5];

    // Optional: set MANAGER_DUMP_PNG to a file path to save the frame. The OR forces alpha to 255,
    // so the picture is opaque.
    if (const char* dump = std::getenv("MANAGER_DUMP_PNG")) {
        dova::image::Image shot(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                shot.setArgb(x, y, pixels[static_cast<std::size_t>(y * width + x)] | 0xFF000000u);
        dova::image::savePng(shot, dump);
    }
    // The avatar covers part of the middle of the picture.
    int avatar = 0;
    // The middle half each way: x 100 to 299 and y 75 to 224, 30000 pixels, of which more than 200
    // must differ from the background.
    for (int y = height / 4; y < 3 * height / 4; ++y)
        for (int x = width / 4; x < 3 * width / 4; ++x)
            if (!isBackground(pixels[static_cast<std::size_t>(y * width + x)])) ++avatar;
    EXPECT_GT(avatar, 200) << out;
    // The watermark's letters sit in its box at the top right, and nowhere else.
    int inBox = 0, outside = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!isWatermarkLetter(pixels[static_cast<std::size_t>(y * width + x)])) continue;
            // At width 400 the box spans x 230 to 389 and y 10 to 59.
            const bool box = x >= width - 170 && x < width - 10 && y >= 10 && y < 60;
            (box ? inBox : outside)++;
        }
    EXPECT_GT(inBox, 100);
    // Up to 19 stray pixels in the letters' colour range are tolerated elsewhere, the avatar's
    // included.
    EXPECT_LT(outside, 20);
    dova::d3d9test::resetAll();
}
