/*
 * Sets up and takes down the surroundings of an engine test and compares rendered pictures with
 * stored ones. Each test gets a newly initialised engine over a reset Direct3D test layer, and a
 * temporary directory. makeView records its windows and views in the fixture, and TearDown
 * destroys what is still recorded. A rendered window travels as pixels through windowImage into
 * matchesGolden, which reads the golden PNG or, on request, writes it.
 */
#include "EngineTestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "image/ImageIO.h"
#include "ui/WindowFrame.h"

using dova::image::Image;

void EngineTest::SetUp() {
    // The test layer and the desktop size are shared by the whole process, so an earlier test
    // could have left other values.
    dova::d3d9test::resetAll();
    CDeviceManage::setDesktopClientSize(1024, 768);
    engine = std::make_unique<CEngineManage>();
    ASSERT_EQ(engine->initialize(), S_OK);
    // Process id and test name keep tests that run at the same time out of each other's files.
    tempDir = (std::filesystem::temp_directory_path() /
               ("dova_engine_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                  .string();
    std::filesystem::create_directories(tempDir);
}

void EngineTest::TearDown() {
    // Views go first, while the engine that destroys them and the windows they were made on still
    // exist.
    for (CViewWnd* v : views) engine->destroyView(v);
    views.clear();
    engine.reset();
    for (HWND w : windows) dova::ui::destroyWindow(w);
    windows.clear();
    std::error_code ec;
    std::filesystem::remove_all(tempDir, ec);
    dova::d3d9test::resetAll();
    CDeviceManage::setDesktopClientSize(1024, 768);
}

CViewWnd* EngineTest::makeView(int w, int h, HWND* window) {
    HWND wnd = dova::ui::createHeadlessWindow(w, h);
    EXPECT_NE(wnd, nullptr);
    windows.push_back(wnd);
    void* view = nullptr;
    engine->createView(wnd, &view);
    // An EXPECT, since a fatal ASSERT needs a function that returns void. The caller gets null
    // when no view was made and has to check.
    EXPECT_NE(view, nullptr);
    if (view) views.push_back(static_cast<CViewWnd*>(view));
    if (window) *window = wnd;
    return static_cast<CViewWnd*>(view);
}

void EngineTest::destroyView(CViewWnd* view) {
    engine->destroyView(view);
    // Forgotten here so that TearDown does not destroy the view a second time; its window stays
    // until then.
    views.erase(std::remove(views.begin(), views.end(), view), views.end());
}

Image EngineTest::windowImage(HWND window) {
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    if (!dova::ui::readWindowPixels(window, px, w, h)) return Image();
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setArgb(x, y, px[static_cast<std::size_t>(y) * w + x]);
    return img;
}

std::string EngineTest::tempPath(const std::string& name) {
    return tempDir + "/" + name;
}

::testing::AssertionResult matchesGolden(const Image& img, const std::string& name, int tolerance) {
    const std::string path = std::string(DOVA_SOURCE_ROOT) + "/src/SDK/engine/tests/golden/" + name + ".png";
    const char* update = std::getenv("DOVA_UPDATE_GOLDENS");
    // Writing replaces comparing: in this mode the result is success whenever the file can be
    // saved.
    if (update && std::string(update) == "1") {
        // Goldens hold colour only: the window's alpha byte is not part of what is shown.
        Image opaque = img;
        for (int y = 0; y < opaque.height(); ++y)
            for (int x = 0; x < opaque.width(); ++x) opaque.pixel(x, y)[3] = 255;
        if (dova::image::savePng(opaque, path) != dova::image::ImageError::None)
            return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess();
    }
    Image golden;
    if (dova::image::loadImage(path, golden) != dova::image::ImageError::None)
        return ::testing::AssertionFailure()
               << "missing golden " << path << " (run with DOVA_UPDATE_GOLDENS=1)";
    // Sizes must agree first, because the loops below index the golden by the image's coordinates.
    if (golden.width() != img.width() || golden.height() != img.height())
        return ::testing::AssertionFailure() << "size " << img.width() << "x" << img.height() << " vs golden "
                                             << golden.width() << "x" << golden.height();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                // 100 against 103 differs by 3 and fails with a tolerance of 2. Channel 3, alpha,
                // is not compared.
                const int d = std::abs(int(img.pixel(x, y)[c]) - int(golden.pixel(x, y)[c]));
                if (d > tolerance)
                    return ::testing::AssertionFailure()
                           << name << ": pixel (" << x << "," << y << ") is 0x" << std::hex << img.argb(x, y)
                           << ", golden 0x" << golden.argb(x, y);
            }
    return ::testing::AssertionSuccess();
}

std::vector<unsigned char> pngBytes(const Image& img) {
    std::vector<uint8_t> out;
    dova::image::encodePng(img, out);
    return std::vector<unsigned char>(out.begin(), out.end());
}

Image solid(int w, int h, uint32_t argb) {
    Image img(w, h);
    img.fill(argb);
    return img;
}
