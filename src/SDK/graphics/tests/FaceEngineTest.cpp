// A photo face on the real engine: xgen's face folder (slightly wider than the head)
// goes onto the xgen head; the rendered head widens, the neutral model and the
// expression optimisation end protected, and releasing the object leaves the model usable.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "GraphicsTestSupport.h"
#include "d3d9/D3D9Test.h"
#include "engine/DeviceManage.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXCamera.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"
#include "ui/WindowFrame.h"

namespace fs = std::filesystem;

namespace {

// Renders one head through one view before and after applyFace and compares the two pictures by
// the pixels that differ from the background. Camera, window and positioning offset stay the same
// between the renders, so a change in extent comes from the face. The files in the temporary
// folders are then checked, and a second instance made from the same P3DO is rendered. The
// graphics paths are static state shared beyond the manager, so they are saved before it exists
// and put back after it is gone.
constexpr int kWidth = 320, kHeight = 240;

// Pixels of the rendered buffer unlike its corner's colour, and their x extent.
struct Coverage {
    long pixels = 0;
    // The first counted pixel replaces both starting values. With no pixel counted, right - left
    // is -1 - 320 = -321, so an empty picture can't pass as a wide one.
    int left = kWidth, right = -1;
};

Coverage cover(GFXView* view) {
    view->render();
    unsigned char* frame = nullptr;
    Coverage c;
    // Three bytes per pixel make 320 * 240 * 3 = 230400 bytes. Any other size, or no frame,
    // returns the empty Coverage, which fails the callers' pixel thresholds.
    if (view->getOffScreenBuffer(frame, 2) != kWidth * kHeight * 3 || !frame) return c;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const unsigned char* p = frame + (std::size_t(y) * kWidth + x) * 3;
            // The top-left pixel stands for the background, so the head must not reach that
            // corner. The three channel differences are added: 10 in each gives 30 and is not
            // counted, 11 in each gives 33 and is.
            if (std::abs(p[0] - frame[0]) + std::abs(p[1] - frame[1]) + std::abs(p[2] - frame[2]) > 30) {
                ++c.pixels;
                c.left = std::min(c.left, x);
                c.right = std::max(c.right, x);
            }
        }
    return c;
}

TEST(FaceOnRealEngine, WiderFaceWidensTheRenderedHead) {
    const std::string root = gfxtest::makeTempDir("face_engine");
    GFXViewManager::ST_GRAPHIC_PATHS saved{};
    GFXViewManager::getGraphicPaths(&saved);
    dova::d3d9test::resetAll();
    CDeviceManage::setDesktopClientSize(1024, 768);
    {
        // The inner scope destroys the manager before the device state is reset and the folder is
        // removed.
        GFXViewManager manager;
        ASSERT_TRUE(manager.initialize());
        GFXViewManager::ST_GRAPHIC_PATHS paths{};
        GFXViewManager::getGraphicPaths(&paths);
        std::snprintf(paths.szRootPath, sizeof paths.szRootPath, "%s", root.c_str());
        GFXViewManager::setGraphicPaths(paths);
        const std::string faceDir = root + "/MyGraphics/MyFaces/me/face01";
        fs::create_directories(faceDir);
        fs::copy(std::string(DOVA_XFIXTURES) + "/face01", faceDir, fs::copy_options::recursive);

        const std::string model = root + "/head";
        fs::create_directories(model);
        // applyFace replaces Neutral.x with a protected file, so it works on a copy and the
        // fixture stays as it was.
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
        GFXCamera* camera = view->loadCamera(&cameraDef);
        ASSERT_NE(camera, nullptr);
        camera->setAspectRatio(float(kWidth) / float(kHeight));
        camera->setPosition(0.0f, 0.0f, -150.0f);
        ASSERT_TRUE(view->setCamera(camera));
        ASSERT_EQ(view->initOffScreenBuffer(kWidth, kHeight, true, 2, 1), kWidth * kHeight * 3);

        GFX3DObject* head = manager.createGFX3DObjectInstance("head", &def, nullptr);
        ASSERT_NE(head, nullptr);
        head->setPositioningOffset(0.0f, 0.0f, 0.0f, 60.0f);
        ASSERT_TRUE(view->addGFX3DObject(head, 0));
        const Coverage before = cover(view);
        // Without this floor, a head missing from the first picture would let the later
        // comparisons pass for the wrong reason.
        ASSERT_GT(before.pixels, 500) << "the head is not in the picture";

        ASSERT_TRUE(head->applyFace("me//face01"));
        EXPECT_EQ(head->getFaceName().str(), "face01");
        const Coverage after = cover(view);
        std::printf("head: %ld pixels, x %d..%d; with the face: %ld pixels, x %d..%d\n", before.pixels,
                    before.left, before.right, after.pixels, after.left, after.right);
        EXPECT_GT(after.right - after.left, before.right - before.left);
        EXPECT_GT(after.pixels, before.pixels);

        EXPECT_TRUE(fs::exists(model + "/Neutral.dat"));
        EXPECT_FALSE(fs::exists(model + "/Neutral.x"));
        EXPECT_TRUE(fs::exists(faceDir + "/optimize.dat"));
        EXPECT_FALSE(fs::exists(faceDir + "/optimize.x"));

        view->removeGFX3DObject(head);
        EXPECT_TRUE(manager.releaseGFX3DObjectInstance(head));
        // The model stays loaded and usable by a new instance.
        GFX3DObject* again = manager.createGFX3DObjectInstance("again", &def, nullptr);
        ASSERT_NE(again, nullptr);
        again->setPositioningOffset(0.0f, 0.0f, 0.0f, 60.0f);
        ASSERT_TRUE(view->addGFX3DObject(again, 0));
        EXPECT_GT(cover(view).pixels, 500);
        view->removeGFX3DObject(again);
        EXPECT_TRUE(manager.releaseGFX3DObjectInstance(again));

        // Teardown runs from user to used: the camera leaves the view before it is unloaded, the
        // model goes once no instance is left, and the window outlives the view drawn into it.
        view->removeCamera(camera);
        view->unloadCamera(camera);
        manager.releaseView(view);
        EXPECT_TRUE(manager.unloadObject(&def));
        dova::ui::destroyWindow(window);
    }
    dova::d3d9test::resetAll();
    GFXViewManager::setGraphicPaths(saved);
    gfxtest::removeTree(root);
}

}  // namespace
