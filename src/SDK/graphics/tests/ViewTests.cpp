// GFXView on the recording engine: conversions, cameras and lights, sprites,
// off-screen buffers and image capture.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "support/FakeEngine.h"
#include "GraphicsTestSupport.h"
#include "graphics/GFXCamera.h"
#include "graphics/GFXSprite.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"
#include "ui/UiSystem.h"
#include "ui/WinUser.h"
#include "ui/WindowFrame.h"

using dova::test::FakeEngine;

namespace {

// Fixture for the tests that need a ready view: a recording engine, a manager on top of it and a
// view of a scene named "Beach", made without a window. Tests call the view, then read back what
// the engine recorded, so a call that should be refused is checked by its absence from that
// record.
class ViewTest : public ::testing::Test {
protected:
    // The record is cleared last, so the engine calls made by createView do not enter the counts
    // and slotNames lists that the tests compare exactly.
    void SetUp() override {
        scene.setName("Beach");
        view = manager.createView(&scene, "main", 25, nullptr);
        ASSERT_NE(view, nullptr);
        engine.clearCalls();
    }
    // TearDown also runs when the ASSERT in SetUp has failed, hence the check for null. The view
    // goes back while the manager, scene and engine still exist.
    void TearDown() override {
        if (view) manager.releaseView(view);
    }

    // Declaration order matters: members are destroyed in reverse, so the manager goes before the
    // engine whose address it was given.
    FakeEngine engine;
    GFXViewManager manager{&engine};
    PScene scene;
    GFXView* view = nullptr;
};

// Without a camera the pixel range 0 to w - 1 maps to -1 to 1, and y is flipped so that row 0 is
// 1. For x = 159.5 of 320, 2 * 159.5 / 319 - 1 = 0; for the 3 x 3 row, pixel 1 is the exact
// centre.
TEST_F(ViewTest, ScreenToPerspective) {
    struct Row {
        float x, y, w, h, px, py;
    } rows[] = {
        {0, 0, 320, 240, -1.0f, 1.0f},
        {159.5f, 119.5f, 320, 240, 0.0f, 0.0f},
        {319, 239, 320, 240, 1.0f, -1.0f},
        {1, 1, 3, 3, 0.0f, 0.0f},
    };
    for (const Row& r : rows) {
        // The outputs start at 9, outside the expected range, so a call that leaves them unwritten
        // is caught.
        float px = 9, py = 9;
        // The return value is false although both outputs are filled in, so callers cannot use it
        // to tell whether the conversion worked.
        EXPECT_FALSE(view->convertScreenToPerspective(r.x, r.y, r.w, r.h, px, py));
        EXPECT_FLOAT_EQ(px, r.px) << r.x << "," << r.y;
        EXPECT_FLOAT_EQ(py, r.py) << r.x << "," << r.y;
    }
}

// The live video fills the view at its own shape and is cut at two sides: a point of the frame
// lands where the view shows that pixel. The camera's aspect is the view's (the engine keeps it so).
TEST_F(ViewTest, ScreenToPerspectiveFollowsTheLiveVideoCutToTheViewsShape) {
    PScene::PComponents::PCamera def;
    GFXCamera* camera = view->loadCamera(&def);
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(view->setCamera(camera));
    // The visible part follows from the two aspects: 320 / 1.6 = 200 rows, leaving (240 - 200) / 2
    // = 20 cut at top and bottom; in a square view 240 columns stay and (320 - 240) / 2 = 40 go at
    // each side.
    struct Row {
        float viewAspect, x, y, w, h, px, py;
    } rows[] = {
        // A 4:3 frame in a 16:10 view shows rows 20 to 220: those are the view's top and bottom.
        {1.6f, 160, 20, 320, 240, 0.0f, 1.0f},
        {1.6f, 160, 220, 320, 240, 0.0f, -1.0f},
        {1.6f, 0, 120, 320, 240, -1.0f, 0.0f},
        // In a square view it shows columns 40 to 280.
        {1.0f, 40, 0, 320, 240, -1.0f, 1.0f},
        {1.0f, 280, 240, 320, 240, 1.0f, -1.0f},
        // A frame of the view's own shape is not cut.
        {4.0f / 3.0f, 0, 0, 320, 240, -1.0f, 1.0f},
        // A 162 x 122 frame in a 16:9 view shows rows 15.4 to 106.6.
        {16.0f / 9.0f, 81, 15.4f, 162, 122, 0.0f, 1.0f},
    };
    for (const Row& r : rows) {
        camera->setAspectRatio(r.viewAspect);
        float px = 9, py = 9;
        view->convertScreenToPerspective(r.x, r.y, r.w, r.h, px, py);
        // The tolerance absorbs the half-pixel question of where an edge lies: dividing by w - 1,
        // x = 160 of 320 gives 2 * 160 / 319 - 1, about 0.003 rather than 0.
        EXPECT_NEAR(px, r.px, 0.015) << r.viewAspect << ": " << r.x << "," << r.y << " of " << r.w << "x"
                                     << r.h;
        EXPECT_NEAR(py, r.py, 0.015) << r.viewAspect << ": " << r.x << "," << r.y << " of " << r.w << "x"
                                     << r.h;
    }
    // The camera is taken off the view before it is unloaded, the order the other tests follow
    // too.
    EXPECT_TRUE(view->removeCamera(camera));
    EXPECT_TRUE(view->unloadCamera(camera));
}

// Follows a point from perspective to camera space and on to world space, first with the view's
// defaults, then with a camera whose position and aspect differ on each axis, so that a mixed-up
// term shows.
TEST_F(ViewTest, PerspectiveToCameraAndWorldWithAndWithoutCamera) {
    // No camera: f = 1, aspect 1, camera at (0, 0, -1).
    float cx, cy, cz = 1.0f;
    // cz goes in as a world depth and comes out as the distance from the camera: 1 - (-1) = 2. The
    // other two scale with that distance: 0.5 * 2 = 1 and -0.25 * 2 = -0.5.
    view->convertPerspectiveToCamera(0.5f, -0.25f, cx, cy, cz);
    EXPECT_FLOAT_EQ(cz, 2.0f);
    EXPECT_FLOAT_EQ(cx, 1.0f);
    EXPECT_FLOAT_EQ(cy, -0.5f);
    float wx, wy, wz;
    // The way back adds the camera's position, so z = 2 + (-1) = 1 is the depth that went in.
    view->convertCameraToWorld(cx, cy, cz, wx, wy, wz);
    EXPECT_FLOAT_EQ(wx, 1.0f);
    EXPECT_FLOAT_EQ(wy, -0.5f);
    EXPECT_FLOAT_EQ(wz, 1.0f);

    // A camera with a 90 degree angle (f = 1), aspect 2, at (1, 2, -5).
    PScene::PComponents::PCamera def;
    def.getDefaultPosition()->setX(1);
    def.getDefaultPosition()->setY(2);
    def.getDefaultPosition()->setZ(-5);
    GFXCamera* camera = view->loadCamera(&def);
    ASSERT_NE(camera, nullptr);
    camera->setAspectRatio(2.0f);
    ASSERT_TRUE(view->setCamera(camera));
    // Set again because the first conversion overwrote cz with the camera distance.
    cz = 5.0f;
    // The distance is 5 - (-5) = 10. Only x is widened by the aspect: 0.5 * 10 * 2 = 10, while y
    // is 0.5 * 10 = 5.
    view->convertPerspectiveToCamera(0.5f, 0.5f, cx, cy, cz);
    EXPECT_FLOAT_EQ(cz, 10.0f);
    EXPECT_NEAR(cx, 10.0f, 1e-4);
    EXPECT_NEAR(cy, 5.0f, 1e-4);
    // The origin of camera space must land on the camera's own position.
    view->convertCameraToWorld(0, 0, 0, wx, wy, wz);
    EXPECT_FLOAT_EQ(wx, 1.0f);
    EXPECT_FLOAT_EQ(wy, 2.0f);
    EXPECT_FLOAT_EQ(wz, -5.0f);
    EXPECT_TRUE(view->removeCamera(camera));
    EXPECT_EQ(view->getCamera(), nullptr);
    EXPECT_TRUE(view->unloadCamera(camera));
}

// Checks which paths the engine is given for camera and light files, the order of the calls that
// load a camera, and that a view unloads only what it loaded itself.
TEST_F(ViewTest, CameraAndLightFilesAndOwnership) {
    scene.setFolderPath("/content/Scenes/Beach");
    PScene::PComponents::PCamera cameraDef;
    cameraDef.setSource("main.cam");
    cameraDef.getDefaultPosition()->setZ(-3);
    ::testing::internal::CaptureStdout();
    GFXCamera* camera = view->loadCamera(&cameraDef);
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(camera, nullptr);
    // The camera refers to the caller's definition by address, so the definition has to outlive
    // every use made of it through the camera.
    EXPECT_EQ(camera->getCameraDef(), &cameraDef);
    EXPECT_NE(out.find("[Debug] Loaded camera [/content/Scenes/Beach\\main.cam], curDir ["),
              std::string::npos)
        << out;
    // The whole list is compared: the definition's position is set before the camera file is read,
    // and an additional or reordered engine call fails here.
    EXPECT_EQ(engine.slotNames(),
              (std::vector<std::string>{"createCamera", "setCameraPosition", "loadCameraInfo"}));
    auto info = engine.callsOf("loadCameraInfo")[0];
    // The scene's folder is kept as it was set and joined to the file name with a backslash, which
    // gives mixed separators. The light's path below is relative instead and uses backslashes
    // throughout.
    EXPECT_EQ(info.texts[0], "/content/Scenes/Beach\\main.cam");
    EXPECT_EQ(info.numbers[0], 0);
    EXPECT_EQ(engine.callsOf("setCameraPosition")[0].numbers, (std::vector<double>{0, 0, -3}));

    PScene::PComponents::PLight lightDef;
    lightDef.setSource("sun.lgt");
    engine.clearCalls();
    GFXLight* light = view->loadLight(&lightDef);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(engine.callsOf("createLight")[0].numbers[0], 2);
    EXPECT_EQ(engine.callsOf("loadLightInfo")[0].texts[0], "Scenes\\Beach\\sun.lgt");
    EXPECT_TRUE(view->setLight(light));
    EXPECT_TRUE(view->removeLight(light));
    // Null is answered with false for both lights and cameras, without a crash.
    EXPECT_FALSE(view->setLight(nullptr));
    EXPECT_FALSE(view->setCamera(nullptr));

    // Another view's camera and light are not this view's to unload.
    GFXView* other = manager.createView(&scene, "other", 25, nullptr);
    // The refused calls must leave the objects alive. The counts of one at the end cover this, and
    // also that releasing the other view destroyed neither object.
    EXPECT_FALSE(other->unloadCamera(camera));
    EXPECT_FALSE(other->unloadLight(light));
    EXPECT_TRUE(manager.releaseView(other));
    EXPECT_TRUE(view->unloadCamera(camera));
    EXPECT_TRUE(view->unloadLight(light));
    EXPECT_EQ(engine.count("destroyCamera"), 1);
    EXPECT_EQ(engine.count("destroyLight"), 1);
}

// The views are built directly through the test access with made-up handles, not by a manager.
// Both loads return null without a scene, but only the camera's prints a message.
TEST(ViewWithoutScene, CameraLogsAndLightIsSilent) {
    // Declared before the views so that it is destroyed after them.
    FakeEngine engine;
    std::unique_ptr<GFXView> view(
        GFXViewTestAccess::make(&engine, reinterpret_cast<void*>(0x99), 25, nullptr, nullptr));
    PScene::PComponents::PCamera cameraDef;
    PScene::PComponents::PLight lightDef;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(view->loadCamera(&cameraDef), nullptr);
    EXPECT_EQ(view->loadLight(&lightDef), nullptr);
    EXPECT_EQ(view->loadCamera(nullptr), nullptr);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Debug] [GFXView::loadCamera] PScene is null\n"), std::string::npos);
    // The search covers all three calls, so the word must not appear in the camera messages
    // either.
    EXPECT_EQ(out.find("Light"), std::string::npos);
    EXPECT_EQ(engine.count("loadCameraInfo"), 0);
    EXPECT_EQ(engine.count("loadLightInfo"), 0);

    engine.setFailing("createCamera");
    // Built with the same arguments as the first view apart from the handle. The engine's failure
    // is reported here too, so a missing scene does not keep loadCamera from asking the engine for
    // a camera.
    std::unique_ptr<GFXView> scened(
        GFXViewTestAccess::make(&engine, reinterpret_cast<void*>(0x98), 25, nullptr, nullptr));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(scened->loadCamera(&cameraDef), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("3D Engine can't create Camera"),
              std::string::npos);
}

// Layer 1 goes to engine list 1, layer 2 to list 0, and other values, zero and negatives included,
// fall to list 2. Both ways of making a sprite, from pixels and from an image file, must agree on
// this.
TEST_F(ViewTest, SpriteLayersChooseTheEngineList) {
    struct Row {
        int layer, list;
    } rows[] = {{1, 1}, {2, 0}, {0, 2}, {3, 2}, {-1, 2}};
    for (const Row& r : rows) {
        // Cleared for each row so that index 0 below is this row's call.
        engine.clearCalls();
        GFXSprite* pixel = view->createSprite(r.layer, 7, 4, 2, 32, false);
        GFXSprite* image = view->createSprite(r.layer, 8, "pic.png", true);
        ASSERT_NE(pixel, nullptr);
        ASSERT_NE(image, nullptr);
        // The engine receives the list in place of the layer, then the remaining arguments in
        // their order, with false recorded as 0.
        EXPECT_EQ(engine.callsOf("createSprite")[0].numbers,
                  (std::vector<double>{double(r.list), 7, 4, 2, 32, 0}));
        EXPECT_EQ(engine.callsOf("createSprite:image")[0].numbers,
                  (std::vector<double>{double(r.list), 8, 1}));
        EXPECT_EQ(engine.callsOf("createSprite:image")[0].texts[0], "pic.png");
        EXPECT_TRUE(view->releaseSprite(pixel));
        EXPECT_TRUE(view->releaseSprite(image));
    }
    EXPECT_FALSE(view->releaseSprite(nullptr));
    engine.setFailing("createSprite");
    EXPECT_EQ(view->createSprite(1, 0, 4, 4, 24, false), nullptr);
}

// A sprite keeps its own pixel buffer: updateSprite fills it and update pushes it to the engine,
// while showPixels goes past it. The test tells the paths apart with two fill values, 0x5A staged
// and 0xC3 live.
TEST_F(ViewTest, SpritePixelsAreCheckedStagedAndPushed) {
    GFXSprite* sprite = view->createSprite(1, 0, 320, 240, 24, false);
    ASSERT_NE(sprite, nullptr);
    unsigned char* buffer = nullptr;
    int size = 0;
    sprite->getBuffer(buffer, size);
    // 320 * 240 pixels of 3 bytes, with no padding at the row ends.
    EXPECT_EQ(size, 230400);
    ASSERT_NE(buffer, nullptr);

    std::vector<unsigned char> frame(230400, 0x5A);
    ::testing::internal::CaptureStdout();
    // One byte short is refused before anything is copied, so the buffer still holds its initial
    // zero. The message is matched byte for byte, and showPixels prints the same text, prefix
    // included.
    EXPECT_FALSE(sprite->updateSprite(frame.data(), 230399, true));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[GFXSprite::updateSprite] update failded! DataSize is incorrect.\n");
    EXPECT_EQ(buffer[0], 0);
    EXPECT_TRUE(sprite->updateSprite(frame.data(), 230400, false));
    EXPECT_EQ(engine.count("setSprite"), 0);  // staged only
    sprite->update();
    auto set = engine.callsOf("setSprite");
    ASSERT_EQ(set.size(), 1u);
    // The recorded numbers are the size and the flag, which is 0 for a push through update and 1
    // for the showPixels call below.
    EXPECT_EQ(set[0].numbers, (std::vector<double>{230400, 0}));
    EXPECT_EQ(engine.spritePixels(sprite->getHandle()), frame);

    // A live frame goes to the engine as it is, the staged pixels left alone; a wrong size is
    // refused as before.
    std::vector<unsigned char> live(230400, 0xC3);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(sprite->showPixels(live.data(), 230401, false));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[GFXSprite::updateSprite] update failded! DataSize is incorrect.\n");
    EXPECT_EQ(engine.count("setSprite"), 1);
    EXPECT_TRUE(sprite->showPixels(live.data(), 230400, true));
    set = engine.callsOf("setSprite");
    ASSERT_EQ(set.size(), 2u);
    // The engine gets the caller's own pointer, not a copy in the sprite's buffer.
    EXPECT_EQ(set[1].handles[1], live.data());
    EXPECT_EQ(set[1].numbers, (std::vector<double>{230400, 1}));
    EXPECT_EQ(engine.spritePixels(sprite->getHandle()), live);
    // buffer was fetched at the start and still shows the staged pixels, so getBuffer gives the
    // staging memory itself.
    EXPECT_EQ(buffer[0], 0x5A);

    sprite->setRotation(static_cast<float>(M_PI), 0, 0);
    auto rotation = engine.callsOf("setSpriteRotation")[0].numbers;
    // Angles come in as radians and reach the engine as degrees. The expected value is what a pi
    // cut to 3.14159 gives: 180 * 3.1415927 / 3.14159 is about 180.00016. The second check keeps
    // an exact conversion from passing.
    EXPECT_EQ(static_cast<float>(rotation[0]), 180.00015f);
    EXPECT_NE(static_cast<float>(rotation[0]), 180.0f);
    EXPECT_TRUE(view->releaseSprite(sprite));
}

TEST_F(ViewTest, LiveFramesReachTheVideoSpriteOnlyWhenTheSizeFits) {
    // Without a live-video sprite the frame is ignored.
    std::vector<unsigned char> frame(12, 1);
    // The size fits 2 x 2 pixels of 24 bits (2 * 2 * 3 = 12), so it is not a wrong size that keeps
    // the frame from the engine.
    view->frameUpdated(frame.data(), 12, 2, 2, 24);
    EXPECT_EQ(engine.count("setSprite"), 0);
}

// Buffers are known by an id chosen by the caller. Setting up and fetching return the size in
// bytes, 320 * 240 * 3 = 230400, with 0 for failure.
TEST_F(ViewTest, OffScreenBuffers) {
    EXPECT_EQ(view->initOffScreenBuffer(320, 240, true, 2, 1), 230400);
    // The id, fourth in the call, is the first number the engine receives.
    EXPECT_EQ(engine.callsOf("initBuffer")[0].numbers, (std::vector<double>{2, 320, 240, 1, 1}));
    EXPECT_EQ(view->initOffScreenBuffer(320, 240, true, 2, 1), 0);  // same id while in use
    unsigned char* bytes = nullptr;
    EXPECT_EQ(view->getOffScreenBuffer(bytes, 2), 230400);
    EXPECT_NE(bytes, nullptr);
    // A marker address that is only compared, never read through: a failed fetch must leave the
    // caller's pointer as it was.
    unsigned char* untouched = reinterpret_cast<unsigned char*>(0x1);
    EXPECT_EQ(view->getOffScreenBuffer(untouched, 3), 0);  // never set up
    EXPECT_EQ(untouched, reinterpret_cast<unsigned char*>(0x1));

    // Static so that the lambda can reach it without a capture. It is cleared because it would
    // keep its contents if the test ran again in the same process.
    static std::vector<long> seen;
    seen.clear();
    view->setGetOffScreenBufferCallBack(2, [](unsigned char*, LONG size) { seen.push_back(size); });
    view->render();
    view->render();
    EXPECT_EQ(seen, (std::vector<long>{230400, 230400}));
    // A null callback ends the delivery; the buffer itself stays set up until it is released
    // below.
    view->setGetOffScreenBufferCallBack(2, nullptr);
    view->render();
    EXPECT_EQ(seen.size(), 2u);

    EXPECT_TRUE(view->uninitOffScreenBuffer(2));
    EXPECT_EQ(view->getOffScreenBuffer(bytes, 2), 0);
    // Releasing frees the id, so the setup that was refused above now works.
    EXPECT_EQ(view->initOffScreenBuffer(320, 240, true, 2, 1), 230400);
}

TEST_F(ViewTest, CaptureImagePassesTheRequestAndRefusesLongPaths) {
    EXPECT_TRUE(view->captureImage("/tmp/shot.jpg", 160, 120));
    auto save = engine.callsOf("saveRenderBuffertoImageFile");
    ASSERT_EQ(save.size(), 1u);
    EXPECT_EQ(save[0].texts[0], "/tmp/shot.jpg");
    EXPECT_EQ(save[0].numbers, (std::vector<double>{160, 120}));
    engine.setFailing("saveRenderBuffertoImageFile");
    EXPECT_FALSE(view->captureImage("/tmp/shot.jpg", 160, 120));

    // The longest accepted path has 1 + 1022 = 1023 characters, which with its terminator makes
    // 1024 bytes. One more character is refused with an error message.
    std::string longest = "/" + std::string(1022, 'a');
    engine.setFailing("saveRenderBuffertoImageFile", false);
    EXPECT_TRUE(view->captureImage(longest.c_str(), 1, 1));
    EXPECT_EQ(engine.callsOf("saveRenderBuffertoImageFile").back().texts[0], longest);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(view->captureImage((longest + "b").c_str(), 1, 1));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("[Error]"), std::string::npos);
    // The three are the first capture, the one the engine failed and the longest path; the
    // overlong path never reached the engine.
    EXPECT_EQ(engine.count("saveRenderBuffertoImageFile"), 3);
}

// An exception from the engine must not leave render, nor keep the next render from reaching the
// engine. stopRender with no rendering started answers false and prints nothing.
TEST_F(ViewTest, RenderSwallowsEngineExceptionsAndStartStopAnswers) {
    engine.setThrowOnRender(true);
    view->render();
    view->render();
    EXPECT_EQ(engine.renders(), 2);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(view->stopRender());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(ViewTest, ResetsAndMessagesGoToTheEngineView) {
    ::testing::internal::CaptureStdout();
    view->resetPositionsOfAllObjects();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "GFXView::resetPositionsOfAllObjects\nGFXView::resetPositionsOfAllObjects finished\n");
    view->resetPositionXYOfAllObjects();
    // The two resets together make exactly these two engine calls, in this order.
    EXPECT_EQ(engine.slotNames(), (std::vector<std::string>{"resetInstObjPosition", "remainAspectandSize"}));
    EXPECT_EQ(engine.callsOf("remainAspectandSize")[0].handles[0], view->getViewHandle());
    EXPECT_FALSE(view->preTranslateMessage(nullptr));
}

}  // namespace

namespace {

// The cursor's position decides whether a message is offered to the engine, and the engine's
// answer then decides whether it counts as handled.
TEST(ViewInput, MessagesReachTheEngineOnlyWithTheCursorOverTheView) {
    FakeEngine engine;
    GFXViewManager manager(&engine);
    PScene scene;
    HWND window = dova::ui::createHeadlessWindow(100, 80);
    GFXView* view = manager.createView(&scene, "main", 25, window);
    ASSERT_NE(view, nullptr);
    // Rows are given in client coordinates, but the injected mouse move takes screen ones, so the
    // point is converted first.
    auto cursorAt = [&](int x, int y) {
        POINT pt{x, y};
        ClientToScreen(window, &pt);
        dova::ui::injectMouseMove(pt.x, pt.y);
    };
    MSG msg{};
    msg.hwnd = window;
    msg.message = WM_MOUSEMOVE;
    msg.wParam = 1;
    // These coordinates stay at (10, 20) for every row, even with the cursor outside, so the rows
    // show that the message's own position is not what is tested.
    msg.lParam = MAKELPARAM(10, 20);

    // For a 100 x 80 window (99, 79) is the last point inside, while x = 100 and y = 80 are
    // already outside. The outside rows set the engine's answer to 1, so false can only mean that
    // it was not asked.
    struct Row {
        int x, y;
        long long engineResult;
        bool handled;
        int calls;
    } rows[] = {
        {10, 20, 1, true, 1}, {99, 79, 0, false, 1}, {100, 20, 1, false, 0},
        {-1, 5, 1, false, 0}, {5, 80, 1, false, 0},
    };
    for (const Row& r : rows) {
        engine.clearCalls();
        engine.setResult("handleMessage", r.engineResult);
        cursorAt(r.x, r.y);
        EXPECT_EQ(view->preTranslateMessage(&msg), r.handled) << r.x << "," << r.y;
        auto calls = engine.callsOf("handleMessage");
        ASSERT_EQ(static_cast<int>(calls.size()), r.calls) << r.x << "," << r.y;
        if (r.calls) {
            EXPECT_EQ(calls[0].numbers, (std::vector<double>{WM_MOUSEMOVE, 1, MAKELPARAM(10, 20)}));
        }
    }
    // Offering the message to the engine must not alter it for whoever handles it next.
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_TRUE(manager.releaseView(view));
    dova::ui::destroyWindow(window);
}

}  // namespace
